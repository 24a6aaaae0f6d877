#pragma once
// The route graph of a work launch: device, hub, machine and the new work item,
// coloured by the launch's phase.

#include <functional>

#include <QString>

#include "app/models/connection_graph_data.h"

namespace wendrake {

struct OperationProgressState;

// A localised text by key, with its English fallback.
using LaunchGraphText = std::function<QString(const QString& key, const QString& fallback)>;

// `hubProtocolHealthy`: the hub link's phase is protocolHealthy; the caller watches it.
ConnectionGraphData workLaunchGraphData(const OperationProgressState& state, bool hubProtocolHealthy,
                                        const LaunchGraphText& text);

}  // namespace wendrake
