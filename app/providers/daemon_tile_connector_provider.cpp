#include "app/providers/daemon_tile_connector_provider.h"

#include "app/providers/account_info_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/hub_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

DaemonTileRouteDeps daemonTileRouteDeps(ProviderContainer& container) {
  ProviderContainer* c = &container;
  return DaemonTileRouteDeps{
      .planner = [c] { return c->read(daemonRoutePlannerProvider); },
      .workspaceId = [c] { return c->state(selectedWorkspaceIdProvider); },
      .auth = [c]() -> AuthNotifier& { return c->read(authProvider); },
      .hubUrl = [c] { return c->read(hubUrlProvider); },
  };
}

DaemonTileRouteConnector buildDaemonTileConnector(ProviderContainer& container, const Connection& connection) {
  return buildDaemonTileConnector(daemonTileRouteDeps(container), connection);
}

}  // namespace wendrake
