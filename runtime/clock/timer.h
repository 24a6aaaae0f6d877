#pragma once
// Timers on the current clock. A timer belongs to the object that uses it: destroying
// the timer cancels it, and a callback may stop, restart or destroy its own timer.

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "runtime/clock/clock.h"

namespace wendrake {

class Timer {
 public:
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Fires once after `delay`; starting again replaces the pending call.
  void start(Millis delay, std::function<void()> fire);
  // Fires every `interval`, on a fixed schedule that does not drift with callback time.
  void startPeriodic(Millis interval, std::function<void()> tick);
  void stop();
  bool isActive() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Completes after `delay` on the current clock.
QCoro::Task<void> delay(Millis delay);

// Runs the last function given to call() once the calls have paused for `wait`.
class Debouncer {
 public:
  explicit Debouncer(Millis wait) : wait_(wait) {}
  void call(std::function<void()> fn);
  // Runs the pending function now, if there is one.
  void flush();
  void cancel();
  bool isPending() const { return timer_.isActive(); }

 private:
  Millis wait_;
  std::function<void()> pending_;
  Timer timer_;
};

}  // namespace wendrake
