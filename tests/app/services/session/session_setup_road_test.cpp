// A session set up end to end against the test hub and the test daemon on loopback,
// on a fake clock: sign-in, the hub's tree snapshot with the machine's direct address
// and key, the claim, the signed probe, the plan, the capability token, "Auth",
// "ListTree", the session choice and the proven "Attach".
#include <QCoreApplication>

#include "app/models/connection.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/session/session_service.h"
#include "app/services/terminal/terminal_content.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_pane.h"

namespace wendrake {
namespace {

// Disabled until the daemon connector stops freeing the capability token twice
// (AddressSanitizer, connectViaRouteEndpoint); the setups themselves complete.
class SessionSetupRoad : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    ASSERT_NE(daemon.listen(), 0);
    pane.setAnswersAttach(true);
    pane.setText(QStringLiteral("$ ready"));
  }

  void TearDown() override {
    outputs.clear();
    outputSub.cancel();
    container.reset();
  }

  // Signs in with the machine in the hub's tree at `directUrl`.
  void signInWithMachine(const QString& directUrl) {
    Json frame = testing::hubTreeSnapshotFrame(
        1, {testing::FixtureMachine{.node = QStringLiteral("test-daemon"), .hostId = QStringLiteral("h1")}});
    frame["machines"][0]["direct_websocket_urls"] = Json::array({directUrl.toStdString()});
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
    std::shared_ptr<DaemonClient> client = container->read(daemonClientProvider);
    outputSub = client->outputStream().listen([this](const TerminalContent& c) { outputs.push_back(c); });
  }

  SessionServiceNotifier& service() { return container->read(sessionServiceProvider); }

  // Claims c1 and runs the setup to its end, moving the clock for the probe and plans.
  void setUp() {
    service().clearForTransition(QStringLiteral("c1"));
    auto done = testing::start(service().connectAndSetup(QStringLiteral("c1")));
    for (int i = 0; i < 400 && !*done; ++i) advance(Millis(50));
    ASSERT_TRUE(*done);
    ASSERT_TRUE(settle([&] { return !outputs.empty(); }));
    advance(Millis(100));
  }

  void expectAttachedAndProven() {
    const SessionState& s = service().state();
    EXPECT_TRUE(s.isSetupComplete);
    EXPECT_FALSE(s.setupError.has_value()) << s.setupError.value_or(QString()).toStdString();
    const auto* attached = std::get_if<AttachAttached>(&s.attach);
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->paneId, QStringLiteral("%1"));
    EXPECT_EQ(attached->session, QStringLiteral("main"));
    EXPECT_TRUE(service().attachDebugSnapshot()["pendingDaemonAttach"].is_null()) << "the frame proved the attach";
    ASSERT_FALSE(daemon.messagesOfType(QStringLiteral("Attach")).empty());
    const qint64 sentGeneration = json::readInt(daemon.messagesOfType(QStringLiteral("Attach"))[0].map,
                                                "attach_generation")
                                      .value_or(-1);
    EXPECT_GE(sentGeneration, 1);
    EXPECT_EQ(outputs.front().attachGeneration(), sentGeneration) << "the checkpoint carries the attach's generation";
    EXPECT_EQ(outputs.front().content(), QStringLiteral("$ ready"));
  }

  peers::TestDaemon daemon;
  peers::TestDaemonPane pane{daemon};
  std::vector<TerminalContent> outputs;
  Subscription outputSub;
};

TEST_F(SessionSetupRoad, ADirectRouteWithASignedProbeSetsUpAndProvesTheAttach) {
  signInWithMachine(daemon.url());
  setUp();
  EXPECT_GE(daemon.probeCount(), 1) << "the direct address was probed";
  EXPECT_FALSE(hub.requestsTo(QStringLiteral("/v1/auth/daemons/test-daemon/capability")).empty());
  EXPECT_FALSE(daemon.messagesOfType(QStringLiteral("Auth")).empty());
  EXPECT_FALSE(daemon.messagesOfType(QStringLiteral("ListTree")).empty());
  EXPECT_EQ(container->read(daemonClientProvider)->routeName(), QStringLiteral("direct"));
  expectAttachedAndProven();
}

// The hub offers its relay bridge and its proxy: they are raced, and the session
// runs over the winner (either may win on loopback), the loser kept as the fallback.
TEST_F(SessionSetupRoad, ADeadDirectAddressFallsBackToTheRaceOfRelayAndProxy) {
  hub.registerDaemon(QStringLiteral("test-daemon"), daemon.url());
  signInWithMachine(QStringLiteral("ws://127.0.0.1:9/ws"));
  setUp();
  const std::optional<QString> route = container->read(daemonClientProvider)->routeName();
  EXPECT_TRUE(route == QStringLiteral("regional_relay") || route == QStringLiteral("hub_proxy"))
      << route.value_or(QStringLiteral("none")).toStdString();
  const DaemonRouteStatus& status = container->read(daemonClientProvider)->routeStatus();
  ASSERT_EQ(status.attempts.size(), 2u);
  EXPECT_EQ(status.attempts[0].route, route) << "the winner goes first";
  EXPECT_EQ(status.routeSummary, route == QStringLiteral("hub_proxy") ? QStringLiteral("hub_proxy -> regional_relay")
                                                                       : QStringLiteral("regional_relay -> hub_proxy"));
  expectAttachedAndProven();
}

// The relay the hub names leads nowhere: it loses the race and the proxy serves.
TEST_F(SessionSetupRoad, ARelayThatFailsLosesTheRaceToTheHubProxy) {
  hub.registerDaemon(QStringLiteral("test-daemon"), daemon.url());
  hub.setRelayRoutes(QStringLiteral("test-daemon"), {.urls = QStringList{hub.relayUrl(QStringLiteral("elsewhere"))}});
  signInWithMachine(QStringLiteral("ws://127.0.0.1:9/ws"));
  setUp();
  EXPECT_EQ(container->read(daemonClientProvider)->routeName(), QStringLiteral("hub_proxy"));
  EXPECT_EQ(container->read(daemonClientProvider)->routeStatus().routeSummary, QStringLiteral("hub_proxy -> regional_relay"));
  expectAttachedAndProven();
}

TEST_F(SessionSetupRoad, AnEmptyTreeCreatesATimestampedSessionAndEnsureAnswersConnected) {
  pane.setOwnSessionListed(false);
  signInWithMachine(daemon.url());
  service().clearForTransition(QStringLiteral("c1"));
  auto done = testing::start(service().connectAndSetup(QStringLiteral("c1")));
  for (int i = 0; i < 400 && !*done; ++i) advance(Millis(50));
  ASSERT_TRUE(*done);
  ASSERT_EQ(pane.addedSessions().size(), 1);
  EXPECT_TRUE(pane.addedSessions()[0].startsWith(QStringLiteral("wendrake-")));
  EXPECT_TRUE(pane.tmuxCommands()[0].startsWith(QStringLiteral("tmux new-session -d -s 'wendrake-")));

  auto ensured = testing::start(service().ensureDaemonConnected(QStringLiteral("c1")));
  ASSERT_TRUE(testing::waitFor([&] { return ensured->has_value(); }));
  EXPECT_EQ(**ensured, std::nullopt);
  auto other = testing::start(service().ensureDaemonConnected(QStringLiteral("c2")));
  ASSERT_TRUE(testing::waitFor([&] { return other->has_value(); }));
  EXPECT_EQ(**other, std::optional<QString>(QStringLiteral("session belongs to another machine")));
}

}  // namespace
}  // namespace wendrake
