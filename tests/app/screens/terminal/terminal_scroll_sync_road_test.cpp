// Scroll anchors end to end: the viewport-scroll sync to the test daemon, remote
// wheel input, and the virtualised history served in slices by the test daemon.
#include <QPushButton>
#include <QTest>

#include "app/components/scroll_to_bottom_button.h"
#include "app/components/terminal_text/ansi_text_view.h"
#include "app/screens/terminal/terminal_input_sheet.h"
#include "app/providers/settings_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/screens/terminal/terminal_virtualized_render.h"
#include "runtime/ui/scroll_model.h"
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

  // A virtualised screen at the fitted size over 2000 numbered lines of history (and
  // the screen's rows), showing the newest; none when it does not get there.
  TerminalScreen* openVirtualizedHistory() {
    // The pane takes the fitted size, so the geometry is stable for local surfaces.
    TerminalScreen* screen = openVirtualizedAtFittedSize();
    if (!screen) return nullptr;
    TerminalScreenState& s = screen->state();
    const int rows = s.viewData().paneHeight;
    const int cols = s.viewData().paneWidth;
    slices.setNumberedLines(rows + 2000, rows, cols);
    // A snapshot of the live screen (the return to the bottom asks for one) shows the
    // same newest lines as the history's slices.
    QStringList newest;
    for (int line = 2000; line < rows + 2000; ++line) newest << QStringLiteral("L%1").arg(line);
    pane.setText(newest.join(u'\n'));
    slices.setPathLink(1990, QStringLiteral("/srv/log.txt"), 0, 5);
    slices.pushVirtualizedCheckpoint(0, 1000);
    const QString bottomText = QStringLiteral("L%1").arg(rows + 1999);
    if (!advanceUntil([&] { return s.viewData().content.contains(bottomText); })) {
      ADD_FAILURE() << s.viewData().content.toStdString();
      return nullptr;
    }
    return screen;
  }

  // Signs in and opens the live pane; `button` is its stage's scroll-to-bottom button.
  TerminalScreen* openLiveWithButton() {
    signInWithMachine();
    TerminalScreen* screen = openLive();
    button = screen ? stageOf(screen)->scrollToBottomButton() : nullptr;
    return button ? screen : nullptr;
  }

  peers::TestDaemonSlices slices{daemon};
  ScrollToBottomButton* button = nullptr;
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
  TerminalScreen* screen = openVirtualizedHistory();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  const int rows = s.viewData().paneHeight;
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

// ---------------------------------------------------------------- the scroll-to-bottom button

// The pane's screen as a frame of its own: what the daemon's next checkpoint would
// carry, with `alternateOn`, at the pane's next sequence number.
Json nextPaneCheckpoint(const peers::TestDaemonPane& pane, bool alternateOn) {
  peers::TestPaneScreen screen = pane.screen();
  ++screen.seq;
  Json frame = peers::TestDaemon::checkpoint(screen);
  frame["alternate_on"] = alternateOn;
  return frame;
}

TEST_F(TerminalScrollSyncRoad, TheButtonShowsAwayFromTheBottomFadesAfter3sAndHidesBackThere) {
  TerminalScreen* screen = openLiveWithButton();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  TerminalScrollSync& sync = s.scrollSync();
  ASSERT_EQ(sync._scrollToBottomKey.button(), button) << "the stage's button is the one the key reaches";
  advance(Millis(1000));
  harness->settle();
  EXPECT_FALSE(button->isVisible());
  // 8 px inside the view's bottom-right corner, in the stage.
  AnsiTextView* view = s.stage_->view();
  const QPoint corner = view->mapTo(s.stage_, view->rect().bottomRight());
  EXPECT_EQ(button->geometry().bottomRight(), corner - QPoint(8, 8));

  spawn(sync.handleRemoteScroll(5), "test");
  harness->settle();
  EXPECT_TRUE(button->isVisible());
  EXPECT_TRUE(button->state().emphasised());
  harness->renderToPng(QStringLiteral("screen-input-scroll-to-bottom-shown"));
  advance(Millis(2000), Millis(50));
  spawn(sync.handleRemoteScroll(5), "test");  // a new show restarts the 3 s
  harness->settle();
  advance(Millis(2900), Millis(50));
  EXPECT_TRUE(button->state().emphasised());
  advance(Millis(200), Millis(50));
  EXPECT_FALSE(button->state().emphasised()) << "3 s after the last show it is faint";
  EXPECT_TRUE(button->isVisible()) << "and still there while the view is away from the bottom";

  spawn(sync.handleRemoteScroll(-10), "test");
  harness->settle();
  EXPECT_EQ(s._rowsFromBottom, 0);
  EXPECT_FALSE(button->isVisible()) << "back at the bottom it is gone";

  // A tap on the text that is no link and no click shows it for 3 s; at the bottom
  // there is nothing to return to, so then it goes.
  s.stage_->view()->handleTap(QPointF(20, 20));
  EXPECT_TRUE(button->isVisible());
  EXPECT_TRUE(button->state().emphasisTimerActive());
  advance(Millis(3100), Millis(50));
  EXPECT_FALSE(button->isVisible());
}

