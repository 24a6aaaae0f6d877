// The terminal screen end to end: opened through the pane-open router on a
// navigator, over the hub link signed in to the test hub and the shared daemon
// client and session service on the test daemon over loopback, on a fake clock.
#include <QCoreApplication>
#include <QFontMetrics>
#include <QToolButton>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <random>

#include "app/components/link_control.h"
#include "app/components/terminal_text/ansi_text_view.h"
#include "app/models/connection.h"
#include "app/providers/connections_provider.h"
#include "app/providers/current_viewport_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/settings_provider.h"
#include "app/screens/terminal/components/desktop_takeover_blocked_view.h"
#include "app/screens/terminal/pane_switch/host_owns_pane_geometry.h"
#include "app/screens/terminal/terminal_page_open_router.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_screen_chrome.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/navigation/address_bar.h"
#include "tests/peers/test_daemon_file_tree.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/files/file_retry_policy.h"
#include "app/services/device/url_launcher.h"
#include "app/screens/terminal/terminal_header_chrome.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_file_actions.h"
#include "app/providers/link_state_provider.h"
#include "app/services/session/session_service.h"
#include "app/services/session/session_service_impl.h"
#include "app/utils/user_facing_error.h"
#include "runtime/async/microtask.h"
#include "runtime/core/log.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/platform/app_folders.h"
#include "runtime/ui/navigator.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_pane.h"
#include "tests/support/widget_harness.h"
#include "tests/app/screens/terminal/terminal_screen_road_fixture.h"

namespace wendrake {
namespace {

using testing::TerminalScreenRoad;

// The route is checked from both ends: the page and its text on the screen's side, the Attach
// message on the daemon's. The text is the one the fixture gave the pane before sign-in, so seeing
// it means it travelled over the loopback connection.
TEST_F(TerminalScreenRoad, ARouteOpensThePaneScreenWhichConnectsAttachesAndShowsThePaneText) {
  signInWithMachine();
  Navigator& nav = mountNavigator();
  openPaneThroughRouter(nav, *container,
                        PaneOpenRequest{.connectionId = QStringLiteral("c1"), .reason = QStringLiteral("address-bar")});
  harness->settle();
  ASSERT_EQ(nav.currentName(), QString::fromLatin1(kTerminalScreenPageName));
  TerminalScreen* screen = openedScreen();
  ASSERT_NE(screen, nullptr);

  // advanceUntil moves the fake clock 50 ms a step and lets the socket traffic run in between. Its
  // default of 400 steps allows 20 s of program time, whatever the real time taken.
  ASSERT_TRUE(advanceUntil([&] { return screen->state().viewData().content.contains(QStringLiteral("$ ready")); }))
      << "view: " << screen->state().viewData().content.toStdString();
  const SessionState& s = container->read(sessionServiceProvider).state();
  const auto* attached = std::get_if<AttachAttached>(&s.attach);
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(attached->paneId, QStringLiteral("%1"));
  EXPECT_FALSE(daemon.messagesOfType(QStringLiteral("Attach")).empty());
  EXPECT_TRUE(screen->state().isPresentationActive());
  harness->renderToPng(QStringLiteral("screen-spine-live"));
}

// At 600x400 the terminal had no height left; the window's smallest size (640x480,
// set by the host) leaves it lines of text.
TEST_F(TerminalScreenRoad, AtTheSmallestWindowTheTerminalStillShowsLinesOfText) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  harness->window().resize(640, 480);
  advance(Millis(200));
  harness->settle();
  QWidget* view = stageOf(screen)->view();
  // The limit is counted in lines of the view's own font, so the test holds for whatever font the
  // platform supplies.
  const int line = QFontMetrics(view->font()).height();
  EXPECT_GE(view->height(), 5 * line) << "view " << view->height() << " px, a line " << line << " px";
  EXPECT_TRUE(view->isVisible());
  harness->renderToPng(QStringLiteral("screen-smallest-window"));
}

TEST_F(TerminalScreenRoad, WhileSettingUpTheStageIsBlankAndAFailedSetupShowsItsErrorInTheRetryBanner) {
  // No direct route answers and the hub has no proxy for the machine.
  signInWithMachine(QStringLiteral("ws://127.0.0.1:9/ws"));
  Navigator& nav = mountNavigator();
  openPaneThroughRouter(nav, *container, PaneOpenRequest{.connectionId = QStringLiteral("c1")});
  harness->settle();
  TerminalScreen* screen = openedScreen();
  ASSERT_NE(screen, nullptr);
  // 100 ms is early enough that set-up is still running. The two states must not be mixed up: an
  // empty view without a banner means work in progress, while the banner belongs to a set-up that
  // has ended in an error.
  advance(Millis(100));
  harness->settle();
  EXPECT_TRUE(container->read(sessionServiceProvider).state().isSettingUp);
  EXPECT_TRUE(screen->state().viewData().content.isEmpty());
  EXPECT_FALSE(stageOf(screen)->retryBanner()->isVisible());
  harness->renderToPng(QStringLiteral("screen-spine-setting-up"));

  // 1200 steps of 50 ms allow a full minute, three times the usual wait, since set-up has to try
  // its routes more than once before it reports a failure.
  ASSERT_TRUE(advanceUntil([&] { return stageOf(screen)->retryBanner()->isVisible(); }, 1200))
      << "setting up: " << container->read(sessionServiceProvider).state().isSettingUp;
  const SessionState& s = container->read(sessionServiceProvider).state();
  ASSERT_TRUE(s.setupError.has_value());
  // The banner is compared with the same conversion of the session's error, so the test follows
  // the error's wording instead of fixing it.
  EXPECT_EQ(stageOf(screen)->retryBanner()->text(), humanizeError(s.setupError, QStringLiteral("Connection error")));
  // Nothing is coming until the user retries: no sheen keeps a core busy meanwhile.
  TerminalOutOfSyncBorder* border = screen->state().headerChrome_->border();
  ASSERT_NE(border, nullptr);
  advance(Millis(500));
  harness->settle();
  EXPECT_FALSE(border->animating());
  harness->renderToPng(QStringLiteral("screen-spine-failed"));
}

TEST_F(TerminalScreenRoad, ALeaseTakenElsewhereMakesThePaneViewOnlyAndTakeControlForcesAResizeThatClearsIt) {
  pane.setLeasesResizes(true);
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  // The lease must first be held here. Taking it away from a screen that never had it would not
  // show the change from typing to viewing only.
  ASSERT_TRUE(advanceUntil([&] { return !pane.leaseHolder().isEmpty(); })) << "the fit took the lease";
  TerminalStage* stage = stageOf(screen);
  EXPECT_TRUE(stage->view()->inputs().onKeyInput != nullptr);

  pane.takeLeaseElsewhere();
  ASSERT_TRUE(advanceUntil([&] { return stage->takeoverBanner()->isVisible(); }));
  EXPECT_EQ(stage->takeoverLabel()->text(), QStringLiteral("Viewing only"));
  // Exactly one line: the takeover is logged when it happens, not again on each rebuild that still
  // finds the pane blocked.
  EXPECT_EQ(diagLines(QStringLiteral("desktop_takeover_blocked")).size(), 1);
  EXPECT_EQ(stage->takeControlButton()->text(), QStringLiteral("Take control"));
  // Blocking works by leaving the handlers out of the view's inputs, so a key or click has nothing
  // to call. They are set again once control is back, which the last assertion checks.
  EXPECT_FALSE(stage->view()->inputs().onKeyInput) << "no keys while another device holds the pane";
  EXPECT_FALSE(stage->view()->inputs().onPaneClick);
  EXPECT_TRUE(stage->view()->inputs().text.contains(QStringLiteral("$ ready"))) << "the pane stays visible";
  EXPECT_EQ(stage->takeoverView()->messageLabel()->toolTip(),
            DesktopTakeoverBlockedView::messageFor(QStringLiteral("grace"), QStringLiteral("taken-over")));
  advance(Millis(500));
  harness->settle();
  // The banner took rows from the view and no fit may follow: the pane's grid is taller
  // than the view, which keeps the cursor's row in sight instead of the blank bottom.
  AnsiTextView* view = stage->view();
  auto rowsInView = [&] {
    // The visible range is worked out when rows are prepared, so this has to come before the range
    // is read. The range's end is exclusive, and the loop is also bounded by the number of lines
    // in the layout, since the range may reach past the text.
    view->prepareVisibleRows();
    const auto [first, last] = view->visibleRowRange();
    QStringList shown;
    for (int r = first; r < last && r < view->layout().plainLines.size(); ++r) shown << view->layout().plainLines.at(r);
    return shown;
  };
  // A precondition of the checks that follow: if the grid still fitted the view, showing the
  // cursor's row would prove nothing about scrolling.
  ASSERT_GT(view->layout().lineCount * view->rowHeight(), view->height()) << "the grid no longer fits";
  EXPECT_TRUE(rowsInView().join(u'\n').contains(QStringLiteral("$ ready"))) << rowsInView().join(u'|').toStdString();
  EXPECT_EQ(view->visibleRowRange().first, 0);
  harness->renderToPng(QStringLiteral("screen-spine-taken-over"));
  // The other device's output moves the cursor to the grid's last row: that row shows.
  QStringList full;
  // The grid is filled to its last row and the cursor put there (rows count from 0, so the last is
  // height - 1). Text and cursor are set first and sent together by the checkpoint, so the view
  // does not get one without the other.
  for (int y = 0; y < pane.screen().height; ++y) full << QStringLiteral("$ line %1").arg(y);
  pane.setCursor(9, pane.screen().height - 1);
  pane.setText(full.join(u'\n'));
  pane.pushCheckpoint();
  ASSERT_TRUE(advanceUntil([&] { return view->inputs().text.contains(QStringLiteral("$ line 1")); }));
  advance(Millis(500));
  harness->settle();
  EXPECT_EQ(rowsInView().last(), QStringLiteral("$ line %1").arg(pane.screen().height - 1));

  // The count before the click makes sure that the last request examined further down was caused
  // by the button and is not left over from the first fit.
  const std::size_t resizesBefore = pane.resizeRequests().size();
  QTest::mouseClick(stage->takeControlButton(), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return !stage->takeoverBanner()->isVisible(); }));
  const auto resizes = pane.resizeRequests();
  ASSERT_GT(resizes.size(), resizesBefore);
  EXPECT_TRUE(resizes.back().map.value("force", false)) << "taking control forces the lease";
  EXPECT_NE(pane.leaseHolder(), QStringLiteral("other-device"));
  EXPECT_TRUE(stage->view()->inputs().onKeyInput != nullptr);
}

TEST(DesktopTakeoverBlockedView, TheSecondLineNamesWhoHoldsTheInputOnlyForAHandOverReason) {
  struct Row {
    std::optional<QString> owner, reason;
    QString message;
  };
  const QString elsewhere = QStringLiteral("This work item returned to its desktop layout.");
  const Row rows[] = {
      {QStringLiteral(" grace "), QStringLiteral("force-taken"), QStringLiteral("Input is active in grace — terminal stays live here.")},
      {QStringLiteral("grace"), QStringLiteral("leased-by-other"), QStringLiteral("Input is active in grace — terminal stays live here.")},
      {std::nullopt, QStringLiteral("following"), QStringLiteral("Input is active in another Wendrake view — terminal stays live here.")},
      {QStringLiteral("  "), QStringLiteral("following"), QStringLiteral("Input is active in another Wendrake view — terminal stays live here.")},
      {QStringLiteral("grace"), QStringLiteral("topology-changed"), elsewhere},
      {QStringLiteral("grace"), std::nullopt, elsewhere},
  };
  // The table covers three rules. The owner's name is trimmed; a missing or blank owner becomes
  // \"another Wendrake view\"; and a reason that is not a hand-over, or no reason, gives the
  // desktop-layout sentence even when an owner is known.
  for (const Row& row : rows) {
    EXPECT_EQ(DesktopTakeoverBlockedView::messageFor(row.owner, row.reason), row.message)
        << row.reason.value_or(QStringLiteral("<none>")).toStdString();
  }
  DesktopTakeoverBlockedView view;
  int taps = 0;
  view.onTakeControl = [&] { ++taps; };
  // While control is being taken the button is disabled as well as renamed, so a second press
  // cannot start a second request.
  view.setInputs(DesktopTakeoverBlockedInputs{.reclaiming = true});
  EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Taking control…"));
  EXPECT_EQ(view.takeControlButton()->text(), QStringLiteral("Taking…"));
  EXPECT_FALSE(view.takeControlButton()->isEnabled());
  view.setInputs(DesktopTakeoverBlockedInputs{});
  EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Viewing only"));
  // QAbstractButton::click does nothing on a disabled button, so a count of 1 also proves that the
  // default inputs enabled it again after the reclaiming state.
  view.takeControlButton()->click();
  EXPECT_EQ(taps, 1);
}

