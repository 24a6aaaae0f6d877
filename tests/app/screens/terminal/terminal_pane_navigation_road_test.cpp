// Pane previews, in-place switching and history jumps of the terminal screen, end to
// end: the hub link signed in to the test hub, the shared daemon client and session
// service on a test daemon with three panes in one window, on a fake clock.
#include <QFile>
#include <QTest>
#include <QToolButton>
#include <algorithm>

#include "app/models/mesh_state.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/device_layout_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/screens/terminal/navigation_history_popup.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/screens/terminal/terminal_breadcrumb_header.h"
#include "app/screens/terminal/terminal_header_chrome.h"
#include "app/screens/terminal/terminal_navigation_seams.h"
#include "app/screens/terminal/terminal_pane_switching.h"
#include "app/services/recorder/session_recorder.h"
#include "app/services/session/active_terminal.h"
#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/screens/terminal/terminal_screen_road_fixture.h"

namespace wendrake {
namespace {

// Remembers what a screen asks it to open and leaves the screen where it is.
class RecordingPaneOpenRouter final : public PaneOpenRouter {
 public:
  // One request as the screen made it, kept whole so that a test can check the target and the
  // options.
  struct Opened {
    QString connectionId;
    PaneOpenOptions options;
  };
  // Completes at once without pushing a page, so the screen that asked stays in place and its
  // state can still be examined.
  QCoro::Task<void> open(QWidget*, const QString& connectionId, PaneOpenOptions request) override {
    opened.push_back({connectionId, std::move(request)});
    co_return;
  }
  // The fixture's own opening of the first pane pushes its page as the app does.
  QCoro::Task<void> openWithContainer(Navigator& navigator, ProviderContainer& container, const QString& connectionId,
                                      PaneOpenOptions request) override {
    // Passed on to the real page router and not recorded, so opened holds just the requests that
    // came through open().
    auto task = pages.openWithContainer(navigator, container, connectionId, std::move(request));
    co_await std::move(task);
  }
  TerminalPageOpenRouter pages;
  std::vector<Opened> opened;
};

class PaneNavigationRoad : public testing::TerminalScreenRoadFixture {
 protected:
  // The base sets up the test pane first; its text and its siblings can be added only after that.
  // The pane is %1, which makes three panes in one window.
  void SetUp() override {
    testing::TerminalScreenRoadFixture::SetUp();
    // Resizes are answered, so the live frames take the size the screen fits.
    pane.setLeasesResizes(true);
    pane.setText(QStringLiteral("$ one"));
    pane.addSiblingPane(QStringLiteral("%2"), QStringLiteral("$ two"));
    pane.addSiblingPane(QStringLiteral("%3"), QStringLiteral("$ three"));
  }

  // Signs in with the test daemon's machine as c1 and opens c1 live on pane %1,
  // measured: the fit has settled and the pane has its size.
  TerminalScreen* openMeasured() {
    TerminalNavigationSeams seams;
    // The flag is read when the screen asks, not when the seams are built, so a test can switch
    // dictation on after the screen has opened.
    seams.voiceRecording = [this] { return voiceRecording; };
    // Stopping the dictation waits until a test completes voiceStopped, which lets it hold several
    // switches at the same point and release them together.
    seams.stopVoiceRecording = [this]() -> QCoro::Task<void> {
      Future<void> stopped = voiceStopped.future();
      co_await stopped;
    };
    // The overrides go in with the sign-in, before the screen opens and reads them. The router is
    // cast to its base because the provider hands out a PaneOpenRouter pointer.
    signInWithMachine({}, {overrideWithValue(terminalNavigationSeamsProvider, seams),
                           overrideWithValue(paneOpenRouterProvider, static_cast<PaneOpenRouter*>(&router))});
    // A fatal assertion inside the sign-in returns from that function alone, so its failure has to
    // be checked here before going on.
    if (HasFatalFailure()) return nullptr;
    TerminalScreen* screen = openLive();
    if (!screen) return nullptr;
    // Three widths have to agree: the one the screen wants, the one the test pane was resized to
    // and the one in the frame on show. Until then a frame of the old size could still arrive.
    const bool fitted = advanceUntil([&] {
      const TerminalScreenState& s = screen->state();
      return s._desiredDisplayCols && pane.screen().width == *s._desiredDisplayCols &&
             s.viewData().paneWidth == *s._desiredDisplayCols;
    });
    // A fit that does not settle in time gives nullptr, which the tests catch with their first
    // assertion.
    return fitted ? screen : nullptr;
  }

