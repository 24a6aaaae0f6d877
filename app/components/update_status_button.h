#pragma once
// The application-update indicator of the work feed's top bar (icon size 22) and the
// terminal header (16). It follows the update state; with no update known and
// nothing downloading it takes no space and shows nothing.

#include <memory>

#include "app/components/scoped_view.h"

namespace wendrake {

class AnimationController;
struct UpdateState;

class UpdateStatusButton : public ScopedView<> {
 public:
  static constexpr int kWorkFeedIconSize = 22;
  static constexpr int kHeaderIconSize = 16;

  explicit UpdateStatusButton(int iconSize, QWidget* parent = nullptr);
  ~UpdateStatusButton() override;

  int iconSize() const { return iconSize_; }
  // Whether the state in force asks for the button to show.
  static bool shows(const UpdateState& state);

 protected:
  void render(Consumer& c) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int iconSize_;
  std::unique_ptr<AnimationController> _spinController;
};

}  // namespace wendrake
