/*
 * Keeps simulated time and a map of pending calls ordered by due time and scheduling number, so
 * the next call to fire is the first entry. schedule() adds an entry and returns a handle that
 * knows its key; advance() takes due entries out one at a time, moves the time to each and runs
 * it, with flush() before, between and after. Handles watch the clock's alive_ flag, so they may
 * outlive the clock.
 */
#include "runtime/clock/fake_clock.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "runtime/async/microtask.h"

namespace wendrake {

class FakeClock::Call final : public ScheduledCall {
 public:
  Call(FakeClock* clock, Key key) : clock_(clock), key_(key), alive_(clock->alive_) {}
  // Once the call has fired its key is no longer in the map and the erase does nothing.
  ~Call() override {
    if (!alive_.expired()) clock_->calls_.erase(key_);
  }
  bool pending() const override { return !alive_.expired() && clock_->calls_.count(key_) > 0; }

 private:
  FakeClock* clock_;
  Key key_;
  std::weak_ptr<bool> alive_;
};

FakeClock::FakeClock(qint64 wallStartMillis) : wallStart_(wallStartMillis) {
  previous_ = Clock::install(this);
}

FakeClock::~FakeClock() {
  // Must come first: handles destroyed from here on, even those held by callbacks in calls_, then
  // leave the map alone.
  alive_.reset();
  Clock::install(previous_);
}

std::unique_ptr<ScheduledCall> FakeClock::schedule(Millis delay, std::function<void()> fire) {
  if (delay < Millis(0)) delay = Millis(0);
  const Key key{elapsed_ + delay, nextSeq_++};
  calls_.emplace(key, std::move(fire));
  return std::make_unique<Call>(this, key);
}

// Negative when suspend() has moved the time past the due time.
std::optional<Millis> FakeClock::nextDue() const {
  if (calls_.empty()) return std::nullopt;
  return calls_.begin()->first.due - elapsed_;
}

void FakeClock::flush() {
  // Posted events can queue microtasks and the other way round: go until both are quiet.
  for (int quiet = 0, rounds = 0; quiet < 2 && rounds < 10000; ++rounds) {
    bool worked = runPendingMicrotasks();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    worked = QEventLoop().processEvents(QEventLoop::AllEvents) || worked;
    worked = runPendingMicrotasks() || worked;
    quiet = worked ? 0 : quiet + 1;
  }
}

void FakeClock::advanceMicros(qint64 micros) {
  if (micros < 0) micros = 0;
  const qint64 total = subMillis_ + micros;
  // With 700 left over, adding 1500 makes 2200: the clock advances 2 ms and 200 stays here.
  subMillis_ = total % 1000;
  advance(Millis(total / 1000));
}

void FakeClock::advance(Millis by) {
  const Millis target = elapsed_ + (by < Millis(0) ? Millis(0) : by);
  flush();
  while (!calls_.empty() && calls_.begin()->first.due <= target) {
    auto it = calls_.begin();
    // After suspend() the due time may lie in the past, and the time must not go back.
    elapsed_ = std::max(elapsed_, it->first.due);
    auto fire = std::move(it->second);
    // Removed before it runs, so the callback sees its own handle as no longer pending and may
    // schedule or cancel calls.
    calls_.erase(it);
    runGuarded(fire, "timer");
    flush();
  }
  elapsed_ = target;
  flush();
}

}  // namespace wendrake
