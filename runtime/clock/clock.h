#pragma once
// The one source of time for the application. Every time-out, debounce, heartbeat
// and retry asks Clock::current(), so tests install a FakeClock and advance it
// instead of sleeping.

#include <chrono>
#include <functional>
#include <memory>

#include <QtGlobal>

namespace wendrake {

using Millis = std::chrono::milliseconds;

// A pending one-shot callback. Destroying it cancels the call.
class ScheduledCall {
 public:
  virtual ~ScheduledCall() = default;
  // False once it fired, or when its clock is gone.
  virtual bool pending() const = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Wall time in milliseconds since the Unix epoch.
  virtual qint64 wallMillis() const = 0;
  // Wall time in microseconds since the Unix epoch; clocks without a finer source
  // give the milliseconds scaled.
  virtual qint64 wallMicros() const { return wallMillis() * 1000; }
  // Monotonic time since an arbitrary fixed point; never goes back.
  virtual Millis monotonic() const = 0;
  // Calls `fire` once, on the event loop, after `delay`. The returned handle cancels it.
  virtual std::unique_ptr<ScheduledCall> schedule(Millis delay, std::function<void()> fire) = 0;

  qint64 wallSeconds() const { return wallMillis() / 1000; }

  static Clock& current();
  static Clock& system();
  // Makes `clock` the process's clock and returns the previous one;
  // nullptr puts the system clock back.
  static Clock* install(Clock* clock);
};

}  // namespace wendrake
