// The terminal screen end to end: opened through the pane-open router on a
// navigator, over the hub link signed in to the test hub and the shared daemon
// client and session service on the test daemon over loopback, on a fake clock.
#include <QCoreApplication>
#include <QToolButton>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/models/connection.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/screens/terminal/terminal_page_open_router.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/navigation/address_bar.h"
#include "tests/peers/test_daemon_file_tree.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/device/url_launcher.h"
#include "app/screens/terminal/terminal_header_chrome.h"
#include "app/screens/terminal/terminal_file_actions.h"
#include "app/providers/link_state_provider.h"
#include "app/services/session/session_service.h"
#include "app/utils/user_facing_error.h"
#include "app/screens/terminal/components/ansi_text_view.h"
#include "runtime/async/microtask.h"
#include "runtime/core/log.h"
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

TEST_F(TerminalScreenRoad, ARouteOpensThePaneScreenWhichConnectsAttachesAndShowsThePaneText) {
  signInWithMachine();
  Navigator& nav = mountNavigator();
  openPaneThroughRouter(nav, *container,
                        PaneOpenRequest{.connectionId = QStringLiteral("c1"), .reason = QStringLiteral("address-bar")});
  harness->settle();
  ASSERT_EQ(nav.currentName(), QString::fromLatin1(kTerminalScreenPageName));
  TerminalScreen* screen = openedScreen();
  ASSERT_NE(screen, nullptr);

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

TEST_F(TerminalScreenRoad, WhileSettingUpTheStageIsBlankAndAFailedSetupShowsItsErrorInTheRetryBanner) {
  // No direct route answers and the hub has no proxy for the machine.
  signInWithMachine(QStringLiteral("ws://127.0.0.1:9/ws"));
  Navigator& nav = mountNavigator();
  openPaneThroughRouter(nav, *container, PaneOpenRequest{.connectionId = QStringLiteral("c1")});
  harness->settle();
  TerminalScreen* screen = openedScreen();
  ASSERT_NE(screen, nullptr);
  advance(Millis(100));
  harness->settle();
  EXPECT_TRUE(container->read(sessionServiceProvider).state().isSettingUp);
  EXPECT_TRUE(screen->state().viewData().content.isEmpty());
  EXPECT_FALSE(stageOf(screen)->retryBanner()->isVisible());
  harness->renderToPng(QStringLiteral("screen-spine-setting-up"));

  ASSERT_TRUE(advanceUntil([&] { return stageOf(screen)->retryBanner()->isVisible(); }, 1200))
      << "setting up: " << container->read(sessionServiceProvider).state().isSettingUp;
  const SessionState& s = container->read(sessionServiceProvider).state();
  ASSERT_TRUE(s.setupError.has_value());
  EXPECT_EQ(stageOf(screen)->retryBanner()->text(), humanizeError(s.setupError, QStringLiteral("Could not open the pane")));
  harness->renderToPng(QStringLiteral("screen-spine-failed"));
}

TEST_F(TerminalScreenRoad, ALeaseTakenElsewhereMakesThePaneViewOnlyAndTakeControlForcesAResizeThatClearsIt) {
  pane.setLeasesResizes(true);
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(advanceUntil([&] { return !pane.leaseHolder().isEmpty(); })) << "the fit took the lease";
  TerminalStage* stage = stageOf(screen);
  EXPECT_TRUE(stage->view()->inputs().onKeyInput != nullptr);

  pane.takeLeaseElsewhere();
  ASSERT_TRUE(advanceUntil([&] { return stage->takeoverBanner()->isVisible(); }));
  EXPECT_EQ(stage->takeoverLabel()->text(), QStringLiteral("Viewing only"));
  EXPECT_EQ(diagLines(QStringLiteral("desktop_takeover_blocked")).size(), 1);
  EXPECT_EQ(stage->takeControlButton()->text(), QStringLiteral("Take control"));
  EXPECT_FALSE(stage->view()->inputs().onKeyInput) << "no keys while another device holds the pane";
  EXPECT_FALSE(stage->view()->inputs().onPaneClick);
  EXPECT_TRUE(stage->view()->inputs().text.contains(QStringLiteral("$ ready"))) << "the pane stays visible";
  harness->renderToPng(QStringLiteral("screen-spine-taken-over"));

  const std::size_t resizesBefore = pane.resizeRequests().size();
  QTest::mouseClick(stage->takeControlButton(), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return !stage->takeoverBanner()->isVisible(); }));
  const auto resizes = pane.resizeRequests();
  ASSERT_GT(resizes.size(), resizesBefore);
  EXPECT_TRUE(resizes.back().map.value("force", false)) << "taking control forces the lease";
  EXPECT_NE(pane.leaseHolder(), QStringLiteral("other-device"));
  EXPECT_TRUE(stage->view()->inputs().onKeyInput != nullptr);
}