  static bool shows(TerminalScreen* screen, const QString& text) {
    return screen->state().viewData().content.contains(text);
  }

  // Gives nullopt when the machine is unknown, when it has no cursor and when the cursor names no
  // pane.
  std::optional<QString> cursorPane() {
    const MachineState* m = container->state(meshStateProvider).machine(QStringLiteral("c1"));
    return m && m->cursor ? m->cursor->paneId : std::nullopt;
  }

  // Lists the panes in the order of the hub's messages. A message without a pane_id would appear
  // as an empty string and make an exact comparison fail.
  std::vector<QString> focusPanesSent() const {
    std::vector<QString> out;
    for (const auto& m : hub.messagesOfType(QStringLiteral("focus")))
      out.push_back(QString::fromStdString(m.json->value("pane_id", std::string())));
    return out;
  }

  // Connection, pane and text are fixed, so the size alone decides whether the preview is
  // accepted.
  static TerminalContent previewFrame(int cols, int rows) {
    TerminalContentFields f;
    f.connectionId = QStringLiteral("c1");
    f.paneId = QStringLiteral("%2");
    f.content = QStringLiteral("cached");
    f.paneWidth = cols;
    f.paneHeight = rows;
    return TerminalContent(std::move(f));
  }

  RecordingPaneOpenRouter router;
  // Read by the seam above. While it is false a switch is not told to wait for dictation.
  bool voiceRecording = false;
  Completer<void> voiceStopped;
};

TEST_F(PaneNavigationRoad, APreviewMayDifferByThreeRowsAndNoneShowsBeforeTheScreenMeasuredItself) {
  TerminalScreen* screen = openMeasured();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  // The measured geometry is replaced by hand. With the reflow targets cleared, the desired 80 by
  // 24 is what the previews are held against.
  s._reflowTargetCols.reset();
  s._reflowTargetRows.reset();
  s._desiredDisplayCols = 80;
  s._desiredDisplayRows = 24;
  struct Row {
    int cols, rows;
    bool shown;
  };
  // Against 24 rows, 27 and 21 differ by 3 and pass, while 28 and 20 differ by 4 and fail. The
  // last row has the right height but 100 columns where 80 are wanted, so it fails on width.
  for (const Row& row : {Row{80, 24, true}, Row{80, 27, true}, Row{80, 21, true}, Row{80, 28, false},
                         Row{80, 20, false}, Row{100, 24, false}}) {
    EXPECT_EQ(s._canShowPreloadedPreview(previewFrame(row.cols, row.rows), QStringLiteral("test"), 80, 24), row.shown)
        << row.cols << "x" << row.rows;
  }
  // A narrow target is still being measured: any width of 4 columns or more passes.
  EXPECT_TRUE(s._canShowPreloadedPreview(previewFrame(120, 24), QStringLiteral("test"), 29, 24));
  EXPECT_FALSE(s._canShowPreloadedPreview(std::nullopt, QStringLiteral("test"), 80, 24));
  // With both desired values gone as well, even a frame of exactly the requested size is refused.
  s._desiredDisplayCols.reset();
  s._desiredDisplayRows.reset();
  EXPECT_FALSE(s._canShowPreloadedPreview(previewFrame(80, 24), QStringLiteral("test"), 80, 24))
      << "no desired geometry and no reflow target: no preview";
}

TEST_F(PaneNavigationRoad, PreloadedContentOfAnotherConnectionOrPaneIsNeverShownAsAPreview) {
  TerminalScreen* screen = openMeasured();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  struct Row {
    const char* connection;
    const char* pane;
    bool shown;
  };
  // The two mismatches come before the match, so the preloaded text cannot be left over from a
  // preview that was rightly shown.
  for (const Row& row : {Row{"c2", "%2", false}, Row{"c1", "%3", false}, Row{"c1", "%2", true}}) {
    // Each reset forgets the measured geometry; the next fit measures it again.
    ASSERT_TRUE(advanceUntil([&] { return s._desiredDisplayCols && s._desiredDisplayRows; })) << row.pane;
    TerminalContentFields f;
    f.connectionId = QString::fromLatin1(row.connection);
    f.paneId = QString::fromLatin1(row.pane);
    f.content = QStringLiteral("preloaded screen");
    // The frame takes the size the screen itself expects. Geometry therefore cannot be the cause
    // of a refusal, which leaves the connection and the pane.
    f.paneWidth = s._stablePreviewPaneWidth();
    f.paneHeight = s._stablePreviewPaneHeight();
    s._resetForNewPane(QStringLiteral("%2"), QStringLiteral("test"), TerminalContent(std::move(f)));
    // Checked straight after the reset, before time moves on and a live frame of the pane can
    // replace the preview.
    EXPECT_EQ(shows(screen, QStringLiteral("preloaded screen")), row.shown) << row.connection << " " << row.pane;
  }
}

TEST_F(PaneNavigationRoad, LiveFramesAreRememberedAndTwoRecoveriesAskedWithin300MsRunOnceWithTheLaterReason) {
  TerminalScreen* screen = openMeasured();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  std::optional<TerminalContent> cached;
  ASSERT_TRUE(advanceUntil([&] {
    cached = s._cachedContentForPane(QStringLiteral("c1"), QStringLiteral("%1"));
    return cached.has_value();
  })) << "the live frame of %1 is in the screen's cache";
  EXPECT_TRUE(cached->content().contains(QStringLiteral("$ one")));
  EXPECT_TRUE(cached->fromCache());

  // Opening the screen may have run recoveries of its own, so the test counts from here.
  const int before = diagLines(QStringLiteral("blank_recovery_run")).size();
  // The first request would run at 300 ms, but the second, made at 200 ms, moves that to 500 ms.
  // At 400 ms nothing has run, and at 550 ms exactly one recovery has.
  s._scheduleBlankRecovery(QStringLiteral("first"));
  advance(Millis(200));
  s._scheduleBlankRecovery(QStringLiteral("second"));
  advance(Millis(200));
  EXPECT_EQ(diagLines(QStringLiteral("blank_recovery_run")).size(), before) << "the later request restarted the timer";
  advance(Millis(150));
  const QStringList runs = diagLines(QStringLiteral("blank_recovery_run"));
  ASSERT_EQ(runs.size(), before + 1);
  EXPECT_TRUE(runs.back().contains(QStringLiteral("\"reason\":\"second\""))) << runs.back().toStdString();

  // A pane reset supersedes a recovery scheduled for the previous pane.
  s._scheduleBlankRecovery(QStringLiteral("stale"));
  // The reset counts as a pane change even though it names the pane already on show.
  s._resetForNewPane(QStringLiteral("%1"), QStringLiteral("test"));
  advance(Millis(400));
  // The 400 ms are longer than the delay, so the old request would have run by now. Its reason is
  // looked for, not the number of runs, since the reset may lead to a recovery of its own.
  for (const QString& line : diagLines(QStringLiteral("blank_recovery_run")))
    EXPECT_FALSE(line.contains(QStringLiteral("stale")));
}

TEST_F(PaneNavigationRoad, SwitchesToAThenBEndWithASupersededAndBShownAndFocusSentForBOnly) {
  TerminalScreen* screen = openMeasured();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  // Has to be set before the first select, which would otherwise run ahead without waiting for the
  // seam.
  voiceRecording = true;  // both switches wait for the dictation to stop
  s._resetForNewPane(QStringLiteral("%2"), QStringLiteral("test"));
  spawn(s._selectPane(QStringLiteral("%2"), QStringLiteral("test")), "test.switch");
  // The second switch starts while the first is still suspended. The newer reset is what makes the
  // first one out of date when it wakes.
  s._resetForNewPane(QStringLiteral("%3"), QStringLiteral("test"));
  spawn(s._selectPane(QStringLiteral("%3"), QStringLiteral("test")), "test.switch");
  voiceRecording = false;
  // One completion releases both switches. The one for %2 resumes, finds itself superseded and is
  // dropped, while the one for %3 carries on.
  voiceStopped.complete();
  ASSERT_TRUE(advanceUntil([&] { return shows(screen, QStringLiteral("$ three")); }))
      << s.viewData().content.toStdString();
  EXPECT_EQ(cursorPane(), QStringLiteral("%3"));
  const QStringList dropped = diagLines(QStringLiteral("pane_switch_dropped"));
  ASSERT_EQ(dropped.size(), 1);
  EXPECT_TRUE(dropped[0].contains(QStringLiteral("\"outcome\":\"superseded\"")));
  EXPECT_TRUE(dropped[0].contains(QStringLiteral("\"pane\":\"%2\"")));
  // Two selects were started, but just one may reach its end.
  EXPECT_EQ(diagLines(QStringLiteral("pane_select_end")).size(), 1);
  // The focus message can follow the pane's content, so it is waited for before the list is
  // compared.
  ASSERT_TRUE(advanceUntil([&] { return !focusPanesSent().empty(); }));
  EXPECT_EQ(focusPanesSent(), std::vector<QString>{QStringLiteral("%3")});
  const auto focus = hub.messagesOfType(QStringLiteral("focus")).front();
  // The connection has no hub node name of its own: its name stands in.
  EXPECT_EQ(focus.json->value("node", std::string()), "studio");
  EXPECT_FALSE(s._cachedContentForPane(QStringLiteral("c1"), QStringLiteral("%1"))->content().isEmpty())
      << "the outgoing pane was kept as a preview";
}

TEST_F(PaneNavigationRoad, ASelectThatLandsOnAnotherPaneShowsSwitchFailedAndAwaitsTheCursorsPane) {
  TerminalScreen* screen = openMeasured();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  // The test window has the panes %1 to %3, so a select of %9 cannot land where it was meant to
  // and the cursor remains on %1.
  s._resetForNewPane(QStringLiteral("%9"), QStringLiteral("test"));
  spawn(s._selectPane(QStringLiteral("%9"), QStringLiteral("test")), "test.switch");
  ASSERT_TRUE(advanceUntil([&] { return !diagLines(QStringLiteral("pane_select_failed")).empty(); }));
  const QString failed = diagLines(QStringLiteral("pane_select_failed")).front();
  EXPECT_TRUE(failed.contains(QStringLiteral("\"reason\":\"state_mismatch\""))) << failed.toStdString();
  EXPECT_TRUE(failed.contains(QStringLiteral("\"selected\":\"%1\"")));
  // The message is looked for in the diagnostic lines. The results are gathered with |=, so it may
  // stand anywhere among other messages.
  bool snack = false;
  for (const QString& line : diagLines(QStringLiteral("snack"))) snack |= line.contains(QStringLiteral("Switch failed"));
  EXPECT_TRUE(snack);
  EXPECT_TRUE(focusPanesSent().empty()) << "a failed switch sends no focus";
  // The reset awaits the cursor's pane until its live frame arrives.
  ASSERT_TRUE(advanceUntil([&] { return std::holds_alternative<PaneShowing>(s._paneContent->state()); }))
      << "still awaiting the cursor's pane";
  // The wait above has established that the state is PaneShowing, without which std::get would
  // throw.
  EXPECT_EQ(std::get<PaneShowing>(s._paneContent->state()).paneId, QStringLiteral("%1"));
  EXPECT_TRUE(shows(screen, QStringLiteral("$ one")));
}

TEST_F(PaneNavigationRoad, AHistoryEntryOfThisMachineSelectsWindowThenPaneAndRecordsOneVisit) {
  TerminalScreen* screen = openMeasured();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  // The visit for %1 is already in the history after opening, so the jump is measured against this
  // count.
  const auto visitsBefore = container->state(navigationHistoryProvider).entries.size();
  // The target is pane %2 in window 0 of session main, on the connection that is already open, so
  // the jump stays on this screen and does not go through the router.
  WendrakeLocation location = TerminalPaneLocation{
      PaneAddress{PaneRef{QStringLiteral("c1"), QStringLiteral("%2")}, QStringLiteral("main"), 0}, std::nullopt,
      std::nullopt};
  spawn(s._openNavigationLocation(location), "test.history");
  ASSERT_TRUE(advanceUntil([&] { return shows(screen, QStringLiteral("$ two")); }));
  EXPECT_EQ(cursorPane(), QStringLiteral("%2"));
  // One select is expected in all, marked as coming from the history.
  const QStringList begun = diagLines(QStringLiteral("pane_select_begin"));
  ASSERT_EQ(begun.size(), 1);
  EXPECT_TRUE(begun[0].contains(QStringLiteral("\"via\":\"history\"")));
  const NavigationHistoryState& history = container->state(navigationHistoryProvider);
  ASSERT_EQ(history.entries.size(), visitsBefore + 1) << "the window step records no visit";
  // The lookup gives null when the entry is not a terminal pane, so it is checked before the
  // address is read.
  const auto* visited = history.entries.back().location.as<TerminalPaneLocation>();
  ASSERT_NE(visited, nullptr);
  EXPECT_EQ(visited->address.paneId(), QStringLiteral("%2"));
  EXPECT_EQ(focusPanesSent(), std::vector<QString>{QStringLiteral("%2")});
}

TEST_F(PaneNavigationRoad, AnotherMachinesEntryReleasesThisPaneClearsTheCursorAndLeavesThroughTheRouter) {
  TerminalScreen* screen = openMeasured();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  WendrakeLocation location = TerminalPaneLocation{
      PaneAddress{PaneRef{QStringLiteral("c2"), QStringLiteral("%7")}, QStringLiteral("work"), 2}, std::nullopt,
      std::nullopt};
  // Releases sent while the screen was opening are counted first, so the wait below ends on a new
  // one and back() is the one this jump sent.
  const auto releasesBefore = daemon.messagesOfType(QStringLiteral("ViewportRelease")).size();
  spawn(s._openNavigationLocation(location), "test.history");
  ASSERT_TRUE(advanceUntil([&] { return daemon.messagesOfType(QStringLiteral("ViewportRelease")).size() > releasesBefore; }));
  const auto release = daemon.messagesOfType(QStringLiteral("ViewportRelease")).back();
  EXPECT_EQ(release.map.value("reason", std::string()), "history-cross-machine");
  EXPECT_EQ(cursorPane(), std::nullopt) << "this machine's cursor is cleared";
  // The recording router leaves this screen standing, which is why the cleared cursor and the
  // request can both be checked after the jump.
  ASSERT_EQ(router.opened.size(), 1u) << "the other machine's pane leaves through the router";
  const RecordingPaneOpenRouter::Opened& opened = router.opened.front();
  EXPECT_EQ(opened.connectionId, QStringLiteral("c2"));
  EXPECT_EQ(opened.options.paneId, QStringLiteral("%7"));
  EXPECT_EQ(opened.options.sessionName, QStringLiteral("work"));
  EXPECT_EQ(opened.options.windowIndex, 2);
  // The other machine's page takes the place of this one and is not stacked on top of it.
  EXPECT_TRUE(opened.options.replace);
}

TEST_F(PaneNavigationRoad, ThreePanesRecordThreeVisitsSaveTheRouteAndSlotZeroAndAPopupJumpRecordsNone) {
  TerminalScreen* screen = openMeasured();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  // Entries that are not terminal panes are left out, so the list compares as plain pane ids.
  auto visitedPanes = [&] {
    QStringList panes;
    for (const NavigationHistoryEntry& e : container->state(navigationHistoryProvider).entries)
      if (const auto* p = e.location.as<TerminalPaneLocation>()) panes << p->address.paneId();
    return panes;
  };
  auto slotZero = [&] { return container->read(deviceLayoutProvider).layoutFor(DeviceClass::desktop).slotList.at(0); };
  // The visit for %1 comes from opening the screen, so these two selects bring the list to three.
  for (const char* id : {"%2", "%3"}) {
    spawn(s._selectPane(QString::fromLatin1(id), QStringLiteral("test")), "test.select");
    // The cursor and the history need not change at the same moment. Waiting for both keeps the
    // next select from starting before this visit is recorded.
    ASSERT_TRUE(advanceUntil([&] { return cursorPane() == QString::fromLatin1(id) && visitedPanes().endsWith(QString::fromLatin1(id)); }))
        << visitedPanes().join(u',').toStdString();
  }
  EXPECT_EQ(visitedPanes(), (QStringList{"%1", "%2", "%3"}));
  const NavigationHistoryEntry& last = container->state(navigationHistoryProvider).entries.back();
  EXPECT_FALSE(last.title.isEmpty());
  EXPECT_TRUE(last.subtitle.contains(QStringLiteral(" · studio · %3"))) << last.subtitle.toStdString();
  // The saved route reopens %3 on a restart; slot 0 of the desktop layout holds it.
  const SavedRoute& route = container->state(routeRestorationProvider);
  EXPECT_TRUE(route.isTerminal());
  EXPECT_EQ(route.paneId, QStringLiteral("%3"));
  // The layout is waited for because the slot may be filled later than the route.
  ASSERT_TRUE(advanceUntil([&] { return slotZero().paneId == QStringLiteral("%3"); }));
  EXPECT_EQ(slotZero().connectionId, QStringLiteral("c1"));

  // The popup in a window narrower than the panel's 300 stays inside it.
  new OverlayHost(&harness->window());
  // The left margin is 12, so at most 280 - 12 = 268 is left for the panel and its usual 300 has
  // to shrink.
  harness->resize(280, 800);
  harness->settle();
  BreadcrumbHeader* header = s.headerChrome_->inlineHeader();
  ASSERT_NE(header, nullptr);
  header->recentPagesButton()->click();
  harness->settle();
  auto* popup = harness->window().findChild<NavigationHistoryPopup*>();
  ASSERT_NE(popup, nullptr);
  // The popup's corner is mapped into window coordinates, because its own position is relative to
  // its parent.
  const QRect popupRect(popup->mapTo(&harness->window(), QPoint(0, 0)), popup->size());
  EXPECT_TRUE(harness->window().rect().contains(popupRect)) << popupRect.x() << "+" << popupRect.width();
  EXPECT_EQ(popupRect.left(), 12);
  harness->renderToPng(QStringLiteral("history-popup-narrow"));

  // Jumping back to %1 on this machine shows it and records no visit.
  const auto visitsBefore = container->state(navigationHistoryProvider).entries.size();
  QString firstKey;
  // The key of the %1 entry is found through its pane id. It names the row to click and later
  // identifies the current entry.
  for (const NavigationHistoryEntry& e : container->state(navigationHistoryProvider).entries)
    if (const auto* p = e.location.as<TerminalPaneLocation>(); p && p->address.paneId() == QStringLiteral("%1")) firstKey = e.stableKey();
  auto* row = popup->findChild<QWidget*>(QStringLiteral("history-row:") + firstKey);
  ASSERT_NE(row, nullptr) << firstKey.toStdString();
  // Moments apart, %1 and %2 were brief visits: folded under "Quick jumps" until unfolded.
  EXPECT_FALSE(row->isVisible());
  auto* fold = popup->findChild<QWidget*>(QStringLiteral("history-quick-jumps"));
  ASSERT_NE(fold, nullptr);
  QTest::mouseClick(fold, Qt::LeftButton);
  harness->settle();
  EXPECT_TRUE(popup->foldExpanded());
  EXPECT_TRUE(row->isVisible());
  // Unfolding adds rows to the popup, so its fit inside the narrow window is checked a second
  // time.
  EXPECT_TRUE(harness->window().rect().contains(QRect(popup->mapTo(&harness->window(), QPoint(0, 0)), popup->size())));
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return shows(screen, QStringLiteral("$ one")); }));
  ASSERT_TRUE(advanceUntil([&] { return slotZero().paneId == QStringLiteral("%1"); }));
  // The jump moves the current position back to the existing entry for %1 and leaves the list as
  // long as it was, while the saved route and slot 0 follow to %1.
  EXPECT_EQ(container->state(navigationHistoryProvider).entries.size(), visitsBefore);
  EXPECT_EQ(container->state(navigationHistoryProvider).current()->stableKey(), firstKey);
  EXPECT_EQ(container->state(routeRestorationProvider).paneId, QStringLiteral("%1"));
}

