#include "app/screens/settings/account_mesh_topology.h"

#include <gtest/gtest.h>

#include "app/screens/settings/account_mesh_graph.h"

namespace wendrake {
namespace {

using LegState = AccountMeshRouteLegState;

AccountInfo accountWith(std::initializer_list<std::pair<const char*, bool>> machines) {
  AccountInfo info;
  for (const auto& [id, revoked] : machines) {
    AccountMachineInfo m;
    m.machineId = QString::fromLatin1(id);
    if (revoked) m.revokedAt = 100;
    info.machines.push_back(m);
  }
  return info;
}

HubTreeMachine hubMachine(const char* node, bool up, bool reachable = true, const char* ip = "") {
  HubTreeMachine m;
  m.node = QString::fromLatin1(node);
  m.daemonUp = up;
  m.reachable = reachable;
  m.nodeIp = QString::fromLatin1(ip);
  return m;
}

Connection connection(const char* id, const char* name) {
  Connection c;
  c.id = QString::fromLatin1(id);
  c.name = QString::fromLatin1(name);
  return c;
}

const AccountMeshDaemon* byId(const AccountMeshTopology& t, const char* id) {
  for (const auto& d : t.daemons) {
    if (d.id == QLatin1String(id)) return &d;
  }
  return nullptr;
}

TEST(AccountMeshTopology, MatchesAccountMachinesToHubMachinesAndConnections) {
  HubTreeSnapshot snap;
  snap.machines = {hubMachine(" Studio ", true), hubMachine("box-node", false, true), hubMachine("   ", true),
                   hubMachine("stray", false, false)};
  // An account machine named only by a connection's daemon id, found through its hub node name.
  Connection viaDaemonId = connection("c1", "Laptop");
  viaDaemonId.daemonId = QStringLiteral("dmn_42");
  viaDaemonId.hubNodeName = QStringLiteral("BOX-NODE");
  const auto t = AccountMeshTopology::from(accountWith({{"studio", false}, {"dmn_42", false}, {"gone", false}}),
                                           MeshSessionTopology{}, {viaDaemonId}, {}, true, snap);

  ASSERT_EQ(t.daemons.size(), 4u);  // the blank node is ignored, "studio" and "box-node" not listed twice
  const auto* studio = byId(t, "studio");
  ASSERT_TRUE(studio);
  EXPECT_EQ(studio->label, QStringLiteral(" Studio "));
  EXPECT_TRUE(studio->daemonUp);
  EXPECT_EQ(studio->proxyLeg, (AccountMeshRouteLeg{AccountMeshRouteKind::hubProxy, LegState::ready, QStringLiteral(" Studio "), {}}));
  const auto* box = byId(t, "dmn_42");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->label, QStringLiteral("box-node"));
  EXPECT_TRUE(box->hasLocalConnection);
  EXPECT_EQ(box->proxyLeg.reason, QStringLiteral("Daemon offline"));
  EXPECT_EQ(box->directLeg.state, LegState::notConfigured);
  const auto* gone = byId(t, "gone");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->proxyLeg, (AccountMeshRouteLeg{AccountMeshRouteKind::hubProxy, LegState::unknown, {}, QStringLiteral("No hub topology yet")}));
  const auto* stray = byId(t, "stray");
  ASSERT_TRUE(stray);
  EXPECT_FALSE(stray->enrolled);
  EXPECT_EQ(stray->proxyLeg.reason, QStringLiteral("Host offline"));
  EXPECT_EQ(t.enrolledCount(), 3);
  EXPECT_EQ(t.onlineCount(), 1);
  // Without a connected session nothing is active; the up daemon sorts first.
  EXPECT_EQ(t.activeDaemon(), nullptr);
  EXPECT_EQ(t.daemons.front().id, QStringLiteral("studio"));
  EXPECT_EQ(t.firstRunState(), FirstRunMachineState::connected);
}

