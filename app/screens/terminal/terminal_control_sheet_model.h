#pragma once
// What the control sheet hands its sections: the path diagram from this device to
// the pane, the fleet's daemons with their flags and order, and the hub label. Pure
// functions of the values read when the sheet opens.

#include <optional>
#include <set>
#include <vector>

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/models/connection_graph_data.h"
#include "app/models/daemon_route_policy.h"

namespace wendrake {

struct Connection;
struct DaemonTopologyState;
struct HubTreeMachine;
struct HubTreeSnapshot;
struct SessionCapabilities;
struct SessionState;

// The panel shows statuses in the graph's own terms: one enum for both.
using DiagramStatus = ConnectionGraphStatus;
enum class DiagramNodeKind { phone, route, hub, daemon, pane };

struct ConnectionDiagramNode {
  DiagramStatus status = DiagramStatus::unknown;
  DiagramNodeKind kind = DiagramNodeKind::phone;
  bool operator==(const ConnectionDiagramNode&) const = default;
};

struct MeshDaemonNode {
  QString nodeName;
  QString nodeAddress;
  QString directAddress;
  bool reachable = false;
  bool daemonUp = false;
  QString daemonMode;
  int sessionCount = 0;
  int paneCount = 0;
  bool focused = false;
  bool onScreen = false;
  bool configured = false;
  std::optional<DaemonRoutePolicy> routePolicy;
  std::optional<qint64> daemonBuild;
  QString multiplexerActive;
  QStringList multiplexersAvailable;
  QString hostId;
  QString environment = QStringLiteral("native");
  bool operator==(const MeshDaemonNode&) const = default;

  // Daemon up, or the focused machine whatever the hub says.
  bool online() const { return daemonUp || focused; }
  bool directConfigured() const { return !directAddress.trimmed().isEmpty(); }
  // "WSL", "Docker", none for "native", else the upper-case form.
  std::optional<QString> environmentLabel() const;
  // Focused green, on screen or daemon up the primary colour, reachable amber, else grey.
  QColor accentColor() const;
  // The available multiplexers other than the active one (compared ignoring case).
  QStringList otherBackends() const;
  // "focused", "connected", "<mode> online", "host reachable" or "offline".
  QString statusLabel() const;
  // The host id, else the node name.
  QString groupKey() const { return hostId.isEmpty() ? nodeName : hostId; }
};

// None for an empty address; the host, or host ":" port for a port other than 80
// and 443; the whole text when it does not parse as a URI with a host.
std::optional<QString> controlSheetHubLabel(const QString& hubUrl);

std::vector<ConnectionDiagramNode> connectionDiagramNodes(const SessionCapabilities& caps, const SessionState& session,
                                                          const DaemonTopologyState& topology);
ConnectionDiagramNode activeRouteDiagramNode(DiagramStatus daemon, DiagramStatus hub,
                                             const DaemonTopologyState& topology);

// The aliases of a saved connection: name, direct-address host, hub node name and
// daemon id, trimmed, lower-cased, empty ones dropped.
QStringList connectionMachineAliases(const Connection& connection);
bool connectionMatchesMachine(const Connection& connection, const HubTreeMachine& machine);
// Whether the machine is the one the session's authenticated daemon link reaches:
// by the session connection's aliases, else by the host of the topology's active
// target compared exactly with the node name or address.
bool isActiveMeshMachine(const Connection* sessionConnection, const HubTreeMachine& machine,
                         const DaemonTopologyState& topology);

// Sorted: focused, on screen, daemon up, reachable (true first), then node name
// ignoring case. A machine of `silentConnectionIds` (its daemon never answered) is
// neither up nor reachable nor connected.
std::vector<MeshDaemonNode> meshDaemonNodes(const Connection* sessionConnection,
                                            const QList<Connection>& savedConnections,
                                            const QString& focusedConnectionId, const DaemonTopologyState& topology,
                                            const HubTreeSnapshot* tree, const std::set<QString>& shownConnectionIds,
                                            const std::set<QString>& silentConnectionIds = {});

}  // namespace wendrake
