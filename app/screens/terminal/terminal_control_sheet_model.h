#pragma once
// What the control sheet hands its sections: the path diagram from this device to
// the pane, the fleet's daemons with their flags and order, and the hub label. Pure
// functions of the values read when the sheet opens.

#include <optional>
#include <set>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/models/daemon_route_policy.h"

namespace wendrake {

struct Connection;
struct DaemonTopologyState;
struct HubTreeMachine;
struct HubTreeSnapshot;
struct SessionCapabilities;
struct SessionState;

enum class DiagramStatus { ready, pending, warning, offline, unknown };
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
  qint64 daemonBuild = 0;
  QString multiplexerActive;
  QStringList multiplexersAvailable;
  QString hostId;
  QString environment;
  bool operator==(const MeshDaemonNode&) const = default;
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
// ignoring case.
std::vector<MeshDaemonNode> meshDaemonNodes(const Connection* sessionConnection,
                                            const QList<Connection>& savedConnections,
                                            const QString& focusedConnectionId, const DaemonTopologyState& topology,
                                            const HubTreeSnapshot* tree, const std::set<QString>& shownConnectionIds);

}  // namespace wendrake
