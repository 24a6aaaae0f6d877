#pragma once
// The application's one route planner (keepAlive, never purged) and the one rule of
// it that end-to-end tests change: whether a loopback direct URL counts as usable,
// so the test daemon on 127.0.0.1 can stand for a LAN daemon.

#include <memory>

#include "runtime/providers/provider.h"

namespace wendrake {

class DaemonRoutePlanner;

extern Provider<bool> directRouteAllowsLoopbackProvider;  // false unless overridden
extern Provider<std::shared_ptr<DaemonRoutePlanner>> daemonRoutePlannerProvider;

}  // namespace wendrake
