// Scroll anchors end to end: the viewport-scroll sync to the test daemon, remote
// wheel input, and the virtualised history served in slices by the test daemon.
#include <QTest>

#include "app/providers/settings_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/screens/terminal/terminal_virtualized_render.h"
#include "tests/app/screens/terminal/terminal_screen_road_fixture.h"
#include "tests/peers/test_daemon_pane_slices.h"

namespace wendrake {
namespace {

const QString kScrollSyncEsc = QString(QChar(0x1B));

class TerminalScrollSyncRoad : public testing::TerminalScreenRoad {
 protected:
  void SetUp() override {
    TerminalScreenRoad::SetUp();
    peers::DaemonAuthOk ok;
    ok.capabilities = QStringList{QStringLiteral("viewport-scroll-sync")};
    daemon.setAuthOk(ok);
    daemon.setInputAcks(peers::DaemonInputAckScript{});
  }

  // The wheel reports the daemon wrote into the pane, counted by button (64 up, 65 down).
  int wheelSteps(int button) const {
    const QString report = kScrollSyncEsc + QStringLiteral("[<%1;").arg(button);
    int n = 0;
    for (const QString& input : pane.inputs()) n += input.count(report);
    return n;
  }

  peers::TestDaemonSlices slices{daemon};
};

TEST_F(TerminalScrollSyncRoad, SyncsAreCoalescedToOnePer150MsAndRepeatsAreDropped) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScrollSync& sync = screen->state().scrollSync();
  advance(Millis(1000));
  harness->settle();
  const std::size_t before = slices.viewportScrolls().size();

  sync.scheduleViewportRowsFromBottomSync(QStringLiteral("%1"), 5);
  advance(Millis(50), Millis(50));
  sync.scheduleViewportRowsFromBottomSync(QStringLiteral("%1"), 7);
  sync.scheduleViewportRowsFromBottomSync(QStringLiteral("%1"), 8);
  ASSERT_TRUE(settle([&] { return slices.viewportScrolls().size() == before + 1; }));
  EXPECT_EQ(slices.viewportScrolls().back(), std::make_pair(QStringLiteral("%1"), 5)) << "the first goes out at once";
  advance(Millis(90), Millis(90));
  harness->settle();
  EXPECT_EQ(slices.viewportScrolls().size(), before + 1);
  advance(Millis(10), Millis(10));
  ASSERT_TRUE(settle([&] { return slices.viewportScrolls().size() == before + 2; }));
  EXPECT_EQ(slices.viewportScrolls().back(), std::make_pair(QStringLiteral("%1"), 8)) << "100 ms later, the newest";

  advance(Millis(500));
  sync.scheduleViewportRowsFromBottomSync(QStringLiteral("%1"), 8);
  advance(Millis(500));
  harness->settle();
  EXPECT_EQ(slices.viewportScrolls().size(), before + 2) << "the same rows again send nothing";
  ViewportScrollSyncOptions forced;
  forced.force = true;
  sync.scheduleViewportRowsFromBottomSync(QStringLiteral("%1"), 8, forced);
  ASSERT_TRUE(settle([&] { return slices.viewportScrolls().size() == before + 3; }));

  // Attaching to the bottom tells a daemon that holds another offset, once.
  sync.markPaneAttachedToBottom(QStringLiteral("%1"), QStringLiteral("test"));
  ASSERT_TRUE(settle([&] { return slices.viewportScrolls().size() == before + 4; }));
  EXPECT_EQ(slices.viewportScrolls().back().second, 0);
  sync.markPaneAttachedToBottom(QStringLiteral("%1"), QStringLiteral("test"));
  advance(Millis(500));
  harness->settle();
  EXPECT_EQ(slices.viewportScrolls().size(), before + 4) << "a daemon at 0 is not told again";
}

TEST_F(TerminalScrollSyncRoad, RemoteWheelMovesTheOffsetWithinItsBoundsAndScrollingToBottomOvershoots) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  TerminalScrollSync& sync = s.scrollSync();

  s._rowsFromBottom = 9990;
  spawn(sync.handleRemoteScroll(30), "test");
  ASSERT_TRUE(advanceUntil([&] { return wheelSteps(64) == 30; }));
  EXPECT_EQ(s._rowsFromBottom, 9999);
  EXPECT_TRUE(sync.scrollToBottomButtonVisible());

