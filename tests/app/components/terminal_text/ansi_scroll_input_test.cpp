/*
 * Drives AnsiScrollInput without a window: wheel, pointer and edge-drag input goes in, and the row
 * counts passed to the callbacks are compared with lists. Time moves only when a test advances the
 * fake clock, so flush windows, momentum steps and throttle ticks land on exact milliseconds. The
 * fixture shares one inputs struct and one scroll model with the object under test, and tests
 * change both between calls. The last test checks VelocityTracker by itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/components/terminal_text/ansi_scroll_input.h"
#include "app/components/terminal_text/ansi_text_view.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/scroll_model.h"
#include "runtime/ui/velocity_tracker.h"

namespace wendrake {
namespace {

class AnsiScrollInputTest : public ::testing::Test {
 protected:
  AnsiScrollInputTest() {
    in.onRemoteScroll = [this](int lines, int, int) { remote.push_back(lines); };
    in.onVirtualizedLocalRowsFromBottomChanged = [this](int rows) { reported.push_back(rows); };
    AnsiScrollInput::Host host;
    // At 20 px a row, pixel and row counts convert easily: a 20 px step is one row.
    host.rowHeight = [] { return 20.0; };
    host.isShown = [] { return true; };
    // `in` is edited after this call and the edits still take effect, so it must outlive `input`.
    input = std::make_unique<AnsiScrollInput>(in, std::move(host));
    input->setScroll(&scroll);
    input->setGestureTarget(AnsiScrollGestureTarget::remotePane);
  }
  void useVirtualizedSlice() {
    in.scrollbackMode = ScrollbackMode::virtualized;
    in.virtualizedLocalSurfaceCanScroll = true;
    in.virtualizedFirstLine = 1000;
    in.virtualizedBottomLine = 1999;
    // 1000 rows of 20 px less a 480 px viewport leave a maximum offset of 19520; the viewport
    // covers 24 rows.
    scroll.applyDimensions(0, 1000 * 20 - 480, 480);
  }
  // Moves the followed pointer at `velocity` px/s for 50 ms, in 10 ms steps.
  void drag(double velocity) {
    // Each step moves velocity / 100 px, so 1000 px/s gives five moves of 10 px. The pointer stays
    // down; the caller decides how the gesture ends.
    double y = 100;
    input->pointerDown(1, y, {10, y});
    for (int i = 0; i < 5; ++i) {
      clock.advance(Millis(10));
      const double dy = velocity / 100.0;
      y += dy;
      input->pointerMove(1, y, {10, y}, dy);
    }
  }

  // Members are destroyed in reverse order, so `input` goes first, while the clock, inputs, scroll
  // model and vectors it uses still exist.
  FakeClock clock;
  AnsiTextViewInputs in;
  ScrollModel scroll;
  std::vector<int> remote;
  std::vector<int> reported;
  std::unique_ptr<AnsiScrollInput> input;
};

TEST_F(AnsiScrollInputTest, WheelStepsLeaveFirstAtOnceThenOneSumPerWindow) {
  // Unknown latency: 50 ms windows.
  input->wheel(20, {}, false);
  // The first step left at 0 ms; those at 5 and 10 ms wait for the window to close at 50 ms and go
  // out as one 2.
  clock.advance(Millis(5));
  input->wheel(20, {}, false);
  clock.advance(Millis(5));
  input->wheel(20, {}, false);
  EXPECT_EQ(remote, std::vector<int>({1}));
  clock.advance(Millis(40));
  EXPECT_EQ(remote, std::vector<int>({1, 2}));
  clock.advance(Millis(60));  // a further window opens and closes idle
  EXPECT_EQ(remote, std::vector<int>({1, 2}));

  // Opposite steps inside a window net to nothing; a fraction carries over.
  input->wheel(10, {}, false);
  // 10 px is half a row, so nothing is sent until the second half completes it.
  EXPECT_EQ(remote.size(), 2u);
  input->wheel(10, {}, false);
  EXPECT_EQ(remote, std::vector<int>({1, 2, 1}));
  input->wheel(20, {}, false);
  input->wheel(-20, {}, false);
  clock.advance(Millis(200));
  EXPECT_EQ(remote, std::vector<int>({1, 2, 1}));

  // Control belongs to the zoom layer.
  input->wheel(200, {}, true);
  clock.advance(Millis(200));
  EXPECT_EQ(remote.size(), 3u);
}

TEST_F(AnsiScrollInputTest, FlushWindowFollowsTheLink) {
  struct Case {
    bool daemonIo;
    int latency;
    ScrollbackMode mode;
    int window;
  };
  // The last case sets both daemon I/O and virtualized mode and expects 90, not 16, so the mode
  // outranks the daemon setting.
  for (const Case& c : {Case{false, 0, ScrollbackMode::automatic, 50}, Case{true, 500, ScrollbackMode::automatic, 16},
                        Case{false, 50, ScrollbackMode::automatic, 30}, Case{false, 200, ScrollbackMode::automatic, 80},
                        Case{false, 900, ScrollbackMode::automatic, 120},
                        Case{true, 0, ScrollbackMode::virtualized, 90}}) {
    in.daemonIoMode = c.daemonIo;
    in.latencyMs = c.latency;
    in.scrollbackMode = c.mode;
    // Without this the virtualized case would not reach onRemoteScroll, and `remote` would stay
    // empty.
    in.preferRemotePaneScroll = true;
    remote.clear();
    input->wheel(20, {}, false);
    input->wheel(20, {}, false);
    // Checking 1 ms before the end and at the end pins the window's exact length.
    clock.advance(Millis(c.window - 1));
    EXPECT_EQ(remote.size(), 1u) << c.window;
    clock.advance(Millis(1));
    EXPECT_EQ(remote.size(), 2u) << c.window;
    // Outlasts the longest window, 120 ms, so the next case's first step leaves at once again.
    clock.advance(Millis(500));
  }
}

TEST_F(AnsiScrollInputTest, VirtualizedViewportCountsNeedTheirOwnCallback) {
  in.scrollbackMode = ScrollbackMode::virtualized;
  in.preferRemotePaneScroll = false;
  std::vector<int> virtualized;
  input->wheel(20, {}, false);
  clock.advance(Millis(500));
  EXPECT_TRUE(remote.empty());  // dropped: no virtualised callback
  in.onVirtualizedScroll = [&](int lines) { virtualized.push_back(lines); };
  // The result is -2, not -1: the row dropped earlier was not kept for later.
  input->wheel(-40, {}, false);
  EXPECT_EQ(virtualized, std::vector<int>({-2}));
  EXPECT_TRUE(remote.empty());
}

TEST_F(AnsiScrollInputTest, ReleaseVelocityStartsMomentumAboveThreshold) {
  struct Case {
    double velocity;
    bool momentum;
    double start;
  };
  // 290 and 310 bracket the start threshold; 9000 in either direction is capped at 4000 with its
  // sign kept.
  for (const Case& c : {Case{290, false, 0}, Case{310, true, 310}, Case{9000, true, 4000}, Case{-9000, true, -4000}}) {
    drag(c.velocity);
    input->pointerUp(1);
    EXPECT_EQ(input->momentumRunning(), c.momentum) << c.velocity;
    if (c.momentum) {
      EXPECT_NEAR(input->momentumVelocity(), c.start, 1e-6) << c.velocity;
    }
    input->cancelMomentum();
  }
  // One 16 ms step decays to 0.94 of the velocity; it ends below 60 px/s.
  drag(1000);
  input->pointerUp(1);
  const double v0 = input->momentumVelocity();
  clock.advance(Millis(16));
  EXPECT_NEAR(input->momentumVelocity(), v0 * 0.94, 1e-6);
  // From 1000 px/s at 0.94 a step, the speed drops below 60 after 46 steps, about 736 ms, well
  // inside this wait.
  clock.advance(Millis(2000));
  EXPECT_FALSE(input->momentumRunning());

  // No momentum in virtualised viewport mode.
  in.scrollbackMode = ScrollbackMode::virtualized;
  drag(2000);
  input->pointerUp(1);
  EXPECT_FALSE(input->momentumRunning());
}

TEST_F(AnsiScrollInputTest, ThrottleEngagesAfterRestAndScrollsBySpeed) {
  input->pointerDown(1, 100, {10, 100});
  // Puts the move between two ticks, so the tick at 16 ms sees it and the resting ticks run from
  // 32 to 112 ms.
  clock.advance(Millis(1));
  input->pointerMove(1, 120, {10, 120}, 20);
  const std::size_t afterDrag = remote.size();
  EXPECT_EQ(afterDrag, 1u);  // the 20 px move itself is one row
  clock.advance(Millis(15 + 16 * 5));  // the tick that saw the move, then five of rest
  EXPECT_FALSE(input->throttleEngaged());
  clock.advance(Millis(16));  // the sixth
  EXPECT_TRUE(input->throttleEngaged());
  ASSERT_TRUE(input->gauge().has_value());
  EXPECT_TRUE(input->gauge()->engaged);
  // 24 px/s toward older rows: 20 px take about 833 ms.
  clock.advance(Millis(16 * 50));
  EXPECT_EQ(remote.size(), afterDrag);
  clock.advance(Millis(16 * 6));
  ASSERT_EQ(remote.size(), afterDrag + 1);
  EXPECT_EQ(remote.back(), 1);
  // A release after an engaged throttle starts no momentum and hides the gauge.
  input->pointerUp(1);
  EXPECT_FALSE(input->momentumRunning());
  EXPECT_FALSE(input->gauge().has_value());
}

TEST_F(AnsiScrollInputTest, WatchdogEndsAGestureAfterThreeSeconds) {
  // This speed would start momentum on release, so its absence below comes from the watchdog
  // having ended the gesture.
  drag(3000);
  clock.advance(Millis(3000));
  EXPECT_FALSE(input->followingPointer());
  input->pointerUp(1);
  EXPECT_FALSE(input->momentumRunning());
}

TEST_F(AnsiScrollInputTest, VirtualizedRowsFromBottomAndRestoreOffset) {
  useVirtualizedSlice();
  // At offset 0 the whole 19520 px lies below, which is 976 rows; zero rows from the bottom maps
  // back to 19520.
  EXPECT_EQ(input->rowsFromMetrics(), 976);
  EXPECT_EQ(input->offsetForRows(0), 19520.0);
  input->notifyLocalScroll(true);
  EXPECT_EQ(reported, std::vector<int>({976}));
}

TEST_F(AnsiScrollInputTest, ReportsAreRateLimitedUnlessForced) {
  useVirtualizedSlice();
  input->notifyLocalRows(5, false);
  // 100 ms is past the rate limit, so the second 5 is held back because it repeats the last value.
  clock.advance(Millis(100));
  input->notifyLocalRows(5, false);
  EXPECT_EQ(reported, std::vector<int>({5}));
  input->notifyLocalRows(6, false);
  clock.advance(Millis(10));
  input->notifyLocalRows(7, false);  // within 32 ms of the last
  EXPECT_EQ(reported, std::vector<int>({5, 6}));
  input->notifyLocalRows(7, true);
  EXPECT_EQ(reported, std::vector<int>({5, 6, 7}));
}

TEST_F(AnsiScrollInputTest, EdgeDragAsksForWholeRowsAndNeverBelowZero) {
  useVirtualizedSlice();
  scroll.jumpTo(0);
  in.virtualizedRowsFromBottom = 976;
  // 50 px is two and a half rows: 976 becomes 978 and 10 px are kept. The clock does not move
  // before the next drag, yet both reports arrive.
  input->notifyEdgeDrag(50);
  EXPECT_EQ(reported, std::vector<int>({978}));
  in.virtualizedRowsFromBottom = 978;  // the screen took the report
  input->notifyEdgeDrag(10);  // the kept 10 px make the next row
  EXPECT_EQ(reported, std::vector<int>({978, 979}));

  reported.clear();
  scroll.jumpTo(scroll.maxExtent());
  in.virtualizedRowsFromBottom = 0;
  // -500 px asks for 25 rows below the bottom; the count is held at 0, which equals the current
  // value, so nothing is reported.
  input->notifyEdgeDrag(-500);
  EXPECT_TRUE(reported.empty());  // already at 0
}

TEST_F(AnsiScrollInputTest, GaugeShowsFromEightPixels) {
  input->pointerDown(1, 100, {10, 100});
  input->pointerMove(1, 105, {10, 105}, 5);
  EXPECT_FALSE(input->gauge().has_value());
  // 5 px and 3 px add up to the 8 px of travel from the press, not of a single move.
  input->pointerMove(1, 108, {10, 108}, 3);
  ASSERT_TRUE(input->gauge().has_value());
  EXPECT_FALSE(input->gauge()->engaged);
  EXPECT_TRUE(input->gauge()->inDeadZone);
}

TEST(VelocityTrackerTest, LeastSquaresSlopeAndRestedPointer) {
  VelocityTracker tracker;
  // 5 px every 10 ms is 500 px/s.
  for (int i = 0; i <= 5; ++i) tracker.addPosition(Millis(i * 10), QPointF(0, i * 5.0));
  EXPECT_NEAR(tracker.velocity().y(), 500, 1e-6);
  // A pointer that rested 50 ms before the last sample counts only that stroke.
  tracker.addPosition(Millis(100), QPointF(0, 25));
  EXPECT_EQ(tracker.velocity().y(), 0);
}

}  // namespace
}  // namespace wendrake