// A full-screen program reads every key as a command, so on the alternate screen
// the button stays away instead of offering a jump that would send one.
TEST_F(TerminalScrollSyncRoad, OnTheAlternateScreenTheButtonStaysHidden) {
  // The pane takes the fitted size, so no fit holds the keys back.
  pane.setLeasesResizes(true);
  TerminalScreen* screen = openLiveWithButton();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  ASSERT_TRUE(advanceUntil([&] {
    return !pane.leaseHolder().isEmpty() && s.viewData().paneWidth == pane.screen().width &&
           s.viewData().paneHeight == pane.screen().height && !s._viewportFitInFlight && !s._reflowing;
  }));

  daemon.send(nextPaneCheckpoint(pane, true));
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().alternateOn; }));
  EXPECT_FALSE(button->isVisible());
  advance(Millis(5000), Millis(100));
  EXPECT_FALSE(button->isVisible()) << "no timer brings it back";
}

TEST_F(TerminalScrollSyncRoad, InTmuxCopyModeTheButtonStaysAndItsClickLeavesCopyModeFirst) {
  TerminalScreen* screen = openLiveWithButton();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  advance(Millis(1000));
  harness->settle();

  // Copy mode is reported by the hub's stream; the frame reaches the intake as such.
  const TerminalViewData& v = s.viewData();
  TerminalContentFields f;
  f.connectionId = QStringLiteral("c1");
  f.content = v.content;
  f.paneWidth = v.paneWidth;
  f.paneHeight = v.paneHeight;
  f.cursorX = v.cursorX;
  f.cursorY = v.cursorY;
  f.paneId = QStringLiteral("%1");
  f.paneMode = QStringLiteral("copy-mode");
  s._onPollingContent(TerminalContent(f));
  harness->settle();
  ASSERT_EQ(s._scrollModeSource, ScrollModeSource::tmux);
  EXPECT_TRUE(button->isVisible());
  EXPECT_FALSE(button->state().emphasisTimerActive()) << "persistent";

  const int inputsBefore = static_cast<int>(pane.inputs().size());
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return static_cast<int>(pane.inputs().size()) > inputsBefore; }));
  EXPECT_EQ(pane.inputs().at(inputsBefore), QStringLiteral("q")) << "the tmux key that leaves copy mode";
  EXPECT_EQ(wheelSteps(65), 0) << "at offset 0 on the normal screen the local view scrolls, nothing is wheeled";
}

TEST_F(TerminalScrollSyncRoad, OnALocalDocumentTheButtonComesWithScrollingUpAndItsClickReturnsToTheBottom) {
  pane.setHistoryLines(300);
  TerminalScreen* screen = openLiveWithButton();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  ScrollModel& scroll = s.stage_->view()->scrollModel();
  ASSERT_TRUE(advanceUntil([&] { return scroll.maxExtent() > 100 * s.stage_->view()->rowHeight(); }))
      << "the history makes the view a document taller than its box";

  scroll.jumpTo(scroll.maxExtent() - 40 * s.stage_->view()->rowHeight());
  harness->settle();
  ASSERT_TRUE(button->isVisible());
  EXPECT_FALSE(s.scrollSync().isPaneAttached(QStringLiteral("%1")));

  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return scroll.maxExtent() - scroll.offset() <= 2.0; }));
  advance(Millis(500), Millis(50));
  harness->settle();
  EXPECT_FALSE(button->isVisible());
  EXPECT_TRUE(s.scrollSync().isPaneAttached(QStringLiteral("%1")));
  EXPECT_EQ(wheelSteps(65), 0) << "the local document scrolls itself; the pane gets no wheel";
}

