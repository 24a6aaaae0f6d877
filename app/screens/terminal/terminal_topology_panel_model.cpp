/*
 * Turns one snapshot of route, hub and machine state into the colours, labels and rows that a
 * topology panel draws. The functions keep no state, so a result depends on the arguments, plus
 * the theme's primary colour and the local time zone where those are used. A route summary is
 * built first from the diagram nodes and the topology; the graph data and the path chips then read
 * their statuses from it. The machine list, the availability pills and the routing rows bypass the
 * summary and work straight from machine nodes, topology and history.
 */
#include "app/screens/terminal/terminal_topology_panel_model.h"

#include <algorithm>

#include "app/services/route/daemon_route_history.h"
#include "app/services/route/daemon_topology_state.h"
#include "app/services/route/route_kinds.h"
#include "app/theme/design_colors.h"

namespace wendrake {

namespace topology_panel_detail {

// These values are alpha, red, green, blue, one byte each. The leading FF matters because rgb()
// keeps the alpha byte: without it the colour would be fully transparent.
constexpr QRgb kGreen = 0xFF22C55E;
constexpr QRgb kAmber = 0xFFF59E0B;
constexpr QRgb kRed = 0xFFEF4444;
constexpr QRgb kGrey = 0xFF77807F;

// Uses fromRgba because the QColor constructor that takes a QRgb ignores the alpha byte.
QColor rgb(QRgb c) { return QColor::fromRgba(c); }

// The regional relay is deliberately not counted here. Adding it would pull the hub's health into
// the overall status of relay routes and change their pills in routeAvailabilities.
bool routeThroughHub(DaemonTopologyRoute route) {
  return route == DaemonTopologyRoute::hubProxy || route == DaemonTopologyRoute::hub;
}

// A missing transport becomes an empty string, which matches none of the names the callers compare
// with, so they fall through to their defaults. " WS " becomes "ws".
QString normalisedTransport(const DaemonTopologyState& topology) {
  return topology.transport.value_or(QString()).trimmed().toLower();
}

}  // namespace topology_panel_detail

// Pending and warning share amber, so colour alone cannot tell them apart.
QColor topologyStatusColor(DiagramStatus status) {
  using namespace topology_panel_detail;
  switch (status) {
    case DiagramStatus::ready: return rgb(kGreen);
    case DiagramStatus::pending:
    case DiagramStatus::warning: return rgb(kAmber);
    case DiagramStatus::offline: return rgb(kRed);
    case DiagramStatus::unknown: return rgb(kGrey);
  }
  // Reached only by a value outside the enumerators. Leaving the switch without a default lets
  // compilers warn when a new status is not handled.
  return rgb(kGrey);
}

// The checks run from worst to best and the first hit wins, so their order is the severity
// ranking. For example {ready, warning, pending} gives pending, and {ready, ready, unknown} gives
// unknown, because one unknown part is enough to rule out ready.
DiagramStatus combineDiagramStatuses(const std::vector<DiagramStatus>& statuses) {
  auto any = [&](DiagramStatus s) { return std::find(statuses.begin(), statuses.end(), s) != statuses.end(); };
  if (any(DiagramStatus::offline)) return DiagramStatus::offline;
  if (any(DiagramStatus::pending)) return DiagramStatus::pending;
  if (any(DiagramStatus::warning)) return DiagramStatus::warning;
  // all_of is true for an empty range, so without the empty check a list with no parts would be
  // reported as ready.
  if (!statuses.empty() && std::all_of(statuses.begin(), statuses.end(),
                                       [](DiagramStatus s) { return s == DiagramStatus::ready; }))
    return DiagramStatus::ready;
  return DiagramStatus::unknown;
}

// An empty result means no node of that kind exists, which differs from a node whose own status is
// unknown. Later nodes of the same kind are ignored.
std::optional<DiagramStatus> diagramNodeStatus(const std::vector<ConnectionDiagramNode>& nodes, DiagramNodeKind kind) {
  for (const ConnectionDiagramNode& n : nodes)
    if (n.kind == kind) return n.status;
  return std::nullopt;
}

// Condenses the diagram into one status per hop plus an overall one. A hop with no node counts as
// unknown, which keeps overall from being ready.
TopologyRouteSummary TopologyRouteSummary::from(const DaemonTopologyState& topology,
                                                const std::vector<ConnectionDiagramNode>& nodes) {
  TopologyRouteSummary s;
  s.phone = diagramNodeStatus(nodes, DiagramNodeKind::phone).value_or(DiagramStatus::unknown);
  s.daemon = diagramNodeStatus(nodes, DiagramNodeKind::daemon).value_or(DiagramStatus::unknown);
  s.pane = diagramNodeStatus(nodes, DiagramNodeKind::pane).value_or(DiagramStatus::unknown);
  const bool viaHub = topology_panel_detail::routeThroughHub(topology.activeRoute);
  // The hub's status comes from the topology's health flag, not from a diagram node. An unhealthy
  // hub is offline only when the active route runs through it; on other routes it is unknown.
  s.hub = topology.hubHealthy ? DiagramStatus::ready : viaHub ? DiagramStatus::offline : DiagramStatus::unknown;
  std::vector<DiagramStatus> parts{s.phone, s.daemon, s.pane};
  // The hub counts only when traffic passes through it. On a direct route with the hub down,
  // phone, daemon and pane all ready still give ready; adding the unknown hub would lower that to
  // unknown.
  if (viaHub) parts.push_back(s.hub);
  s.overall = combineDiagramStatuses(parts);
  s.routeLabel = topology.activeRouteLabel();
  return s;
}

// A recognised reported transport wins over the route. Only when it is missing or unfamiliar is
// the label inferred from the active route, so "unknown" needs both an unhelpful transport and an
// unknown route.
QString transportShortLabel(const DaemonTopologyState& topology) {
  const QString t = topology_panel_detail::normalisedTransport(topology);
  if (t == u"webrtc") return QStringLiteral("WebRTC");
  if (t == u"ws" || t == u"websocket") return QStringLiteral("WebSocket");
  switch (topology.activeRoute) {
    case DaemonTopologyRoute::webRtc: return QStringLiteral("WebRTC");
    case DaemonTopologyRoute::direct:
    case DaemonTopologyRoute::regionalRelay:
    case DaemonTopologyRoute::hubProxy:
    case DaemonTopologyRoute::hub: return QStringLiteral("WebSocket");
    case DaemonTopologyRoute::unknown: return QStringLiteral("unknown");
  }
  return QStringLiteral("unknown");
}

// Adds the route to the short label: a direct route with no reported transport gives "WebSocket"
// and then "Direct WebSocket". An unknown route gets no prefix, so a reported "ws" there shows
// plain "WebSocket".
QString transportFactLabel(const DaemonTopologyState& topology) {
  const QString s = transportShortLabel(topology);
  switch (topology.activeRoute) {
    case DaemonTopologyRoute::webRtc: return s + QStringLiteral(" data channel");
    case DaemonTopologyRoute::direct: return QStringLiteral("Direct ") + s;
    case DaemonTopologyRoute::regionalRelay: return QStringLiteral("Relay ") + s;
    case DaemonTopologyRoute::hubProxy: return QStringLiteral("Proxy ") + s;
    case DaemonTopologyRoute::hub: return QStringLiteral("Hub ") + s;
    case DaemonTopologyRoute::unknown: break;
  }
  return s == u"unknown" ? QStringLiteral("Transport unknown") : s;
}

// Looks only at the reported transport, unlike the label, which can fall back on the route. With
// none reported the icon is the generic route glyph.
Glyph transportFactIcon(const DaemonTopologyState& topology) {
  const QString t = topology_panel_detail::normalisedTransport(topology);
  if (t == u"webrtc") return Glyph::network;
  if (t == u"ws" || t == u"websocket") return Glyph::cable;
  return Glyph::route;
}

// Maps the summary onto the graph's slots. Statuses are copied from the summary, not recomputed,
// so graph and chips agree only if both are given the same summary.
ConnectionGraphData graphDataFromSummary(const QString& machineLabel, const std::optional<QString>& hubLabel,
                                         int latencyMs, const TopologyText& text, const TopologyRouteSummary& summary,
                                         const DaemonTopologyState& topology) {
  ConnectionGraphData d;
  d.route = connectionGraphRouteFor(topology.activeRoute);
  const bool relay = d.route == ConnectionGraphRoute::regionalRelay;
  d.phoneStatus = summary.phone;
  // On a relay route the middle slot stands for the relay, which has no status of its own in the
  // summary, so it takes the overall one. Otherwise it shows the hub's.
  d.hubStatus = relay ? summary.overall : summary.hub;
  d.machineStatus = summary.daemon;
  d.paneStatus = summary.pane;
  d.linkStatus = summary.overall;
  d.phoneLabel = text(QStringLiteral("graphPhone"), QStringLiteral("Phone"));
  d.paneLabel = text(QStringLiteral("graphPane"), QStringLiteral("Work item"));
  d.hubLabel = relay ? text(QStringLiteral("graphRelayLabel"), QStringLiteral("Relay"))
                     : text(QStringLiteral("graphHub"), QStringLiteral("Hub"));
  d.machineLabel = machineLabel;
  if (relay) d.relayDetail = topology.activeTarget;
  // Relay and hub routes get the bare transport, such as "WebSocket", since the middle slot
  // already names the hop. Other routes get the longer form, such as "Direct WebSocket".
  const bool shortLabel = relay || topology_panel_detail::routeThroughHub(topology.activeRoute);
  d.transportLabel =
      text(QStringLiteral("graphTransport"), shortLabel ? transportShortLabel(topology) : transportFactLabel(topology));
  d.latencyMs = latencyMs;
  // A missing and an empty hub label are treated alike: both hide the hub.
  d.showHub = hubLabel && !hubLabel->isEmpty();
  return d;
}

// An empty name counts as missing at each step, so the search moves on to the next source. The
// focused machine may be null.
QString topologyMachineLabel(const MeshDaemonNode* focused, const DaemonTopologyState& topology,
                             const std::optional<QString>& savedName, const TopologyText& text) {
  if (focused && !focused->nodeName.isEmpty()) return focused->nodeName;
  if (topology.connectionName && !topology.connectionName->isEmpty()) return *topology.connectionName;
  if (savedName && !savedName->isEmpty()) return *savedName;
  return text(QStringLiteral("graphDaemon"), QStringLiteral("daemon"));
}

// The chip order is fixed, and only the fallback chip is optional, so it comes last when present.
std::vector<TopologyFact> currentPathFacts(const DaemonTopologyState& topology, const TopologyRouteSummary& summary,
                                           int latencyMs, const QColor& muted) {
  std::vector<TopologyFact> out;
  out.push_back({Glyph::policy, {}, daemonRoutePolicyLabel(topology.routePolicy), muted, false});
  // The transport chip is coloured only when the whole path is ready; any lesser status leaves it
  // muted instead of amber or red.
  const bool ready = summary.overall == DiagramStatus::ready;
  out.push_back({transportFactIcon(topology), {}, transportFactLabel(topology),
                 ready ? topologyStatusColor(summary.overall) : muted, false});
  // Zero latency is still printed, as "0ms", but muted like a value not yet measured.
  out.push_back({Glyph::speed, {}, QString::number(latencyMs) + QStringLiteral("ms"),
                 latencyMs > 0 ? DesignColors::primary() : muted, false});
  if (const std::optional<QString> reason = topology.fallbackReason())
    out.push_back({Glyph::altRoute, {}, QStringLiteral("fallback: ") + *reason,
                   topology_panel_detail::rgb(topology_panel_detail::kAmber), false});
  return out;
}

// The first matching test decides, so a focused machine ranks 0 even when its daemon is down.
int meshDaemonRank(const MeshDaemonNode& n) {
  if (n.focused) return 0;
  if (n.onScreen) return 1;
  if (n.daemonUp) return 2;
  if (n.reachable) return 3;
  return 4;
}

// The offline check comes first, so a known build number is not shown for an offline machine. With
// no sessions the pane count is dropped as well.
QString meshDaemonListDetail(const MeshDaemonNode& n) {
  if (!n.online()) return QStringLiteral("offline");
  QStringList parts{QStringLiteral("build ") + (n.daemonBuild ? QString::number(*n.daemonBuild) : QStringLiteral("?"))};
  if (n.sessionCount > 0) parts << QStringLiteral("%1s/%2p").arg(n.sessionCount).arg(n.paneCount);
  return parts.join(QStringLiteral(" · "));
}

// The two counts are independent: online uses online(), connected uses onScreen. An empty list
// gives "0/0 online", and a connected count of zero is left out even when asked for.
QString meshDaemonCount(const std::vector<MeshDaemonNode>& nodes, bool withConnected) {
  const auto online = std::count_if(nodes.begin(), nodes.end(), [](const MeshDaemonNode& n) { return n.online(); });
  const auto connected = std::count_if(nodes.begin(), nodes.end(), [](const MeshDaemonNode& n) { return n.onScreen; });
  QString text = QStringLiteral("%1/%2 online").arg(online).arg(nodes.size());
  if (withConnected && connected > 0) text = QStringLiteral("%1 connected · ").arg(connected) + text;
  return text;
}

// Searches the groups linearly, which keeps them in first-seen order. Machines with keys A, B, A
// give A with members 0 and 2, then B with member 1. Members are positions, so they hold only
// while the node list keeps its order.
std::vector<DaemonRouteGroup> groupDaemonRoutes(const std::vector<MeshDaemonNode>& nodes) {
  std::vector<DaemonRouteGroup> groups;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const QString key = nodes[i].groupKey();
    auto it = std::find_if(groups.begin(), groups.end(), [&](const DaemonRouteGroup& g) { return g.key == key; });
    if (it == groups.end()) {
      // The inner braces make a list holding the single index i, not a list of i elements.
      groups.push_back({key, {i}});
    } else {
      it->members.push_back(i);
    }
  }
  return groups;
}

