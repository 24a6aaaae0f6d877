#include "app/providers/pane_connection_registry_provider.h"

#include "app/config/daemon_shared_secret.h"
#include "app/models/connection.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/services/daemon/pane_connection_registry.h"
#include "app/services/route/daemon_direct_reachability_probe.h"
#include "app/services/route/daemon_route_planner.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

// Passes only a daemon that signed the probe's nonce with the machine's hub key; a
// machine whose key the hub has not published never gets the shared secret.
QCoro::Task<bool> runTileIdentityCheck(ProviderContainer* container, QString connectionId, QString host, int port) {
  const std::optional<Connection> connection = container->read(connectionsProvider).getById(connectionId);
  if (!connection) co_return false;
  std::shared_ptr<DaemonRoutePlanner> planner = container->read(daemonRoutePlannerProvider);
  const std::optional<QString> key = planner->daemonPublicKeyFor(*connection);
  if (!key) co_return false;
  std::shared_ptr<const DaemonDirectReachabilityProbe> probe =
      container->read(daemonDirectReachabilityProbeProvider);
  std::optional<QString> url = QStringLiteral("ws://") + host + u':' + QString::number(port);
  DaemonProbeIdentity identity;
  identity.expectedPublicKeyBase64 = key;
  auto check = probe->probe(std::move(url), std::move(identity));
  const DaemonDirectReachabilityResult result = co_await std::move(check);
  co_return result.state == DaemonDirectReachabilityState::reachable && result.identityVerified;
}

// A plain function object: the coroutine it starts owns copies of everything it uses.
std::function<QCoro::Task<bool>(QString, int)> tileIdentityCheck(ProviderContainer* container,
                                                                 QString connectionId) {
  return [container, connectionId](QString host, int port) {
    return runTileIdentityCheck(container, connectionId, std::move(host), port);
  };
}

std::shared_ptr<PaneConnectionRegistry> makeTileRegistry(Ref& ref) {
  ProviderContainer* container = &ref.container();
  auto registry = std::make_shared<PaneConnectionRegistry>([container](const PaneDemand& demand) {
    DaemonTileDirectAccess direct;
    direct.sharedSecret = container->read(daemonSharedSecretProvider);
    direct.verifyIdentity = tileIdentityCheck(container, demand.connectionId);
    return std::make_shared<DaemonTileController>(demand.connectionId, demand.routeConnector, demand.directHost,
                                                  demand.paneId, demand.directPort, demand.sessionName,
                                                  demand.windowIndex, std::move(direct));
  });
  std::weak_ptr<PaneConnectionRegistry> weak = registry;
  ref.onDispose([weak] {
    if (auto r = weak.lock()) r->clear();
  });
  return registry;
}

}  // namespace

Provider<std::optional<QString>> daemonSharedSecretProvider(
    "daemonSharedSecretProvider", [](Ref&) { return configuredDaemonSharedSecret(); }, Lifetime::keepAlive);

Provider<std::shared_ptr<PaneConnectionRegistry>> paneConnectionRegistryProvider("paneConnectionRegistryProvider",
                                                                                 makeTileRegistry, Lifetime::keepAlive);
Provider<std::shared_ptr<PaneConnectionRegistry>> canvasPaneRegistryProvider("canvasPaneRegistryProvider",
                                                                             makeTileRegistry, Lifetime::keepAlive);

}  // namespace wendrake
