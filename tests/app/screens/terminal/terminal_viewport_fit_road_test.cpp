// The daemon viewport against a stage that changes by a row or two, end to end.
#include <cmath>

#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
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

}  // namespace
}  // namespace wendrake