// The status label always leads; the other parts are skipped when absent. Unlike the list detail,
// an unknown build is left out here instead of shown as "?".
QString daemonRouteDetail(const MeshDaemonNode& n) {
  QStringList parts{n.statusLabel()};
  if (!n.nodeAddress.trimmed().isEmpty()) parts << n.nodeAddress.trimmed();
  if (n.daemonBuild) parts << QStringLiteral("build ") + QString::number(*n.daemonBuild);
  const QString active = n.multiplexerActive.trimmed();
  if (!active.isEmpty()) {
    const QStringList others = n.otherBackends();
    // Other backends follow the active one in brackets, as in "a (b/c available)". Without an
    // active one they are not listed at all.
    parts << (others.isEmpty() ? active
                               : active + QStringLiteral(" (") + others.join(u'/') + QStringLiteral(" available)"));
  }
  if (n.sessionCount > 0) parts << QStringLiteral("%1s/%2p").arg(n.sessionCount).arg(n.paneCount);
  if (!n.configured) parts << QStringLiteral("no local connection");
  return parts.join(QStringLiteral(" · "));
}

QString daemonActiveLabel(DaemonTopologyRoute route) {
  switch (route) {
    case DaemonTopologyRoute::webRtc: return QStringLiteral("active P2P");
    case DaemonTopologyRoute::direct: return QStringLiteral("active direct");
    case DaemonTopologyRoute::regionalRelay: return QStringLiteral("active relay");
    case DaemonTopologyRoute::hubProxy:
    case DaemonTopologyRoute::hub: return QStringLiteral("active proxy");
    case DaemonTopologyRoute::unknown: return QStringLiteral("active");
  }
  return QStringLiteral("active");
}

