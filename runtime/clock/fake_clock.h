#pragma once
// A clock that tests drive: time moves only in advance(), which fires the due
// timers in time order (ties in scheduling order) and runs the event loop's
// pending work between them, so a 30 s time-out passes in microseconds.
// Constructing one installs it; destroying it puts the previous clock back.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

#include "runtime/clock/clock.h"

namespace wendrake {

class FakeClock final : public Clock {
 public:
  static constexpr qint64 kDefaultWallStart = 1'767'225'600'000;  // 2026-01-01T00:00:00Z

  explicit FakeClock(qint64 wallStartMillis = kDefaultWallStart);
  ~FakeClock() override;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  qint64 wallMillis() const override { return wallStart_ + wallOffset_ + elapsed_.count(); }
  // The wall milliseconds scaled, plus what advanceMicros() added below a millisecond.
  qint64 wallMicros() const override { return wallMillis() * 1000 + subMillis_; }
  Millis monotonic() const override { return elapsed_; }
  std::unique_ptr<ScheduledCall> schedule(Millis delay, std::function<void()> fire) override;

  // Moves time forward by `by`, firing every timer that falls due on the way.
  void advance(Millis by);
  // Moves time forward by `micros`: whole milliseconds as advance() does, the rest
  // shows only in wallMicros().
  void advanceMicros(qint64 micros);
  // Runs the pending event-loop work (microtasks, posted events) without moving time.
  void flush();
  // Shifts the wall clock alone, as when the machine's clock is set or it slept.
  void jumpWall(Millis by) { wallOffset_ += by.count(); }
  // Moves both clocks forward without firing anything, as when the machine sleeps and
  // its timers stand still; what fell due meanwhile fires late, on the next advance().
  void suspend(Millis by) { elapsed_ += std::max(by, Millis(0)); }

  std::size_t pendingTimers() const { return calls_.size(); }
  // Time until the earliest pending timer, or none.
  std::optional<Millis> nextDue() const;

 private:
  struct Key {
    Millis due;
    std::uint64_t seq;
    bool operator<(const Key& o) const { return due != o.due ? due < o.due : seq < o.seq; }
  };
  class Call;
  friend class Call;

  Clock* previous_ = nullptr;
  qint64 wallStart_;
  qint64 wallOffset_ = 0;
  qint64 subMillis_ = 0;  // 0..999
  Millis elapsed_{0};
  std::uint64_t nextSeq_ = 0;
  std::map<Key, std::function<void()>> calls_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
