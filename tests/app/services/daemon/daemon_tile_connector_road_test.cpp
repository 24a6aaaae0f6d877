// A tile connected through the route connector the application builds, against the
// test hub and the test daemon on loopback: the machine's plan from the hub's tree,
// a capability token per attempt from the hub, the signed probe of the direct
// address, and the hub proxy when that address is dead.
#include "app/providers/daemon_tile_connector_provider.h"
#include "app/services/daemon/daemon_tile_controller.h"
#include "app/services/route/daemon_route_planner.h"
#include "tests/app/services/session/session_road_fixture.h"

namespace wendrake {
namespace {

class DaemonTileConnectorRoad : public testing::SessionRoadTest {
 protected:
  void SetUp() override {
    SessionRoadTest::SetUp();
    daemon.acceptHubIssuedTokens();
  }
  void TearDown() override {
    if (tile) {
      auto done = testing::start(tile->dispose());
      EXPECT_TRUE(testing::waitFor([&] { return *done; }));
      tile.reset();
    }
    SessionRoadTest::TearDown();
  }

  DaemonTileController& makeTile() {
    tile = std::make_unique<DaemonTileController>(QStringLiteral("c1"), buildDaemonTileConnector(*container, saved),
                                                  std::nullopt, QStringLiteral("%1"), std::nullopt,
                                                  QStringLiteral("main"), 0);
    return *tile;
  }
  // Runs the connect on the fake clock (the probe and the plan wait on it).
  bool connect(DaemonTileController& t, bool hot) {
    auto out = testing::start(t.connectAndAttach(100, hot, 30));
    for (int i = 0; i < 400 && !out->has_value(); ++i) advance(Millis(50));
    return out->has_value() && **out;
  }
  QStringList capabilityRoutes() const {
    QStringList routes;
    for (const auto& r : accounts.capabilityRequests()) routes << r.route;
    return routes;
  }

