/*
 * Drives the shared FrameScheduler through a FakeClock, so that a timed frame comes only when a
 * test advances the clock, while paints come from Qt's own event loop. Post-frame callbacks run
 * once, persistent callbacks ride on frames that something else asked for, and a started ticker
 * keeps frames coming. The scheduler is one instance for all the tests, so a ticker or callback
 * left behind in one would show up in the next one's isTicking() checks and tick counts.
 */
#include <vector>

#include <gtest/gtest.h>
#include <QTest>
#include <QWidget>

#include "runtime/clock/fake_clock.h"
#include "runtime/ui/frame_scheduler.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

class PaintCounter : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(FrameScheduler, PostFrameCallbackRunsAfterTheNextPaintNotBefore) {
  // The fake clock holds back every frame tick: only a paint can run the callbacks.
  FakeClock clock;
  for (const bool addedBeforeExposed : {true, false}) {
    SCOPED_TRACE(addedBeforeExposed ? "added right after show" : "added to a painted window");
    PaintCounter window;
    window.resize(240, 160);
    window.show();
    if (!addedBeforeExposed) {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      ASSERT_TRUE(testing::waitFor([&] { return window.paints > 0; }));
      clock.flush();
    }
    const int paintsBefore = window.paints;
    // No paint count can be -1, so the value tells a callback that has not run from one that ran
    // before any paint.
    int paintsSeen = -1;
    FrameScheduler::instance().addPostFrameCallback([&] { paintsSeen = window.paints; });
    EXPECT_EQ(paintsSeen, -1);
    ASSERT_TRUE(testing::waitFor([&] { return paintsSeen >= 0; }));
    EXPECT_GT(paintsSeen, paintsBefore);
  }
}

TEST(FrameScheduler, PostFrameCallbackWithNoWindowRunsOnTheNextFrame) {
  FakeClock clock;
  auto& scheduler = FrameScheduler::instance();
  ASSERT_EQ(scheduler.window(), nullptr);
  std::vector<int> ran;
  scheduler.addPostFrameCallback([&] {
    ran.push_back(1);
    // Added while they run: waits for the frame after.
    scheduler.addPostFrameCallback([&] { ran.push_back(2); });
  });
  // flush() runs what is due without moving the time, so a callback that waits for a frame must
  // still be waiting after it.
  clock.flush();
  EXPECT_TRUE(ran.empty());
  clock.advance(kFrameInterval);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  clock.advance(kFrameInterval);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  clock.advance(1s);
  EXPECT_FALSE(scheduler.isTicking());
}

TEST(FrameScheduler, FramesTickOnlyWhileSomethingNeedsThem) {
  FakeClock clock;
  auto& scheduler = FrameScheduler::instance();
  EXPECT_FALSE(scheduler.isTicking());

  std::vector<Millis> frames;
  Subscription persistent = scheduler.addPersistentFrameCallback([&](Millis t) { frames.push_back(t); });
  clock.advance(500ms);
  EXPECT_TRUE(frames.empty()) << "a persistent callback alone asks for no frames";
  EXPECT_FALSE(scheduler.isTicking());

  std::vector<Millis> elapsed;
  auto ticker = scheduler.createTicker([&](Millis e) { elapsed.push_back(e); });
  ticker->start();
  EXPECT_TRUE(scheduler.isTicking());
  clock.advance(500ms);
  // Frames are 16 ms apart: 500 / 16 gives 31 whole frames, the last at 31 * 16 = 496 ms.
  ASSERT_EQ(elapsed.size(), 31u);
  EXPECT_EQ(elapsed.front(), 16ms);
  EXPECT_EQ(elapsed.back(), 496ms);
  ASSERT_EQ(frames.size(), 31u);
  // The persistent callback gets the clock's time, the ticker the time since its start. The ticker
  // started at 500 ms, so one frame is 516 ms here and 16 ms there.
  EXPECT_EQ(frames.front(), 516ms);

  ticker->stop();
  EXPECT_FALSE(scheduler.isTicking());
  EXPECT_EQ(clock.pendingTimers(), 0u);

  scheduler.scheduleFrame();
  clock.advance(200ms);
  EXPECT_EQ(frames.size(), 32u) << "one requested frame, then quiet";
  EXPECT_FALSE(scheduler.isTicking());

  persistent.cancel();
  scheduler.scheduleFrame();
  clock.advance(200ms);
  EXPECT_EQ(frames.size(), 32u);
}

TEST(FrameScheduler, TickerGetsTheFrameItAskedFor) {
  FakeClock clock;
  std::vector<Millis> elapsed;
  auto ticker = FrameScheduler::instance().createTicker([&](Millis e) { elapsed.push_back(e); });
  ticker->start();
  // The requested tick is an extra one: it comes between 48 and 64 and does not shift the regular
  // ticks, so 64 follows and not 66.
  ticker->requestTickAt(50ms);
  clock.advance(64ms);
  EXPECT_EQ(elapsed, (std::vector<Millis>{16ms, 32ms, 48ms, 50ms, 64ms}));
}

TEST(FrameScheduler, TickerMayDestroyItselfAndOthersKeepTicking) {
  FakeClock clock;
  auto& scheduler = FrameScheduler::instance();
  int ticksA = 0;
  int ticksB = 0;
  std::unique_ptr<Ticker> a;
  a = scheduler.createTicker([&](Millis) {
    // This destroys the ticker while its own callback runs, so nothing after it may touch the
    // captures. The scheduler must get through the rest of that frame for b to reach 80 / 16 = 5
    // ticks.
    if (++ticksA == 2) a.reset();
  });
  auto b = scheduler.createTicker([&](Millis) { ++ticksB; });
  a->start();
  b->start();
  clock.advance(80ms);
  EXPECT_EQ(ticksA, 2);
  EXPECT_EQ(ticksB, 5);
}

TEST(FrameScheduler, FramesFollowTheCurrentClock) {
  auto& scheduler = FrameScheduler::instance();
  // Armed on the system clock, then a fake clock comes.
  auto onSystem = scheduler.createTicker([](Millis) {});
  onSystem->start();
  int ticks = 0;
  auto ticker = scheduler.createTicker([&](Millis) { ++ticks; });
  {
    FakeClock first;
    ticker->start();
    first.advance(48ms);
    EXPECT_EQ(ticks, 3);
  }
  // The timer's clock is gone.
  FakeClock second;
  // Started again without a stop(): the tick it waited for went with the first clock. Three more
  // ticks in 48 ms make 6.
  ticker->start();
  second.advance(48ms);
  EXPECT_EQ(ticks, 6);
  onSystem.reset();
  ticker.reset();
  EXPECT_FALSE(scheduler.isTicking());
}

}  // namespace
}  // namespace wendrake
