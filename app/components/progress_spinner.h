#pragma once
// A small circular progress indicator that turns on the runtime clock, in the
// palette's highlight colour. It turns only while shown, and for a bounded time:
// after its limit it stands still and tells its owner, which then says what is
// wrong and offers a way out, so a wait that never ends does not burn a core.

#include <functional>

#include <QWidget>

#include "runtime/clock/timer.h"

namespace wendrake {

inline constexpr Millis kProgressSpinnerLimit{20'000};

class ProgressSpinner : public QWidget {
 public:
  ProgressSpinner(int size, double stroke, QWidget* parent = nullptr);

  // Called once, when the spinner has turned for its limit (from creation on).
  std::function<void()> onStalled;
  void setLimit(Millis limit);
  bool turning() const { return ticker_.isActive(); }
  bool stalled() const { return stalled_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void startTurning();

  double stroke_;
  Timer ticker_;
  Timer limit_;
  int angle_ = 0;
  bool stalled_ = false;
};

}  // namespace wendrake
