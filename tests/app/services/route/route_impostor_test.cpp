// An impostor on the machine's LAN address: it answers "/probe" with a banner signed
// by another key. The planner must not plan a direct attempt to it, even with a live
// direct socket, and the impostor never sees a token while the client connects
// around it.
#include <gtest/gtest.h>

#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_records.h"
#include "app/services/daemon/daemon_route_connection_manager.h"
#include "app/services/daemon/daemon_route_plan.h"
#include "app/services/route/daemon_direct_reachability_probe.h"
#include "app/services/route/daemon_route_planner.h"
#include "runtime/clock/fake_clock.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// The source lambdas capture this, so a rig must stay at the address where it was built. Members
// go in reverse order of declaration, the planner first and the clock last, so nothing its sources
// reach is gone before it.
struct ImpostorRig {
  FakeClock clock;
  peers::TestHub hub;
  peers::TestDaemon impostor;
  peers::TestDaemon real;  // the machine itself, reached through the hub
  HubTreeSnapshot tree;
  std::unique_ptr<DaemonRoutePlanner> planner;

  ImpostorRig() {
    hub.listen();
    impostor.listen();
    impostor.setProbeScript({.fault = peers::DaemonProbeScript::Fault::otherKey});
    real.listen();
    // The hub registers the impostor's daemon id with the real daemon's URL, so one machine has
    // two ends here: the direct URL leads to the impostor, and the way through the hub leads to
    // real.
    hub.registerDaemon(impostor.daemonId(), real.url());
    HubTreeMachine machine;
    machine.node = QStringLiteral("atlas");
    machine.directWebSocketUrls = {impostor.url()};
    // The tree publishes the impostor's own public key while the otherKey fault has its banner
    // signed with a different one, so the address answers but the signature check fails.
    machine.daemonPublicKey = impostor.publicKeyBase64();
    tree.machines = {machine};
    DaemonRoutePlannerSources s;
    s.hubUrl = [this] { return std::optional<QString>(hub.wsUrl()); };
    s.treeSnapshot = [this]() -> const HubTreeSnapshot* { return &tree; };
    // A live authenticated direct socket to the same address overrules reachability
    // failures only, never a failed signature.
    s.liveDirectUrl = [this](const QString&) { return std::optional<QString>(impostor.url()); };
    s.freshAccessToken = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); };
    auto probe = std::make_shared<const DaemonDirectReachabilityProbe>();
    s.probe = [probe] { return probe; };
    // With loopback allowed, the address of a peer on this machine is no reason of its own to drop
    // the direct route, so the reason the tests read is the signature.
    s.allowLoopbackDirect = [] { return true; };
    planner = std::make_unique<DaemonRoutePlanner>(std::move(s));
  }

  Connection machine(DaemonRoutePolicy policy) const {
    Connection c;
    c.id = QStringLiteral("c1");
    c.name = QStringLiteral("atlas");
    c.daemonId = impostor.daemonId();
    c.directDaemonWsUrl = impostor.url();
    c.daemonRoutePolicy = policy;
    return c;
  }

  // Drives the task by hand, because fake time moves only when advanced: a turn pumps events and
  // adds 10 ms. 2000 turns make 20000 ms, past the 3000 and 8000 ms given to buildPlan, so limits
  // counted on this clock can run out before the loop gives up. Without a result it records a
  // failure and returns an empty plan.
  DaemonResolvedRoutePlan plan(DaemonRoutePolicy policy) {
    auto out = testing::start(planner->buildPlan(machine(policy), Millis(3000), Millis(8000), {.waitForTopology = false}));
    for (int i = 0; i < 2000 && !out->has_value(); ++i) {
      testing::pumpEvents(2);
      clock.advance(Millis(10));
    }
    EXPECT_TRUE(out->has_value());
    return out->has_value() ? **out : DaemonResolvedRoutePlan{};
  }

  // Runs before the members are destroyed: 50 turns of 100 ms give 5 seconds of fake time in which
  // work still under way can finish while the peers exist.
  ~ImpostorRig() {
    for (int i = 0; i < 50; ++i) {
      testing::pumpEvents(1);
      clock.advance(Millis(100));
    }
  }
};

TEST(RouteImpostorTest, AWrongSignatureRulesOutTheDirectRouteEvenWithALiveSocket) {
  ImpostorRig rig;
  const DaemonResolvedRoutePlan automatic = rig.plan(DaemonRoutePolicy::autoRoute);
  EXPECT_EQ(automatic.directUnavailableReason, QStringLiteral("identity signature failed to verify"));
  ASSERT_FALSE(automatic.plan.attempts.empty());
  for (const DaemonRouteAttempt& attempt : automatic.plan.attempts) {
    EXPECT_NE(attempt.kind, DaemonRouteKind::directWebSocket);
  }
  bool proxied = false;
  for (const DaemonRouteAttempt& attempt : automatic.plan.attempts) {
    proxied = proxied || attempt.kind == DaemonRouteKind::hubProxyWebSocket;
  }
  EXPECT_TRUE(proxied);
  // The relay lookup went to the test hub's own route.
  bool askedRelays = false;
  for (const peers::HubRequest& request : rig.hub.requests()) {
    askedRelays = askedRelays || request.path.startsWith(QStringLiteral("/v1/daemon-relays/"));
  }
  EXPECT_TRUE(askedRelays);

  // With no other route permitted, the same failed signature leaves no attempts and turns up in
  // the error text.
  const DaemonResolvedRoutePlan directOnly = rig.plan(DaemonRoutePolicy::directOnly);
  EXPECT_TRUE(directOnly.plan.attempts.empty());
  EXPECT_EQ(directOnly.plan.error, QStringLiteral("Direct route unavailable: identity signature failed to verify"));

  EXPECT_TRUE(rig.impostor.authTokens().isEmpty());
}

TEST(RouteImpostorTest, TheClientConnectsAroundTheImpostorAndNeverSendsItTheToken) {
  ImpostorRig rig;
  const DaemonResolvedRoutePlan planned = rig.plan(DaemonRoutePolicy::autoRoute);
  ASSERT_FALSE(planned.plan.attempts.empty());

  DaemonClient client;
  client.setConnectionId(QStringLiteral("c1"));
  DaemonRouteConnectionManager manager(client);
  // The second argument is "acc" while the callback yields "cap-token", so the check on real below
  // tells which text reached the daemon.
  auto connecting = testing::start(manager.connect(
      planned.plan, QStringLiteral("acc"), QStringLiteral("c1"), [] { return true; },
      [](const DaemonRouteAttempt&) -> QCoro::Task<QString> { co_return QStringLiteral("cap-token"); }, std::nullopt));
  for (int i = 0; i < 2000 && !connecting->has_value(); ++i) {
    testing::pumpEvents(2);
    rig.clock.advance(Millis(10));
  }
  ASSERT_TRUE(connecting->has_value());
  ASSERT_TRUE((*connecting)->connected());
  const DaemonRouteAttempt won = *(*connecting)->successfulAttempt();
  EXPECT_NE(won.kind, DaemonRouteKind::directWebSocket);
  EXPECT_EQ(client.state(), DaemonConnectionState::authenticated);
  EXPECT_EQ(rig.real.authTokens(), QStringList{QStringLiteral("cap-token")});
  EXPECT_TRUE(rig.impostor.authTokens().isEmpty());

  auto closing = testing::start(client.disconnect());
  EXPECT_TRUE(testing::waitFor([&] { return *closing; }));
}

}  // namespace
}  // namespace wendrake
