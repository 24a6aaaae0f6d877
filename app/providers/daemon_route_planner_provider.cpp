#include "app/providers/daemon_route_planner_provider.h"

#include <QtGlobal>

#include "app/providers/account_info_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/direct_daemon_url_cache_provider.h"
#include "app/providers/hub_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/daemon/daemon_records.h"
#include "app/services/hub/hub_link_seams.h"
#include "app/services/route/daemon_direct_reachability_probe.h"
#include "app/services/route/daemon_route_planner.h"
#include "app/services/route/direct_daemon_url_cache.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

// Off: a hub must not point the client at services on this machine. Trying the
// client against local test peers (`make run`) turns it on for that process.
Provider<bool> directRouteAllowsLoopbackProvider(
    "directRouteAllowsLoopback",
    [](Ref&) { return qEnvironmentVariable("WENDRAKE_DIRECT_LOOPBACK") == QLatin1String("1"); }, Lifetime::keepAlive);

Provider<std::shared_ptr<DaemonRoutePlanner>> daemonRoutePlannerProvider(
    "daemonRoutePlanner",
    [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      DaemonRoutePlannerSources s;
      s.hubUrl = [c] { return c->read(hubProvider).currentHubUrl(); };
      s.treeSnapshot = [c]() -> const HubTreeSnapshot* {
        const auto& snapshot = c->read(hubProvider).state().treeSnapshot;
        return snapshot ? &*snapshot : nullptr;
      };
      s.workspaceId = [c] { return c->state(selectedWorkspaceIdProvider); };
      s.networkEpoch = [c] {
        NetworkMonitor* monitor = c->read(networkMonitorProvider);
        return monitor ? monitor->epoch().value_or(0) : 0;
      };
      s.liveDirectUrl = [c](const QString& connectionId) -> std::optional<QString> {
        const std::shared_ptr<DaemonClient>& client = c->read(daemonClientProvider);
        if (!client || client->state() != DaemonConnectionState::authenticated) return std::nullopt;
        if (client->routeName() != QStringLiteral("direct")) return std::nullopt;
        if (client->transportConnectionId() != connectionId) return std::nullopt;
        const std::optional<QString>& target = client->routeTarget();
        if (!target || target->isEmpty()) return std::nullopt;
        return target;
      };
      s.routeStatus = [c]() -> const DaemonRouteStatus* {
        const std::shared_ptr<DaemonClient>& client = c->read(daemonClientProvider);
        return client ? &client->routeStatus() : nullptr;
      };
      s.hubHealthFresh = [c] { return c->read(hubProvider).protocolHealthSnapshot().hubHealthFresh; };
      s.freshAccessToken = [c]() -> QCoro::Task<std::optional<QString>> {
        AuthNotifier& auth = c->read(authProvider);
        const AliveToken authAlive = auth.aliveToken();
        co_await auth.ensureFreshForHub();
        if (!authAlive) co_return std::nullopt;
        co_return auth.state().accessToken;
      };
      s.probe = [c] { return c->read(daemonDirectReachabilityProbeProvider); };
      s.urlCache = [c] { return &c->read(directDaemonUrlCacheProvider); };
      s.allowLoopbackDirect = [c] { return c->read(directRouteAllowsLoopbackProvider); };
      auto planner = std::make_shared<DaemonRoutePlanner>(std::move(s));
      // The sources read this container: a plan still running when it goes stops there.
      ref.onDispose([weak = std::weak_ptr<DaemonRoutePlanner>(planner)] {
        if (const std::shared_ptr<DaemonRoutePlanner> p = weak.lock()) p->dispose();
      });
      return planner;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
