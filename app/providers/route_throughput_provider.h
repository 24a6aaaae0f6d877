#pragma once
// The route throughput recorder as a provider variable, over the preference store.

#include <memory>

#include "app/services/route/route_throughput_recorder.h"
#include "runtime/providers/provider.h"

namespace wendrake {

// Restores the saved samples on the turn after it is created.
extern Provider<std::shared_ptr<RouteThroughputRecorder>> routeThroughputStoreProvider;  // keepAlive

}  // namespace wendrake
