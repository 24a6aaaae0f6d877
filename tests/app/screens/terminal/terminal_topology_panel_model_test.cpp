// The route and topology panel's pure parts: route kind mappings, status combining,
// transport labels, the graph input, the daemons' availability table and the
// routing details with the newest route selections.
#include "app/screens/terminal/terminal_topology_panel_model.h"

#include <gtest/gtest.h>

#include "app/services/route/daemon_route_history.h"
#include "app/services/route/daemon_topology_state.h"
#include "app/services/route/route_kinds.h"
#include "app/theme/design_colors.h"

namespace wendrake {
namespace {

using S = DiagramStatus;
using K = DiagramNodeKind;
using T = DaemonTopologyRoute;

// The caller hands the muted and text colours to the model, so they are plain greys here. A result
// that equals kMuted shows that the colour passed in was used, not one of the model's own.
const QColor kMuted(0x80, 0x80, 0x80);
const QColor kText(0x10, 0x10, 0x10);
// The model picks these three itself, since no call below passes them in. fromRgba reads
// 0xAARRGGBB, so the leading FF makes each opaque; QColor compares alpha as well, and a value
// without it would not match.
const QColor kGreen = QColor::fromRgba(0xFF22C55E);
const QColor kAmber = QColor::fromRgba(0xFFF59E0B);
const QColor kRed = QColor::fromRgba(0xFFEF4444);

// Takes the place of the translator: it ignores the key and returns the fallback, so the expected
// labels below are the English fallback texts.
QString english(const QString&, const QString& fallback) { return fallback; }

// The state starts authenticated because the connection state affects colours: the active route's
// row is green here and turns amber once the last test sets it to connecting. Policy, candidates,
// target and URLs keep their defaults until a test sets them.
DaemonTopologyState topologyOn(T route, std::optional<QString> transport = std::nullopt, bool hubHealthy = true) {
  DaemonTopologyState t;
  t.connectionId = QStringLiteral("c1");
  t.activeRoute = route;
  t.transport = std::move(transport);
  t.hubHealthy = hubHealthy;
  t.connectionState = DaemonConnectionState::authenticated;
  return t;
}

// The route node is always ready, so only the three statuses passed in, and the hub where it
// counts, can lower the overall status.
std::vector<ConnectionDiagramNode> nodes(S phone, S daemon, S pane) {
  return {{phone, K::phone}, {S::ready, K::route}, {daemon, K::daemon}, {pane, K::pane}};
}

TEST(RouteKinds, EveryLayerMapsExplicitlyAndTheWireNamesRoundTrip) {
  struct Row {
    T topology;
    ConnectionGraphRoute graph;
    // A null wire name makes the loop expect std::nullopt from the wire-name lookup and skip the
    // way back, as for hub and unknown.
    const char* wire;  // nullptr: none
    const char* label;
  };
  const Row rows[] = {
      {T::webRtc, ConnectionGraphRoute::p2p, "webrtc", "Wendrake P2P"},
      {T::direct, ConnectionGraphRoute::direct, "direct", "Direct daemon"},
      {T::regionalRelay, ConnectionGraphRoute::regionalRelay, "regional_relay", "Regional relay"},
      {T::hubProxy, ConnectionGraphRoute::hubProxy, "hub_proxy", "Hub proxy"},
      {T::hub, ConnectionGraphRoute::hub, nullptr, "Hub"},
      {T::unknown, ConnectionGraphRoute::unknown, nullptr, "Unknown"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(connectionGraphRouteFor(r.topology), r.graph) << r.label;
    EXPECT_EQ(daemonTopologyRouteLabel(r.topology), QString::fromLatin1(r.label));
    if (r.wire) {
      EXPECT_EQ(daemonTopologyRouteWireName(r.topology), QString::fromLatin1(r.wire));
      EXPECT_EQ(daemonTopologyRouteFromWire(QString::fromLatin1(r.wire)), r.topology);
    } else {
      EXPECT_EQ(daemonTopologyRouteWireName(r.topology), std::nullopt);
    }
  }
  // Parsing takes the exact wire spelling only. The enumerator's spelling, the graph's name, upper
  // case, a transport name and an empty string all give no route, rather than T::unknown.
  for (const char* other : {"webRtc", "p2p", "WEBRTC", "ws", ""})
    EXPECT_EQ(daemonTopologyRouteFromWire(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST(TopologySummary, CombinesStatusesOverNodesAndTheHubWhenTheRouteUsesIt) {
  struct Combine {
    std::vector<S> in;
    S out;
  };
  // The worst status wins whatever its position: offline beats pending, pending beats warning, and
  // warning or unknown beats ready. An empty list gives unknown, not ready, so a summary without
  // nodes does not look healthy.
  for (const Combine& c : std::vector<Combine>{{{S::ready, S::unknown}, S::unknown},
                                               {{S::warning, S::pending}, S::pending},
                                               {{S::offline, S::pending}, S::offline},
                                               {{S::ready, S::warning}, S::warning},
                                               {{S::ready, S::ready}, S::ready},
                                               {{}, S::unknown}}) {
    EXPECT_EQ(combineDiagramStatuses(c.in), c.out);
  }

  struct Row {
    const char* name;
    DaemonTopologyState topology;
    std::vector<ConnectionDiagramNode> nodes;
    // A healthy hub is ready on any route in this table. An unhealthy one is offline only on the
    // hub and hub proxy routes and unknown on the others, where it also stays out of the overall
    // status. With direct and the hub down, the hub is unknown and the nodes are ready: combining
    // them would give unknown, but ready is expected.
    S hub;
    S overall;
  };
  const std::vector<Row> rows = {
      {"direct, pane pending", topologyOn(T::direct), nodes(S::ready, S::ready, S::pending), S::ready, S::pending},
      {"direct, all ready", topologyOn(T::direct), nodes(S::ready, S::ready, S::ready), S::ready, S::ready},
      {"hub proxy, hub down", topologyOn(T::hubProxy, std::nullopt, false), nodes(S::ready, S::ready, S::ready),
       S::offline, S::offline},
      {"hub i/o, hub down", topologyOn(T::hub, std::nullopt, false), nodes(S::ready, S::ready, S::ready), S::offline,
       S::offline},
      {"relay ignores the hub", topologyOn(T::regionalRelay, std::nullopt, false), nodes(S::ready, S::ready, S::ready),
       S::unknown, S::ready},
      {"direct, hub down", topologyOn(T::direct, std::nullopt, false), nodes(S::ready, S::ready, S::ready), S::unknown,
       S::ready},
      {"no nodes", topologyOn(T::direct), {}, S::ready, S::unknown},
  };
  // In the row without nodes the hub is ready while the overall status is unknown: on a direct
  // route the hub is not combined, so the list of statuses is empty.
  for (const Row& r : rows) {
    const TopologyRouteSummary s = TopologyRouteSummary::from(r.topology, r.nodes);
    EXPECT_EQ(s.hub, r.hub) << r.name;
    EXPECT_EQ(s.overall, r.overall) << r.name;
    EXPECT_EQ(s.routeLabel, r.topology.activeRouteLabel()) << r.name;
  }
  EXPECT_EQ(TopologyRouteSummary::from(topologyOn(T::direct), {}).pane, S::unknown) << "a missing kind is unknown";
}

// The labels can be worked out from the route alone, but the icon needs a stated transport: direct
// without one still reads Direct WebSocket, yet gets the route glyph instead of the cable.
// Transport names are trimmed and compared without case, as " ws " and "WEBRTC" show. On an
// unknown route a known transport names itself, without the words a route would add.
TEST(TopologySummary, TransportLabelsByRouteAndTransport) {
  struct Row {
    T route;
    std::optional<QString> transport;
    const char* shortLabel;
    const char* fact;
    Glyph icon;
  };
  const std::vector<Row> rows = {
      {T::direct, QStringLiteral("WebSocket"), "WebSocket", "Direct WebSocket", Glyph::cable},
      {T::direct, QStringLiteral(" ws "), "WebSocket", "Direct WebSocket", Glyph::cable},
      {T::direct, std::nullopt, "WebSocket", "Direct WebSocket", Glyph::route},
      {T::regionalRelay, QStringLiteral("ws"), "WebSocket", "Relay WebSocket", Glyph::cable},
      {T::hubProxy, std::nullopt, "WebSocket", "Proxy WebSocket", Glyph::route},
      {T::hub, std::nullopt, "WebSocket", "Hub WebSocket", Glyph::route},
      {T::webRtc, QStringLiteral("webrtc"), "WebRTC", "WebRTC data channel", Glyph::network},
      {T::webRtc, std::nullopt, "WebRTC", "WebRTC data channel", Glyph::route},
      {T::unknown, std::nullopt, "unknown", "Transport unknown", Glyph::route},
      {T::unknown, QStringLiteral("WEBRTC"), "WebRTC", "WebRTC", Glyph::network},
  };
  for (const Row& r : rows) {
    const DaemonTopologyState t = topologyOn(r.route, r.transport);
    EXPECT_EQ(transportShortLabel(t), QString::fromLatin1(r.shortLabel)) << r.fact;
    EXPECT_EQ(transportFactLabel(t), QString::fromLatin1(r.fact));
    EXPECT_EQ(transportFactIcon(t), r.icon) << r.fact;
  }
}

TEST(TopologySummary, GraphInputFromTheSummaryWithAndWithoutLatencyAndHub) {
  DaemonTopologyState direct = topologyOn(T::direct, QStringLiteral("ws"));
  const TopologyRouteSummary ready = TopologyRouteSummary::from(direct, nodes(S::ready, S::ready, S::ready));
  // The latency of 42 passes through unchanged, and the link and machine statuses come from the
  // summary, in which all nodes are ready.
  const ConnectionGraphData d = graphDataFromSummary(QStringLiteral("studio"), QStringLiteral("hub.example"), 42,
                                                     english, ready, direct);
  EXPECT_EQ(d.route, ConnectionGraphRoute::direct);
  EXPECT_EQ(d.linkStatus, S::ready);
  EXPECT_EQ(d.machineStatus, S::ready);
  EXPECT_EQ(d.hubLabel, QStringLiteral("Hub"));
  EXPECT_EQ(d.transportLabel, QStringLiteral("Direct WebSocket"));
  EXPECT_EQ(d.latencyMs, 42);
  EXPECT_TRUE(d.showHub);
  EXPECT_TRUE(d.raceLanes.empty());
  EXPECT_EQ(d.paneLabel, QStringLiteral("Work item"));

  // An empty hub name counts the same as none: both leave the hub out of the graph, even though
  // the summary's hub status is ready.
  EXPECT_FALSE(graphDataFromSummary(QStringLiteral("studio"), QString(), 0, english, ready, direct).showHub);
  EXPECT_FALSE(graphDataFromSummary(QStringLiteral("studio"), std::nullopt, 0, english, ready, direct).showHub);

  // The hub is unhealthy here on purpose. On a relay route the summary's hub status is then
  // unknown, while the pending daemon makes the overall status pending, so the check on hubStatus
  // can tell which of the two the graph took.
  DaemonTopologyState relay = topologyOn(T::regionalRelay, QStringLiteral("ws"), false);
  relay.activeTarget = QStringLiteral("wss://relay-eu.example.net/r/1");
  const TopologyRouteSummary pending = TopologyRouteSummary::from(relay, nodes(S::ready, S::pending, S::ready));
  const ConnectionGraphData r = graphDataFromSummary(QStringLiteral("studio"), QStringLiteral("hub"), 0, english, pending, relay);
  EXPECT_EQ(r.hubLabel, QStringLiteral("Relay"));
  EXPECT_EQ(r.hubStatus, S::pending) << "a relay shows the overall status";
  EXPECT_EQ(r.relayDetail, relay.activeTarget);
  EXPECT_EQ(r.transportLabel, QStringLiteral("WebSocket")) << "relay and hub routes take the short label";

  // The name is looked up in order: the focused node, then the connection's name, and the word
  // daemon when nothing is known. The saved name is passed along in the next two calls to show
  // that it does not override either of them.
  EXPECT_EQ(topologyMachineLabel(nullptr, DaemonTopologyState{}, std::nullopt, english), QStringLiteral("daemon"));
  DaemonTopologyState named;
  named.connectionName = QStringLiteral("Atlas");
  EXPECT_EQ(topologyMachineLabel(nullptr, named, QStringLiteral("Saved"), english), QStringLiteral("Atlas"));
  MeshDaemonNode focused;
  focused.nodeName = QStringLiteral("atlas-node");
  EXPECT_EQ(topologyMachineLabel(&focused, named, QStringLiteral("Saved"), english), QStringLiteral("atlas-node"));
}

TEST(TopologySummary, FactChipsInOrderWithTheirColours) {
  // The failed direct candidate supplies the reason in the fallback chip, while the selected
  // candidate is the hub proxy. The hub is healthy by default, so with ready nodes the overall
  // status is ready and the transport chip is green.
  DaemonTopologyState t = topologyOn(T::hubProxy, QStringLiteral("ws"));
  t.routePolicy = DaemonRoutePolicy::directWithHubFallback;
  t.candidates = {{DaemonRouteCandidateKind::direct, DaemonRouteCandidateState::failed, std::nullopt,
                   QStringLiteral("timed out")},
                  {DaemonRouteCandidateKind::hubProxy, DaemonRouteCandidateState::selected, std::nullopt, std::nullopt}};
  const TopologyRouteSummary ready = TopologyRouteSummary::from(t, nodes(S::ready, S::ready, S::ready));
  const std::vector<TopologyFact> facts = currentPathFacts(t, ready, 0, kMuted);
  ASSERT_EQ(facts.size(), 4u);
  EXPECT_EQ(facts[0].text, QStringLiteral("Direct + hub fallback"));
  EXPECT_EQ(facts[0].color, kMuted);
  EXPECT_EQ(facts[1].text, QStringLiteral("Proxy WebSocket"));
  EXPECT_EQ(facts[1].color, kGreen);
  EXPECT_EQ(facts[2].text, QStringLiteral("0ms")) << "a zero latency is shown too";
  EXPECT_EQ(facts[2].color, kMuted);
  EXPECT_EQ(facts[3].text, QStringLiteral("fallback: timed out"));
  EXPECT_EQ(facts[3].color, kAmber);
  const TopologyRouteSummary pending = TopologyRouteSummary::from(t, nodes(S::ready, S::ready, S::pending));
  // One pending pane is enough to turn the transport chip from green to muted. The latency chip
  // has its own rule: 0 was muted above, and 30 takes the theme's primary colour.
  EXPECT_EQ(currentPathFacts(t, pending, 30, kMuted)[1].color, kMuted);
  EXPECT_EQ(currentPathFacts(t, pending, 30, kMuted)[2].color, DesignColors::primary());
}

// Two fields follow from the arguments: a focused machine is also on screen, and one with a route
// policy counts as configured. Tests that need another mix set the fields afterwards.
MeshDaemonNode machine(const char* name, bool focused, bool up, bool reachable, const char* direct,
                       std::optional<DaemonRoutePolicy> policy) {
  MeshDaemonNode n;
  n.nodeName = QString::fromLatin1(name);
  n.focused = focused;
  n.onScreen = focused;
  n.daemonUp = up;
  n.reachable = reachable;
  n.directAddress = QString::fromLatin1(direct);
  n.routePolicy = policy;
  n.configured = policy.has_value();
  return n;
}

// The WebRTC pill appears only under the webRtcWithHubFallback policy, which is why some rows
// expect three pills and the others two. The direct pill follows the address and reachability, not
// the daemon's state: with the daemon down but reachable it is still a candidate, and without an
// address it reads auto. The proxy pill needs both the hub and the daemon, unless the policy is
// directOnly.
TEST(DaemonRoutes, AvailabilityTableForPeerToPeerDirectAndProxy) {
  using P = DaemonRoutePolicy;
  const QColor accent = DesignColors::primary();
  struct Row {
    const char* name;
    MeshDaemonNode node;
    T active;
    bool hubHealthy;
    std::vector<std::pair<QString, QColor>> pills;
    // Runs parallel to the pills and is read with the same index. The loop asserts only the length
    // of the pills, so a new row must give one entry here for each pill.
    std::vector<bool> live;
  };
  const std::vector<Row> rows = {
      {"focused on p2p", machine("a", true, true, true, "", P::webRtcWithHubFallback), T::webRtc, true,
       {{"webrtc live", kGreen}, {"direct: auto", kMuted}, {"proxy candidate", accent}}, {true, false, false}},
      {"p2p candidate", machine("a", false, true, true, "ws://a:8787", P::webRtcWithHubFallback), T::direct, true,
       {{"webrtc candidate", accent}, {"direct candidate", accent}, {"proxy candidate", accent}}, {false, false, false}},
      {"p2p, daemon down", machine("a", false, false, true, "ws://a:8787", P::webRtcWithHubFallback), T::direct, true,
       {{"webrtc daemon offline", kRed}, {"direct candidate", accent}, {"daemon offline", kRed}}, {false, false, false}},
      {"p2p, hub down", machine("a", false, true, false, "", P::webRtcWithHubFallback), T::direct, false,
       {{"webrtc hub offline", kRed}, {"direct: auto", kMuted}, {"hub offline", kRed}}, {false, false, false}},
      {"focused on direct, proxy still offered", machine("a", true, true, true, "ws://a:8787", P::autoRoute), T::direct,
       true, {{"direct live", kGreen}, {"proxy candidate", accent}}, {true, false}},
      {"direct configured, nothing up", machine("a", false, false, false, "ws://a:8787", P::autoRoute), T::direct, true,
       {{"direct offline", kRed}, {"daemon offline", kRed}}, {false, false}},
      {"direct only", machine("a", false, true, true, "ws://a:8787", P::directOnly), T::direct, true,
       {{"direct candidate", accent}, {"proxy disabled", kMuted}}, {false, false}},
      {"focused via proxy", machine("a", true, true, true, "", P::autoRoute), T::hubProxy, true,
       {{"direct: auto", kMuted}, {"proxy live", kGreen}}, {false, true}},
      {"no local connection", machine("a", false, true, true, "", std::nullopt), T::direct, false,
       {{"direct: auto", kMuted}, {"hub offline", kRed}}, {false, false}},
  };
  for (const Row& r : rows) {
    // The topology keeps its own hub healthy in each row; the hub's health varies only through the
    // separate argument.
    DaemonTopologyState t = topologyOn(r.active);
    const std::vector<TopologyFact> pills = routeAvailabilities(r.node, t, r.hubHealthy, kMuted);
    ASSERT_EQ(pills.size(), r.pills.size()) << r.name;
    for (std::size_t i = 0; i < pills.size(); ++i) {
      EXPECT_EQ(pills[i].text, r.pills[i].first) << r.name;
      EXPECT_EQ(pills[i].color, r.pills[i].second) << r.name << " " << r.pills[i].first.toStdString();
      EXPECT_EQ(pills[i].filled, r.live[i]) << r.name;
    }
  }
}

TEST(DaemonRoutes, DetailsCountsAndGroupsOfTheDaemonsCards) {
  // Focus alone is enough to count as online: both the daemon and its reachability are false here,
  // yet the list shows a build text instead of offline. The unfocused machine "off" further down,
  // with its daemon down, does read offline even though it is reachable.
  MeshDaemonNode focusedDown = machine("atlas", true, false, false, "", DaemonRoutePolicy::autoRoute);
  EXPECT_TRUE(focusedDown.online());
  EXPECT_EQ(meshDaemonListDetail(focusedDown), QStringLiteral("build ?"));
  focusedDown.daemonBuild = 412;
  focusedDown.sessionCount = 2;
  focusedDown.paneCount = 5;
  EXPECT_EQ(meshDaemonListDetail(focusedDown), QStringLiteral("build 412 · 2s/5p"));
  MeshDaemonNode idle = machine("zeta", false, true, true, "", std::nullopt);
  idle.paneCount = 3;
  idle.daemonMode = QStringLiteral("tmux");
  // The padding must be gone from the detail text. In the same text the active multiplexer is left
  // out of the available ones without regard to case, so TMUX disappears and zellij/screen
  // remains.
  idle.nodeAddress = QStringLiteral(" 10.0.0.9 ");
  idle.multiplexerActive = QStringLiteral("tmux");
  idle.multiplexersAvailable = {QStringLiteral("TMUX"), QStringLiteral("zellij"), QStringLiteral("screen")};
  EXPECT_EQ(meshDaemonListDetail(idle), QStringLiteral("build ?")) << "no sessions, no count, even with panes";
  EXPECT_EQ(daemonRouteDetail(idle),
            QStringLiteral("tmux online · 10.0.0.9 · tmux (zellij/screen available) · no local connection"));
  EXPECT_EQ(meshDaemonListDetail(machine("off", false, false, true, "", std::nullopt)), QStringLiteral("offline"));
  EXPECT_EQ(meshDaemonRank(idle), 2);

  MeshDaemonNode native = machine("box", false, true, true, "", std::nullopt);
  native.hostId = QStringLiteral("host-1");
  MeshDaemonNode wsl = native;
  wsl.nodeName = QStringLiteral("box-wsl");
  wsl.environment = QStringLiteral("wsl");
  wsl.onScreen = true;
  // The two machines with the same host id are kept apart by another one, to show that grouping
  // does not need neighbours. The group stands where its first member stood, and its members are
  // indexes into this list, so they hold only as long as the list keeps its order.
  const std::vector<MeshDaemonNode> list{focusedDown, native, idle, wsl};
  const std::vector<DaemonRouteGroup> groups = groupDaemonRoutes(list);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1].key, QStringLiteral("host-1"));
  EXPECT_EQ(groups[1].members, (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(native.environmentLabel(), std::nullopt);
  EXPECT_EQ(wsl.environmentLabel(), QStringLiteral("WSL"));
  // The focused machine is among the four online ones although its daemon is down. The two
  // connected ones are those on screen: atlas through its focus, and box-wsl, which was set by
  // hand.
  EXPECT_EQ(meshDaemonCount(list, false), QStringLiteral("4/4 online"));
  EXPECT_EQ(meshDaemonCount(list, true), QStringLiteral("2 connected · 4/4 online"));
}

TEST(RoutingDetails, KeyValuesCandidatesAndTheTwoNewestSelections) {
  DaemonTopologyState t = topologyOn(T::direct, QStringLiteral("ws"));
  t.activeTarget = QStringLiteral("ws://10.0.0.4:8787");
  t.directUrl = QStringLiteral("ws://10.0.0.4:8787");
  t.hubProxyEnabled = true;
  t.candidates = {{DaemonRouteCandidateKind::direct, DaemonRouteCandidateState::selected, std::nullopt, std::nullopt},
                  {DaemonRouteCandidateKind::hubProxy, DaemonRouteCandidateState::candidate, std::nullopt, std::nullopt}};
  std::vector<DaemonRouteHistoryEntry> history;
  // The entries run from newest to oldest, at 10:05:07, 10:04:07 and so on down to 10:01:07. The
  // second is the only fallback, so the two rows that are shown cover both the plain and the
  // fallback case.
  for (int i = 0; i < 5; ++i) {
    DaemonRouteHistoryEntry e;
    e.connectionId = QStringLiteral("c1");
    e.route = i == 1 ? T::hubProxy : T::direct;
    if (i == 1) e.fallbackReason = QStringLiteral("timed out");
    // The time is built as local time and stored as UTC. The expected keys show 10:05:07 again, so
    // the rows must convert back to local time, and the test does not depend on the machine's time
    // zone.
    e.selectedAt = QDateTime(QDate(2026, 1, 2), QTime(10, 5 - i, 7)).toUTC();
    history.push_back(e);
  }
  const std::vector<TopologyFact> rows =
      routingDetailRows(t, history, QStringLiteral("hub.example"), false, 42, kText, kMuted);
  QStringList keys, values;
  for (const TopologyFact& f : rows) {
    keys << f.key;
    values << f.text;
  }
  // Of the five history entries only the first two become rows, and they come after the other
  // details.
  EXPECT_EQ(keys, (QStringList{"Policy", "Active", "Hub", "Transport", "Latency", "Direct URL", "Hub fallback",
                               "Recent 10:05:07", "Recent 10:04:07"}));
  EXPECT_EQ(values[1], QStringLiteral("Direct daemon · ws://10.0.0.4:8787"));
  EXPECT_EQ(rows[1].color, kGreen);
  EXPECT_EQ(values[2], QStringLiteral("hub.example offline"));
  EXPECT_EQ(rows[2].color, kRed);
  EXPECT_EQ(values[4], QStringLiteral("42ms"));
  EXPECT_EQ(values[6], QStringLiteral("Enabled"));
  EXPECT_EQ(values[7], QStringLiteral("Direct daemon"));
  EXPECT_EQ(rows[7].color, kGreen);
  // The reason itself is not shown in the row; its presence adds the word fallback and turns the
  // colour from green to amber.
  EXPECT_EQ(values[8], QStringLiteral("Hub proxy fallback"));
  EXPECT_EQ(rows[8].color, kAmber);

  // Without a direct URL, a hub name and history their rows are left out, not shown empty, while a
  // latency of 0 keeps its row. The indexes shift with that: bare[2] is now the transport, where
  // rows[2] was the hub.
  t.directUrl.reset();
  t.connectionState = DaemonConnectionState::connecting;
  const std::vector<TopologyFact> bare = routingDetailRows(t, {}, std::nullopt, true, 0, kText, kMuted);
  QStringList bareKeys;
  for (const TopologyFact& f : bare) bareKeys << f.key;
  EXPECT_EQ(bareKeys, (QStringList{"Policy", "Active", "Transport", "Latency", "Hub fallback"}));
  EXPECT_EQ(bare[1].color, kAmber);
  EXPECT_EQ(bare[2].color, kMuted);

  const std::vector<TopologyFact> pills = routeCandidatePills(topologyOn(T::direct));
  EXPECT_TRUE(pills.empty());
  // With this third candidate the list holds one of each state: selected is filled, a mere
  // candidate takes the primary colour, and failed is red. The pills keep the order of the
  // candidates.
  t.candidates.push_back({DaemonRouteCandidateKind::webRtc, DaemonRouteCandidateState::failed, std::nullopt, std::nullopt});
  const std::vector<TopologyFact> three = routeCandidatePills(t);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].text, QStringLiteral("Direct daemon: Selected"));
  EXPECT_TRUE(three[0].filled);
  EXPECT_EQ(three[1].color, DesignColors::primary());
  EXPECT_EQ(three[2].color, kRed);
}

}  // namespace
}  // namespace wendrake