// The topology's connection state is applied only to the focused machine, so others are unknown
// even with their daemon up. For the focused one, a running daemon without an authenticated
// connection is pending.
DiagramStatus daemonActiveStatus(const MeshDaemonNode& node, const DaemonTopologyState& topology) {
  if (!node.focused) return DiagramStatus::unknown;
  if (topology.connectionState == DaemonConnectionState::authenticated) return DiagramStatus::ready;
  if (node.daemonUp) return DiagramStatus::pending;
  return DiagramStatus::offline;
}

// Builds the pills in the order peer to peer, direct, proxy. A live pill needs both focus and a
// matching active route, because the topology has one active route and it must not be credited to
// other machines. On a regional relay no pill is live, as none stands for that route.
std::vector<TopologyFact> routeAvailabilities(const MeshDaemonNode& n, const DaemonTopologyState& topology,
                                              bool hubHealthy, const QColor& muted) {
  using namespace topology_panel_detail;
  const QColor accent = DesignColors::primary();
  const DaemonTopologyRoute active = topology.activeRoute;
  std::vector<TopologyFact> out;
  // Peer to peer: offered only under its own policy.
  if (n.focused && active == DaemonTopologyRoute::webRtc) {
    out.push_back({Glyph::network, {}, QStringLiteral("webrtc live"), rgb(kGreen), true});
  } else if (n.routePolicy == DaemonRoutePolicy::webRtcWithHubFallback) {
    // The hub is tested before the daemon, so with both down the pill blames the hub. A candidate
    // needs both up.
    if (hubHealthy && n.daemonUp) {
      out.push_back({Glyph::network, {}, QStringLiteral("webrtc candidate"), accent, false});
    } else if (hubHealthy) {
      out.push_back({Glyph::network, {}, QStringLiteral("webrtc daemon offline"), rgb(kRed), false});
    } else {
      out.push_back({Glyph::network, {}, QStringLiteral("webrtc hub offline"), rgb(kRed), false});
    }
  }
  if (n.focused && active == DaemonTopologyRoute::direct) {
    out.push_back({Glyph::lan, {}, QStringLiteral("direct live"), rgb(kGreen), true});
  } else if (n.directConfigured() && (n.daemonUp || n.reachable)) {
    // Either a running daemon or a reachable machine is enough for a candidate here, whereas the
    // peer-to-peer and proxy pills require the daemon itself.
    out.push_back({Glyph::lan, {}, QStringLiteral("direct candidate"), accent, false});
  } else if (n.directConfigured()) {
    out.push_back({Glyph::lan, {}, QStringLiteral("direct offline"), rgb(kRed), false});
  } else {
    // No direct route is configured, so the pill stays muted instead of reporting a failure.
    out.push_back({Glyph::lan, {}, QStringLiteral("direct: auto"), muted, false});
  }
  if (n.focused && routeThroughHub(active)) {
    out.push_back({Glyph::altRoute, {}, QStringLiteral("proxy live"), rgb(kGreen), true});
  } else if (n.routePolicy == DaemonRoutePolicy::directOnly) {
    // The policy is checked before any health, so a direct-only machine reads as disabled, not
    // offline, when the hub is down.
    out.push_back({Glyph::altRoute, {}, QStringLiteral("proxy disabled"), muted, false});
  } else if (hubHealthy && n.daemonUp) {
    out.push_back({Glyph::altRoute, {}, QStringLiteral("proxy candidate"), accent, false});
  } else if (hubHealthy) {
    out.push_back({Glyph::altRoute, {}, QStringLiteral("daemon offline"), rgb(kRed), false});
  } else {
    out.push_back({Glyph::altRoute, {}, QStringLiteral("hub offline"), rgb(kRed), false});
  }
  return out;
}

