#pragma once
// The tiles' route connector over the container's planner, workspace, sign-in and hub
// address.

#include "app/services/daemon/daemon_tile_controller.h"

namespace wendrake {

class ProviderContainer;

DaemonTileRouteDeps daemonTileRouteDeps(ProviderContainer& container);
DaemonTileRouteConnector buildDaemonTileConnector(ProviderContainer& container, const Connection& connection);

}  // namespace wendrake
