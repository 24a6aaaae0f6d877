#pragma once
// What the route and topology panel of the control sheet shows, as pure functions of
// the values read when the sheet opens: the current path's status summary and the
// route graph input built from it, the transport labels, the fact chips, the daemons
// ranking, the per-machine route availabilities and the routing details.

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QDateTime>
#include <QString>

#include "app/components/glyph.h"
#include "app/models/connection_graph_data.h"
#include "app/screens/terminal/terminal_control_sheet_model.h"

namespace wendrake {

struct DaemonRouteHistoryEntry;
enum class DaemonRouteCandidateState;
enum class DaemonTopologyRoute;

// A localised text by key, with its English fallback.
using TopologyText = std::function<QString(const QString& key, const QString& fallback)>;

// The panel's palette: ready green, pending and warning amber, offline red, unknown grey.
QColor topologyStatusColor(DiagramStatus status);

// Offline if any is; else pending, else warning if any is; ready when all are; else unknown.
DiagramStatus combineDiagramStatuses(const std::vector<DiagramStatus>& statuses);
// The status of the first node of that kind.
std::optional<DiagramStatus> diagramNodeStatus(const std::vector<ConnectionDiagramNode>& nodes, DiagramNodeKind kind);

struct TopologyRouteSummary {
  DiagramStatus phone = DiagramStatus::unknown;
  DiagramStatus hub = DiagramStatus::unknown;
  DiagramStatus daemon = DiagramStatus::unknown;
  DiagramStatus pane = DiagramStatus::unknown;
  DiagramStatus overall = DiagramStatus::unknown;
  QString routeLabel;
  bool operator==(const TopologyRouteSummary&) const = default;

  static TopologyRouteSummary from(const DaemonTopologyState& topology, const std::vector<ConnectionDiagramNode>& nodes);
};

// "WebRTC", "WebSocket" or "unknown".
QString transportShortLabel(const DaemonTopologyState& topology);
// "WebRTC data channel", "Direct WebSocket", "Relay ...", "Proxy ...", "Hub ...", "Transport unknown".
QString transportFactLabel(const DaemonTopologyState& topology);
Glyph transportFactIcon(const DaemonTopologyState& topology);

ConnectionGraphData graphDataFromSummary(const QString& machineLabel, const std::optional<QString>& hubLabel,
                                         int latencyMs, const TopologyText& text, const TopologyRouteSummary& summary,
                                         const DaemonTopologyState& topology);
// The focused machine's node name, else the topology's connection name, else the
// saved connection's name, else "daemon".
QString topologyMachineLabel(const MeshDaemonNode* focused, const DaemonTopologyState& topology,
                             const std::optional<QString>& savedName, const TopologyText& text);

// One labelled value in a colour: fact chips, availability pills, key-value lines.
struct TopologyFact {
  Glyph icon = Glyph::none;
  QString key;  // empty for chips and pills
  QString text;
  QColor color;
  bool filled = false;  // a live availability, a selected candidate
  bool operator==(const TopologyFact&) const = default;
};

// Policy, transport, latency and, when there is one, the fallback reason.
std::vector<TopologyFact> currentPathFacts(const DaemonTopologyState& topology, const TopologyRouteSummary& summary,
                                           int latencyMs, const QColor& muted);

// 0 focused, 1 connected, 2 daemon up, 3 reachable, 4 otherwise.
int meshDaemonRank(const MeshDaemonNode& node);
// "offline", or "build 12 · 3s/7p" ("build ?" when unknown; the count only with sessions).
QString meshDaemonListDetail(const MeshDaemonNode& node);
// "2/3 online"; with connected machines and `withConnected`, "1 connected · 2/3 online".
QString meshDaemonCount(const std::vector<MeshDaemonNode>& nodes, bool withConnected);

struct DaemonRouteGroup {
  QString key;
  std::vector<std::size_t> members;  // indexes into the node list, in list order
};
// By host id (else node name), groups in the order of their first machine.
std::vector<DaemonRouteGroup> groupDaemonRoutes(const std::vector<MeshDaemonNode>& nodes);
// Status, address, build, multiplexer, counts and "no local connection", joined with " · ".
QString daemonRouteDetail(const MeshDaemonNode& node);
// "active P2P", "active direct", "active relay", "active proxy", "active".
QString daemonActiveLabel(DaemonTopologyRoute route);
DiagramStatus daemonActiveStatus(const MeshDaemonNode& node, const DaemonTopologyState& topology);
// The peer-to-peer (when offered), direct and hub proxy pills of one machine.
std::vector<TopologyFact> routeAvailabilities(const MeshDaemonNode& node, const DaemonTopologyState& topology,
                                              bool hubHealthy, const QColor& muted);

QColor routeCandidateColor(DaemonRouteCandidateState state);
// "HH:mm:ss" of the local time.
QString formatRouteHistoryTime(const QDateTime& at);
// Policy, Active, Hub, Transport, Latency, Direct URL, Hub fallback, then the two
// newest route selections of `historyNewestFirst`.
std::vector<TopologyFact> routingDetailRows(const DaemonTopologyState& topology,
                                            const std::vector<DaemonRouteHistoryEntry>& historyNewestFirst,
                                            const std::optional<QString>& hubLabel, bool hubHealthy, int latencyMs,
                                            const QColor& text, const QColor& muted);
// One pill per route candidate: "Direct daemon: Selected".
std::vector<TopologyFact> routeCandidatePills(const DaemonTopologyState& topology);

}  // namespace wendrake