TEST_F(PaneNavigationRoad, TerminalsHomeFromTheHistoryPopupClearsTheSavedRouteAndReturnsToTheFirstPage) {
  TerminalScreen* screen = openMeasured();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  // One more visited place, so the popup has two rows.
  spawn(s._openTerminalPaneAddress(PaneAddress{PaneRef{QStringLiteral("c1"), QStringLiteral("%2")},
                                               QStringLiteral("main"), 0}),
        "test.history");
  ASSERT_TRUE(advanceUntil([&] { return shows(screen, QStringLiteral("$ two")); }));
  // The route has to be a terminal one at this point, or the check at the end would pass without
  // anything having been cleared.
  ASSERT_TRUE(container->state(routeRestorationProvider).isTerminal());

  // The app's overlay over the navigator, where the popup's dialog opens.
  new OverlayHost(&harness->window());
  // The header's recent-pages button opens the menu anchored at it; the window is
  // tall enough for the panel's full height under the button.
  harness->resize(900, 800);
  harness->settle();
  BreadcrumbHeader* header = s.headerChrome_->inlineHeader();
  ASSERT_NE(header, nullptr);
  header->recentPagesButton()->click();
  harness->settle();
  auto* popup = harness->window().findChild<NavigationHistoryPopup*>();
  ASSERT_NE(popup, nullptr);
  EXPECT_GE(popup->inputs().rows.size(), 1u);
  // Under the button's left edge, 6 below it, as wide as a 900 window allows, inside it.
  QWidget* button = header->recentPagesButton();
  const QRect buttonRect(button->mapTo(&harness->window(), QPoint(0, 0)), button->size());
  const QRect popupRect(popup->mapTo(&harness->window(), QPoint(0, 0)), popup->size());
  EXPECT_EQ(popupRect.top(), buttonRect.top() + buttonRect.height() + 6);
  // The right limit is 900 - 360 - 12 = 528. A button at 100 puts the popup at 100, one at 700
  // puts it at 528 and one at 5 puts it at 12.
  EXPECT_EQ(popupRect.left(), std::clamp(buttonRect.left(), 12, 900 - 360 - 12));
  EXPECT_EQ(popupRect.width(), 360);
  EXPECT_TRUE(harness->window().rect().contains(popupRect));
  harness->renderToPng(QStringLiteral("screen-chrome-history-popup"));
  // The home row has a fixed key of its own in place of a visited location's stable key.
  auto* home = popup->findChild<QWidget*>(QStringLiteral("history-row:__terminals_home__"));
  ASSERT_NE(home, nullptr);
  QTest::mouseClick(home, Qt::LeftButton);
  // A depth of 1 means the terminal page has gone and the first page is left.
  ASSERT_TRUE(advanceUntil([&] { return navigator->depth() == 1; }));
  EXPECT_FALSE(container->state(routeRestorationProvider).isTerminal())
      << container->state(routeRestorationProvider).toJson().dump();
}