TEST(TerminalStageFrame, AChangedFrameColourEasesOver200MsFromTheColourPaintedNow) {
  FakeClock clock;
  QWidget host;
  host.resize(300, 200);
  TerminalStage stage(&host, nullptr);
  const QColor amber = QColor::fromRgba(kScrollModeBorderAmber);
  stage.setBorderColor(amber);
  EXPECT_EQ(stage.borderColor(), amber) << "the target is set at once";
  // borderColor is where the fade is going and paintedBorderColor is what is drawn now. Keeping
  // them apart lets the next fade begin at the drawn colour.
  EXPECT_EQ(stage.paintedBorderColor().alpha(), 0) << "the fade starts from no frame";
  clock.advance(Millis(100));
  // With a tick every 16 ms the last one before 100 ms falls at 96 ms; 96/200 of 255 is about 122,
  // inside the 12 allowed around 128. The rgb part has to be the target's already, because fading
  // from transparent black would otherwise show a dark tint.
  const QColor half = stage.paintedBorderColor();
  EXPECT_EQ(half.rgb(), amber.rgb()) << "no darkening on the way";
  // Frames tick every 16 ms: half-way within one frame.
  EXPECT_NEAR(half.alpha(), 128, 12);
  clock.advance(Millis(100));
  EXPECT_EQ(stage.paintedBorderColor(), amber);
  // Half-way back to no frame, then to another colour: each fade starts where it is.
  stage.setBorderColor(QColor());
  clock.advance(Millis(100));
  const QColor fading = stage.paintedBorderColor();
  EXPECT_NEAR(fading.alpha(), 128, 12);
  const QColor primary(0x22, 0xD3, 0xEE, 153);
  // The colour changes while a fade is half done. The first painted value must equal the one just
  // read, so there is no jump, and the new fade gets its own full 200 ms from this moment, not the
  // 100 ms that were left.
  stage.setBorderColor(primary);
  EXPECT_EQ(stage.paintedBorderColor(), fading);
  clock.advance(Millis(200));
  EXPECT_EQ(stage.paintedBorderColor(), primary);
}

// ---------------------------------------------------------------- header, links and files

// Remembers what it was asked to open and opens nothing.
struct RecordingUrlLauncher final : UrlLauncher {
  // Reports success, so a \"Could not open\" message in these tests comes from the screen's own
  // refusal and not from a failed launch.
  bool launch(const QUrl& url) override {
    launched << url.toString();
    return true;
  }
  QStringList launched;
};

// The file browser and preview as the screen asks for them.
struct RecordedFileSeams {
  std::vector<FilesScreenRequest> browsers;
  std::vector<FilePreviewRequest> previews;
  QStringList downloads;

  // The handlers capture this object, so it has to outlive the container that holds the override.
  // The fixture meets that by disposing the container in TearDown, before its members are
  // destroyed.
  Override asOverride() {
    TerminalFileSeams s;
    s.showFilesScreen = [this](QWidget*, FilesScreenRequest r) { browsers.push_back(std::move(r)); };
    s.showFilePreview = [this](QWidget*, FilePreviewRequest r) { previews.push_back(std::move(r)); };
    s.enqueueDownload = [this](const QString&, const QString&, const QString& path, qint64) { downloads << path; };
    // A returned text is a message for the user; the sharing stub gives one and the opening stub
    // returns none. The two outcomes can then be told apart by the snack lines.
    s.shareDownloadedFile = [](QString, QString) -> QCoro::Task<std::optional<QString>> {
      co_return sharingUnavailableMessage();
    };
    s.openDownloadedFile = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    s.showUploadSheetFor = [](TerminalScreenState&, const QString&) {};
    return overrideWithValue(terminalFileSeamsProvider, std::move(s));
  }
};

class TerminalScreenChromeRoad : public TerminalScreenRoad {
 protected:
  TerminalScreen* openWithFiles() {
    // The overrides go in with the sign-in because the container is built there; the screen then
    // finds the recorders in place the first time it reads the providers.
    signInWithMachine({}, {overrideWithValue(urlLauncherProvider, std::shared_ptr<UrlLauncher>(launcher)),
                           seams.asOverride()});
    return openLive();
  }

  TerminalFileActions& files(TerminalScreen* screen) { return *screen->state().fileActions_; }