TEST(AccountMeshTopology, RouteLegsFromPolicyHubAndProbes) {
  struct Case {
    const char* name;
    DaemonRoutePolicy policy;
    const char* url;
    bool hubHealthy;
    std::optional<MeshReachability> probe;
    AccountMeshRouteLeg direct;
    LegState proxy;
    std::optional<QString> proxyReason;
  };
  const auto D = AccountMeshRouteKind::direct;
  MeshReachability probing{.phase = MeshReachability::Phase::probing};
  MeshReachability reachable{.state = MeshReachabilityState::reachable, .target = QStringLiteral("10.0.0.5:7681")};
  MeshReachability unreachable{.state = MeshReachabilityState::unreachable, .target = QStringLiteral("10.0.0.5:7681")};
  MeshReachability failed{.phase = MeshReachability::Phase::failed, .failure = QStringLiteral("boom")};
  const Case cases[] = {
      {"no url", DaemonRoutePolicy::autoRoute, "", true, {},
       {D, LegState::notConfigured, {}, QStringLiteral("No direct daemon WebSocket URL")}, LegState::ready, {}},
      {"no probe yet", DaemonRoutePolicy::autoRoute, "ws://10.0.0.5:7681", true, {},
       {D, LegState::configured, QStringLiteral("ws://10.0.0.5:7681"), {}}, LegState::ready, {}},
      {"probing", DaemonRoutePolicy::autoRoute, "ws://10.0.0.5:7681", true, probing, {D, LegState::checking, {}, {}},
       LegState::ready, {}},
      {"reachable", DaemonRoutePolicy::autoRoute, "ws://10.0.0.5:7681", true, reachable,
       {D, LegState::ready, QStringLiteral("10.0.0.5:7681"), {}}, LegState::ready, {}},
      {"unreachable", DaemonRoutePolicy::autoRoute, "ws://10.0.0.5:7681", true, unreachable,
       {D, LegState::unavailable, QStringLiteral("10.0.0.5:7681"), QStringLiteral("Unreachable")}, LegState::ready, {}},
      {"probe failed", DaemonRoutePolicy::autoRoute, "ws://10.0.0.5:7681", true, failed,
       {D, LegState::unavailable, {}, QStringLiteral("boom")}, LegState::ready, {}},
      {"direct only", DaemonRoutePolicy::directOnly, "ws://10.0.0.5:7681", true, {},
       {D, LegState::configured, QStringLiteral("ws://10.0.0.5:7681"), {}}, LegState::disabled,
       QStringLiteral("Disabled by Direct only")},
      {"direct fallback without url", DaemonRoutePolicy::directWithHubFallback, "  ", true, {},
       {D, LegState::notConfigured, {}, QStringLiteral("No direct daemon WebSocket URL")}, LegState::disabled,
       QStringLiteral("Disabled by Direct + hub fallback")},
      {"hub offline", DaemonRoutePolicy::autoRoute, "", false, {},
       {D, LegState::notConfigured, {}, QStringLiteral("No direct daemon WebSocket URL")}, LegState::unavailable,
       QStringLiteral("Hub offline")},
  };
  for (const Case& c : cases) {
    Connection local = connection("c1", "studio");
    local.daemonRoutePolicy = c.policy;
    if (*c.url) local.directDaemonWsUrl = QString::fromLatin1(c.url);
    std::map<QString, MeshReachability> probes;
    if (c.probe) probes[QStringLiteral("c1")] = *c.probe;
    HubTreeSnapshot snap;
    snap.machines = {hubMachine("studio", true)};
    const auto t = AccountMeshTopology::from(accountWith({{"studio", false}}), {}, {local}, probes, c.hubHealthy, snap);
    ASSERT_EQ(t.daemons.size(), 1u) << c.name;
    EXPECT_EQ(t.daemons[0].directLeg, c.direct) << c.name;
    EXPECT_EQ(t.daemons[0].proxyLeg.state, c.proxy) << c.name;
    if (c.proxyReason) {
      EXPECT_EQ(t.daemons[0].proxyLeg.reason, c.proxyReason) << c.name;
    }
  }
}

