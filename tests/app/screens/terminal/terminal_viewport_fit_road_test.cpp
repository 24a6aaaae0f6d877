// The daemon viewport against a stage that changes by a row or two, end to end.
#include <cmath>

#include <QTest>

#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/screens/terminal/terminal_screen_hooks.h"
#include "tests/app/screens/terminal/terminal_screen_road_fixture.h"

namespace wendrake {
namespace {

using testing::TerminalScreenRoad;

// A chip row or a bar above the stage comes and goes without the window changing:
// those layout passes are not forced fits.
TEST_F(TerminalScreenRoad, APaneTallerThanItsStageShrinksWhileASlightlyBiggerStageLeavesItAlone) {
  pane.setLeasesResizes(true);
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(advanceUntil([&] { return !pane.leaseHolder().isEmpty(); })) << "the first fit took the lease";
  TerminalScreenState& st = screen->state();
  ASSERT_TRUE(advanceUntil([&] { return !st._viewportFitInFlight; }));
  const int rows = pane.resizeRequests().back().map.value("rows", 0);
  ASSERT_GT(rows, 8);
  const double rowPx = st._rowHeightForFit();
  ASSERT_TRUE(st._stageSize.has_value());
  const QSize stage = *st._stageSize;
  auto sentRows = [&] {
    std::string out;
    for (const auto& r : pane.resizeRequests()) out += " " + std::to_string(r.map.value("rows", 0));
    return out;
  };

  // Two rows less: the pane must follow, or its top two rows are out of sight.
  st._scheduleViewportFit(false, stage.width(), stage.height() - 2 * rowPx);
  ASSERT_TRUE(advanceUntil([&] { return pane.resizeRequests().back().map.value("rows", 0) == rows - 2; }))
      << "sent rows:" << sentRows();
  ASSERT_TRUE(advanceUntil([&] { return !st._viewportFitInFlight && st.viewData().paneHeight == rows - 2; }));

  // Two rows more: a small growth only leaves a blank strip, and sends nothing.
  const std::size_t sent = pane.resizeRequests().size();
  st._scheduleViewportFit(false, stage.width(), stage.height());
  advance(Millis(1000));
  EXPECT_EQ(pane.resizeRequests().size(), sent) << "sent rows:" << sentRows();
  EXPECT_EQ(st.viewData().paneHeight, rows - 2);
}

// Under the open input sheet the view is pushed up, not refitted: a smaller box keeps
// the pane's rows, and only a stale-geometry repair sends the lease's size again.
TEST_F(TerminalScreenRoad, UnderTheInputSheetAShrunkBoxKeepsThePaneRowsAndOnlyAStaleRepairGetsThrough) {
  withOverlayHost = true;
  pane.setLeasesResizes(true);
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& st = screen->state();
  ASSERT_TRUE(advanceUntil([&] { return !pane.leaseHolder().isEmpty() && !st._viewportFitInFlight; }));
  advance(Millis(1000));
  harness->settle();
  std::vector<std::pair<QString, Json>> events;
  st.hooks_.debugResize = [&](const QString& event, const Json& ctx) { events.emplace_back(event, ctx); };
  auto named = [&](const char* name) {
    std::vector<Json> out;
    for (const auto& [event, ctx] : events)
      if (event == QLatin1String(name)) out.push_back(ctx);
    return out;
  };
  const int rows = st.viewData().paneHeight;
  const double rowPx = st._rowHeightForFit();
  const QSize stage = *st._stageSize;
  QTest::keyClick(st.stage_->view(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  harness->settle();
  ASSERT_TRUE(st._terminalInputSheetOpen);
  const std::size_t sent = pane.resizeRequests().size();

  st._scheduleViewportFit(false, stage.width(), stage.height() - 4 * rowPx);
  advance(Millis(1000));
  harness->settle();
  EXPECT_EQ(pane.resizeRequests().size(), sent) << "four rows less sends nothing under the sheet";
  ASSERT_EQ(named("viewport_fit_suppressed_input_chrome").size(), 1u);
  const Json held = named("viewport_fit_suppressed_input_chrome").front();
  EXPECT_EQ(held.value("targetRows", 0), rows);
  EXPECT_EQ(held.value("measuredRows", 0), rows - 4);
  EXPECT_TRUE(held.value("inputSheetOpen", false));
  EXPECT_FALSE(held.value("staleGeometryRepair", true));
  EXPECT_TRUE(named("viewport_fit_input_chrome_repair_allowed").empty());

  st._staleGeometryRepair = true;
  st._scheduleViewportFit(true, stage.width(), stage.height() - 4 * rowPx);
  ASSERT_TRUE(advanceUntil([&] { return pane.resizeRequests().size() > sent; })) << "the repair is sent";
  EXPECT_EQ(pane.resizeRequests().back().map.value("rows", 0), rows) << "at the rows the pane keeps";
  ASSERT_EQ(named("viewport_fit_input_chrome_repair_allowed").size(), 1u);
  EXPECT_EQ(named("viewport_fit_input_chrome_repair_allowed").front().value("viewRows", 0), rows);
  EXPECT_FALSE(st._staleGeometryRepair);
}

}  // namespace
}  // namespace wendrake
