#pragma once
// The route has one enum per layer: the topology's `DaemonTopologyRoute`, the wire
// name of a route attempt ("webrtc", "direct", "regional_relay", "hub_proxy") and the
// graph's `ConnectionGraphRoute`. These are the only conversions between them.

#include <optional>

#include <QString>

#include "app/models/connection_graph_data.h"
#include "app/services/route/daemon_topology_state.h"

namespace wendrake {

// None for any other text (the wire names are lower case and exact).
std::optional<DaemonTopologyRoute> daemonTopologyRouteFromWire(const QString& name);
// "webrtc", "direct", "regional_relay", "hub_proxy"; none for hub and unknown, which
// no attempt carries.
std::optional<QString> daemonTopologyRouteWireName(DaemonTopologyRoute route);
ConnectionGraphRoute connectionGraphRouteFor(DaemonTopologyRoute route);
// "Wendrake P2P", "Direct daemon", "Regional relay", "Hub proxy", "Hub", "Unknown".
QString daemonTopologyRouteLabel(DaemonTopologyRoute route);

}  // namespace wendrake
