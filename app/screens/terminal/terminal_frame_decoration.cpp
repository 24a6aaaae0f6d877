/*
 * Keeps a wall-clock deadline and one reusable timer, and calls the resume callback once the
 * deadline has passed. Deferring moves both forward, while the query reads only the clock and the
 * deadline, so its answer does not depend on when the timer fires.
 */
#include "app/screens/terminal/terminal_frame_decoration.h"

#include <algorithm>

#include "runtime/clock/clock.h"

namespace wendrake {

namespace terminal_frame_decoration_detail {
constexpr qint64 kDecorationDeferMs = 260;
}  // namespace terminal_frame_decoration_detail

using terminal_frame_decoration_detail::kDecorationDeferMs;

void TerminalFrameDecoration::_deferInteractiveTerminalDecoration() {
  // The maximum keeps the deadline from moving backwards if the wall clock is set back between two
  // calls.
  _decorationDeferredUntilMs = std::max(_decorationDeferredUntilMs, Clock::current().wallMillis() + kDecorationDeferMs);
  _scheduleInteractiveTerminalDecorationResume(Millis(kDecorationDeferMs));
}

bool TerminalFrameDecoration::_isInteractiveTerminalDecorationDeferred() const {
  return Clock::current().wallMillis() < _decorationDeferredUntilMs;
}

void TerminalFrameDecoration::clear() {
  _decorationDeferredUntilMs = 0;
  _decorationResumeTimer.reset();
}

void TerminalFrameDecoration::_scheduleInteractiveTerminalDecorationResume(Millis delay) {
  if (!_decorationResumeTimer) _decorationResumeTimer = std::make_unique<Timer>();
  _decorationResumeTimer->start(delay, [this] { _resumeInteractiveDecoration(); });
}

void TerminalFrameDecoration::_resumeInteractiveDecoration() {
  const qint64 left = _decorationDeferredUntilMs - Clock::current().wallMillis();
  if (left > 0) {
    // The timer may fire before the wall-clock deadline, so it waits again for the rest, but at
    // least 16 ms: 5 ms left waits 16, 90 left waits 90.
    _scheduleInteractiveTerminalDecorationResume(Millis(std::max<qint64>(left, 16)));
    return;
  }
  if (resume_) resume_();
}

}  // namespace wendrake