  // Runs a file action to its end, moving the clock so retries and time-outs pass.
  template <class T>
  std::optional<T> run(QCoro::Task<T> task) {
    // The result is held by a shared pointer because the task may still be running when the wait
    // below gives up. A late finish then writes to memory the coroutine keeps alive, not to a
    // stack frame that is gone.
    auto out = std::make_shared<std::optional<T>>();
    // The lambda captures nothing and takes the task and the result slot as parameters. A
    // coroutine's frame keeps its parameters but not its lambda's captures, which would be gone
    // once this temporary lambda is destroyed.
    spawn([](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<void> {
            *o = co_await std::move(t);
          }(std::move(task), out),
          "test.file_action");
    (void)advanceUntil([&] { return out->has_value(); });
    // An empty optional means that the action did not end in the 20 s allowed; callers whose task
    // itself returns an optional therefore compare with a nested one.
    return *out;
  }
  bool run(QCoro::Task<void> task) {
    auto done = std::make_shared<bool>(false);
    spawn([](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
            co_await std::move(t);
            *d = true;
          }(std::move(task), done),
          "test.file_action");
    return advanceUntil([&] { return *done; });
  }

  QStringList snacks() const {
    QStringList out;
    // Each snack is read back from its diagnostic line: the first section call drops everything up
    // to the opening quote of the text field, and the second keeps what stands before the next
    // quote. A line with \"text\":\"File not found: nope.c\" gives File not found: nope.c.
    for (const QString& line : diagLines(QStringLiteral("snack"))) out << line.section(QStringLiteral("\"text\":\""), 1).section(u'"', 0, 0);
    return out;
  }

  std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
  RecordedFileSeams seams;
  peers::TestDaemonFileTree tree{daemon, QStringLiteral("/home/u")};
};

TEST_F(TerminalScreenChromeRoad, TheInlineHeaderNamesSessionAndMachineAndTheLinkControlTurnsLive) {
  TerminalScreen* screen = openWithFiles();
  ASSERT_NE(screen, nullptr);
  TerminalHeaderChrome& chrome = *screen->state().headerChrome_;
  BreadcrumbHeader* header = chrome.inlineHeader();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(chrome._headerPlacement(), PaneHeaderPlacement::inlineHeader);
  EXPECT_EQ(screen->layout()->itemAt(0)->widget(), header) << "the header is the first row of the column";
  ASSERT_TRUE(advanceUntil([&] { return container->read(linkStateProvider).state().condition == LinkCondition::ready; }))
      << container->read(linkStateProvider).state().toText().toStdString();
  // The provider becomes ready first and the header follows when it is rebuilt, so the tooltip is
  // waited for separately and not read straight after the condition.
  ASSERT_TRUE(advanceUntil([&] { return header->linkControl()->tooltipText().endsWith(QStringLiteral("Live")); }));
  EXPECT_EQ(header->linkControl()->tooltipText(), QStringLiteral("Connection, layout and settings · Live"));
  EXPECT_TRUE(header->breadcrumbTitle().endsWith(QStringLiteral(" @ studio"))) << header->breadcrumbTitle().toStdString();
  EXPECT_EQ(header->bellButton()->toolTip(), QStringLiteral("No unread work items"));
  EXPECT_FALSE(header->bellBadge()->isVisible());
  EXPECT_EQ(chrome._publishedLinkStateNotifier, &container->read(linkStateProvider));
  EXPECT_FALSE(chrome.strip()->isVisible());
  harness->renderToPng(QStringLiteral("screen-chrome-header-live"));
}

TEST_F(TerminalScreenChromeRoad, ADroppedDaemonTurnsTheLinkReconnectingAndShowsTheStripOverTheLastOutput) {
  TerminalScreen* screen = openWithFiles();
  ASSERT_NE(screen, nullptr);
  TerminalHeaderChrome& chrome = *screen->state().headerChrome_;
  ASSERT_TRUE(advanceUntil([&] { return container->read(linkStateProvider).state().condition == LinkCondition::ready; }));
  daemon.stop();
  // 600 steps give the link 30 s to notice that the daemon is gone. The period starts when the
  // header records it, not when the daemon stops, so later times are counted from that recorded
  // value.
  ASSERT_TRUE(advanceUntil([&] { return chrome._reconnectingSince.has_value(); }, 600))
      << container->read(linkStateProvider).state().toText().toStdString();
  const qint64 since = *chrome._reconnectingSince;
  // advanceUntil may have stopped some time after the period began, so that part is taken off: if
  // 50 ms have already passed, the clock moves 2850 ms and stands exactly 2.9 s into the period.
  advance(Millis(2900 - (Clock::current().wallMillis() - since)), Millis(50));
  EXPECT_FALSE(chrome._reconnectingStripVisible) << "2.9 s is not yet a reconnecting period";
  EXPECT_EQ(chrome._reconnectingSince, std::optional<qint64>(since)) << "a running period is not restarted";
  ASSERT_TRUE(advanceUntil([&] { return chrome.strip()->isVisible(); }, 200));
  EXPECT_GE(Clock::current().wallMillis() - since, 3000);
  EXPECT_EQ(container->read(linkStateProvider).state().condition, LinkCondition::reconnecting);
  EXPECT_EQ(chrome.strip()->text(), QStringLiteral("Reconnecting · showing last output"));
  LinkControl* link = chrome.inlineHeader()->linkControl();
  EXPECT_TRUE(link->accessibleName().startsWith(QStringLiteral("Terminal controls. Reconnecting.")))
      << link->accessibleName().toStdString();
  EXPECT_EQ(linkControlBadge(link->shownState().condition), Glyph::unlink);
  EXPECT_TRUE(chrome.strip()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "taps reach the terminal";
  harness->renderToPng(QStringLiteral("screen-chrome-header-reconnecting"));
}

// The sheen over a lost link moved for as long as the link stayed lost, at a third
// of a core; it moves for a bounded time, then stands still with the strip saying why.
TEST_F(TerminalScreenChromeRoad, TheSheenOverALostLinkStandsStillAfterItsBound) {
  TerminalScreen* screen = openWithFiles();
  ASSERT_NE(screen, nullptr);
  TerminalHeaderChrome& chrome = *screen->state().headerChrome_;
  ASSERT_TRUE(advanceUntil([&] { return container->read(linkStateProvider).state().condition == LinkCondition::ready; }));
  // The link must have been ready before the daemon stops; only a link that was up and is lost
  // gives the reconnecting state whose motion is bounded.
  daemon.stop();
  ASSERT_TRUE(advanceUntil([&] { return chrome._reconnectingSince.has_value(); }, 600));
  const qint64 since = *chrome._reconnectingSince;
  harness->settle();
  ASSERT_NE(chrome.border(), nullptr);
  EXPECT_TRUE(chrome.border()->animating());
  // Moves to 100 ms past the motion limit, counted from the start of the lost period, so time
  // spent in the waits above does not count twice.
  advance(kOutOfSyncMotionLimit - Millis(Clock::current().wallMillis() - since) + Millis(100), Millis(100));
  harness->settle();
  ASSERT_TRUE(chrome.displayReconnecting_) << "the link is still lost";
  // An unchanged start time shows that the animation ended because of its limit and not because a
  // new reconnecting period had begun.
  EXPECT_EQ(chrome._reconnectingSince, std::optional<qint64>(since));
  EXPECT_TRUE(chrome.border()->isVisible()) << "the tint still says the text is old";
  EXPECT_FALSE(chrome.border()->animating());
  EXPECT_TRUE(chrome.strip()->isVisible());
}

// The strip's spinner turned for as long as the link stayed lost. Past the bound it
// stands still and says the machine is not answering; its Retry tries again at once
// and moves for another bound while it does.
TEST_F(TerminalScreenChromeRoad, PastItsBoundTheReconnectingStripSaysTheMachineIsNotAnsweringAndRetries) {
  TerminalScreen* screen = openWithFiles();
  ASSERT_NE(screen, nullptr);
  TerminalHeaderChrome& chrome = *screen->state().headerChrome_;
  ASSERT_TRUE(advanceUntil([&] { return container->read(linkStateProvider).state().condition == LinkCondition::ready; }));
  daemon.stop();
  ASSERT_TRUE(advanceUntil([&] { return chrome.strip()->isVisible(); }, 600));
  ReconnectingStrip* strip = chrome.strip();
  EXPECT_TRUE(strip->turning());
  EXPECT_FALSE(strip->stalled());
  // The limit is measured from the start of the period and not from when the strip appeared, which
  // is at least 3 s later.
  const qint64 since = *chrome._reconnectingSince;
  advance(kOutOfSyncMotionLimit - Millis(Clock::current().wallMillis() - since) + Millis(100), Millis(100));
  harness->settle();
  ASSERT_TRUE(strip->isVisible()) << "the link is still lost";
  EXPECT_TRUE(strip->stalled());
  EXPECT_FALSE(strip->turning());
  EXPECT_EQ(strip->text(), QStringLiteral("The machine is not answering · showing last output"));
  harness->renderToPng(QStringLiteral("screen-chrome-strip-not-answering"));

  // The machine is back; the user does not wait for the next automatic try.
  ASSERT_TRUE(daemon.restart());
  // The whole strip is the retry control in this state, so the click goes to its centre. The
  // daemon is already listening again, which means that the link stays lost only until something
  // tries it.
  QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, strip->rect().center());
  harness->settle();
  EXPECT_FALSE(strip->stalled()) << "the retry moves while it runs";
  EXPECT_TRUE(advanceUntil([&] { return container->read(linkStateProvider).state().condition == LinkCondition::ready; }, 100))
      << "the retry did not bring the link back within 5 s";
  EXPECT_FALSE(strip->isVisible());
}

TEST_F(TerminalScreenChromeRoad, AWindowClosedWhileTheLinkReconnectsLetsTheDaemonClientGoOnceItsWaitsRunOut) {
  ASSERT_NE(openWithFiles(), nullptr);
  ASSERT_TRUE(advanceUntil([&] { return container->read(linkStateProvider).state().condition == LinkCondition::ready; }));
  daemon.stop();
  ASSERT_TRUE(advanceUntil(
      [&] { return container->read(linkStateProvider).state().condition == LinkCondition::reconnecting; }, 600));
  // Three seconds of reconnecting make sure that pauses and probes are really waiting on the clock
  // when the window closes; those waits are what could hold the client.
  advance(Millis(3000), Millis(50));
  // Kept as a weak pointer, because a shared one in the test would itself keep the client alive
  // and the check at the end could not succeed.
  const std::weak_ptr<DaemonClient> client = container->read(daemonClientProvider);

  // The waits have to run out before the pointer is checked: a coroutine suspended on the clock
  // owns what it captured until it resumes. TearDown calls the same function again, when there is
  // nothing left to close.
  EXPECT_TRUE(closeAndRunOut()) << "every wait the closed window left ends";
  EXPECT_TRUE(client.expired()) << "nothing of the closed window keeps the daemon client";
}

TEST_F(TerminalScreenChromeRoad, ARelativePathTriesThePaneFolderAndThreeParentsNeverTheRoot) {
  pane.setCurrentPath(QStringLiteral("/home/u/proj"));
  tree.addFile(QStringLiteral("/home/u/lib/b.c"));
  TerminalScreen* screen = openWithFiles();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(advanceUntil([&] { return container->read(daemonFileServiceProvider)->isAvailable(); }));

  // The suffix :3:1 is a line and a column. It is cut off before the search, so the daemon is
  // asked for lib/b.c, and the line reaches the preview as 3.
  ASSERT_TRUE(run(files(screen)._openPathCandidate(QStringLiteral("lib/b.c:3:1"))));
  // The search starts in the pane's folder, misses, and finds the file one level up. The path that
  // was found appears twice in the list, so it is looked up once more after the search has settled
  // on it.
  EXPECT_EQ(tree.statPaths(), (QStringList{"/home/u/proj/lib/b.c", "/home/u/lib/b.c", "/home/u/lib/b.c"}));
  ASSERT_EQ(seams.previews.size(), 1u);
  EXPECT_EQ(seams.previews[0].path, QStringLiteral("/home/u/lib/b.c"));
  EXPECT_EQ(seams.previews[0].fileName, QStringLiteral("b.c"));
  EXPECT_EQ(seams.previews[0].lineNumber, std::optional<int>(3));
  EXPECT_EQ(seams.previews[0].paneTarget, QStringLiteral("%1"));

  const auto before = tree.statPaths().size();
  ASSERT_TRUE(run(files(screen)._openPathCandidate(QStringLiteral("nope.c"))));
  // For the folder /home/u/proj the search tries proj, u and home in that order. The next parent
  // would be the root, and it is left out, so three requests are made and no fourth.
  EXPECT_EQ(tree.statPaths().mid(before), (QStringList{"/home/u/proj/nope.c", "/home/u/nope.c", "/home/nope.c"}));
  EXPECT_TRUE(snacks().contains(QStringLiteral("File not found: nope.c")));

  const auto beforeBob = tree.statPaths().size();
  ASSERT_TRUE(run(files(screen)._openPathCandidate(QStringLiteral("~bob/x"))));
  // The path is rejected before a request is made: the count of look-ups stays the same, while the
  // user still gets the \"File not found\" message.
  EXPECT_EQ(tree.statPaths().size(), beforeBob) << "another user's home is never looked up";
  EXPECT_TRUE(snacks().contains(QStringLiteral("File not found: ~bob/x")));
  EXPECT_EQ(seams.previews.size(), 1u);

  tree.addFile(QStringLiteral("/home/u/notes.md"));
  // The outer optional says that the task finished and the inner one that a path was found, so
  // both must hold a value here.
  EXPECT_EQ(run(files(screen)._resolveRemotePath(QStringLiteral("~/notes.md"), false)),
            std::optional<std::optional<QString>>(QStringLiteral("/home/u/notes.md")));
  // The home folder is learned by listing \"~\" on the daemon, which knows its own user's home;
  // this test's own calls cause that listing just once.
  EXPECT_EQ(tree.listPaths(), QStringList{"~"});
}

TEST_F(TerminalScreenChromeRoad, ThePaneFolderIsAskedOncePerThirtySecondsAndDirectoriesOpenTheBrowserAtTheirParent) {
  pane.setCurrentPath(QStringLiteral("/home/u/proj"));
  tree.addFolder(QStringLiteral("/home/u/proj/src"));
  TerminalScreen* screen = openWithFiles();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(advanceUntil([&] { return container->read(daemonFileServiceProvider)->isAvailable(); }));
  auto folderAsks = [&] {
    return pane.tmuxCommands().filter(QStringLiteral("pane_current_path")).size();
  };

  const std::optional<std::optional<QString>> folder(QStringLiteral("/home/u/proj"));
  EXPECT_EQ(run(files(screen)._getPaneCwdCached(false)), folder);
  // The first call fills the cache. Three more calls around 10 s later must be answered from it,
  // so the pane has been asked once when the count is read.
  advance(Millis(10000));
  for (int reuse = 1; reuse <= 3; ++reuse) {
    EXPECT_EQ(run(files(screen)._getPaneCwdCached(false)), folder) << "reuse " << reuse << " of the cached folder";
  }
  EXPECT_EQ(folderAsks(), 1);
  // 10 s and 21 s make at least 31 s since the folder was read, just past the 30 s an entry lasts.
  // The calls in between do not extend its life; if they did, the count would stay at 1.
  advance(Millis(21000));
  EXPECT_TRUE(run(files(screen)._getPaneCwdCached(false)).has_value());
  EXPECT_EQ(folderAsks(), 2) << "an entry of 30 s is read again";

  // The name resolves to a folder, so the browser opens instead of the preview, and it starts in
  // the parent, /home/u/proj, where the folder can be seen among its neighbours.
  ASSERT_TRUE(run(files(screen)._openPathCandidate(QStringLiteral("src"))));
  ASSERT_EQ(seams.browsers.size(), 1u);
  EXPECT_EQ(seams.browsers[0].startingPath, std::optional<QString>(QStringLiteral("/home/u/proj")));
  EXPECT_FALSE(seams.browsers[0].onUploadHere) << "only the rail's files entry offers upload here";

  ASSERT_TRUE(run(files(screen)._handleFiles(FilesTab::recent)));
  ASSERT_EQ(seams.browsers.size(), 2u);
  EXPECT_EQ(seams.browsers[1].initialTab, std::optional<FilesTab>(FilesTab::recent));
  EXPECT_EQ(seams.browsers[1].paneTarget, QStringLiteral("%1"));
  // Opened from the files entry the browser has a tab and a pane but no starting path, unlike the
  // one opened from a path in the terminal.
  EXPECT_FALSE(seams.browsers[1].startingPath.has_value());
  EXPECT_TRUE(seams.browsers[1].onUploadHere);

  // A mention types the path quoted for the pane's shell, and never a control character.
  seams.browsers[0].onMention(QStringLiteral("/home/u/my notes.md"));
  ASSERT_TRUE(advanceUntil([&] { return !pane.inputs().isEmpty(); }));
  EXPECT_EQ(pane.inputs().back(), QStringLiteral("'/home/u/my notes.md'"));
  const auto typed = pane.inputs().size();
  // The escape character would reach the shell as a key press and not as part of a name, so the
  // whole mention is dropped. The 500 ms give a wrongly sent input time to arrive before the count
  // is compared.
  seams.browsers[0].onMention(QStringLiteral("/tmp/x\x1b[31m"));
  advance(Millis(500));
  EXPECT_EQ(pane.inputs().size(), typed);
}

TEST_F(TerminalScreenChromeRoad, OnlyWebAndMailUrlsAreLaunchedAndTheRestSayCouldNotOpen) {
  TerminalScreen* screen = openWithFiles();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(run(files(screen)._openUrl(QStringLiteral("https://example.com/a?token=s3cret"))));
  ASSERT_TRUE(run(files(screen)._openUrl(QStringLiteral("file:///etc/passwd"))));
  ASSERT_TRUE(run(files(screen)._openUrl(QStringLiteral("javascript:alert(1)"))));
  ASSERT_TRUE(run(files(screen)._openUrl(QStringLiteral("just words"))));
  // The web link is passed on unchanged, with its query. The other two schemes are refused before
  // they reach the launcher, and the plain words are not taken as a link at all, so a single entry
  // is recorded.
  EXPECT_EQ(launcher->launched, QStringList{"https://example.com/a?token=s3cret"});
  const QStringList shown = snacks();
  EXPECT_TRUE(shown.contains(QStringLiteral("Could not open file:///etc/passwd")));
  EXPECT_TRUE(shown.contains(QStringLiteral("Could not open javascript:alert(1)")));
  EXPECT_EQ(shown.filter(QStringLiteral("just words")).size(), 0) << "a text that is no URL does nothing";
}

TEST_F(TerminalScreenChromeRoad, FileRequestsAreTriedFiveTimesAndTheDownloadToastComesAndGoes) {
  tree.addFile(QStringLiteral("/srv/data.csv"), 42);
  TerminalScreen* screen = openWithFiles();
  ASSERT_NE(screen, nullptr);
  std::shared_ptr<DaemonFileService> service = container->read(daemonFileServiceProvider);
  ASSERT_TRUE(advanceUntil([&] { return service->isAvailable(); }));

  // Four failures leave the fifth attempt to succeed, which is why a size of 42 comes back. The
  // helper moves the clock while it waits, so the pauses between attempts pass without real delay.
  tree.failNextStats(4);
  auto fifth = run(service->stat(QStringLiteral("/srv/data.csv")));
  ASSERT_TRUE(fifth && fifth->ok());
  EXPECT_EQ(fifth->value().size, 42);
  // One failure more uses up the last attempt. The number of requests is compared as well as the
  // result, so neither an early stop nor a sixth try goes unnoticed.
  tree.failNextStats(5);
  const auto before = tree.statPaths().size();
  auto failed = run(service->stat(QStringLiteral("/srv/data.csv")));
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->ok());
  EXPECT_EQ(tree.statPaths().size() - before, kFileOpAttempts);

