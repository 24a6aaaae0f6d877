// The terminal screen end to end: opened through the pane-open router on a
// navigator, over the hub link signed in to the test hub and the shared daemon
// client and session service on the test daemon over loopback, on a fake clock.
#include <QCoreApplication>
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
#include "app/services/session/session_service.h"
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

namespace wendrake {
namespace {

// Keeps the console lines while alive and passes them on.
struct ConsoleCapture : QStringList {
  ConsoleCapture() {
    previous = setConsoleSink([this](LogLevel level, const QString& line) {
      append(line);
      if (previous) previous(level, line);
    });
  }
  ~ConsoleCapture() { setConsoleSink(previous); }
  LogSink previous;
};

class TerminalScreenRoad : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    // What the session and the recorder persist must not reach the next test.
    previousRoot = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(folders.path());
    HubPeripheryTest::SetUp();
    ASSERT_NE(daemon.listen(), 0);
    pane.setAnswersAttach(true);
    pane.setText(QStringLiteral("$ ready"));
  }

  void TearDown() override {
    harness.reset();
    // Pages the navigator let go are deleted later; they go before their container.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runPendingMicrotasks();
    container.reset();
    AppFolders::overrideRoot(previousRoot);
  }

  void signInWithMachine(const QString& directUrl = {}) {
    Json frame = testing::hubTreeSnapshotFrame(
        1, {testing::FixtureMachine{.node = QStringLiteral("test-daemon"), .hostId = QStringLiteral("h1")}});
      frame["machines"][0]["direct_websocket_urls"] =
        Json::array({(directUrl.isEmpty() ? daemon.url() : directUrl).toStdString()});
    frame["machines"][0]["daemon_public_key"] = daemon.publicKeyBase64().toStdString();
    hub.onConnected([this, frame](const peers::HubWsConnection& c) { hub.push(c.id, frame); });
    connectSignedIn({overrideWithValue(directRouteAllowsLoopbackProvider, true)});
    ASSERT_TRUE(settle([&] { return state().treeSnapshot.has_value(); }));
    Connection connection;
    connection.id = QStringLiteral("c1");
    connection.name = QStringLiteral("studio");
    connection.daemonId = QStringLiteral("test-daemon");
    auto added = testing::start(container->read(connectionsProvider).add(connection));
    ASSERT_TRUE(testing::waitFor([&] { return added->has_value(); }));
  }

  // A navigator in the harness window, with an empty home page under the terminal.
  Navigator& mountNavigator() {
    harness = std::make_unique<testing::WidgetHarness>(*container, QSize(900, 560));
    auto* home = new QWidget;
    home->setObjectName(QStringLiteral("home"));
    navigator = harness->mount(new Navigator(home, QStringLiteral("home")));
    return *navigator;
  }

  // Opens c1 through the router and waits for the pane text in the view record.
  TerminalScreen* openLive() {
    Navigator& nav = mountNavigator();
    openPaneThroughRouter(nav, *container, PaneOpenRequest{.connectionId = QStringLiteral("c1")});
    harness->settle();
    TerminalScreen* screen = openedScreen();
    if (!screen) return nullptr;
    if (!advanceUntil([&] { return screen->state().viewData().content.contains(pane.screen().text); })) return nullptr;
    return screen;
  }

  TerminalStage* stageOf(TerminalScreen* screen) const { return screen->findChild<TerminalStage*>(); }

  TerminalScreen* openedScreen() const {
    return navigator ? dynamic_cast<TerminalScreen*>(navigator->currentPage()) : nullptr;
  }

  // Moves the clock until `done`, letting the loopback I/O run between steps.
  bool advanceUntil(const std::function<bool()>& done, int steps = 400) {
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      advance(Millis(50));
      harness->settle();
    }
    return done();
  }

  // The screen's diagnostic lines ("terminal.<event> {...}") since the fixture began.
  QStringList diagLines(const QString& event) const {
    QStringList out;
    for (const QString& line : console)
      if (line.contains(QStringLiteral("terminal.") + event + QLatin1Char(' '))) out << line;
    return out;
  }

  QTemporaryDir folders;
  QString previousRoot;
  ConsoleCapture console;
  peers::TestDaemon daemon;
  peers::TestDaemonPane pane{daemon};
  std::unique_ptr<testing::WidgetHarness> harness;
  QPointer<Navigator> navigator;
};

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
  EXPECT_EQ(stageOf(screen)->retryBanner()->text(), *s.setupError);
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

}  // namespace
}  // namespace wendrake
