#pragma once
// The links decoration of the pane waits while the user scrolls the pane's program
// remotely: each wheel step defers it 260 ms, and once the wheel rests the links text
// of the view is scheduled again.

#include <functional>
#include <memory>

#include "runtime/clock/timer.h"

namespace wendrake {

class TerminalFrameDecoration {
 public:
  // `resume` runs once the deferral has passed (the screen checks it is usable).
  explicit TerminalFrameDecoration(std::function<void()> resume) : resume_(std::move(resume)) {}

  void _deferInteractiveTerminalDecoration();
  bool _isInteractiveTerminalDecorationDeferred() const;
  // A pane reset and disposal end the deferral and its timer.
  void clear();

 private:
  void _scheduleInteractiveTerminalDecorationResume(Millis delay);
  void _resumeInteractiveDecoration();

  std::function<void()> resume_;
  qint64 _decorationDeferredUntilMs = 0;
  std::unique_ptr<Timer> _decorationResumeTimer;
};

}  // namespace wendrake