  // An absolute file opens in the preview; its download shows the in-progress toast for 3 s.
  ASSERT_TRUE(run(files(screen)._openPathCandidate(QStringLiteral("/srv/data.csv"))));
  ASSERT_EQ(seams.previews.size(), 1u);
  seams.previews[0].onDownload();
  EXPECT_EQ(seams.downloads, QStringList{"/srv/data.csv"});
  ASSERT_TRUE(files(screen).downloadToast().has_value());
  EXPECT_TRUE(files(screen).downloadToast()->inProgress);
  harness->settle();
  EXPECT_FALSE(files(screen).downloadToastView()->shareButton()->isVisible()) << "no actions while downloading";
  // 2.9 s and another 0.2 s stand on either side of the toast's 3 s, so both a toast that leaves
  // early and one that stays are caught.
  advance(Millis(2900));
  EXPECT_TRUE(files(screen).downloadToast().has_value());
  advance(Millis(200));
  EXPECT_FALSE(files(screen).downloadToast().has_value());

  // The finished toast is presented directly, as the download stub records a path and never
  // completes. Its share action gets the stub's message, which must appear as a snack, and the
  // toast must go away.
  files(screen)._presentDownloadToast(
      DownloadToastRecord{QStringLiteral("data.csv"), false, QStringLiteral("Downloaded"), QStringLiteral("/tmp/data.csv")},
      kDownloadDoneToastDuration);
  harness->settle();
  EXPECT_TRUE(files(screen).downloadToastView()->shareButton()->isVisible());
  QTest::mouseClick(files(screen).downloadToastView()->shareButton(), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return !files(screen).downloadToast().has_value(); }));
  EXPECT_TRUE(snacks().contains(sharingUnavailableMessage()));
}

TEST_F(TerminalScreenChromeRoad, AHoistedHeaderFloatsOverTheHostOnlyWhileTheHostFocusesThePane) {
  const QString c1 = QStringLiteral("c1");
  EXPECT_EQ(terminalHeaderPlacement(TerminalScreenParams{.connectionId = c1}), PaneHeaderPlacement::inlineHeader);
  EXPECT_EQ(terminalHeaderPlacement(TerminalScreenParams{.connectionId = c1, .embedded = true}), PaneHeaderPlacement::hoisted);
  EXPECT_EQ(terminalHeaderPlacement(
                TerminalScreenParams{.connectionId = c1, .embedded = true, .headerPlacement = PaneHeaderPlacement::none}),
            PaneHeaderPlacement::none);

  signInWithMachine();
  // The screen is mounted straight into the window, without a navigator, because an embedded pane
  // has its host's focus flag in place of a page stack.
  harness = std::make_unique<testing::WidgetHarness>(*container, QSize(900, 560));
  auto* screen = harness->mount(new TerminalScreen(TerminalScreenParams{.connectionId = c1, .embedded = true, .hostFocused = true}));
  harness->settle();
  TerminalHeaderChrome& chrome = *screen->state().headerChrome_;
  EXPECT_EQ(chrome.inlineHeader(), nullptr) << "the pane's own column has no header";
  ASSERT_NE(chrome.hoistedHeader(), nullptr);
  ASSERT_TRUE(advanceUntil([&] { return chrome.hoistedHeader()->isVisible(); }));
  ASSERT_TRUE(advanceUntil([&] { return screen->state().viewData().content.contains(pane.screen().text); }));
  // The hoisted header is a child of the window, not of the pane, and takes the window's full
  // width. It is therefore not laid out with the pane and has to be hidden explicitly when the
  // focus moves away.
  EXPECT_EQ(chrome.hoistedHeader()->parentWidget(), screen->window());
  EXPECT_EQ(chrome.hoistedHeader()->width(), screen->window()->width());
  harness->renderToPng(QStringLiteral("screen-chrome-header-hoisted"));

  screen->updateParams(TerminalScreenParams{.connectionId = c1, .embedded = true, .hostFocused = false});
  EXPECT_TRUE(chrome.hoistedHeader()->isVisible()) << "hidden after the frame, not during it";
  harness->settle();
  EXPECT_FALSE(chrome.hoistedHeader()->isVisible());
}

// ================================================================ tables
// The screen's rules as tables over the same road.
struct RecordedResizeEvent {
  // The context is kept as it was logged, so a test can look at single fields such as the reason
  // or the phase.
  QString event;
  Json ctx;
  qint64 atMs = 0;
};

class TerminalScreenTables : public TerminalScreenRoad {
 protected:
  // A live screen whose first fit the daemon applied (it holds the lease).
  TerminalScreen* openLeased() {
    // Leasing has to be on before the screen opens, since the first fit is the request that takes
    // the lease.
    pane.setLeasesResizes(true);
    signInWithMachine();
    TerminalScreen* screen = openLive();
    if (!screen) return nullptr;
    if (!advanceUntil([&] { return !pane.leaseHolder().isEmpty(); })) return nullptr;
    // Recording starts once the lease is held, so the tables count from a settled screen and do
    // not see the fit that took it.
    recordResizeEvents(*screen);
    return screen;
  }

  // The screen's sampled resize debug events, with the fake time they were written at.
  void recordResizeEvents(TerminalScreen& screen) {
    // The hook that was there is called after the event is stored, so recording adds a listener
    // and leaves the screen's own logging as it was.
    auto previous = screen.state().hooks_.debugResize;
    screen.state().hooks_.debugResize = [this, previous](const QString& event, const Json& ctx) {
      resizeEvents.push_back({event, ctx, Clock::current().wallMillis()});
      if (previous) previous(event, ctx);
    };
  }

  std::vector<RecordedResizeEvent> resizeEventsNamed(const QString& event) const {
    std::vector<RecordedResizeEvent> out;
    for (const auto& e : resizeEvents)
      if (e.event == event) out.push_back(e);
    return out;
  }

  // Pairs each retry the fit asked for with the refusal before it: (reason, wait in ms).
  std::vector<std::pair<QString, qint64>> refusalWaits() const {
    std::vector<std::pair<QString, qint64>> out;
    std::optional<RecordedResizeEvent> refusal;
    for (const auto& e : resizeEvents) {
      if (e.event == QLatin1String("viewport_fit_apply_not_applied")) refusal = e;
      if (e.event == QLatin1String("viewport_fit_retry_requested") && refusal) {
        // A refusal at 1000 ms with reason timeout and a retry requested at 1250 ms give (timeout,
        // 250). The refusal is cleared once it is paired, so a retry asked for without a new
        // refusal adds nothing, and of two refusals in a row the later one counts.
        out.emplace_back(QString::fromStdString(refusal->ctx.value("reason", std::string())), e.atMs - refusal->atMs);
        refusal.reset();
      }
    }
    return out;
  }

  // A screen of the pane as the daemon shows it, `text` in place of its rows.
  TerminalContent frameOf(const QString& text, std::optional<QString> paneId, const QString& connectionId,
                          qint64 generation) const {
    // The frame takes the pane's present size, so the cases built from it differ in text,
    // connection, pane tag and generation, and a drop cannot be put down to a wrong size.
    TerminalContentFields f;
    f.connectionId = connectionId;
    f.content = text;
    f.paneWidth = pane.screen().width;
    f.paneHeight = pane.screen().height;
    f.paneId = std::move(paneId);
    f.attachGeneration = generation;
    return TerminalContent(std::move(f));
  }

  void pushText(const QString& text) {
    pane.setText(text);
    pane.pushCheckpoint();
  }

  SessionServiceNotifier& session() { return container->read(sessionServiceProvider); }
  std::shared_ptr<DaemonClient> client() { return container->read(daemonClientProvider); }

  std::vector<RecordedResizeEvent> resizeEvents;
};

// ---------------------------------------------------------------- frame gate