// Candidate takes the theme's primary colour, so it is the one state here not drawn from the fixed
// palette.
QColor routeCandidateColor(DaemonRouteCandidateState state) {
  using namespace topology_panel_detail;
  switch (state) {
    case DaemonRouteCandidateState::selected: return rgb(kGreen);
    case DaemonRouteCandidateState::connecting: return rgb(kAmber);
    case DaemonRouteCandidateState::failed:
    case DaemonRouteCandidateState::unavailable: return rgb(kRed);
    case DaemonRouteCandidateState::candidate: return DesignColors::primary();
    case DaemonRouteCandidateState::disabled:
    case DaemonRouteCandidateState::notConfigured: return rgb(kGrey);
  }
  return rgb(kGrey);
}

QString formatRouteHistoryTime(const QDateTime& at) { return at.toLocalTime().toString(QStringLiteral("HH:mm:ss")); }

// Hub and direct URL rows appear only when their optional value is set, so callers must not rely
// on fixed row positions.
std::vector<TopologyFact> routingDetailRows(const DaemonTopologyState& topology,
                                            const std::vector<DaemonRouteHistoryEntry>& history,
                                            const std::optional<QString>& hubLabel, bool hubHealthy, int latencyMs,
                                            const QColor& text, const QColor& muted) {
  using namespace topology_panel_detail;
  std::vector<TopologyFact> out;
  out.push_back({Glyph::none, QStringLiteral("Policy"), daemonRoutePolicyLabel(topology.routePolicy), text, false});
  // Judges the connection state alone, not the combined hop statuses, so this row can differ from
  // the path chips. Any state other than authenticated or connecting counts as offline.
  const DiagramStatus activeStatus = topology.connectionState == DaemonConnectionState::authenticated ? DiagramStatus::ready
                                     : topology.connectionState == DaemonConnectionState::connecting  ? DiagramStatus::pending
                                                                                                      : DiagramStatus::offline;
  QString active = topology.activeRouteLabel();
  if (topology.activeTarget && !topology.activeTarget->isEmpty()) active += QStringLiteral(" · ") + *topology.activeTarget;
  out.push_back({Glyph::none, QStringLiteral("Active"), active, topologyStatusColor(activeStatus), false});
  if (hubLabel) {
    out.push_back({Glyph::none, QStringLiteral("Hub"),
                   *hubLabel + (hubHealthy ? QStringLiteral(" connected") : QStringLiteral(" offline")),
                   rgb(hubHealthy ? kGreen : kRed), false});
  }
  out.push_back({Glyph::none, QStringLiteral("Transport"), transportFactLabel(topology),
                 activeStatus == DiagramStatus::ready ? rgb(kGreen) : muted, false});
  out.push_back({Glyph::none, QStringLiteral("Latency"), QString::number(latencyMs) + QStringLiteral("ms"), text, false});
  // Missing and empty differ here: no value drops the row, while an empty URL shows "Automatic".
  if (topology.directUrl) {
    out.push_back({Glyph::none, QStringLiteral("Direct URL"),
                   topology.directUrl->isEmpty() ? QStringLiteral("Automatic") : *topology.directUrl, text, false});
  }
  out.push_back({Glyph::none, QStringLiteral("Hub fallback"),
                 topology.hubProxyEnabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"),
                 topology.hubProxyEnabled ? rgb(kGreen) : muted, false});
  // Takes the first two entries as they stand, so the history must arrive newest first. The
  // explicit template type is needed because size() and the literal 2 have different types.
  const std::size_t shown = std::min<std::size_t>(history.size(), 2);
  for (std::size_t i = 0; i < shown; ++i) {
    const DaemonRouteHistoryEntry& e = history[i];
    // The presence of a reason marks a fallback, even if its text is empty. The reason itself is
    // not shown, only the word "fallback" and the amber colour.
    const bool fallback = e.fallbackReason.has_value();
    out.push_back({Glyph::history, QStringLiteral("Recent ") + formatRouteHistoryTime(e.selectedAt),
                   daemonTopologyRouteLabel(e.route) + (fallback ? QStringLiteral(" fallback") : QString()),
                   rgb(fallback ? kAmber : kGreen), false});
  }
  return out;
}

// Keeps the candidates' order, and gives an empty list when there are none. Only a selected
// candidate is filled.
std::vector<TopologyFact> routeCandidatePills(const DaemonTopologyState& topology) {
  std::vector<TopologyFact> out;
  for (const DaemonRouteCandidate& c : topology.candidates)
    out.push_back({Glyph::none, {}, c.label() + QStringLiteral(": ") + c.stateLabel(), routeCandidateColor(c.state),
                   c.state == DaemonRouteCandidateState::selected});
  return out;
}

}  // namespace wendrake