  s._rowsFromBottom = 20;
  spawn(sync.handleRemoteScroll(-50), "test");
  ASSERT_TRUE(advanceUntil([&] { return wheelSteps(65) == 50; }));
  EXPECT_EQ(s._rowsFromBottom, 0);
  EXPECT_FALSE(sync.scrollToBottomButtonVisible());

  s._rowsFromBottom = 120;
  spawn(sync.remoteScrollToBottom(), "test");
  ASSERT_TRUE(advanceUntil([&] { return wheelSteps(65) == 50 + 170; }));
  EXPECT_EQ(s._rowsFromBottom, 0);
  spawn(sync.remoteScrollToBottom(), "test");
  ASSERT_TRUE(advanceUntil([&] { return wheelSteps(65) == 50 + 170 + 50; })) << "from 0 it sends 50";

  // With the daemon away nothing is sent, and the offset stays where the pane is.
  daemon.stop();
  ASSERT_TRUE(advanceUntil([&] {
    return container->read(daemonClientProvider)->state() != DaemonConnectionState::authenticated;
  }));
  s._rowsFromBottom = 10;
  spawn(sync.handleRemoteScroll(5), "test");
  harness->settle();
  EXPECT_EQ(s._rowsFromBottom, 10);
}

TEST_F(TerminalScrollSyncRoad, AVirtualisedHistoryIsShownFromSlicesAndWheelingStopsAtItsTop) {
  // The pane takes the fitted size, so the geometry is stable for local surfaces.
  pane.setLeasesResizes(true);
  signInWithMachine();
  auto written = testing::start(container->read(settingsProvider).setScrollbackMode(ScrollbackMode::virtualized));
  ASSERT_TRUE(testing::waitFor([&] { return written->has_value(); }));
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  ASSERT_TRUE(advanceUntil([&] {
    return !pane.leaseHolder().isEmpty() && s.viewData().paneWidth == pane.screen().width &&
           s.viewData().paneHeight == pane.screen().height && !s._viewportFitInFlight && !s._reflowing;
  }));
  advance(Millis(1000));
  harness->settle();
  const int rows = s.viewData().paneHeight;
  const int cols = s.viewData().paneWidth;
  slices.setNumberedLines(rows + 2000, rows, cols);
  slices.setPathLink(1990, QStringLiteral("/srv/log.txt"), 0, 5);
  slices.pushVirtualizedCheckpoint(0, 1000);
  const QString bottomText = QStringLiteral("L%1").arg(rows + 1999);
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().content.contains(bottomText); }))
      << s.viewData().content.toStdString();
  TerminalVirtualizedRender& v = s.virtualizedRender();
  const QString key = v.currentViewportKey(QStringLiteral("%1"));
  EXPECT_EQ(v.store.latestBottomLine(key), rows + 1999);

  // Wheel up: the slice is fetched from the daemon and shown; its neighbours are
  // prefetched, and the daemon hears the offset.
  v.handleVirtualizedScroll(30);
  EXPECT_EQ(s._rowsFromBottom, 30);
  const QString wanted = QStringLiteral("L%1").arg(rows + 1999 - 30);
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().content.contains(wanted); }))
      << s.viewData().content.left(200).toStdString();
  EXPECT_GE(slices.sliceRequests().size(), 2u);
  ASSERT_TRUE(advanceUntil([&] { return !slices.viewportScrolls().empty() && slices.viewportScrolls().back().second == 30; }));

  // Far past the top: the offset stops at the oldest window.
  v.handleVirtualizedScroll(100000);
  EXPECT_EQ(s._rowsFromBottom, 2000);
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().content.startsWith(QStringLiteral("L0\n")); }))
      << s.viewData().content.left(200).toStdString();
  harness->renderToPng(QStringLiteral("screen-input-virtualized-top"));

  // Back to the bottom: attached again, and the daemon is told 0.
  v.scrollToBottom();
  EXPECT_EQ(s._rowsFromBottom, 0);
  ASSERT_TRUE(advanceUntil([&] { return slices.viewportScrolls().back().second == 0; }));
}

}  // namespace
}  // namespace wendrake
