#pragma once
// How a route from the platform is applied to the app: the hooks the subsystems on top
// of the router fill in, and the router's ties to the saved route.

#include <functional>
#include <optional>

#include <QString>

#include "app/services/navigation/address_bar.h"
#include "app/services/navigation/app_router.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class Navigator;
class ProviderContainer;

// What applying a route needs of the subsystems that sit on top of the router; each
// of them fills in its own member here. The defaults are neutral: selecting a tab
// only saves it as the home route, no connection is known, and no pane opens.
struct RouteApplyHooks {
  // Selects the home screen's tab (and so saves it as the home route).
  std::function<void(ProviderContainer&, qint64 tabIndex)> setHomeTab;
  // The node key of the saved connection with this id; none when there is no such
  // connection or it has no node key.
  std::function<std::optional<QString>(ProviderContainer&, const QString& connectionId)> connectionNodeKey;
  // Starts opening the pane; not awaited.
  std::function<void(Navigator&, ProviderContainer&, const PaneOpenRequest&)> openPane;
};

// The defaults above, for a scope that fills in only some members.
RouteApplyHooks neutralRouteApplyHooks();

extern Provider<RouteApplyHooks> routeApplyHooksProvider;  // keepAlive

// Applies a route that the platform gave: a terminal route whose connection is known
// opens its pane on `navigator` (reason "address-bar") after selecting tab 0; any
// other route only selects its tab (0 for a terminal route). The settings path and
// the central tab mode are not applied. Selecting a tab saves a home route.
void applyRoute(ProviderContainer& container, const SavedRoute& route, Navigator* navigator);

// The router over `container`: it follows routeRestorationProvider and applies routes
// through routeApplyHooksProvider. The container must outlive the router.
RouterDelegateDeps routerDelegateDeps(ProviderContainer& container);

}  // namespace wendrake