// ---------------------------------------------------------------- header, links and files

// Remembers what it was asked to open and opens nothing.
struct RecordingUrlLauncher final : UrlLauncher {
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

  Override asOverride() {
    TerminalFileSeams s;
    s.showFilesScreen = [this](QWidget*, FilesScreenRequest r) { browsers.push_back(std::move(r)); };
    s.showFilePreview = [this](QWidget*, FilePreviewRequest r) { previews.push_back(std::move(r)); };
    s.enqueueDownload = [this](const QString&, const QString&, const QString& path, qint64) { downloads << path; };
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
    signInWithMachine({}, {overrideWithValue(urlLauncherProvider, std::shared_ptr<UrlLauncher>(launcher)),
                           seams.asOverride()});
    return openLive();
  }

  TerminalFileActions& files(TerminalScreen* screen) { return *screen->state().fileActions_; }

  // Runs a file action to its end, moving the clock so retries and time-outs pass.
  template <class T>
  std::optional<T> run(QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    spawn([](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<void> {
            *o = co_await std::move(t);
          }(std::move(task), out),
          "test.file_action");
    (void)advanceUntil([&] { return out->has_value(); });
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
  ASSERT_TRUE(advanceUntil([&] { return chrome._reconnectingSince.has_value(); }, 600))
      << container->read(linkStateProvider).state().toText().toStdString();
  const qint64 since = *chrome._reconnectingSince;
  advance(Millis(2900 - (Clock::current().wallMillis() - since)), Millis(50));
  EXPECT_FALSE(chrome._reconnectingStripVisible) << "2.9 s is not yet a reconnecting period";
  EXPECT_EQ(chrome._reconnectingSince, std::optional<qint64>(since)) << "a running period is not restarted";
  ASSERT_TRUE(advanceUntil([&] { return chrome.strip()->isVisible(); }, 200));
  EXPECT_GE(Clock::current().wallMillis() - since, 3000);
  EXPECT_EQ(container->read(linkStateProvider).state().condition, LinkCondition::reconnecting);
  EXPECT_EQ(chrome.strip()->text(), QStringLiteral("Reconnecting · showing last output"));
  harness->renderToPng(QStringLiteral("screen-chrome-header-reconnecting"));
}

TEST_F(TerminalScreenChromeRoad, ARelativePathTriesThePaneFolderAndThreeParentsNeverTheRoot) {
  pane.setCurrentPath(QStringLiteral("/home/u/proj"));
  tree.addFile(QStringLiteral("/home/u/lib/b.c"));
  TerminalScreen* screen = openWithFiles();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(advanceUntil([&] { return container->read(daemonFileServiceProvider)->isAvailable(); }));

  ASSERT_TRUE(run(files(screen)._openPathCandidate(QStringLiteral("lib/b.c:3:1"))));
  EXPECT_EQ(tree.statPaths(), (QStringList{"/home/u/proj/lib/b.c", "/home/u/lib/b.c", "/home/u/lib/b.c"}));
  ASSERT_EQ(seams.previews.size(), 1u);
  EXPECT_EQ(seams.previews[0].path, QStringLiteral("/home/u/lib/b.c"));
  EXPECT_EQ(seams.previews[0].fileName, QStringLiteral("b.c"));
  EXPECT_EQ(seams.previews[0].lineNumber, std::optional<int>(3));
  EXPECT_EQ(seams.previews[0].paneTarget, QStringLiteral("%1"));

  const auto before = tree.statPaths().size();
  ASSERT_TRUE(run(files(screen)._openPathCandidate(QStringLiteral("nope.c"))));
  EXPECT_EQ(tree.statPaths().mid(before), (QStringList{"/home/u/proj/nope.c", "/home/u/nope.c", "/home/nope.c"}));
  EXPECT_TRUE(snacks().contains(QStringLiteral("File not found: nope.c")));

  const auto beforeBob = tree.statPaths().size();
  ASSERT_TRUE(run(files(screen)._openPathCandidate(QStringLiteral("~bob/x"))));
  EXPECT_EQ(tree.statPaths().size(), beforeBob) << "another user's home is never looked up";
  EXPECT_TRUE(snacks().contains(QStringLiteral("File not found: ~bob/x")));
  EXPECT_EQ(seams.previews.size(), 1u);

  tree.addFile(QStringLiteral("/home/u/notes.md"));
  EXPECT_EQ(run(files(screen)._resolveRemotePath(QStringLiteral("~/notes.md"), false)),
            std::optional<std::optional<QString>>(QStringLiteral("/home/u/notes.md")));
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

  EXPECT_EQ(run(files(screen)._getPaneCwdCached(false)), std::optional<std::optional<QString>>(QStringLiteral("/home/u/proj")));
  advance(Millis(10000));
  EXPECT_TRUE(run(files(screen)._getPaneCwdCached(false)).has_value());
  EXPECT_EQ(folderAsks(), 1);
  advance(Millis(21000));
  EXPECT_TRUE(run(files(screen)._getPaneCwdCached(false)).has_value());
  EXPECT_EQ(folderAsks(), 2) << "an entry of 30 s is read again";

  ASSERT_TRUE(run(files(screen)._openPathCandidate(QStringLiteral("src"))));
  ASSERT_EQ(seams.browsers.size(), 1u);
  EXPECT_EQ(seams.browsers[0].startingPath, std::optional<QString>(QStringLiteral("/home/u/proj")));
  EXPECT_FALSE(seams.browsers[0].onUploadHere) << "only the rail's files entry offers upload here";

  ASSERT_TRUE(run(files(screen)._handleFiles(FilesTab::recent)));
  ASSERT_EQ(seams.browsers.size(), 2u);
  EXPECT_EQ(seams.browsers[1].initialTab, std::optional<FilesTab>(FilesTab::recent));
  EXPECT_EQ(seams.browsers[1].paneTarget, QStringLiteral("%1"));
  EXPECT_FALSE(seams.browsers[1].startingPath.has_value());
  EXPECT_TRUE(seams.browsers[1].onUploadHere);

  // A mention types the path quoted for the pane's shell, and never a control character.
  seams.browsers[0].onMention(QStringLiteral("/home/u/my notes.md"));
  ASSERT_TRUE(advanceUntil([&] { return !pane.inputs().isEmpty(); }));
  EXPECT_EQ(pane.inputs().back(), QStringLiteral("'/home/u/my notes.md'"));
  const auto typed = pane.inputs().size();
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

  tree.failNextStats(4);
  auto fifth = run(service->stat(QStringLiteral("/srv/data.csv")));
  ASSERT_TRUE(fifth && fifth->ok());
  EXPECT_EQ(fifth->value().size, 42);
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
  advance(Millis(2900));
  EXPECT_TRUE(files(screen).downloadToast().has_value());
  advance(Millis(200));
  EXPECT_FALSE(files(screen).downloadToast().has_value());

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
  harness = std::make_unique<testing::WidgetHarness>(*container, QSize(900, 560));
  auto* screen = harness->mount(new TerminalScreen(TerminalScreenParams{.connectionId = c1, .embedded = true, .hostFocused = true}));
  harness->settle();
  TerminalHeaderChrome& chrome = *screen->state().headerChrome_;
  EXPECT_EQ(chrome.inlineHeader(), nullptr) << "the pane's own column has no header";
  ASSERT_NE(chrome.hoistedHeader(), nullptr);
  ASSERT_TRUE(advanceUntil([&] { return chrome.hoistedHeader()->isVisible(); }));
  ASSERT_TRUE(advanceUntil([&] { return screen->state().viewData().content.contains(pane.screen().text); }));
  EXPECT_EQ(chrome.hoistedHeader()->parentWidget(), screen->window());
  EXPECT_EQ(chrome.hoistedHeader()->width(), screen->window()->width());
  harness->renderToPng(QStringLiteral("screen-chrome-header-hoisted"));

  screen->updateParams(TerminalScreenParams{.connectionId = c1, .embedded = true, .hostFocused = false});
  EXPECT_TRUE(chrome.hoistedHeader()->isVisible()) << "hidden after the frame, not during it";
  harness->settle();
  EXPECT_FALSE(chrome.hoistedHeader()->isVisible());
}

}  // namespace
}  // namespace wendrake
