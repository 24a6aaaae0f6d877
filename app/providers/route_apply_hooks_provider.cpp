#include "app/providers/route_apply_hooks_provider.h"

#include "app/providers/connections_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/provider_subscription_seam.h"
#include "app/providers/route_restoration_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

RouteApplyHooks neutralRouteApplyHooks() {
      RouteApplyHooks hooks;
      hooks.setHomeTab = [](ProviderContainer& container, qint64 tabIndex) {
        container.read(currentTabProvider).setTab(static_cast<int>(tabIndex));
      };
      hooks.connectionNodeKey = [](ProviderContainer& container,
                                   const QString& connectionId) -> std::optional<QString> {
        const std::optional<Connection> connection = container.read(connectionsProvider).getById(connectionId);
        return connection ? connection->nodeKey() : std::nullopt;
      };
      hooks.openPane = [](Navigator&, ProviderContainer&, const PaneOpenRequest&) {};
      return hooks;
}

Provider<RouteApplyHooks> routeApplyHooksProvider(
    "routeApplyHooks", [](Ref&) { return neutralRouteApplyHooks(); }, Lifetime::keepAlive);

void applyRoute(ProviderContainer& container, const SavedRoute& route, Navigator* navigator) {
  // Copied: selecting a tab may publish a new route, and hooks may be rebuilt meanwhile.
  const RouteApplyHooks hooks = container.read(routeApplyHooksProvider);
  if (route.isTerminal() && navigator) {
    const auto machine = hooks.connectionNodeKey(container, *route.connectionId);
    if (machine) {
      hooks.setHomeTab(container, 0);
      hooks.openPane(*navigator, container,
                     PaneOpenRequest{.connectionId = *route.connectionId,
                                     .sessionName = std::nullopt,
                                     .windowIndex = std::nullopt,
                                     .paneId = route.paneId,
                                     .machine = machine,
                                     .reason = QStringLiteral("address-bar")});
      return;
    }
  }
  hooks.setHomeTab(container, route.isTerminal() ? 0 : route.tabIndex);
}

RouterDelegateDeps routerDelegateDeps(ProviderContainer& container) {
  ProviderContainer* scope = &container;
  return RouterDelegateDeps{
      .listenSavedRoute =
          [scope](std::function<void(const SavedRoute&)> onSaved) {
            return listenAsSubscription(*scope, routeRestorationProvider, std::move(onSaved));
          },
      .savedRoute = [scope] { return scope->state(routeRestorationProvider); },
      .applyRoute = [scope](const SavedRoute& route, Navigator* navigator) { applyRoute(*scope, route, navigator); },
  };
}

}  // namespace wendrake
