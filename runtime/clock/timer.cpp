/*
 * Runs one-shot and periodic callbacks on the clock that is current when they are started. Each
 * arming takes a new serial and schedules a call that holds the serial and a weak reference to the
 * state, so a call from an earlier arming or a destroyed timer does nothing. A periodic timer is
 * armed again before its callback runs. delay() and Debouncer build on the one-shot form.
 */
#include "runtime/clock/timer.h"

#include "runtime/async/completer.h"

namespace wendrake {

struct Timer::State {
  std::unique_ptr<ScheduledCall> call;
  std::function<void()> fn;
  bool periodic = false;
  Millis interval{0};
  Millis nextDue{0};
  quint64 serial = 0;
  Clock* clock = nullptr;  // the clock it was started on; a periodic timer stays on it
};

namespace {

void armState(const std::shared_ptr<Timer::State>& state, Millis delay);

void fireState(const std::weak_ptr<Timer::State>& weak, quint64 serial) {
  auto state = weak.lock();
  if (!state || state->serial != serial) return;
  // A copy, so the callback may restart or destroy its own timer.
  auto fn = state->fn;
  if (state->periodic) {
    const Millis now = state->clock->monotonic();
    // Skips missed ticks and keeps the original grid: with an interval of 100, a tick due at 100
    // that fires at 350 moves on to 400 and is armed for 50.
    do {
      state->nextDue += state->interval;
    } while (state->nextDue <= now);
    armState(state, state->nextDue - now);
  } else {
    // Makes isActive() false by the time a one-shot callback runs.
    state->call.reset();
  }
  // Lets go of the state, so that a callback that destroys its timer is not left with a state kept
  // alive from here.
  state.reset();
  if (fn) fn();
}

void armState(const std::shared_ptr<Timer::State>& state, Millis delay) {
  const quint64 serial = ++state->serial;
  std::weak_ptr<Timer::State> weak = state;
  // Release the old call first: its handle must be gone before the next one exists.
  state->call.reset();
  state->call = state->clock->schedule(delay, [weak, serial] { fireState(weak, serial); });
}

}  // namespace

Timer::Timer() : state_(std::make_shared<State>()) {}
Timer::~Timer() { stop(); }

void Timer::start(Millis delay, std::function<void()> fire) {
  stop();
  state_->fn = std::move(fire);
  state_->periodic = false;
  state_->clock = &Clock::current();
  armState(state_, delay);
}

void Timer::startPeriodic(Millis interval, std::function<void()> tick) {
  stop();
  if (interval <= Millis(0)) interval = Millis(1);
  state_->fn = std::move(tick);
  state_->periodic = true;
  state_->interval = interval;
  state_->clock = &Clock::current();
  state_->nextDue = state_->clock->monotonic() + interval;
  armState(state_, interval);
}

void Timer::stop() {
  // Voids a call that is already on its way to fireState(), which resetting the handle alone might
  // not stop.
  ++state_->serial;
  state_->call.reset();
}

bool Timer::isActive() const { return state_->call != nullptr && state_->call->pending(); }

QCoro::Task<void> delay(Millis duration) {
  Completer<void> done;
  // Lives in the coroutine's frame, so destroying the suspended coroutine cancels the call.
  Timer timer;
  timer.start(duration, [done]() mutable { done.complete(); });
  co_await done.future();
}

void Debouncer::call(std::function<void()> fn) {
  pending_ = std::move(fn);
  timer_.start(wait_, [this] {
    auto fn = std::move(pending_);
    // Cleared before fn runs, so a function that fn itself passes to call() is kept.
    pending_ = nullptr;
    if (fn) fn();
  });
}

void Debouncer::flush() {
  if (!timer_.isActive()) return;
  timer_.stop();
  auto fn = std::move(pending_);
  pending_ = nullptr;
  if (fn) fn();
}

void Debouncer::cancel() {
  timer_.stop();
  pending_ = nullptr;
}

}  // namespace wendrake
