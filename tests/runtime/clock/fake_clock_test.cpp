/*
 * Drives timers, delays and debouncing by moving a FakeClock by hand, so long waits take almost no
 * real time. The clock is created before a timer is started, because start() is given no clock and
 * uses the current one. Advancing runs the callbacks that fall due, and these may stop or destroy
 * their own timer.
 */
#include <vector>

#include <gtest/gtest.h>
#include <QElapsedTimer>

#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/clock/timer.h"

namespace wendrake {
namespace {

TEST(FakeClock, FiresTimersInTimeOrderThenSchedulingOrder) {
  FakeClock clock;
  std::vector<int> fired;
  Timer a, b, c, d;
  a.start(Millis(300), [&] { fired.push_back(3); });
  b.start(Millis(100), [&] { fired.push_back(1); });
  c.start(Millis(100), [&] { fired.push_back(2); });
  d.start(Millis(301), [&] { fired.push_back(4); });
  // A timer due exactly at the new time fires, so 300 is included and 301 waits for the next
  // millisecond. The two timers at 100 fire in the order they were started.
  clock.advance(Millis(300));
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(clock.monotonic(), Millis(300));
  clock.advance(Millis(1));
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3, 4}));
}

TEST(FakeClock, ThirtySecondTimeoutPassesWithoutSleeping) {
  FakeClock clock;
  QElapsedTimer real;
  real.start();
  bool timedOut = false;
  spawn(
      [](bool* out) -> QCoro::Task<void> {
        // The flag comes in as a parameter, which the coroutine frame keeps. A capture would live
        // in the temporary closure, gone by the time the delay ends.
        co_await delay(Millis(30'000));
        *out = true;
      }(&timedOut),
      "test");
  clock.advance(Millis(29'999));
  EXPECT_FALSE(timedOut);
  clock.advance(Millis(1));
  EXPECT_TRUE(timedOut);
  EXPECT_LT(real.elapsed(), 1000);
}

TEST(FakeClock, PeriodicTimerKeepsItsScheduleAndStopsFromItsOwnCallback) {
  FakeClock clock;
  std::vector<Millis> ticks;
  Timer t;
  t.startPeriodic(Millis(5000), [&] {
    ticks.push_back(clock.monotonic());
    if (ticks.size() == 3) t.stop();
  });
  // One jump covers twelve periods, yet each callback sees its own due time: the clock steps
  // through 5000, 10000 and 15000, and the stop in the third tick ends the series.
  clock.advance(Millis(60'000));
  EXPECT_EQ(ticks, (std::vector<Millis>{Millis(5000), Millis(10000), Millis(15000)}));
  EXPECT_FALSE(t.isActive());
}

TEST(FakeClock, RestartReplacesAndDestroyCancels) {
  FakeClock clock;
  int fired = 0;
  {
    Timer t;
    t.start(Millis(10), [&] { ++fired; });
  }
  Timer t;
  t.start(Millis(10), [&] { fired += 10; });
  clock.advance(Millis(5));
  // Restarting at 5 moves the due time from 10 to 15. Nothing has fired at 14, and at 15 the total
  // is exactly 100, so neither the replaced callback nor the destroyed timer added anything.
  t.start(Millis(10), [&] { fired += 100; });
  clock.advance(Millis(9));
  EXPECT_EQ(fired, 0);
  clock.advance(Millis(1));
  EXPECT_EQ(fired, 100);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(FakeClock, TimerCallbackMayDestroyItsOwnTimer) {
  FakeClock clock;
  auto timer = std::make_unique<Timer>();
  int fired = 0;
  timer->start(Millis(1), [&] {
    ++fired;
    timer.reset();
  });
  clock.advance(Millis(1));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(timer, nullptr);
}

TEST(FakeClock, WallFollowsAdvanceAndJumps) {
  FakeClock clock(1000);
  clock.advance(Millis(500));
  EXPECT_EQ(clock.wallMillis(), 1500);
  // Only wall time jumps, 1500 + 10000 = 11500; monotonic time stays at 500.
  clock.jumpWall(Millis(10'000));
  EXPECT_EQ(clock.wallMillis(), 11'500);
  EXPECT_EQ(clock.monotonic(), Millis(500));
}

TEST(Debouncer, RunsTheLastCallOnceQuiet) {
  FakeClock clock;
  Debouncer debounce(Millis(200));
  std::vector<int> ran;
  debounce.call([&] { ran.push_back(1); });
  clock.advance(Millis(150));
  debounce.call([&] { ran.push_back(2); });
  // The second call at 150 restarts the wait, so it is due at 350 and not at 200. Time is now 300,
  // and nothing has run.
  clock.advance(Millis(150));
  EXPECT_TRUE(ran.empty());
  clock.advance(Millis(50));
  EXPECT_EQ(ran, std::vector<int>{2});
  debounce.call([&] { ran.push_back(3); });
  debounce.flush();
  EXPECT_EQ(ran, (std::vector<int>{2, 3}));
  debounce.call([&] { ran.push_back(4); });
  debounce.cancel();
  clock.advance(Millis(1000));
  EXPECT_EQ(ran, (std::vector<int>{2, 3}));
}

}  // namespace
}  // namespace wendrake

namespace wendrake {
namespace {

TEST(FakeClock, TimerOfAGoneClockIsNotActive) {
  Timer t;
  {
    FakeClock clock;
    t.start(Millis(100), [] {});
    EXPECT_TRUE(t.isActive());
  }
  EXPECT_FALSE(t.isActive());
  // A timer that outlived its clock can be started again and then runs on the clock that is
  // current at that moment.
  FakeClock next;
  bool fired = false;
  t.start(Millis(1), [&] { fired = true; });
  next.advance(Millis(1));
  EXPECT_TRUE(fired);
}

}  // namespace
}  // namespace wendrake