TEST_F(TerminalScreenTables, TheGateJudgesEachFrameByTheGenerationItCarriesThePaneItNamesAndItsTag) {
  // The screen starts attached. The daemon then stops answering attaches, and resyncs are begun
  // until the session stands at generation 5 and waits for a frame to confirm it.
  TerminalScreen* screen = openLeased();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& st = screen->state();
  // Nothing but the rows below may end the resync.
  pane.setAnswersAttach(false);
  // The daemon stamps nothing: the client writes the session's attach generation into
  // every frame it builds, so a frame of another generation is one the client stamped
  // before or after the session moved on.
  while (session().state().attachGeneration() < 5) session()._beginResync(QStringLiteral("gate-table"), true);
  ASSERT_EQ(session().state().attachGeneration(), 5);
  ASSERT_TRUE(std::holds_alternative<AttachResyncing>(session().state().attach));

  struct Row {
    const char* what;
    qint64 stampedGeneration;
    bool painted;
  };
  // The order of the rows matters. The first two are judged while resyncing, where nothing but
  // generation 5 is accepted. The third confirms the attach, and from then on the same 6 that was
  // dropped before is painted, 4 is still dropped as old, and 0, no generation, passes.
  const Row rows[] = {
      {"resyncing at 5: an older frame", 4, false},
      {"resyncing at 5: a newer frame", 6, false},
      {"the frame of generation 5 confirms the attach", 5, true},
      {"attached at 5: a newer frame", 6, true},
      {"attached at 5: an older frame", 4, false},
      {"attached at 5: a frame without a generation", 0, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each text carries its own number, so a frame painted by an earlier row cannot be mistaken
    // for this one.
    const QString text = QStringLiteral("$ frame %1 of generation %2").arg(++n).arg(row.stampedGeneration);
    const qsizetype drops = diagLines(QStringLiteral("content_discard_generation")).size();
    // The stamp is set on the client before the push, because the client writes it into the frame
    // while building it; changed afterwards, it would apply to the next frame.
    client()->setAttachGeneration(row.stampedGeneration);
    pushText(text);
    if (row.painted) {
      EXPECT_TRUE(advanceUntil([&] { return st.viewData().content.contains(text); }, 20));
      EXPECT_EQ(diagLines(QStringLiteral("content_discard_generation")).size(), drops);
    } else {
      // A dropped frame leaves nothing in the view to wait for, so the test waits for the
      // diagnostic line instead. Looking at the view at once would also succeed if the frame had
      // not arrived yet.
      ASSERT_TRUE(settle([&] { return diagLines(QStringLiteral("content_discard_generation")).size() > drops; }));
      const QString line = diagLines(QStringLiteral("content_discard_generation")).back();
      EXPECT_TRUE(line.contains(QStringLiteral("\"got\":%1").arg(row.stampedGeneration))) << line.toStdString();
      EXPECT_TRUE(line.contains(QStringLiteral("\"current\":5"))) << line.toStdString();
      // Another 100 ms give a wrongly accepted frame time to be painted, as paints can be delayed.
      advance(Millis(100), Millis(50));
      EXPECT_FALSE(st.viewData().content.contains(text));
    }
  }
  const auto* attached = std::get_if<AttachAttached>(&session().state().attach);
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(attached->generation, 5);

  // Pane gates: each drop is one diagnostic line and leaves the view as it was.
  client()->setAttachGeneration(5);
  const QString shown = st.viewData().content;
  struct PaneRow {
    const char* what;
    QString dropLine;
    std::function<void()> offer;
  };
  const PaneRow paneRows[] = {
      {"another connection's frame", QStringLiteral("content_discard_connection"),
       [&] { st._onPollingContent(frameOf(QStringLiteral("$ elsewhere"), QStringLiteral("%1"), QStringLiteral("c2"), 5)); }},
      {"an untagged frame while the cursor names %1", QStringLiteral("content_discard_untagged"),
       [&] { st._onPollingContent(frameOf(QStringLiteral("$ untagged"), std::nullopt, QStringLiteral("c1"), 5)); }},
      {"a fresh %1 frame while %2 is awaited, though attached to %1", QStringLiteral("content_discard_awaiting_target"),
       [&] {
         // The screen is told to await %2 while the session stays attached to %1. The pushed frame
         // is new and correctly tagged, so the awaited pane is the one reason left to drop it.
         st._paneContent->reset(QStringLiteral("gate-table"), false, QStringLiteral("%2"));
         pushText(QStringLiteral("$ not yet"));
       }},
  };
  for (const PaneRow& row : paneRows) {
    SCOPED_TRACE(row.what);
    const qsizetype before = diagLines(row.dropLine).size();
    row.offer();
    ASSERT_TRUE(settle([&] { return diagLines(row.dropLine).size() > before; }));
    // Exactly one more line: the frame is stopped at the first gate it fails and is not reported a
    // second time by another.
    EXPECT_EQ(diagLines(row.dropLine).size(), before + 1);
    EXPECT_EQ(st.viewData().content, shown);
  }
  EXPECT_TRUE(diagLines(QStringLiteral("content_discard_awaiting_target")).back().contains(QStringLiteral("\"awaiting\":\"%2\"")));
}

// ---------------------------------------------------------------- pacing

TEST_F(TerminalScreenTables, PaintsArePacedBySizeABlankRepaintWaitsAndOnlyAFittingFreshPaintSettlesAReflow) {
  TerminalScreen* screen = openLeased();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& st = screen->state();
  // Past the reflow window of the first fit, where redraws are paced more slowly.
  advance(Millis(7500));
  ASSERT_FALSE(st.inReflowWindow());
  auto now = [] { return Clock::current().wallMillis(); };
  // Looks into the slot that holds the next paint. There is a single such slot, which is why a
  // newer frame can replace a waiting one without getting a timer of its own.
  auto pendingHolds = [&](auto match) { return settle([&] { return st._updatePending && match(st._pending.content); }); };

  pushText(QStringLiteral("$ one\n$ two"));
  ASSERT_TRUE(settle([&] { return st.viewData().content.contains(QStringLiteral("$ two")); }))
      << "a paint long after the last one is at once";

  // A blank repaint over text waits 220 ms; a real frame inside that window takes its place.
  advance(Millis(100), Millis(50));
  pushText(QStringLiteral("   "));
  ASSERT_TRUE(pendingHolds([](const QString& t) { return t.trimmed().isEmpty(); }));
  // Taken when the blank frame is seen waiting, so the 220 ms are counted from its own schedule
  // and not from the push.
  const qint64 blankAt = now();
  advance(Millis(100), Millis(10));
  pushText(QStringLiteral("$ three"));
  ASSERT_TRUE(pendingHolds([](const QString& t) { return t.contains(QStringLiteral("$ three")); }));
  bool blankShown = false;
  // The clock goes 1 ms at a time and the view is looked at after each step, so a blank shown for
  // a moment and then replaced would still be noticed.
  while (now() < blankAt + 219) {
    advance(Millis(1), Millis(1));
    blankShown = blankShown || st.viewData().content.trimmed().isEmpty();
  }
  EXPECT_TRUE(st.viewData().content.contains(QStringLiteral("$ two"))) << "still waiting at 219 ms";
  // This is the 220th millisecond. The real frame came 100 ms after the blank and did not start
  // the wait again; otherwise it would appear later than this.
  advance(Millis(1), Millis(1));
  EXPECT_TRUE(st.viewData().content.contains(QStringLiteral("$ three"))) << "painted when the blank would have been";
  EXPECT_FALSE(blankShown);

  // A 20,000-character frame 10 ms after a paint waits the rest of its 50 ms.
  advance(Millis(10), Millis(10));
  QStringList rows;
  // Twenty rows of 1000 characters and the 19 line breaks between them come to just over 20,000,
  // the size this pacing step is about.
  for (int i = 0; i < 20; ++i) rows << QString(1000, QLatin1Char('a' + i));
  const QString big = rows.join(u'\n');
  pushText(big);
  ASSERT_TRUE(pendingHolds([](const QString& t) { return t.size() >= 20000; }));
  // The last paint was 10 ms ago and a frame of this size keeps 50 ms between paints, so 40 ms
  // remain. The 39 ms and 1 ms steps below check that the logged delay is also the one used.
  EXPECT_TRUE(diagLines(QStringLiteral("paint_scheduled")).back().contains(QStringLiteral("\"delayMs\":40")))
      << diagLines(QStringLiteral("paint_scheduled")).back().toStdString();
  advance(Millis(39), Millis(1));
  EXPECT_LT(st.viewData().content.size(), 20000);
  advance(Millis(1), Millis(1));
  EXPECT_GE(st.viewData().content.size(), 20000);

  // A reflow to 120x40 ends at the first fresh paint of 120 columns within 3 rows.
  st._beginReflow(120, QStringLiteral("pacing-table"), 40);
  struct ReflowRow {
    int cols, rows;
    bool fromCache;
    bool settles;
  };
  // Three paints against a target of 120 by 40. The first has the wrong width; the second has the
  // right width and is 2 rows off, which is allowed, but comes from the cache; the third has the
  // same size and is fresh, so it ends the reflow.
  const ReflowRow reflowRows[] = {{119, 40, false, false}, {120, 38, true, false}, {120, 38, false, true}};
  int n = 0;
  for (const ReflowRow& row : reflowRows) {
    SCOPED_TRACE(::testing::Message() << row.cols << "x" << row.rows << (row.fromCache ? " cached" : ""));
    PendingTerminalPaint paint;
    paint.content = QStringLiteral("$ reflow %1").arg(++n);
    paint.cols = row.cols;
    paint.rows = row.rows;
    paint.fromCache = row.fromCache;
    paint.paneId = QStringLiteral("%1");
    st._scheduleUpdate(std::move(paint));
    advance(Millis(200), Millis(20));
    // The content is shown in all three cases: a paint that does not fit the target keeps the
    // reflow open but is not held back from the user.
    EXPECT_TRUE(st.viewData().content.contains(QStringLiteral("$ reflow %1").arg(n)));
    EXPECT_EQ(!st._reflowing, row.settles);
  }
  EXPECT_EQ(resizeEventsNamed(QStringLiteral("reflow_complete")).back().ctx.value("cols", 0), 120);
}

// ---------------------------------------------------------------- fit refusals

TEST_F(TerminalScreenTables, RefusedFitsAreRetriedAfterTheirBackoffAndAThrownResizeCountsAsRefused) {
  TerminalScreen* screen = openLeased();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& st = screen->state();
  bool throwNext = false;
  auto real = st.hooks_.resizePane;
  // Wraps the real resize and throws at most once, because the flag is cleared before the throw.
  // The retry that follows therefore reaches the daemon.
  st.hooks_.resizePane = [&throwNext, real](QString paneId, int cols, int rows, bool force, std::optional<int> anchor) {
    if (throwNext) {
      throwNext = false;
      throw std::runtime_error("resize failed");
    }
    return real(std::move(paneId), cols, rows, force, anchor);
  };
  auto refusals = [&](const QString& reason) {
    int count = 0;
    for (const auto& e : resizeEventsNamed(QStringLiteral("viewport_fit_apply_not_applied")))
      count += e.ctx.value("reason", std::string()) == reason.toStdString();
    return count;
  };

  // The daemon sits on an attach: the session refuses every fit as pending.
  pane.setAnswersAttach(false);
  // A snapshot asked for just before (the blank recovery's) throttles the next one.
  ASSERT_TRUE(advanceUntil(
      [&] {
        // A request that falls in the throttle is lost, so the snapshot is asked for again on each
        // step until the request serial is ahead of the confirmed one. That gap is what makes an
        // attach pending.
        if (client()->confirmedAttachSerial() >= client()->attachRequestSerial())
          client()->requestSnapshot(QStringLiteral("fit-table"));
        return client()->confirmedAttachSerial() < client()->attachRequestSerial();
      },
      100));
  st._stopViewportLeaseHeartbeat();
  st._requestViewportReconcile(QStringLiteral("fit-table"));
  // Five refusals are awaited so that the list at the end can show whether the pause grows. For a
  // pending attach it stays at 250 ms.
  ASSERT_TRUE(advanceUntil([&] { return refusals(QStringLiteral("daemon-attach-pending")) == 5; }, 200));
  // Then the attach is confirmed and the daemon leaves the next two fits unanswered
  // (the client sends each twice before it gives up with "timeout").
  pane.refuseNextResizes(10, QString());
  pane.setAnswersAttach(true);
  pane.pushCheckpoint();
  ASSERT_TRUE(settle([&] { return client()->confirmedAttachSerial() >= client()->attachRequestSerial(); }));
  // Ten unanswered requests at two sends for each fit make five time-outs. With the growing pauses
  // between them this takes long, so 2000 steps, or 100 s, are allowed.
  ASSERT_TRUE(advanceUntil([&] { return refusals(QStringLiteral("timeout")) == 5; }, 2000));
  // A fit must be applied before the next part: it ends the run of time-outs, so the refusal by
  // exception starts again at the shortest pause.
  ASSERT_TRUE(advanceUntil([&] { return !resizeEventsNamed(QStringLiteral("viewport_fit_apply_result")).empty(); }, 200));
  // A resize that throws is refused as "error" and retried like a time-out.
  const std::size_t requestsBefore = pane.resizeRequests().size();
  throwNext = true;
  st._stopViewportLeaseHeartbeat();
  st._requestViewportReconcile(QStringLiteral("fit-table-throw"));
  ASSERT_TRUE(advanceUntil([&] { return refusals(QStringLiteral("error")) == 1; }, 40));
  // The key of the scheduled fit must be cleared after the exception. If it stayed, the same size
  // would look as if it were already on its way and would not be sent again.
  EXPECT_FALSE(st._lastScheduledViewportFitKey.has_value());
  ASSERT_TRUE(advanceUntil([&] { return pane.resizeRequests().size() > requestsBefore; }, 40));
  // A recorded lease pane shows that the repeated fit was applied, not merely sent.
  ASSERT_TRUE(advanceUntil([&] { return st._viewportLeasePaneId.has_value(); }, 40));

  const std::vector<std::pair<QString, qint64>> expected = {
      {"daemon-attach-pending", 250}, {"daemon-attach-pending", 250}, {"daemon-attach-pending", 250},
      {"daemon-attach-pending", 250}, {"daemon-attach-pending", 250}, {"timeout", 250},
      {"timeout", 500},               {"timeout", 1000},              {"timeout", 2000},
      {"timeout", 4000},              {"error", 250},
  };
  // The whole sequence is compared in order. Pending attaches wait a flat 250 ms, time-outs double
  // from 250 to 4000 ms, and the thrown resize begins at 250 ms because a fit had succeeded in
  // between.
  EXPECT_EQ(refusalWaits(), expected);
}

// Counts the resizes a widget receives.
struct StageResizeCounter final : QObject {
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) ++resizes;
    // Returning false lets the event go on to the stage, so counting does not change how the stage
    // is laid out.
    return false;
  }
  int resizes = 0;
};

