// The screen's frame, geometry and scroll steps end to end over the test daemon: the
// offline queue's overflow, a font-size change refitting the pane, the attention
// recorder's signature, and a history slice that answers after a pane reset.
#include <cmath>

#include <QTest>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/models/attention_item.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/settings_provider.h"
#include "app/screens/terminal/terminal_frame_listeners.h"
#include "app/screens/terminal/terminal_virtualized_render.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/session/session_service.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"
#include "tests/app/screens/terminal/terminal_screen_road_fixture.h"
#include "tests/peers/test_daemon_pane_slices.h"

namespace wendrake {
namespace {

class TerminalFramesRoad : public testing::TerminalScreenRoad {
 protected:
  void SetUp() override {
    withOverlayHost = true;
    TerminalScreenRoad::SetUp();
  }

  QString currentSnack() {
    OverlayHost* host = harness ? OverlayHost::of(stageOf(openedScreen())) : nullptr;
    const SnackBar* bar = host ? host->snackBars().current() : nullptr;
    return bar ? bar->text : QString();
  }

  // The live pane at the size of its first fit, which took the lease; none otherwise.
  TerminalScreen* openLeased() {
    pane.setLeasesResizes(true);
    signInWithMachine();
    TerminalScreen* screen = openLive();
    if (!screen) return nullptr;
    TerminalScreenState& s = screen->state();
    return advanceUntil([&] { return !pane.leaseHolder().isEmpty() && !s._viewportFitInFlight; }) ? screen : nullptr;
  }

  int lastResizeCols() const {
    const auto resizes = pane.resizeRequests();
    return resizes.empty() ? 0 : static_cast<int>(resizes.back().map.value("cols", 0));
  }
};

TEST_F(TerminalFramesRoad, InputThatTheOfflineQueueRefusesIsNamedWithItsLength) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  daemon.stop();
  ASSERT_TRUE(advanceUntil([&] {
    return container->read(daemonClientProvider)->state() != DaemonConnectionState::authenticated;
  }));
  SessionServiceNotifier& session = container->read(sessionServiceProvider);
  // The queue holds 10000 characters: the first input fits, the next 120 do not.
  spawn(session.sendKeyData(QString(9950, QLatin1Char('a'))), "test");
  ASSERT_TRUE(advanceUntil([&] { return session.state().queuedInputLength == 9950; }))
      << session.state().queuedInputLength;
  spawn(session.sendKeyData(QString(120, QLatin1Char('b'))), "test");
  ASSERT_TRUE(advanceUntil([&] { return !currentSnack().isEmpty(); }));
  EXPECT_EQ(currentSnack(), QStringLiteral("Input queue full — 120 chars dropped"));
  EXPECT_EQ(session.state().queuedInputLength, 9950) << "the refused input is not queued";
}

TEST_F(TerminalFramesRoad, ControlEqualsRefitsThePaneToTheLargerCellsAndControlMinusBack) {
  TerminalScreen* screen = openLeased();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  const int cols = s.viewData().paneWidth;
  const double fontSize = container->state(settingsProvider).fontSize;

  AnsiTextView* view = stageOf(screen)->view();
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
  ASSERT_TRUE(advanceUntil([&] { return container->state(settingsProvider).fontSize == fontSize + 1; }));
  // The stage did not change size: the new cell size alone asks for the fit.
  ASSERT_TRUE(advanceUntil([&] { return lastResizeCols() > 0 && lastResizeCols() < cols; }))
      << "cols " << cols << ", last resize " << lastResizeCols();
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().paneWidth == lastResizeCols() && !s._viewportFitInFlight; }));
  EXPECT_EQ(pane.screen().width, s.viewData().paneWidth) << "the pane took the columns";
  EXPECT_FALSE(diagLines(QStringLiteral("snack")).join(u' ').contains(QStringLiteral("Input queue")));

  QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().paneWidth == cols && !s._viewportFitInFlight; }))
      << s.viewData().paneWidth << " vs " << cols;
}

// The fleet's attention items go to the recorder once per distinct list; the same list
// again writes nothing.
TEST_F(TerminalFramesRoad, AnAttentionListIsRecordedOncePerDistinctOrder) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalFrameListeners& listeners = *screen->state().frameListeners_;
  AttentionItem a;
  a.paneId = QStringLiteral("%1");
  a.source = QStringLiteral("hook");
  a.event = QStringLiteral("stop");
  AttentionItem b = a;
  b.paneId = QStringLiteral("%2");
  listeners.onAttentionItems({a, b});
  const QString first = listeners.attentionSignature();
  listeners.onAttentionItems({a, b});
  EXPECT_EQ(listeners.attentionSignature(), first);
  listeners.onAttentionItems({b, a});
  EXPECT_NE(listeners.attentionSignature(), first) << "the order is part of the signature";
  EXPECT_TRUE(first.startsWith(QStringLiteral("[[\"%1\",\"hook\",\"stop\"")));
}

class TerminalFramesSlicesRoad : public TerminalFramesRoad {
 protected:
  void SetUp() override {
    TerminalFramesRoad::SetUp();
    peers::DaemonAuthOk ok;
    ok.capabilities = QStringList{QStringLiteral("viewport-scroll-sync")};
    daemon.setAuthOk(ok);
    daemon.setInputAcks(peers::DaemonInputAckScript{});
  }
  peers::TestDaemonSlices slices{daemon};
};

TEST_F(TerminalFramesSlicesRoad, AHistorySliceThatAnswersAfterAPaneResetIsNeitherKeptNorShown) {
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
  slices.setNumberedLines(rows + 2000, rows, s.viewData().paneWidth);
  slices.pushVirtualizedCheckpoint(0, 1000);
  const QString bottom = QStringLiteral("L%1").arg(rows + 1999);
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().content.contains(bottom); }));

  TerminalVirtualizedRender& v = s.virtualizedRender();
  slices.setHeld(true);
  const std::size_t asked = slices.sliceRequests().size();
  v.handleVirtualizedScroll(30);
  ASSERT_TRUE(advanceUntil([&] { return slices.sliceRequests().size() > asked; }));
  // The pane is reset (a switch away and back) while the daemon still works on it.
  s._resetForNewPane(QStringLiteral("%1"), QStringLiteral("test-reset"));
  slices.releaseHeld();
  advance(Millis(1000));
  harness->settle();
  EXPECT_FALSE(v.cachedSlice(QStringLiteral("%1"), 30).has_value()) << "the late answer is not kept";
  // The slice 30 rows up starts at line 1970, which the live screen never shows.
  const QString sliceTop = QStringLiteral("L1970\n");
  EXPECT_FALSE(s.viewData().content.contains(sliceTop)) << s.viewData().content.left(200).toStdString();

  // Asked again now, the same slice is fetched and shown.
  v.handleVirtualizedScroll(30);
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().content.contains(sliceTop); }))
      << s.viewData().content.left(200).toStdString();
}

}  // namespace
}  // namespace wendrake