// Back from the full-screen terminal leaves the saved route on home, so the next start
// does not reopen the pane the user left; a page that shows the pane again saves it anew.
TEST_F(PaneNavigationRoad, BackFromTheFullScreenTerminalReplacesTheSavedRouteByHome) {
  TerminalScreen* screen = openMeasured();
  ASSERT_NE(screen, nullptr);
  // Going back before the route was saved would prove nothing, since the route could then be home
  // for lack of a write.
  ASSERT_TRUE(advanceUntil([&] { return container->state(routeRestorationProvider).isTerminal(); }));
  navigator->back();
  ASSERT_TRUE(advanceUntil([&] { return navigator->depth() == 1; }));
  EXPECT_FALSE(container->state(routeRestorationProvider).isTerminal())
      << container->state(routeRestorationProvider).toJson().dump();
  // Nothing written later by the closing screen brings the pane back.
  advance(Millis(2000));
  // Two seconds have passed and pending work has been run, so a delayed save by the closing screen
  // would have shown itself in the second check.
  harness->settle();
  EXPECT_FALSE(container->state(routeRestorationProvider).isTerminal())
      << container->state(routeRestorationProvider).toJson().dump();
}

// Read back from its timeline, a recording holds the switch between the keys typed
// before and after it, every line stamped in microseconds on one time axis.
TEST_F(PaneNavigationRoad, ARecordingReadBackHoldsThePaneSwitchBetweenTheKeysTypedAroundIt) {
  TerminalScreen* screen = openMeasured();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  // Typing waits for the recording to start, because a key sent earlier would be missing from the
  // timeline.
  ASSERT_TRUE(advanceUntil([&] { return SessionRecorder::instance().activeRecordingId().has_value(); }))
      << "no recording started";
  // Calls the view's own key handler directly, so no window focus is needed. The view is looked up
  // per call, and a failed assertion in here leaves just this lambda.
  auto typeKey = [&](const QString& text) {
    const auto& onKey = stageOf(screen)->view()->inputs().onKeyInput;
    ASSERT_TRUE(bool(onKey));
    onKey(KeyInputEvent{text});
  };
  typeKey(QStringLiteral("a"));
  // The pause sets the key apart from the switch in time. With equal stamps the strict comparisons
  // further down would fail.
  advance(Millis(1000));
  harness->settle();
  s._resetForNewPane(QStringLiteral("%2"), QStringLiteral("test"));
  spawn(s._selectPane(QStringLiteral("%2"), QStringLiteral("test")), "test.switch");
  ASSERT_TRUE(advanceUntil([&] { return shows(screen, QStringLiteral("$ two")); }));
  advance(Millis(1000));
  harness->settle();
  typeKey(QStringLiteral("b"));
  advance(Millis(500));
  harness->settle();
  // The three parts of a timeline line that the order checks need.
  struct Line {
    std::string type;
    qint64 ts = 0;
    std::string pane;  // the pane a key went to
  };
  std::vector<Line> lines;
  // The recording is stopped before it is read, so the lines form a finished timeline.
  for (const Json& line : stopRecordingAndReadTimeline()) {
    // Some lines carry no pane. A missing or non-string paneId becomes an empty string, which
    // keeps get<std::string>() from throwing.
    const Json pane = line.value("paneId", Json());
    lines.push_back({line.value("type", std::string()), line.value("ts", qint64(0)),
                     pane.is_string() ? pane.get<std::string>() : std::string()});
  }
  ASSERT_FALSE(lines.empty());
  // The switch stands between the keys on the one time axis: the key typed into the
  // first pane is stamped before it, the key typed into the second after it, and the
  // line order agrees with the stamps.
  const auto at = [&](const std::string& type, const std::string& pane) -> std::optional<qint64> {
    std::optional<qint64> found;
    for (const Line& l : lines) {
      // An empty pane argument matches whatever pane a line has, which is how the switch is looked
      // up. The keys are looked up with their pane.
      if (l.type != type || (!pane.empty() && l.pane != pane)) continue;
      // A second match is reported as a failure, so the comparisons cannot rest on the wrong one
      // of two lines. The search goes on and returns the last stamp.
      EXPECT_FALSE(found) << "a second " << type << " " << pane;
      found = l.ts;
    }
    return found;
  };
  const std::optional<qint64> before = at("input.keys", "%1");
  const std::optional<qint64> nav = at("nav.pane.switch", "");
  const std::optional<qint64> after = at("input.keys", "%2");
  ASSERT_TRUE(before) << "the key typed before the switch was not recorded";
  ASSERT_TRUE(nav) << "the switch was not recorded";
  ASSERT_TRUE(after) << "the key typed after the switch was not recorded";
  // The whole timeline as text, printed with a failed comparison so that the actual order can be
  // seen.
  std::string timeline;
  for (const Line& l : lines) timeline += l.type + " " + l.pane + " " + std::to_string(l.ts) + "\n";
  EXPECT_LT(*before, *nav) << timeline;
  EXPECT_LT(*nav, *after) << timeline;
  // Neighbouring lines may share a stamp but may not go backwards, whatever their types.
  for (std::size_t i = 1; i < lines.size(); ++i)
    EXPECT_LE(lines[i - 1].ts, lines[i].ts) << lines[i - 1].type << " then " << lines[i].type;
  // Microseconds of the wall clock, not milliseconds: far from January 1970.
  const qint64 now = Clock::current().wallMicros();
  // The limit is 3,600 seconds in microseconds, so a stamp has to be less than an hour old. A
  // stamp in milliseconds would be about a thousandth of now and fall far below it.
  for (const Line& l : lines) EXPECT_GT(l.ts, now - 3'600'000'000LL) << l.type;
}

}  // namespace
}  // namespace wendrake