TEST_F(TerminalScreenTables, RebuildingTheContextRowsAtTheSameHeightLeavesTheStageAndItsFitAlone) {
  TerminalScreen* screen = openLeased();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& st = screen->state();
  TerminalStage* stage = stageOf(screen);
  StageResizeCounter counter;
  stage->installEventFilter(&counter);
  // After a refusal the next layout pass may send the fit again: a rail rebuild must
  // not be one, or the back-off of refused fits means nothing.
  const std::size_t scheduled = resizeEventsNamed(QStringLiteral("viewport_fit_scheduled")).size();
  // The rebuild is repeated with settling and 50 ms in between, so a resize or a fit that comes
  // one layout pass late still falls into the counts.
  for (int i = 0; i < 3; ++i) {
    st.chromeSheets_->_buildContextRows();
    harness->settle();
    advance(Millis(50));
    harness->settle();
  }
  EXPECT_EQ(counter.resizes, 0);
  EXPECT_EQ(resizeEventsNamed(QStringLiteral("viewport_fit_scheduled")).size(), scheduled);
  stage->removeEventFilter(&counter);
}

TEST_F(TerminalScreenTables, AFitRefusedAsDaemonUnavailableStaysLatchedUntilTheClientAuthenticatesAgain) {
  TerminalScreen* screen = openLeased();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& st = screen->state();
  daemon.stop();
  ASSERT_TRUE(advanceUntil([&] { return client()->state() != DaemonConnectionState::authenticated; }, 100));
  // With the lease's heartbeat stopped, the fit asked for next is the one whose refusal the latch
  // records.
  st._stopViewportLeaseHeartbeat();
  st._requestViewportReconcile(QStringLiteral("latch-table"));
  ASSERT_TRUE(advanceUntil([&] { return st._refusedViewportFitLatch.reason().has_value(); }, 40));
  EXPECT_EQ(st._refusedViewportFitLatch.reason(), std::optional<QString>(QStringLiteral("daemon-unavailable")));
  const std::size_t sent = pane.resizeRequests().size();

  // The same fit again is refused on the spot, without asking anyone.
  const auto notApplied = resizeEventsNamed(QStringLiteral("viewport_fit_apply_not_applied")).size();
  // A rebuild offers the same fit again under the same cause. The suppressed event must appear
  // while the count of refusals stays, which shows that the latch answered before the resize was
  // tried.
  st._rebuild();
  ASSERT_TRUE(advanceUntil([&] { return !resizeEventsNamed(QStringLiteral("viewport_fit_apply_suppressed_refused")).empty(); }, 20));
  EXPECT_EQ(resizeEventsNamed(QStringLiteral("viewport_fit_apply_not_applied")).size(), notApplied);

  // Authenticated again, the cause differs and the fit goes out.
  daemon.restart();
  // 600 steps allow 30 s for the client to reconnect and sign in. The test does not ask for the
  // fit here; the change of the client's state has to release it.
  ASSERT_TRUE(advanceUntil([&] { return pane.resizeRequests().size() > sent; }, 600))
      << "client state " << int(client()->state());
  EXPECT_EQ(client()->state(), DaemonConnectionState::authenticated);
  // The latch is empty only after the new fit has gone through, so a later refusal for the same
  // reason is judged afresh.
  ASSERT_TRUE(advanceUntil([&] { return !st._refusedViewportFitLatch.reason().has_value(); }, 100));
}

// ---------------------------------------------------------------- set-up retry

class TerminalScreenRetryTable : public TerminalScreenTables {
 protected:
  void TearDown() override {
    failure = ProviderSubscription();  // before the container goes
    TerminalScreenTables::TearDown();
  }

  // Signed in with every daemon connect of a set-up failing with `fault` while it is set.
  TerminalScreen* openFailing() {
    signInWithMachine({}, {overrideWith(sessionServiceProvider, [this](Ref& ref) {
                         SessionServiceSeams seams = SessionServiceSeams::process();
                         // The fault is read at each connect and not copied, so a test can change
                         // the text and the next set-up fails with the new one.
                         seams.connectFault = [this](const QString&) { return fault; };
                         return std::make_unique<SessionServiceNotifier>(sessionServiceDeps(ref.container()),
                                                                         std::move(seams));
                       })});
    // The moment the screen hears of the failure, as its own listener does.
    failure = container->listen(sessionServiceProvider, [this](const SessionState& s) {
      // Takes the time of the first failure only, 0 meaning none so far. An error published while
      // set-up is still running is not counted, since the screen's waits start when set-up has
      // ended.
      if (s.setupError && !s.isSettingUp && failedAt == 0) failedAt = Clock::current().wallMillis();
    });
    Navigator& nav = mountNavigator();
    openPaneThroughRouter(nav, *container, PaneOpenRequest{.connectionId = QStringLiteral("c1")});
    harness->settle();
    TerminalScreen* screen = openedScreen();
    if (!screen) return nullptr;
    // The screen's retries, each reported as not recovered so the chain goes on.
    screen->state().hooks_.recoverDaemonTransport = [this](QString reason) -> QCoro::Task<bool> {
      // The hook is replaced while the first set-up is still going through its own pauses, so it
      // is in place before the screen makes its first automatic retry.
      retries.emplace_back(Clock::current().wallMillis(), reason);
      co_return false;
    };
    // Set-up tries three times, 1 s and 2 s apart.
    if (!advanceUntil([&] { return failedAt != 0; })) return nullptr;
    return screen;
  }

  void pushTree(qint64 generation, const QString& node, bool daemonUp) {
    hub.push(machineTreeFrame(generation, node, daemonUp));
    // Waits for the generation itself, so the clock does not move on while the screen still works
    // with the older tree.
    ASSERT_TRUE(settle([&] { return state().treeSnapshot && state().treeSnapshot->generation == generation; }));
  }

  // The waits between the failure and each retry, then between retries, with the reasons.
  std::vector<std::pair<qint64, QString>> retryWaits(qint64 from) const {
    std::vector<std::pair<qint64, QString>> out;
    // Retries earlier than the given moment are skipped, and each wait is then counted from the
    // retry before. A failure at 0 with retries at 5000 and 20000 gives waits of 5000 and 15000.
    for (const auto& [at, reason] : retries) {
      if (at < from) continue;
      out.emplace_back(at - from, reason);
      from = at;
    }
    return out;
  }

  std::optional<QString> fault = QStringLiteral("Daemon terminal service unavailable for studio");
  std::vector<std::pair<qint64, QString>> retries;
  qint64 failedAt = 0;
  ProviderSubscription failure;
};

