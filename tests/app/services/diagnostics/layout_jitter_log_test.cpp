/*
 * Feeds layout changes into a burst recorder on a fake clock and reads back the JSON lines that it
 * leaves on disk. A change opens a burst, further changes extend it, and 450 ms of quiet close it
 * with a "layout_jitter" line and a telemetry event. The recorder, the phone log and telemetry are
 * process-wide singletons, so the fixture resets the recorder around each of its tests and starts
 * the two logs before use. The last three tests cover the small probes next to it, without that
 * fixture.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "app/services/diagnostics/canvas_stage_probe.h"
#include "app/services/diagnostics/frame_stats.h"
#include "app/services/diagnostics/jitter_probe.h"
#include "app/services/diagnostics/layout_jitter_log.h"
#include "app/services/diagnostics/pointer_activity.h"
#include "tests/app/services/diagnostics/diagnostics_fixture.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

class LayoutJitterLogTest : public testing::DiagnosticsFixture {
 protected:
  void SetUp() override {
    DiagnosticsFixture::SetUp();
    // The instance outlives the test, so remembered region values and an open burst would
    // otherwise carry over and change the next test's counts.
    log().resetForTesting();
    run(PhoneDiagnosticLog::instance().init());
    run(Telemetry::instance().init());
  }
  void TearDown() override {
    log().resetForTesting();
    DiagnosticsFixture::TearDown();
  }
  static LayoutJitterLog& log() { return LayoutJitterLog::instance(); }
  std::vector<Json> reports() {
    // The phone log batches its lines; without this flush a report that was just made could still
    // be in memory.
    run(PhoneDiagnosticLog::instance().flush());
    return phoneLines("layout_jitter");
  }
  std::vector<Json> settles() {
    run(PhoneDiagnosticLog::instance().flush());
    std::vector<Json> out;
    for (auto& line : phoneLines("telemetry")) {
      // Telemetry lines from other sources may share the file, so the events are picked by their
      // source.
      if (line["event"]["source"] == "layout.jitter") out.push_back(line["event"]);
    }
    return out;
  }
};

TEST_F(LayoutJitterLogTest, ABurstOfThreeChangesIsReportedLoudlyOnceItSettles) {
  log().note("term.box", 10);  // the first value is only remembered
  EXPECT_FALSE(log().burstOpen());
  log().note("term.box", 11);
  clock.advance(300ms);
  log().note("term.box", 12);
  clock.advance(300ms);
  log().note("term.box", 13);
  // Changes come at 0, 300 and 600 ms, and each restarts the quiet time. At 1049 ms the burst is
  // therefore still open, although it began more than 450 ms ago.
  clock.advance(449ms);
  EXPECT_TRUE(reports().empty());
  clock.advance(1ms);
  const auto r = reports();
  ASSERT_EQ(r.size(), 1u);
  // 600 ms of changes plus 450 ms of quiet: the length includes the wait that closed the burst.
  EXPECT_EQ(r[0]["ms"], 1050);
  EXPECT_EQ(r[0]["changes"], 3);
  EXPECT_EQ(r[0]["trail"][0], "+0 term.box 10→11");
  EXPECT_EQ(r[0]["regions"]["term.box"], testing::parseJson(R"({"n":3,"first":"10","last":"13"})"));
  const auto t = settles();
  ASSERT_EQ(t.size(), 1u);
  // Three changes give level info; the single change in the next test gives debug.
  EXPECT_EQ(t[0]["level"], "info");
  EXPECT_EQ(t[0]["ctx"]["regions"], "term.box");
}

TEST_F(LayoutJitterLogTest, OneChangeIsReportedQuietly) {
  log().note("term.sheet", "a");
  log().note("term.sheet", "b");
  log().note("term.sheet", "b");  // unchanged: nothing
  clock.advance(450ms);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0]["changes"], 1);
  ASSERT_EQ(settles().size(), 1u);
  EXPECT_EQ(settles()[0]["level"], "debug");
}

TEST_F(LayoutJitterLogTest, AFlickerThatNeverSettlesIsCutAtSixSeconds) {
  log().note("canvas.dish", 0);
  int i = 1;
  // Steps of 400 ms leave no gap of 450 ms, so quiet cannot end the burst. Change 16 comes at 15 ×
  // 400 = 6000 ms and is still counted in the cut report.
  for (; i <= 16; ++i) {
    log().note("canvas.dish", i);
    clock.advance(400ms);
  }
  const auto r = reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["unsettled"], true);
  EXPECT_EQ(r[0]["changes"], 16);
  // The last value is remembered across the cut, so one differing value is enough to open a new
  // burst.
  log().note("canvas.dish", i);
  EXPECT_TRUE(log().burstOpen());
}

TEST_F(LayoutJitterLogTest, RepeatedEventsCollapseAndTheTrailIsBounded) {
  log().event("term.resize", "reflow_begin", testing::parseJson(R"({"cols":80})"));
  clock.advance(10ms);
  log().event("term.resize", "reflow_begin", testing::parseJson(R"({"cols":80})"));
  clock.advance(20ms);
  log().event("term.resize", "reflow_begin", testing::parseJson(R"({"cols":80})"));
  // Each text differs by its number, so these entries cannot collapse and must overflow the trail.
  for (int n = 0; n < 200; ++n) log().event("term.resize", QStringLiteral("step %1 ").arg(n) + QString(30, 'x'));
  clock.advance(450ms);
  const auto r = reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["trail"][0], "+0 term.resize reflow_begin cols=80 ×3 over 30ms");
  EXPECT_GT(r[0]["trail_dropped"].get<int>(), 0);
  // 3 + 200: the region's count includes events that the trail dropped.
  EXPECT_EQ(r[0]["regions"]["term.resize"]["events"], 203);
}

TEST_F(LayoutJitterLogTest, TheBudgetEndsAtTwoHundredReports) {
  // Each round makes one burst, 201 in all. The 200th report carries the mark, and the last burst
  // leaves no line.
  for (int n = 0; n < 201; ++n) {
    log().note("term.header", n);
    log().note("term.header", n + 1000);
    clock.advance(450ms);
  }
  const auto r = reports();
  ASSERT_EQ(r.size(), 200u);
  EXPECT_EQ(r.back()["budget_exhausted"], true);
  EXPECT_FALSE(r.front().contains("budget_exhausted"));
}

TEST_F(LayoutJitterLogTest, RectanglesReportTravelAndProbesReportHiddenWhenRemoved) {
  log().rect("canvas.chrome", QRectF(10, 10, 300, 40));
  // Only y changes, from 10 to 30, which gives a travel of 20.0 and no "breathe" entry, as the
  // size stays the same.
  log().rect("canvas.chrome", QRectF(10, 30, 300, 40));
  clock.advance(450ms);
  auto r = reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["regions"]["canvas.chrome"]["travel"], "20.0");
  EXPECT_FALSE(r[0]["regions"]["canvas.chrome"].contains("breathe"));
  EXPECT_EQ(LayoutJitterLog::_fmtRect(QRectF(10, 20.5, 300, 40)), "10,20.5 300x40");

  QWidget window;
  window.resize(200, 100);
  auto* probe = new JitterProbe(QStringLiteral("term.box"), new QLabel(QStringLiteral("x")), &window);
  probe->setGeometry(0, 0, 200, 100);
  window.show();
  clock.advance(20ms);
  ASSERT_TRUE(probe->currentRect());
  log().rect("term.box", probe->currentRect());
  delete probe;  // the last probe: reported at once
  r = reports();
  // The canvas.chrome report is still in the file, so the probe's report is the second.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1]["regions"]["term.box"]["last"], "hidden");
}

TEST_F(LayoutJitterLogTest, NothingIsObservedWhileTheSwitchIsOff) {
  DiagnosticLoggingConfig::instance().setEnabled(false);
  log().note("term.box", 1);
  log().note("term.box", 2);
  EXPECT_FALSE(log().burstOpen());
}

TEST(DiagnosticProbes, FramePercentilesAndReset) {
  FrameStats stats;
  // Unsorted on purpose. Of 1, 2, 3, 4 the p50 is 3.0, a real sample and not the mean 2.5; the
  // raster values are doubled, so theirs is 6.0.
  for (double v : {4.0, 1.0, 3.0, 2.0}) stats.addSample(v, v * 2);
  const Json snap = stats.snapshot(true);
  EXPECT_EQ(snap["label"], "unlabelled");
  EXPECT_EQ(snap["samples"], 4);
  EXPECT_EQ(snap["build"], testing::parseJson(R"({"p50":3.0,"p95":4.0,"max":4.0})"));
  EXPECT_EQ(snap["raster"]["p50"], 6.0);
  // The snapshot(true) above cleared the samples; an empty set gives zeros.
  EXPECT_EQ(stats.snapshot(false)["samples"], 0);
  EXPECT_EQ(stats.snapshot(false)["build"]["max"], 0.0);
}

TEST(DiagnosticProbes, PointerStampFollowsTheLastEvent) {
  FakeClock clock;
  PointerActivity& pointer = PointerActivity::instance();
  pointer.resetForTesting();
  EXPECT_EQ(pointer.stamp(), Json::object());
  EXPECT_EQ(pointer.msSincePointer(), std::nullopt);
  pointer.note(QStringLiteral("down"));
  clock.advance(250ms);
  EXPECT_EQ(pointer.stamp(), testing::parseJson(R"({"ms_since_pointer":250,"last_pointer_kind":"down"})"));
  pointer.note(QStringLiteral("up"));
  EXPECT_EQ(pointer.stamp()["last_pointer_kind"], "up");
  // Leaves no stamp behind that was taken on this test's local clock.
  pointer.resetForTesting();
}

TEST(DiagnosticProbes, TheCanvasStageBeforeAnyDeclaration) {
  // Canvases mounted by earlier tests of this process declared into the same probe.
  CanvasStageProbe::instance().resetForTesting();
  EXPECT_EQ(CanvasStageProbe::instance().snapshot(),
            testing::parseJson(R"({"note":"never declared","demandCount":0,"demands":[],"liveKeys":[]})"));
}

}  // namespace
}  // namespace wendrake