TEST(AccountMeshTopology, ActiveSessionSortsFirstAndTakesItsLeg) {
  Connection a = connection("c-a", "alpha");
  a.directDaemonWsUrl = QStringLiteral("ws://alpha:7681");
  MeshSessionTopology session{.connectionId = QStringLiteral("c-a"),
                              .authenticated = true,
                              .activeRoute = MeshTopologyRoute::direct,
                              .target = QStringLiteral("alpha:7681"),
                              .candidates = {{MeshRouteCandidateKind::direct, MeshRouteCandidateState::selected, {}, {}},
                                             {MeshRouteCandidateKind::hubProxy, MeshRouteCandidateState::candidate, {}, {}}}};
  HubTreeSnapshot snap;
  snap.machines = {hubMachine("zeta", true), hubMachine("alpha", false), hubMachine("beta", true)};
  const auto t = AccountMeshTopology::from(accountWith({{"zeta", false}, {"alpha", false}, {"beta", true}}), session, {a},
                                           {}, true, snap);
  ASSERT_EQ(t.daemons.size(), 3u);
  // Active, then up, then revoked.
  EXPECT_EQ(t.daemons[0].id, QStringLiteral("alpha"));
  EXPECT_EQ(t.daemons[1].id, QStringLiteral("zeta"));
  EXPECT_EQ(t.daemons[2].id, QStringLiteral("beta"));
  EXPECT_EQ(t.daemons[0].directLeg.state, LegState::active);
  EXPECT_EQ(t.daemons[0].directLeg.detail, QStringLiteral("alpha:7681"));
  EXPECT_EQ(t.daemons[0].proxyLeg.state, LegState::configured);
  EXPECT_EQ(t.daemons[0].activeRouteLabel(), QStringLiteral("active direct"));
  EXPECT_EQ(meshSummaryText(t), QStringLiteral("2/3 daemons online · 3 enrolled · alpha active direct"));

  // The same without an authenticated link: nothing is active.
  session.authenticated = false;
  const auto idle = AccountMeshTopology::from(accountWith({{"alpha", false}}), session, {a}, {}, true, snap);
  EXPECT_EQ(idle.activeDaemon(), nullptr);
}

TEST(AccountMeshGraph, WordsColoursAndSummaries) {
  EXPECT_EQ(meshSummaryText(AccountMeshTopology{}), QStringLiteral("No daemon nodes visible yet"));
  AccountMeshTopology hubOnly;
  hubOnly.daemons.push_back({.id = QStringLiteral("n"), .label = QStringLiteral("n"), .daemonUp = true});
  EXPECT_EQ(meshSummaryText(hubOnly), QStringLiteral("1/1 daemons online"));

  struct Row {
    LegState state;
    const char* word;
    ColorRole role;
  };
  for (const Row& r : {Row{LegState::active, "active", ColorRole::primary}, Row{LegState::ready, "ready", ColorRole::tertiary},
                       Row{LegState::configured, "configured", ColorRole::muted},
                       Row{LegState::notConfigured, "automatic", ColorRole::outline},
                       Row{LegState::unavailable, "offline", ColorRole::error}, Row{LegState::failed, "failed", ColorRole::error},
                       Row{LegState::unknown, "unknown", ColorRole::muted}}) {
    EXPECT_EQ(meshLegStateWord(r.state), QString::fromLatin1(r.word));
    EXPECT_EQ(meshLegColorRole(r.state), r.role) << r.word;
  }
  EXPECT_EQ(meshLegTooltip({AccountMeshRouteKind::hubProxy, LegState::unavailable, QStringLiteral("studio"),
                            QStringLiteral("Hub offline")}),
            QStringLiteral("Proxy: offline\nstudio\nHub offline"));

  AccountMeshDaemon d{.id = QStringLiteral("m1"), .label = QStringLiteral("m1"), .daemonUp = true};
  EXPECT_EQ(meshDaemonStatus(d).text, QStringLiteral("daemon online"));
  d.revoked = true;
  EXPECT_EQ(meshDaemonStatus(d).text, QStringLiteral("revoked"));
  EXPECT_EQ(meshDaemonStatus(d).role, ColorRole::error);
  d.revoked = false;
  d.daemonUp = false;
  d.reachable = true;
  EXPECT_EQ(meshDaemonStatus(d).text, QStringLiteral("host reachable"));
  d.sessionCount = 2;
  d.paneCount = 5;
  d.hasLocalConnection = true;
  d.nodeIp = QStringLiteral("10.0.0.9");
  d.directLeg = {AccountMeshRouteKind::direct, LegState::notConfigured, {}, QStringLiteral("No direct daemon WebSocket URL")};
  d.proxyLeg = {AccountMeshRouteKind::hubProxy, LegState::ready, QStringLiteral("m1"), {}};
  EXPECT_EQ(meshDaemonTooltip(d), QStringLiteral("m1\n10.0.0.9\nDirect: automatic\nNo direct daemon WebSocket URL\n"
                                                 "Proxy: ready\n2 sessions, 5 panes\nlocal connection configured"));
}

}  // namespace
}  // namespace wendrake