TEST_F(TerminalScreenRetryTable, ADaemonNotReadyIsRetriedByWhatTheHubSaysOfItAndADownDaemonIsOnlyWatched) {
  // The hub's tree does not know the machine yet (it names it "studio", the
  // connection's name): its daemon's state is unknown.
  machineNode = QStringLiteral("not-yet-listed");
  TerminalScreen* screen = openFailing();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& st = screen->state();
  // 5, 15, 30, 60 and 60 s add up to 170 s, so 171 s cover the table to its end and stop well
  // before a sixth retry.
  advance(Millis(171'000), Millis(250));
  const std::vector<std::pair<qint64, QString>> unknown = {
      {5000, "auto-daemon-retry"}, {15000, "auto-daemon-retry"}, {30000, "auto-daemon-retry"},
      {60000, "auto-daemon-retry"}, {60000, "auto-daemon-retry"}};
  EXPECT_EQ(retryWaits(failedAt), unknown);

  // Reported down: re-checked every 5 s, never retried, attempts not counted.
  const int attempts = st._daemonSetupRetryAttempt;
  pushTree(2, QStringLiteral("studio"), false);
  const std::size_t before = retries.size();
  // 80 s is longer than the table's longest wait of 60 s, so a retry still scheduled from before
  // would show up in this time.
  advance(Millis(80'000), Millis(250));
  EXPECT_EQ(retries.size(), before);
  EXPECT_EQ(st._daemonSetupRetryAttempt, attempts);

  // Reported up: retried at once, then every second while the error stands.
  const qint64 upAt = Clock::current().wallMillis();
  pushTree(3, QStringLiteral("studio"), true);
  // Two seconds from the report hold the immediate retry and the ones at 1000 and 2000 ms, which
  // makes three.
  advance(Millis(2000), Millis(250));
  const std::vector<std::pair<qint64, QString>> up = {
      {0, "daemon-advertised-up"}, {1000, "auto-daemon-retry"}, {1000, "auto-daemon-retry"}};
  EXPECT_EQ(retryWaits(upAt), up);
  EXPECT_TRUE(stageOf(screen)->retryBanner()->isVisible());
}

// No route reached the daemon (here it refused the sign-in): the screen keeps trying
// on the back-off table, also while the hub reports the daemon up, and only watches
// while the hub reports it down; the hub's word that it is up adds no retry of its own.
TEST_F(TerminalScreenRetryTable, FailedRoutesAreRetriedOnTheBackOffTableAndADownDaemonIsOnlyWatched) {
  machineNode = QStringLiteral("studio");  // the hub reports its daemon up
  fault = QStringLiteral("All daemon routes failed for studio. direct: invalid token");
  TerminalScreen* screen = openFailing();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& st = screen->state();
  // The same 170 s of waits as for an unknown daemon, although the hub reports this one up: for an
  // error about routes the hub's word does not shorten the table.
  advance(Millis(171'000), Millis(250));
  const std::vector<std::pair<qint64, QString>> backOff = {
      {5000, "auto-daemon-retry"}, {15000, "auto-daemon-retry"}, {30000, "auto-daemon-retry"},
      {60000, "auto-daemon-retry"}, {60000, "auto-daemon-retry"}};
  EXPECT_EQ(retryWaits(failedAt), backOff);

  const int attempts = st._daemonSetupRetryAttempt;
  pushTree(2, QStringLiteral("studio"), false);
  const std::size_t before = retries.size();
  advance(Millis(80'000), Millis(250));
  EXPECT_EQ(retries.size(), before) << "a daemon reported down is not retried";
  EXPECT_EQ(st._daemonSetupRetryAttempt, attempts);

  const qint64 upAt = Clock::current().wallMillis();
  pushTree(3, QStringLiteral("studio"), true);
  // At most 5 s pass until the watch looks again and 60 s until the next entry, so 66 s hold two
  // retries and no third.
  advance(Millis(66'000), Millis(250));
  const std::vector<std::pair<qint64, QString>> up = retryWaits(upAt);
  ASSERT_EQ(up.size(), 2u);
  EXPECT_LE(up[0].first, 5000) << "the watch's next look retries";
  // The second wait is 60 s and not 5 s, because time spent watching a down daemon neither adds to
  // the count of attempts nor resets it.
  EXPECT_EQ(up[1], (std::pair<qint64, QString>{60000, "auto-daemon-retry"}));
  EXPECT_TRUE(stageOf(screen)->retryBanner()->isVisible());
}

TEST_F(TerminalScreenRetryTable, ACoveredScreenRechecksEveryThreeSecondsAndAnotherErrorIsNotRetried) {
  machineNode = QStringLiteral("studio");  // the hub reports its daemon up
  TerminalScreen* screen = openFailing();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& st = screen->state();
  advance(Millis(1000), Millis(250));
  ASSERT_EQ(retries.size(), 1u) << "the hub reports the daemon up: a second";

  auto* cover = new QWidget;
  (void)navigator->push(cover, QStringLiteral("cover"));
  harness->settle();
  ASSERT_FALSE(st.isPresentationActive());
  // The covered screen is due to retry 1 s after the last attempt and then looks again every 3 s,
  // at 1, 4 and 7 s. 7.1 s therefore hold three suppressed lines.
  advance(Millis(7100), Millis(100));
  EXPECT_EQ(retries.size(), 1u) << "nothing is retried behind another page";
  const QStringList suppressed = diagLines(QStringLiteral("daemon_retry_suppressed_background"));
  ASSERT_EQ(suppressed.size(), 3);
  EXPECT_TRUE(suppressed[0].contains(QStringLiteral("\"reason\":\"auto-daemon-retry\"")));
  EXPECT_TRUE(suppressed[1].contains(QStringLiteral("\"reason\":\"foreground-recheck\"")));
  EXPECT_TRUE(suppressed[2].contains(QStringLiteral("\"reason\":\"foreground-recheck\"")));

  navigator->pop();
  harness->settle();
  ASSERT_TRUE(st.isPresentationActive());
  // The next look is due 10 s after the last retry, and 7.1 s have gone by, so it falls into these
  // 3 s. Coming back to the front does not itself retry; the running re-check does.
  advance(Millis(3000), Millis(100));
  ASSERT_EQ(retries.size(), 2u);
  EXPECT_EQ(retries[1].second, QStringLiteral("foreground-recheck"));
  EXPECT_EQ(retries[1].first - retries[0].first, 10'000) << "1 s, then the 3 s re-checks";

  // Another error is shown and left alone.
  fault = QStringLiteral("Connection refused by the test");
  spawn(st._startSessionAndPolling(), "test.session_start");
  ASSERT_TRUE(advanceUntil([&] {
    return session().state().setupError && session().state().setupError->contains(*fault) && !session().state().isSettingUp;
  }));
  // Longer than the table's last wait of 60 s, so a retry that had been scheduled for this error
  // would have fired.
  advance(Millis(70'000), Millis(500));
  EXPECT_EQ(retries.size(), 2u);
  harness->settle();
  EXPECT_TRUE(stageOf(screen)->retryBanner()->isVisible());
}

// ---------------------------------------------------------------- set-up retry model

// What the screen's automatic set-up retry should do, stepped by the same operations as
// the screen: one retry at a time, on the 5/15/30/60/60 s table counted over the
// failures since the last success, only for a failure of its own machine that the
// daemon may get over, never behind another page.
struct SetupRetryModel {
  enum class Error { none, retried, other };
  // The screen has one timer for both kinds of wait, so the model has one pending value: a wait
  // from the table, or the 3 s look again while another page is in front.
  enum class Pending { none, table, recheck };
  // What a retry's recovery leaves: the failure as it was, a new one of a kind, or success.
  enum class Outcome { unchanged, retried, other, success };
  static constexpr int kTableSeconds[] = {5, 15, 30, 60, 60};

  QString machine = QStringLiteral("c1");
  bool settingUp = false;
  bool shown = true;
  Error error = Error::none;
  int failures = 0;
  Pending pending = Pending::none;
  qint64 due = 0;
  Outcome outcome = Outcome::unchanged;
  std::vector<std::pair<qint64, QString>> retries;

  bool retried() const { return machine == QStringLiteral("c1") && error == Error::retried; }
  void schedule(qint64 now) {
    // A wait that is already running is left alone. A second failure in the meantime neither moves
    // it nor adds to the count.
    if (!retried() || settingUp || pending != Pending::none) return;
    pending = Pending::table;
    // The index stops at the last entry: with 0 failures the wait is 5 s, with 2 it is 30 s, and
    // with 7 the index is held at 4 and the wait stays 60 s. The count goes up when a wait is
    // scheduled, not when a failure arrives.
    due = now + kTableSeconds[std::min<int>(failures, std::size(kTableSeconds) - 1)] * 1000;
    ++failures;
  }
  void failed(Error kind, qint64 now) {
    // An error of another kind does not cancel a wait that is pending. It runs to its end, and the
    // check when it fires finds nothing to retry.
    error = kind;
    settingUp = false;
    schedule(now);
  }
  void succeeded() {
    error = Error::none;
    settingUp = false;
    pending = Pending::none;
    failures = 0;
  }
  void claimed(const QString& other) {
    // A move to another machine starts from nothing: error, wait and count belong to the machine
    // that was left.
    machine = other;
    error = Error::none;
    settingUp = true;
    pending = Pending::none;
    failures = 0;
  }
  void retry(qint64 now, const QString& reason) {
    // A retry, by hand or by the timer, uses up the pending wait first, so a press of Retry cannot
    // be followed by the old wait firing as well.
    pending = Pending::none;
    if (!shown) {
      pending = Pending::recheck;
      due = now + 3000;
      return;
    }
    // While set-up runs the retry does nothing, but the wait cleared above stays cleared; the next
    // failure schedules a new one.
    if (settingUp) return;
    retries.emplace_back(now, reason);
    switch (outcome) {
      case Outcome::unchanged: break;
      case Outcome::retried: failed(Error::retried, now); break;
      case Outcome::other: failed(Error::other, now); break;
      case Outcome::success: succeeded(); return;
    }
    // Needed when the failure was left unchanged, as nothing else schedules the next wait then.
    // After a new failure one is already pending, and this call changes nothing.
    schedule(now);
  }
  // Fires what falls due up to `until`, in order.
  void runTo(qint64 until) {
    // A loop, because a retry may schedule the next wait inside the same span: a jump of 21 s
    // after a first failure covers the waits of 5 and 15 s. Each retry is given the time it was
    // due, not the end of the span.
    while (pending != Pending::none && due <= until) {
      const qint64 at = due;
      const bool recheck = pending == Pending::recheck;
      pending = Pending::none;
      if (retried()) retry(at, recheck ? QStringLiteral("foreground-recheck") : QStringLiteral("auto-daemon-retry"));
    }
  }
};

// Random schedules of set-up failures of every kind, successes, the clock, Retry
// presses, other pages over the screen, pane resets and the session moving to another
// machine, over the real screen: the retries it makes are the model's, at the same
// moments, with the same reasons. WENDRAKE_SETUP_RETRY_SEED replays one schedule.
TEST_F(TerminalScreenRetryTable, RandomSchedulesRetryOnTheTableOnlyForTheScreensOwnRetriableFailure) {
  using Model = SetupRetryModel;
  machineNode = QStringLiteral("not-yet-listed");  // the daemon's state is unknown: the table alone
  TerminalScreen* screen = openFailing();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& st = screen->state();
  Model model;
  int serial = 0;
  auto now = [] { return Clock::current().wallMillis(); };
  // As a set-up or a recovery ends: each failure's text is new (it names the attempt),
  // the two kinds the daemon may get over taking turns.
  auto publishFailure = [&](Model::Error kind, int n) {
    SessionState failed;
    // The state is built new and takes over just the connection and the length of the queued
    // input, so nothing from an earlier success, such as a finished set-up, remains in a failure.
    failed.connectionId = session().state().connectionId;
    const QString text = kind == Model::Error::other ? QStringLiteral("Connection refused by the test")
                         : n % 2 == 0 ? QStringLiteral("Daemon terminal service unavailable for studio")
                                      : QStringLiteral("All daemon routes failed for studio. direct: invalid token");
    failed.setupError = text + QStringLiteral(" (#%1)").arg(n);
    failed.setupAttempt = 2;
    failed.queuedInputLength = session().state().queuedInputLength;
    session().members().publish(std::move(failed));
  };
  auto publishSuccess = [&] {
    SessionState finished;
    finished.connectionId = session().state().connectionId;
    finished.isSetupComplete = true;
    session().members().publish(std::move(finished));
  };
  st.hooks_.recoverDaemonTransport = [&](QString reason) -> QCoro::Task<bool> {
    // The attempt is noted before its outcome is published, as the model does, so a failure that
    // schedules the next wait finds this retry already in the list.
    retries.emplace_back(now(), reason);
    // The outcome is read from the model, so the screen and the model get the same result for the
    // same retry without a second setting to keep in step.
    switch (model.outcome) {
      case Model::Outcome::unchanged: co_return false;
      case Model::Outcome::retried: publishFailure(Model::Error::retried, ++serial); co_return false;
      case Model::Outcome::other: publishFailure(Model::Error::other, ++serial); co_return false;
      case Model::Outcome::success: publishSuccess(); co_return true;
    }
    co_return false;
  };
  auto step = [&](Millis by) {
    for (Millis done{0}; done < by; done += Millis(5000)) {
      // Long spans are cut into pieces of at most 5 s with events handled in between, so work
      // posted by one timer is done before the clock moves far beyond it.
      clock.advance(std::min(Millis(5000), by - done));
      QCoreApplication::processEvents();
    }
    harness->settle();
  };
  QWidget* cover = nullptr;

  const bool replay = qEnvironmentVariableIsSet("WENDRAKE_SETUP_RETRY_SEED");
  const int first = replay ? qEnvironmentVariableIntValue("WENDRAKE_SETUP_RETRY_SEED") : 1;
  // A normal run goes through seeds 1, 2 and 3 on one screen; a replay runs the single seed that
  // was given.
  for (int seed = first; seed < first + (replay ? 1 : 3); ++seed) {
    // Each schedule starts in front, on its own machine, from a fresh failure.
    if (cover) {
      navigator->pop();
      cover = nullptr;
      harness->settle();
    }
    if (session().state().connectionId != QStringLiteral("c1")) session().clearForTransition(QStringLiteral("c1"));
    // The success comes first to clear the count of failures and the pending wait from the
    // previous schedule, so the failure after it starts at the 5 s entry, as it does in the fresh
    // model.
    publishSuccess();
    model = Model{};
    publishFailure(Model::Error::retried, ++serial);
    model.failed(Model::Error::retried, now());
    retries.clear();
    harness->settle();

    // The same seed repeats the same choices as long as the standard library is the same, since
    // the way a distribution turns random bits into numbers is left to the library.
    std::mt19937 rng(static_cast<unsigned>(seed));
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    QStringList trace;
    for (int i = 0; i < 40; ++i) {
      // Of 16 values 3 are failures, 1 a success, 5 move the clock, 1 changes what recoveries
      // give, 2 press Retry, 2 cover or uncover the screen, 1 resets the pane and 1 moves the
      // session.
      const int op = pick(16);
      if (op < 3) {
        const Model::Error kind = pick(3) == 0 ? Model::Error::other : Model::Error::retried;
        trace << QStringLiteral("%1 %2 fails, %3")
                     .arg(now())
                     .arg(model.machine)
                     .arg(kind == Model::Error::other ? QStringLiteral("other") : QStringLiteral("retried"));
        publishFailure(kind, ++serial);
        model.failed(kind, now());
      } else if (op == 3) {
        trace << QStringLiteral("%1 %2 set up").arg(now()).arg(model.machine);
        publishSuccess();
        model.succeeded();
      } else if (op < 9) {
        // To just before the next retry, onto it, a little or a long way.
        const qint64 toDue = model.pending != Model::Pending::none ? model.due - now() : 0;
        const int how = pick(4);
        // One choice stops 1 ms before the retry and one lands exactly on it, since mistakes in a
        // timer show at its edges. The others go 100 to 4099 ms or 10 to just under 70 s; without
        // a wait pending the first two also take the long jump.
        const qint64 by = how == 0 && toDue > 1 ? toDue - 1
                          : how == 1 && toDue > 0 ? toDue
                          : how == 2              ? 100 + pick(4000)
                                                  : 10'000 + pick(60'000);
        trace << QStringLiteral("%1 +%2 ms").arg(now()).arg(by);
        // The model runs first, because its end time is computed from the present clock, which the
        // next step moves.
        model.runTo(now() + by);
        step(Millis(by));
      } else if (op == 9) {
        model.outcome = static_cast<Model::Outcome>(pick(4));
        trace << QStringLiteral("%1 recoveries now give %2").arg(now()).arg(int(model.outcome));
      } else if (op < 12) {
        // Retry is a control of the visible screen, so a press is not tried while another page is
        // in front of it.
        if (!model.shown) continue;
        trace << QStringLiteral("%1 Retry").arg(now());
        model.retry(now(), QStringLiteral("control-sheet-retry"));
        spawn(st._retryDaemonTerminal(QStringLiteral("control-sheet-retry")), "test.retry");
        harness->settle();
      } else if (op < 14) {
        trace << QStringLiteral("%1 %2").arg(now()).arg(cover ? QStringLiteral("back in front")
                                                              : QStringLiteral("another page over it"));
        if (cover) {
          navigator->pop();
          cover = nullptr;
        } else {
          cover = new QWidget;
          (void)navigator->push(cover, QStringLiteral("cover"));
        }
        harness->settle();
        model.shown = !cover;
        ASSERT_EQ(st.isPresentationActive(), model.shown) << "seed " << seed;
      } else if (op == 14) {
        trace << QStringLiteral("%1 pane reset").arg(now());
        // The model has no matching step on purpose: a new pane on the same machine must leave the
        // pending retry and its count as they were.
        st._resetForNewPane(std::nullopt, QStringLiteral("model-reset"));
        harness->settle();
      } else {
        const QString other = model.machine == QStringLiteral("c1") ? QStringLiteral("c2") : QStringLiteral("c1");
        trace << QStringLiteral("%1 session moves to %2").arg(now()).arg(other);
        // After a move to the second machine the model still follows failures but schedules
        // nothing for them, because the screen belongs to c1.
        session().clearForTransition(other);
        harness->settle();
        model.claimed(other);
      }
      // The timer is compared after each step as well as the list of retries. A wait that should
      // not be there, or is missing, is then reported at the step that caused it and not when it
      // would have fired.
      const bool pendingNow = st._daemonSetupRetryTimer && st._daemonSetupRetryTimer->isActive();
      if (retries != model.retries || pendingNow != (model.pending != Model::Pending::none)) {
        auto list = [](const std::vector<std::pair<qint64, QString>>& r) {
          QStringList out;
          for (const auto& [at, reason] : r) out << QStringLiteral("%1 %2").arg(at).arg(reason);
          return out.join(QStringLiteral(", ")).toStdString();
        };
        // The message holds the seed, the step, both lists and the operations so far, each with
        // its time, so that a failed schedule can be followed by hand.
        FAIL() << "seed " << seed << " step " << i << " (rerun with WENDRAKE_SETUP_RETRY_SEED=" << seed << ")\n"
               << "retries " << list(retries) << "\nexpected " << list(model.retries) << "\npending " << pendingNow
               << ", expected " << int(model.pending) << " at " << model.due << "\n"
               << trace.join(u'\n').toStdString();
      }
    }
  }
}

// ---------------------------------------------------------------- host geometry

TEST_F(TerminalScreenTables, AWallSizesThePaneItselfAndACanvasCommitsItsRowsOnceTheBoxStopsMoving) {
  pane.setLeasesResizes(true);
  signInWithMachine();
  harness = std::make_unique<testing::WidgetHarness>(*container, QSize(900, 560));
  auto* host = new QWidget;
  // The geometry is set on the host before the screen is created inside it, so the screen starts
  // with the host's 80 by 24 and has no moment in which it would fit the pane itself.
  auto* scope = new HostOwnsPaneGeometry(
      host, HostPaneGeometry{.cols = 80, .rows = 24, .phase = WallGeometryPhase::applied, .generation = 1});
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  auto* screen = new TerminalScreen(TerminalScreenParams{
      .connectionId = QStringLiteral("c1"), .embedded = true, .hostManagedGeometry = true, .hostFocused = true});
  column->addWidget(screen);
  harness->mount(host);
  harness->settle();
  TerminalScreenState& st = screen->state();
  ASSERT_TRUE(advanceUntil([&] { return st.viewData().content.contains(QStringLiteral("$ ready")); }));
  recordResizeEvents(*screen);
  advance(Millis(2000));

  // The wall: its size, and no resize from the screen.
  EXPECT_EQ(st.viewData().paneWidth, 80);
  EXPECT_EQ(st.viewData().paneHeight, 24);
  // Not a single request since the start: while the host owns the size, the screen adopts it for
  // its view and leaves resizing the pane to the host.
  EXPECT_TRUE(pane.resizeRequests().empty());

  // Still connecting: nothing is enforced.
  scope->update(HostPaneGeometry{.cols = 100, .rows = 30, .phase = WallGeometryPhase::connecting, .generation = 2});
  ASSERT_TRUE(advanceUntil([&] { return !resizeEventsNamed(QStringLiteral("host_geometry_not_enforceable")).empty(); }, 20));
  EXPECT_EQ(resizeEventsNamed(QStringLiteral("host_geometry_not_enforceable")).back().ctx.value("phase", std::string()),
            "connecting");
  advance(Millis(1000));
  // Another second passes and the view keeps 80 columns, although the scope already says 100: a
  // geometry that is still connecting is reported and not applied.
  EXPECT_EQ(st.viewData().paneWidth, 80);
  EXPECT_TRUE(pane.resizeRequests().empty());

  // The canvas: the screen measures its rows and fits the pane itself.
  scope->update(HostPaneGeometry{
      .cols = 100, .rows = 30, .phase = WallGeometryPhase::applied, .generation = 3, .reportsGuestRows = true});
  ASSERT_TRUE(advanceUntil([&] { return !pane.resizeRequests().empty(); }, 40));
  EXPECT_EQ(pane.resizeRequests().back().map.value("cols", 0), 100);
  // The lease must stand at the new width before the baselines are taken, or the fit that belongs
  // to this change would be counted as a commit of the next one.
  ASSERT_TRUE(advanceUntil([&] { return st._viewportLeaseCols == 100; }, 40));
  const std::size_t fits = resizeEventsNamed(QStringLiteral("viewport_fit_apply_start")).size();
  const std::size_t noops = resizeEventsNamed(QStringLiteral("host_geometry_fit_suppressed_noop")).size();
  // A commit can end in two ways, with a fit that starts or with one left out because the grid
  // would not change. 12 px may be less than a row, so both are counted, from the baselines taken
  // above.
  auto commits = [&] {
    return resizeEventsNamed(QStringLiteral("viewport_fit_apply_start")).size() - fits +
           resizeEventsNamed(QStringLiteral("host_geometry_fit_suppressed_noop")).size() - noops;
  };
  advance(Millis(500));
  // The box grows by 12 px: the commit waits until it has been still for 180 ms.
  harness->resize(900, 572);
  ASSERT_TRUE(advanceUntil([&] { return !resizeEventsNamed(QStringLiteral("host_geometry_box_moving")).empty(); }, 20));
  // The last movement event is used, since each movement starts the 180 ms of stillness again.
  const qint64 movedAt = resizeEventsNamed(QStringLiteral("host_geometry_box_moving")).back().atMs;
  // Stops at 179 ms after the movement, taking off what the wait above has already used. The
  // single millisecond after it must bring exactly one commit.
  advance(Millis(movedAt + 179 - Clock::current().wallMillis()), Millis(1));
  EXPECT_EQ(commits(), 0u);
  advance(Millis(1), Millis(1));
  EXPECT_EQ(commits(), 1u);
}

// ---------------------------------------------------------------- two screens

TEST_F(TerminalScreenTables, TwoScreensOfOneSessionTellTheHubOfEachCoverOnceAndOnlyThePresentedOneZooms) {
  TerminalScreen* first = openLeased();
  ASSERT_NE(first, nullptr);
  // Counts the messages about pane %1 in one phase, so what is sent about another pane does not
  // disturb the numbers.
  auto phases = [&](const char* phase) {
    int n = 0;
    for (const auto& m : hub.messagesOfType(QStringLiteral("pane_view")))
      n += m.json && m.json->value("phase", std::string()) == phase && m.json->value("pane_id", std::string()) == "%1";
    return n;
  };
  auto focuses = [&] { return hub.messagesOfType(QStringLiteral("viewport_focus")).size(); };
  ASSERT_TRUE(advanceUntil([&] { return phases("open") == 1; }, 40));
  const std::size_t focusedOnce = focuses();
  ASSERT_GE(focusedOnce, 1u);

  struct CoverRow {
    const char* what;
    bool focusMovedMeanwhile;  // as another screen would move the app-wide focus
  };
  const CoverRow rows[] = {{"covered while nothing else changes the focus", false},
                           {"covered while another screen focuses another pane", true}};
  int covers = 0;
  for (const CoverRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::size_t focusBefore = focuses();
    (void)navigator->push(new QWidget, QStringLiteral("cover"));
    harness->settle();
    // Long enough for heartbeats to become due, so a screen that kept sending would be seen, and
    // so would a second leave for the same cover.
    advance(Millis(12'000), Millis(200));
    EXPECT_EQ(phases("leave"), ++covers) << "one leave per cover";
    const int heartbeats = phases("heartbeat");
    advance(Millis(12'000), Millis(200));
    EXPECT_EQ(phases("heartbeat"), heartbeats) << "no heartbeat while covered";
    if (row.focusMovedMeanwhile) {
      container->read(currentViewportFocusProvider)
          .setFocus(QStringLiteral("c1"), ViewportFocusNotifier::Optional{.paneId = QStringLiteral("%7")});
    }
    navigator->pop();
    harness->settle();
    // One open from the start and one for each return: after the second cover the count is 3.
    ASSERT_TRUE(advanceUntil([&] { return phases("open") == covers + 1; }, 20));
    advance(Millis(1000));
    // A return sends the focus again only if something else took it. In the first row the hub
    // still has %1 as its focus and hears nothing new; in the second it hears once more, and that
    // last message names %1.
    EXPECT_EQ(focuses(), focusBefore + (row.focusMovedMeanwhile ? 1 : 0));
  }
  EXPECT_EQ(hub.messagesOfType(QStringLiteral("viewport_focus")).back().json->value("pane_id", std::string()), "%1");

  // A second screen of the same pane over the first: Control+= is one point.
  auto* second = new TerminalScreen(TerminalScreenParams{.connectionId = QStringLiteral("c1")});
  (void)navigator->push(second, QString::fromLatin1(kTerminalScreenPageName));
  harness->settle();
  ASSERT_TRUE(advanceUntil([&] { return second->state().viewData().content.contains(QStringLiteral("$ ready")); }));
  const double fontSize = container->state(settingsProvider).fontSize;
  // The key goes to the window, which both live screens share, so each of them could react to it.
  // The 500 ms that follow let a second step by the covered screen show up.
  QTest::keyClick(&harness->window(), Qt::Key_Equal, Qt::ControlModifier);
  ASSERT_TRUE(advanceUntil([&] { return container->state(settingsProvider).fontSize != fontSize; }, 20));
  advance(Millis(500));
  EXPECT_EQ(container->state(settingsProvider).fontSize, fontSize + 1) << "one point, not one per live screen";

  // Closing the screens gives the lease back.
  navigator->pop();
  navigator->pop();
  // Popped pages are deleted later through the event loop, and the lease is released when the
  // screen is destroyed. Sending the deferred deletions here makes that happen before the wait for
  // the daemon's message starts.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  harness->settle();
  ASSERT_TRUE(advanceUntil([&] { return !daemon.messagesOfType(QStringLiteral("ViewportRelease")).empty(); }, 40));
  EXPECT_EQ(json::readQString(daemon.messagesOfType(QStringLiteral("ViewportRelease")).back().map, "reason"),
            std::optional<QString>(QStringLiteral("terminal-dispose")));
}

}  // namespace
}  // namespace wendrake
