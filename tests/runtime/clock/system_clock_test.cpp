// Timers on the real event loop: the fake clock never reuses an id, Qt does.
#include <gtest/gtest.h>
#include <QElapsedTimer>

#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

TEST(SystemClock, PeriodicTimerKeepsTicking) {
  ASSERT_EQ(&Clock::current(), &Clock::system());
  Timer timer;
  int ticks = 0;
  QElapsedTimer real;
  real.start();
  timer.startPeriodic(Millis(10), [&] { ++ticks; });
  EXPECT_TRUE(testing::waitFor([&] { return ticks >= 5; }, 2000));
  EXPECT_TRUE(timer.isActive());
  // Five ticks take at least four intervals: the schedule does not fire early.
  EXPECT_GE(real.elapsed(), 40);
  timer.stop();
  const int stopped = ticks;
  EXPECT_FALSE(timer.isActive());
  testing::pumpEvents(40);
  EXPECT_EQ(ticks, stopped);
}

TEST(SystemClock, StaleHandleCancelsNothing) {
  bool staleFired = false;
  bool freshFired = false;
  auto stale = Clock::system().schedule(Millis(0), [&] { staleFired = true; });
  ASSERT_TRUE(testing::waitFor([&] { return staleFired; }, 2000));
  EXPECT_FALSE(stale->pending());
  // Qt hands the freed id to the next timer; the old handle must not reach it.
  auto fresh = Clock::system().schedule(Millis(5), [&] { freshFired = true; });
  stale.reset();
  EXPECT_TRUE(fresh->pending());
  EXPECT_TRUE(testing::waitFor([&] { return freshFired; }, 2000));
}

TEST(SystemClock, CallbackMayRestartItsOwnTimer) {
  Timer timer;
  int fired = 0;
  std::function<void()> again = [&] {
    if (++fired < 3) timer.start(Millis(1), again);
  };
  timer.start(Millis(1), again);
  EXPECT_TRUE(testing::waitFor([&] { return fired == 3; }, 2000));
  EXPECT_FALSE(timer.isActive());
}

}  // namespace
}  // namespace wendrake
