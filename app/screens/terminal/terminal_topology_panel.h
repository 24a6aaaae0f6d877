#pragma once
// The route and topology panel at the top of the control sheet: the current path card
// (route pill, route graph, fact chips), the daemons card and the collapsible "Route
// diagnostics" section (daemon routes, routing details, hub version). Built from one
// snapshot; only the graph animates (for a bounded time) and only the section folds.

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>

#include "app/screens/terminal/terminal_topology_panel_model.h"
#include "app/services/route/daemon_route_history.h"
#include "app/services/route/daemon_topology_state.h"

class QWidget;

namespace wendrake {

inline constexpr int kCurrentPathGraphHeight = 192;

struct TopologyPanelInputs {
  std::vector<ConnectionDiagramNode> diagram;
  DaemonTopologyState topology;
  std::optional<QString> savedConnectionName;
  std::vector<MeshDaemonNode> daemons;
  std::optional<QString> hubLabel;
  bool hubHealthy = false;
  int latencyMs = 0;
  DaemonRouteHistoryState::Entries history;  // the session connection's, newest first
  std::optional<QString> hubVersion;         // "1.4.0 · build 88" when the hub reported it
  QColor text;
  QColor muted;
  bool isDark = false;
  TopologyText lookup;
  // Tries the pane's connection again now; offered once the graph of a route that is
  // not live has stood still. None: no retry is offered.
  std::function<void()> onRetry;
};

// The panel's column; the caller owns it.
QWidget* buildTopologyPanel(const TopologyPanelInputs& in, QWidget* parent);

}  // namespace wendrake