  std::unique_ptr<DaemonTileController> tile;
};

TEST_F(DaemonTileConnectorRoad, ATileConnectsDirectlyWithAHubCapabilityAndAttaches) {
  signInWithMachine(daemon.url());
  DaemonTileController& t = makeTile();
  ASSERT_TRUE(connect(t, false));
  EXPECT_EQ(t.state(), DaemonTileState::attached);
  EXPECT_EQ(t.client().routeName(), std::optional<QString>(QStringLiteral("direct")));
  EXPECT_GE(daemon.probeCount(), 1) << "the direct address proved its key first";
  EXPECT_EQ(capabilityRoutes(), QStringList{QStringLiteral("direct")});
  ASSERT_EQ(daemon.authTokens().size(), 1);
  EXPECT_TRUE(peers::isHubIssuedDaemonToken(daemon.authTokens()[0], QStringLiteral("test-daemon")));
  ASSERT_TRUE(settle([&] { return !daemon.messagesOfType(QStringLiteral("Attach")).empty(); }));
  EXPECT_EQ(daemon.messagesOfType(QStringLiteral("Attach")).back().map["pane"], "%1");
  ASSERT_TRUE(settle([&] { return t.lastContent().has_value(); }));
  EXPECT_EQ(t.lastContent()->content(), QStringLiteral("$ ready"));
  EXPECT_EQ(container->read(daemonClientProvider)->state(), DaemonConnectionState::disconnected)
      << "the tile has a client of its own";
}

TEST_F(DaemonTileConnectorRoad, ADeadDirectAddressGivesTheHubProxyItsOwnCapability) {
  hub.registerDaemon(QStringLiteral("test-daemon"), daemon.url());
  // No regional relay for this daemon: the proxy is the only way left.
  hub.setRelayRoutes(QStringLiteral("test-daemon"), {.urls = QStringList{}});
  signInWithMachine(QStringLiteral("ws://127.0.0.1:9/ws"));
  DaemonTileController& t = makeTile();
  ASSERT_TRUE(connect(t, false));
  EXPECT_EQ(t.client().routeName(), std::optional<QString>(QStringLiteral("hub_proxy")));
  EXPECT_TRUE(capabilityRoutes().contains(QStringLiteral("hub_proxy")));
  EXPECT_FALSE(capabilityRoutes().contains(QStringLiteral("direct"))) << "no token for an address that failed";
  ASSERT_EQ(daemon.authTokens().size(), 1);
  EXPECT_TRUE(peers::isHubIssuedDaemonToken(daemon.authTokens()[0], QStringLiteral("test-daemon")));
}

TEST_F(DaemonTileConnectorRoad, ARefusedCapabilityFailsTheConnectAndTheTileRetries) {
  signInWithMachine(daemon.url());
  accounts.scriptAlways(QStringLiteral("/v1/auth/daemons/test-daemon/capability"),
                        peers::HubResponse::error(403, QStringLiteral("forbidden")));
  DaemonTileController& t = makeTile();
  EXPECT_FALSE(connect(t, true));
  EXPECT_EQ(t.state(), DaemonTileState::error);
  EXPECT_TRUE(t.retryPending());
  EXPECT_TRUE(daemon.messagesOfType(QStringLiteral("Auth")).empty()) << "no token, no \"Auth\"";

  // The hub relents; the retry 2 s later connects.
  accounts.scriptAlways(QStringLiteral("/v1/auth/daemons/test-daemon/capability"), std::nullopt);
  for (int i = 0; i < 200 && t.state() != DaemonTileState::attached; ++i) advance(Millis(50));
  EXPECT_EQ(t.state(), DaemonTileState::attached);
}

// The pane screen's connection and a canvas tile's reach the same machine at start:
// one plan runs, and the second connection goes over its winner instead of planning
// beside it (two plans at once supersede each other's direct probes, and the loser
// walked relays and the hub proxy before it found the direct route).
class SharedPlanRoad : public DaemonTileConnectorRoad, public ::testing::WithParamInterface<bool> {};

TEST_P(SharedPlanRoad, TheSessionAndATileOfOneMachineShareOnePlanAndItsDirectWinner) {
  const bool tileFirst = GetParam();
  {
    signInWithMachine(daemon.url());
    std::shared_ptr<DaemonRoutePlanner> planner = container->read(daemonRoutePlannerProvider);
    const int plansBefore = planner->plansBuilt();
    DaemonTileController& t = makeTile();
    testing::Outcome<bool> tileDone;
    std::shared_ptr<bool> sessionDone;
    service().clearForTransition(QStringLiteral("c1"));
    if (tileFirst) tileDone = testing::start(t.connectAndAttach(100, false, 30));
    sessionDone = testing::start(service().connectAndSetup(QStringLiteral("c1"), {}));
    if (!tileFirst) tileDone = testing::start(t.connectAndAttach(100, false, 30));
    for (int i = 0; i < 400 && !(*sessionDone && tileDone->has_value()); ++i) advance(Millis(50));
    ASSERT_TRUE(*sessionDone);
    ASSERT_TRUE(tileDone->has_value() && **tileDone);
    EXPECT_EQ(planner->plansBuilt() - plansBefore, 1) << "one plan for the machine";
    EXPECT_EQ(t.client().routeName(), std::optional<QString>(QStringLiteral("direct")));
    EXPECT_EQ(container->read(daemonClientProvider)->routeName(), std::optional<QString>(QStringLiteral("direct")));
    EXPECT_FALSE(capabilityRoutes().contains(QStringLiteral("hub_proxy")));
    EXPECT_FALSE(capabilityRoutes().contains(QStringLiteral("regional_relay")));
    EXPECT_TRUE(std::get_if<AttachAttached>(&service().state().attach) != nullptr);
    EXPECT_EQ(t.state(), DaemonTileState::attached);
  }
}

INSTANTIATE_TEST_SUITE_P(WhoAsksFirst, SharedPlanRoad, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "TileFirst" : "SessionFirst"; });

}  // namespace
}  // namespace wendrake
