/*
 * Gives a launch functions that look up the connections and the tree when called, so it sees the
 * state of that moment. They hold the container by reference, so it must outlive them.
 */
#include "app/providers/work_launch_deps.h"

#include "app/providers/closing_panes_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/hub_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

WorkLaunchDeps workLaunchDeps(ProviderContainer& container) {
  return WorkLaunchDeps{
      .savedConnections = [&container]() -> const ConnectionsState& { return container.state(connectionsProvider); },
      .treeSnapshot = [&container]() -> const std::optional<HubTreeSnapshot>& {
        return container.state(hubProvider).treeSnapshot;
      },
      .hub = hubPaneCalls(container),
  };
}

}  // namespace wendrake