TEST_F(TerminalScrollSyncRoad, AVirtualisedHistoryScrolledUpShowsTheButtonAndItsClickReturnsToTheNewestLine) {
  TerminalScreen* screen = openVirtualizedHistory();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  button = stageOf(screen)->scrollToBottomButton();
  ASSERT_NE(button, nullptr);
  const int rows = s.viewData().paneHeight;
  EXPECT_FALSE(button->isVisible());

  s.virtualizedRender().handleVirtualizedScroll(300);
  const QString wanted = QStringLiteral("L%1").arg(rows + 1999 - 300);
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().content.contains(wanted); }));
  EXPECT_TRUE(button->isVisible());
  EXPECT_TRUE(button->state().emphasised());
  harness->renderToPng(QStringLiteral("screen-input-scroll-to-bottom-virtualized"));

  QTest::mouseClick(button, Qt::LeftButton);
  harness->settle();
  EXPECT_EQ(s._rowsFromBottom, 0);
  EXPECT_FALSE(button->isVisible());
  const QString bottomText = QStringLiteral("L%1").arg(rows + 1999);
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().content.contains(bottomText); }));
  ASSERT_TRUE(advanceUntil([&] { return slices.viewportScrolls().back().second == 0; })) << "the daemon hears 0";
  EXPECT_EQ(wheelSteps(65), 0) << "a virtualised history is no remote scroll";
}

// A pane its window keeps at 10 rows, on a stage that has room for 30: the view's
// box is the pane's rows at the stage's bottom, and with the input sheet open the
// box moves to the top, where the push lifts it above the sheet.
TEST_F(TerminalScrollSyncRoad, APaneShorterThanTheStageSitsAtItsBottomAndAtItsTopUnderTheInputSheet) {
  withOverlayHost = true;
  pane.setLeasesResizes(true);
  pane.setMaxRows(10);
  pane.setText(QStringLiteral("first row\n$ last"));
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  TerminalStage* stage = stageOf(screen);
  AnsiTextView* view = stage->view();
  // Grow the window until the surface holds 30 rows and a half.
  const double rh = view->rowHeight();
  ASSERT_GT(rh, 0);
  const int grow = static_cast<int>(std::ceil(30.5 * rh)) - stage->availableViewHeight();
  harness->window().resize(harness->window().width(), harness->window().height() + grow);
  harness->settle();
  ASSERT_TRUE(advanceUntil([&] {
    return s.viewData().paneHeight == 10 && pane.screen().height == 10 && !s._viewportFitInFlight;
  }));
  advance(Millis(1000));
  harness->settle();
  ASSERT_EQ(static_cast<int>(std::floor(stage->availableViewHeight() / rh)), 30) << "a stage of 30 rows";
  EXPECT_GE(pane.resizeRequests().back().map.value("rows", 0), 30) << "the fit asked for the stage's rows";

  const int box = static_cast<int>(std::ceil(10 * rh));
  QWidget* surface = stage->surface();
  EXPECT_EQ(view->height(), box);
  EXPECT_EQ(view->mapTo(surface, view->rect().bottomLeft()).y(), surface->height() - 1) << "at the bottom";
  EXPECT_GT(view->mapTo(surface, QPoint(0, 0)).y(), 19 * rh) << "the free rows above it";
  // The last row of the pane is drawn in the box's last row, the first in its first.
  EXPECT_DOUBLE_EQ(view->layout().topPadding, 0.0);
  EXPECT_EQ(s.scrollSync()._surfacePreferredRows, std::nullopt);
  harness->renderToPng(QStringLiteral("screen-short-pane-at-the-bottom"));

  QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  harness->settle();
  ASSERT_TRUE(s.inputSheet_->isOpen());
  EXPECT_EQ(view->height(), box) << "all 10 rows fit";
  EXPECT_EQ(view->mapTo(surface, QPoint(0, 0)).y(), 0) << "pinned to the top";
  EXPECT_EQ(s.scrollSync()._surfacePreferredRows, 10);

  QTest::mouseClick(harness->find<QPushButton>(QStringLiteral("terminal-composer-cancel")), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return !s.inputSheet_->isOpen(); }));
  harness->settle();
  EXPECT_EQ(view->mapTo(surface, view->rect().bottomLeft()).y(), surface->height() - 1) << "back at the bottom";
}

}  // namespace
}  // namespace wendrake
