/*
 * Turns session, topology, hub-tree and saved-connection values into what the control sheet draws,
 * keeping no state between calls. For the path, connectionDiagramNodes rates each hop and leaves
 * the route hop to activeRouteDiagramNode. For the fleet, meshDaemonNodes walks the hub's
 * machines, ties them to saved connections through trimmed, lower-cased aliases, and sets their
 * flags. A silent daemon then overrides the hub's report, and sorting comes last because it
 * depends on the final flags. The node's own methods turn those flags into a label and a colour.
 */
#include "app/screens/terminal/terminal_control_sheet_model.h"

#include <algorithm>

#include <QUrl>

#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/services/route/daemon_topology_state.h"
#include "app/theme/design_colors.h"
#include "app/services/session/session_capabilities.h"
#include "app/services/session/session_state.h"

namespace wendrake {

// Matching ignores case and outer spaces, so " Native " gives no label, and an unlisted value such
// as " podman " gives "PODMAN".
std::optional<QString> MeshDaemonNode::environmentLabel() const {
  const QString env = environment.trimmed().toLower();
  if (env.isEmpty() || env == u"native") return std::nullopt;
  if (env == u"wsl") return QStringLiteral("WSL");
  if (env == u"docker") return QStringLiteral("Docker");
  return environment.trimmed().toUpper();
}

// The first true flag decides, in the same order as statusLabel, so colour and wording agree. A
// focused machine is green even when its daemon is reported down.
QColor MeshDaemonNode::accentColor() const {
  if (focused) return QColor::fromRgba(0xFF22C55E);
  if (onScreen || daemonUp) return DesignColors::primary();
  if (reachable) return QColor::fromRgba(0xFFF59E0B);
  return QColor::fromRgba(0xFF77807F);
}

// Keeps the original spelling and order: with "tmux" active, "TMUX" and "zellij" leave "zellij".
// With no active name, every non-empty name is returned.
QStringList MeshDaemonNode::otherBackends() const {
  const QString active = multiplexerActive.toLower();
  QStringList out;
  for (const QString& name : multiplexersAvailable)
    if (name.toLower() != active) out << name;
  return out;
}

QString MeshDaemonNode::statusLabel() const {
  if (focused) return QStringLiteral("focused");
  if (onScreen) return QStringLiteral("connected");
  // An empty mode reads "daemon online".
  if (daemonUp) return (daemonMode.isEmpty() ? QStringLiteral("daemon") : daemonMode) + QStringLiteral(" online");
  if (reachable) return QStringLiteral("host reachable");
  return QStringLiteral("offline");
}

std::optional<QString> controlSheetHubLabel(const QString& hubUrl) {
  if (hubUrl.isEmpty()) return std::nullopt;
  const QUrl url(hubUrl, QUrl::StrictMode);
  // A bare "db2.local:7070" comes back whole, because QUrl takes the part before the colon as a
  // scheme and finds no host.
  if (!url.isValid() || url.host().isEmpty()) return hubUrl;
  const int port = url.port();
  if (port < 0 || port == 80 || port == 443) return url.host();
  return url.host() + QLatin1Char(':') + QString::number(port);
}

namespace {

bool controlSheetRouteUsesHub(DaemonTopologyRoute route) {
  return route == DaemonTopologyRoute::hubProxy || route == DaemonTopologyRoute::hub;
}

// Combines output and input into one status, and the order of tests matters. A ready stream with
// degraded input still counts as ready, but a degraded stream with ready input is a warning.
// Degraded is tested before unavailable, so a degraded stream with unavailable input is a warning
// too, while a ready stream with unavailable input is offline.
DiagramStatus controlSheetPaneStatus(const SessionCapabilities& caps) {
  const CapabilityState s = caps.stream.state;
  const CapabilityState i = caps.input.state;
  if (s == CapabilityState::ready && (i == CapabilityState::ready || i == CapabilityState::degraded))
    return DiagramStatus::ready;
  if (s == CapabilityState::degraded || i == CapabilityState::degraded) return DiagramStatus::warning;
  if (s == CapabilityState::unavailable || i == CapabilityState::unavailable) return DiagramStatus::offline;
  return DiagramStatus::pending;
}

QString controlSheetNorm(const QString& text) { return text.trimmed().toLower(); }

}  // namespace

// A selected route candidate settles the hop as ready, whatever the other two statuses say.
// Otherwise only the hubProxy route combines hub and daemon; any other route repeats the daemon's
// status.
ConnectionDiagramNode activeRouteDiagramNode(DiagramStatus daemon, DiagramStatus hub,
                                             const DaemonTopologyState& topology) {
  if (topology.selectedRouteCandidate()) return {DiagramStatus::ready, DiagramNodeKind::route};
  if (topology.activeRoute != DaemonTopologyRoute::hubProxy) return {daemon, DiagramNodeKind::route};
  // The worse status wins: a ready hub with a pending daemon gives pending, and ready needs both.
  // Combinations outside these tests stay unknown.
  DiagramStatus status = DiagramStatus::unknown;
  if (hub == DiagramStatus::offline || daemon == DiagramStatus::offline) {
    status = DiagramStatus::offline;
  } else if (hub == DiagramStatus::pending || daemon == DiagramStatus::pending) {
    status = DiagramStatus::pending;
  } else if (hub == DiagramStatus::ready && daemon == DiagramStatus::ready) {
    status = DiagramStatus::ready;
  }
  return {status, DiagramNodeKind::route};
}

std::vector<ConnectionDiagramNode> connectionDiagramNodes(const SessionCapabilities& caps, const SessionState& session,
                                                          const DaemonTopologyState& topology) {
  // A hub that is not healthy is pending only if the active route runs through it; on other routes
  // its state is unknown.
  const DiagramStatus hub = topology.hubHealthy                          ? DiagramStatus::ready
                            : controlSheetRouteUsesHub(topology.activeRoute) ? DiagramStatus::pending
                                                                             : DiagramStatus::unknown;
  // Stays unknown outside daemon mode, where the link's authentication is not consulted.
  DiagramStatus daemon = DiagramStatus::unknown;
  if (session.ioMode == TerminalIOMode::daemon)
    daemon = topology.connectionState == DaemonConnectionState::authenticated ? DiagramStatus::ready
                                                                               : DiagramStatus::pending;
  const DiagramStatus pane = controlSheetPaneStatus(caps);
  std::vector<ConnectionDiagramNode> nodes{{DiagramStatus::ready, DiagramNodeKind::phone}};
  // Outside daemon mode the path is phone, daemon, pane. In daemon mode a route hop follows the
  // phone, and a hub hop comes next when the route uses it, giving four or five nodes.
  if (session.ioMode != TerminalIOMode::daemon) {
    nodes.push_back({daemon, DiagramNodeKind::daemon});
    nodes.push_back({pane, DiagramNodeKind::pane});
    return nodes;
  }
  nodes.push_back(activeRouteDiagramNode(daemon, hub, topology));
  if (controlSheetRouteUsesHub(topology.activeRoute)) nodes.push_back({hub, DiagramNodeKind::hub});
  nodes.push_back({daemon, DiagramNodeKind::daemon});
  nodes.push_back({pane, DiagramNodeKind::pane});
  return nodes;
}

// Repeated aliases are kept, which does no harm to the membership tests made here.
QStringList connectionMachineAliases(const Connection& connection) {
  QStringList raw{connection.name};
  if (const std::optional<QString> host = connection.directDaemonHost()) raw << *host;
  if (connection.hubNodeName) raw << *connection.hubNodeName;
  if (connection.daemonId) raw << *connection.daemonId;
  QStringList out;
  for (const QString& a : raw) {
    const QString n = controlSheetNorm(a);
    if (!n.isEmpty()) out << n;
  }
  return out;
}

// Node name or address is enough. Blank ones are ruled out, so a machine without an address can
// match by name alone. A connection saved as "DB2 " matches node "db2".
bool connectionMatchesMachine(const Connection& connection, const HubTreeMachine& machine) {
  const QStringList aliases = connectionMachineAliases(connection);
  const QString node = controlSheetNorm(machine.node);
  const QString address = controlSheetNorm(machine.nodeIp);
  return (!node.isEmpty() && aliases.contains(node)) || (!address.isEmpty() && aliases.contains(address));
}

// Needs an authenticated link and a named machine. The session connection's aliases are tried
// first, and a miss there still falls through to the active target.
bool isActiveMeshMachine(const Connection* sessionConnection, const HubTreeMachine& machine,
                         const DaemonTopologyState& topology) {
  if (topology.connectionState != DaemonConnectionState::authenticated) return false;
  const QString node = controlSheetNorm(machine.node);
  if (node.isEmpty()) return false;
  const QString address = controlSheetNorm(machine.nodeIp);
  if (sessionConnection) {
    const QStringList aliases = connectionMachineAliases(*sessionConnection);
    if (aliases.contains(node) || (!address.isEmpty() && aliases.contains(address))) return true;
  }
  const QString target = controlSheetNorm(topology.activeTarget.value_or(QString()));
  if (target.isEmpty()) return false;
  // The target is an address ("wss://db2.local:7070/ws") or a bare name or host; a
  // substring test would let "db" claim "db2.local", so the host is compared whole.
  QString host = target;
  if (target.contains(QStringLiteral("://"))) {
    host = QUrl(target).host().toLower();
  } else {
    // The added scheme lets QUrl split a port from a bare target, so "db2.local:7070" compares as
    // "db2.local". A target that does not parse this way is compared as it stands.
    const QUrl bare(QStringLiteral("tcp://") + target);
    if (bare.isValid() && !bare.host().isEmpty()) host = bare.host().toLower();
  }
  if (host.isEmpty()) return false;
  return host == node || (!address.isEmpty() && host == address);
}

// Makes one node for each named machine in the tree, and none at all without a tree. Saved
// connections add details to a machine but never add a row of their own.
std::vector<MeshDaemonNode> meshDaemonNodes(const Connection* sessionConnection,
                                            const QList<Connection>& savedConnections,
                                            const QString& focusedConnectionId, const DaemonTopologyState& topology,
                                            const HubTreeSnapshot* tree, const std::set<QString>& shownConnectionIds,
                                            const std::set<QString>& silentConnectionIds) {
  std::vector<MeshDaemonNode> out;
  if (!tree) return out;
  // Points into the caller's list, so the result is used only within this call; an unknown id
  // gives null.
  auto connById = [&](const QString& id) -> const Connection* {
    for (const Connection& c : savedConnections)
      if (c.id == id) return &c;
    return nullptr;
  };
  auto machineBacksConnection = [&](const HubTreeMachine& m, const QString& id) {
    // An empty id means that nothing is focused, and must not be looked up as if it were a
    // connection.
    if (id.isEmpty()) return false;
    const Connection* c = connById(id);
    return c && connectionMatchesMachine(*c, m);
  };
  for (const HubTreeMachine& m : tree->machines) {
    if (m.node.trimmed().isEmpty()) continue;
    const Connection* match = nullptr;
    // The first match in saved order wins. It supplies the direct address and route policy and
    // decides the silence test below, while focus and on-screen are looked up by connection id.
    for (const Connection& c : savedConnections) {
      if (connectionMatchesMachine(c, m)) {
        match = &c;
        break;
      }
    }
    MeshDaemonNode n;
    n.nodeName = m.node;
    n.nodeAddress = m.nodeIp;
    // A saved direct address goes before the one the hub reports; a blank saved one falls back to
    // the hub's.
    const QString savedDirect = match && match->directDaemonWsUrl ? match->directDaemonWsUrl->trimmed() : QString();
    n.directAddress = !savedDirect.isEmpty() ? savedDirect : m.primaryDirectDaemonWsUrl().value_or(QString()).trimmed();
    n.reachable = m.reachable;
    n.daemonUp = m.daemonUp;
    n.daemonMode = m.daemonMode.value_or(QString());
    n.sessionCount = static_cast<int>(m.sessions.size());
    // Panes are summed over all windows: two sessions whose windows hold 1, 2 and 3 panes give a
    // session count of 2 and a pane count of 6.
    for (const HubTreeSession& s : m.sessions)
      for (const HubTreeWindow& w : s.windows) n.paneCount += static_cast<int>(w.panes.size());
    n.focused = machineBacksConnection(m, focusedConnectionId) || isActiveMeshMachine(sessionConnection, m, topology);
    // Focus implies on screen, so the shown connections are searched only for the other machines.
    n.onScreen = n.focused;
    if (!n.onScreen) {
      for (const QString& id : shownConnectionIds) {
        if (machineBacksConnection(m, id)) {
          n.onScreen = true;
          break;
        }
      }
    }
    // Whatever the hub reports, a machine whose daemon routes all failed is not up.
    if (match && silentConnectionIds.contains(match->id)) {
      n.reachable = false;
      n.daemonUp = false;
      // Being shown in a pane no longer counts for a silent machine, but focus is kept, so its
      // label stays "focused" and it still sorts first.
      n.onScreen = n.focused;
    }
    n.configured = match != nullptr;
    if (match) n.routePolicy = match->daemonRoutePolicy;
    n.daemonBuild = m.daemonBuild;
    n.multiplexerActive = m.multiplexerActive.value_or(QString());
    n.multiplexersAvailable = m.multiplexerAvailable;
    n.hostId = m.effectiveHostId();
    // A blank report leaves the default "native", for which no environment label is shown.
    if (!m.environment.trimmed().isEmpty()) n.environment = m.environment;
    out.push_back(std::move(n));
  }
  // Each flag decides only where the two nodes differ, so a focused "zeta" comes before an "alpha"
  // that is merely reachable. The sort is stable: "DB1" and "db1" with equal flags stay in the
  // tree's order.
  std::stable_sort(out.begin(), out.end(), [](const MeshDaemonNode& a, const MeshDaemonNode& b) {
    if (a.focused != b.focused) return a.focused;
    if (a.onScreen != b.onScreen) return a.onScreen;
    if (a.daemonUp != b.daemonUp) return a.daemonUp;
    if (a.reachable != b.reachable) return a.reachable;
    return a.nodeName.toLower() < b.nodeName.toLower();
  });
  return out;
}

}  // namespace wendrake
