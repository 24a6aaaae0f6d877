// The terminal screen end to end: opened through the pane-open router on a
// navigator, over the hub link signed in to the test hub and the shared daemon
// client and session service on the test daemon over loopback, on a fake clock.
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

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
#include "runtime/ui/navigator.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_pane.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

class TerminalScreenRoad : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    ASSERT_NE(daemon.listen(), 0);
    pane.setAnswersAttach(true);
    pane.setText(QStringLiteral("$ ready"));
  }

  void TearDown() override {
    harness.reset();
    container.reset();
  }

  void signInWithMachine() {
    Json frame = testing::hubTreeSnapshotFrame(
        1, {testing::FixtureMachine{.node = QStringLiteral("test-daemon"), .hostId = QStringLiteral("h1")}});
    frame["machines"][0]["direct_websocket_urls"] = Json::array({daemon.url().toStdString()});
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

}  // namespace
}  // namespace wendrake
