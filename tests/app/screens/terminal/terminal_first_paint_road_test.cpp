// The first paint of a pane positions the view: at the tail when the pane follows it,
// so a pane with more history than the screen opens on its newest rows.
#include "app/components/terminal_text/ansi_text_view.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "runtime/ui/scroll_model.h"
#include "tests/app/screens/terminal/terminal_screen_road_fixture.h"
#include "tests/peers/test_daemon_pane_slices.h"

namespace wendrake {
namespace {

class TerminalFirstPaintRoad : public testing::TerminalScreenRoad {
 protected:
  void SetUp() override {
    TerminalScreenRoad::SetUp();
    // The daemon follows the view's position, so it hears where the first paint put it.
    peers::DaemonAuthOk ok;
    ok.capabilities = QStringList{QStringLiteral("viewport-scroll-sync")};
    daemon.setAuthOk(ok);
  }

  // 24 numbered rows ending with the prompt.
  static QString screenRows() {
    QStringList rows;
    for (int i = 0; i < 23; ++i) rows << QStringLiteral("row %1").arg(i);
    rows << QStringLiteral("$ ready");
    return rows.join(QLatin1Char('\n'));
  }

  peers::TestDaemonSlices slices{daemon};
};

TEST_F(TerminalFirstPaintRoad, APaneWithMoreHistoryThanTheScreenOpensOnItsLastRows) {
  pane.setHistoryLines(300);
  pane.setText(screenRows());
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  AnsiTextView* view = stageOf(screen)->view();
  ASSERT_TRUE(advanceUntil([&] {
    return s.viewData().scrollbackHistory && s.viewData().scrollbackHistory->contains(QStringLiteral("h299"));
  })) << "the history reaches the view";
  ASSERT_TRUE(advanceUntil([&] {
    view->prepareVisibleRows();
    const ScrollModel& scroll = view->scrollModel();
    return scroll.maxExtent() > 0 && scroll.atEnd(2.0) && !scroll.isScrolling();
  })) << "offset " << view->scrollModel().offset() << " of " << view->scrollModel().maxExtent();
  const AnsiTextViewLayout& layout = view->layout();
  ASSERT_GT(layout.historyRows, 100);
  const auto [first, last] = view->visibleRowRange();
  EXPECT_GT(first, layout.historyRows - 24) << "the history's rows are above the view";
  EXPECT_EQ(last, static_cast<int>(layout.rows.size())) << "the newest row is in view";
  ASSERT_FALSE(layout.plainLines.isEmpty());
  EXPECT_TRUE(layout.plainLines.join(QLatin1Char('\n')).trimmed().endsWith(QStringLiteral("$ ready")));
  EXPECT_FALSE(s.scrollSync().attachToBottomOnFirstContent) << "the first paint consumed it";
  EXPECT_TRUE(s.scrollSync().isPaneAttached(pane.paneId()));
  EXPECT_FALSE(s.scrollSync().scrollToBottomButtonVisible());
  ASSERT_FALSE(slices.viewportScrolls().empty());
  EXPECT_EQ(slices.viewportScrolls().back(), std::make_pair(pane.paneId(), 0)) << "the daemon follows the tail too";
}

TEST_F(TerminalFirstPaintRoad, APaneTallerThanTheStageOpensOnItsPromptRow) {
  // 24 rows, while the stage has room for fewer and the daemon keeps the pane's size.
  pane.setText(screenRows());
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  AnsiTextView* view = stageOf(screen)->view();
  advance(Millis(1000));
  harness->settle();
  view->prepareVisibleRows();
  const ScrollModel& scroll = view->scrollModel();
  ASSERT_GT(scroll.maxExtent(), 0) << "the stage shows fewer rows than the pane has";
  EXPECT_TRUE(scroll.atEnd(2.0)) << "offset " << scroll.offset() << " of " << scroll.maxExtent();
  const auto [first, last] = view->visibleRowRange();
  EXPECT_EQ(last, static_cast<int>(view->layout().rows.size())) << first;
}

}  // namespace
}  // namespace wendrake
