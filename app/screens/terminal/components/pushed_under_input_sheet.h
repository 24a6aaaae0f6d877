#pragma once
// Moves the terminal view up while the input sheet covers the bottom of the stage,
// so the newest output stays visible above it. The child is clipped to this box
// (a child widget never draws outside its parent) and is never rebuilt: only its
// vertical position changes.

#include <memory>

#include <QWidget>

#include "runtime/async/stream.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class AnimationController;

class PushedUnderInputSheet : public QWidget {
 public:
  static constexpr int kRaiseMs = 250;
  static constexpr int kLowerMs = 200;

  // `pushOffset` must outlive this widget; `child` is reparented to it.
  PushedUnderInputSheet(ValueHolder<double>& pushOffset, QWidget* child, QWidget* parent = nullptr);
  ~PushedUnderInputSheet() override;

  void setDisableAnimations(bool disable);
  void setInputSheetOpen(bool open);

  QWidget* child() const { return child_; }
  // The child's current vertical translation (minus the offset once settled).
  double translation() const { return translation_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onOffsetChanged();
  void applyTranslation(double value);

  ValueHolder<double>& pushOffset_;
  QWidget* child_;
  bool disableAnimations_ = false;
  bool inputSheetOpen_ = false;
  double translation_ = 0;
  double legFrom_ = 0;
  double legTo_ = 0;
  std::unique_ptr<AnimationController> animation_;
  Subscription offsetSubscription_;
};

}  // namespace wendrake
