// The shared daemon client and the holders of its connection state, route status and
// transport snapshot, fed the network, the client identity, the accent and the sign-in.

#include "app/services/daemon/daemon_client_provider.h"

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/provisioning_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_screen_cache_store.h"
#include "app/services/daemon/machine_transport_pool.h"
#include "app/services/hub/hub_link_seams.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

// What the provider keeps beside the client for its lifetime.
struct SharedDaemonLink {
  std::shared_ptr<DaemonClient> client = std::make_shared<DaemonClient>();
  MachineTransportPool pool{kSharedPoolCapacity, kSharedPoolIdleTtl};
  Subscription networkChanges;
  std::optional<QString> lastClientId;
  std::optional<AuthState> lastAuth;
};

}  // namespace

Provider<std::shared_ptr<DaemonClient>> daemonClientProvider(
    "daemonClient",
    [](Ref& ref) -> std::shared_ptr<DaemonClient> {
      auto link = std::make_shared<SharedDaemonLink>();
      DaemonClient& client = *link->client;
      client.setTransportPool(&link->pool);
      // Screens of an earlier version lay in the preference store; they go once here.
      if (PreferenceStore* prefs = ref.read(preferenceStoreProvider)) DaemonScreenCacheStore::sweepLegacyPreferences(*prefs);
      NetworkMonitor* monitor = ref.read(networkMonitorProvider);
      client.setNetworkEpochSource([monitor]() -> std::optional<qint64> {
        const std::optional<int> epoch = monitor ? monitor->epoch() : std::nullopt;
        return epoch ? std::optional<qint64>(*epoch) : std::nullopt;
      });
      if (monitor) {
        link->networkChanges = monitor->changes().listen(
            [raw = link.get()](const NetworkChange&) { raw->pool.dropAll(QStringLiteral("network_epoch_changed")); });
      }
      ref.listen(
          clientIdentityProvider,
          [raw = link.get()](const std::optional<ClientIdentity>& identity) {
            const std::optional<QString> next = identity ? std::optional<QString>(identity->clientId) : std::nullopt;
            if (raw->lastClientId != next) raw->pool.dropAll(QStringLiteral("identity_changed"));
            raw->lastClientId = next;
            raw->client->setClientId(next);
          },
          true);
      ref.listen(
          settingsProvider,
          [raw = link.get()](const AppSettings& settings) {
            raw->client->setOwnerAccentHex(daemonAccentHex(argbValue(settings.accent.primary)));
          },
          true);
      // Parked links and what the client kept belong to the account that made them.
      ref.listen(
          authProvider,
          [raw = link.get()](const AuthState& next) {
            const std::optional<AuthState> previous = std::exchange(raw->lastAuth, next);
            if (!previous || !accountSessionChanged(*previous, next)) return;
            raw->pool.dropAll(QStringLiteral("account_changed"));
            spawn(raw->client->disconnect(), "daemon client account change");
            raw->client->forgetAccountData();
          },
          true);
      ref.onDispose([link] {
        link->networkChanges.cancel();
        link->pool.dispose();
        link->client->dispose();
      });
      return link->client;
    },
    Lifetime::keepAlive);

namespace {

template <class T>
std::unique_ptr<DaemonClientStateNotifier<T>> followSharedClient(Ref& ref, T (*current)(DaemonClient&),
                                                                 Stream<T>& (*stream)(DaemonClient&)) {
  const std::shared_ptr<DaemonClient> client = ref.watch(daemonClientProvider);
  return std::make_unique<DaemonClientStateNotifier<T>>(current(*client), stream(*client), client);
}

}  // namespace

NotifierProvider<DaemonClientStateNotifier<DaemonConnectionState>> daemonConnectionStateProvider(
    "daemonConnectionState", [](Ref& ref) {
      return followSharedClient<DaemonConnectionState>(
          ref, [](DaemonClient& c) { return c.state(); },
          [](DaemonClient& c) -> Stream<DaemonConnectionState>& { return c.connectionStateStream(); });
    });

NotifierProvider<DaemonClientStateNotifier<DaemonRouteStatus>> daemonRouteStatusProvider(
    "daemonRouteStatus", [](Ref& ref) {
      return followSharedClient<DaemonRouteStatus>(
          ref, [](DaemonClient& c) { return c.routeStatus(); },
          [](DaemonClient& c) -> Stream<DaemonRouteStatus>& { return c.routeStatusStream(); });
    });

NotifierProvider<DaemonClientStateNotifier<DaemonTransportSnapshot>> daemonTransportSnapshotProvider(
    "daemonTransportSnapshot", [](Ref& ref) {
      return followSharedClient<DaemonTransportSnapshot>(
          ref, [](DaemonClient& c) { return c.transportSnapshot(); },
          [](DaemonClient& c) -> Stream<DaemonTransportSnapshot>& { return c.transportSnapshotStream(); });
    });

}  // namespace wendrake
