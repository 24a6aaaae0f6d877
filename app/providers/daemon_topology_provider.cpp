#include "app/providers/daemon_topology_provider.h"

#include "app/models/connection.h"
#include "app/providers/connections_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/route/daemon_direct_reachability_probe.h"
#include "runtime/async/spawn.h"

namespace wendrake {

NotifierProvider<SessionStateSource> sessionStateSourceProvider(
    "sessionStateSource", [](Ref&) { return std::make_unique<SessionStateSource>(); }, Lifetime::keepAlive);

DirectReachabilityNotifier::DirectReachabilityNotifier(Ref& ref, std::optional<QString> url)
    : link_(ref.keepAliveLink()) {
  keepAliveTimer_.start(kKeepAlive, [this] { link_.close(); });
  std::shared_ptr<const DaemonDirectReachabilityProbe> probe = ref.read(daemonDirectReachabilityProbeProvider);
  if (!probe) {
    setState({DirectReachabilityValue::Phase::failed, std::nullopt, QStringLiteral("no probe")});
    return;
  }
  spawn([](DirectReachabilityNotifier* self, AliveToken alive, std::shared_ptr<const DaemonDirectReachabilityProbe> p,
           std::optional<QString> target) -> QCoro::Task<void> {
    DirectReachabilityValue next;
    try {
      // Built before the co_await: GCC 12 frees owning temporaries of its operand twice.
      const DaemonProbeIdentity noIdentity;
      QCoro::Task<DaemonDirectReachabilityResult> probing =
          p->probe(std::move(target), noIdentity, DaemonDirectReachabilityProbe::kDefaultTimeout);
      next.result = co_await std::move(probing);
      next.phase = DirectReachabilityValue::Phase::done;
    } catch (const std::exception& error) {
      next.phase = DirectReachabilityValue::Phase::failed;
      next.error = QString::fromUtf8(error.what());
    }
    if (alive) self->setState(std::move(next));
  }(this, alive_.token(), std::move(probe), std::move(url)),
        "direct reachability probe");
}

NotifierProviderFamily<DirectReachabilityNotifier, std::optional<QString>> daemonDirectReachabilityProvider(
    "daemonDirectReachability",
    [](Ref& ref, const std::optional<QString>& url) { return std::make_unique<DirectReachabilityNotifier>(ref, url); },
    Lifetime::autoDispose);

Provider<DaemonTopologyState> daemonTopologyProvider("daemonTopology", [](Ref& ref) {
  const SessionState& session = ref.watch(sessionStateSourceProvider);
  const ConnectionsState& saved = ref.watch(connectionsProvider);
  const HubState& hub = ref.watch(hubProvider);
  const QString& hubUrl = ref.watch(hubUrlProvider);
  const DaemonTransportSnapshot& snapshot = ref.watch(daemonTransportSnapshotProvider);
  const DaemonConnectionState connectionState = ref.watch(daemonConnectionStateProvider);
  const DaemonRouteStatus& routeStatus = ref.watch(daemonRouteStatusProvider);

  const Connection* connection = nullptr;
  if (session.connectionId) {
    for (const Connection& c : saved.connections) {
      if (c.id == *session.connectionId) {
        connection = &c;
        break;
      }
    }
  }
  const HubTreeSnapshot* tree = hub.treeSnapshot ? &*hub.treeSnapshot : nullptr;
  std::optional<DaemonDirectReachabilityResult> reachability;
  if (const std::optional<QString> directUrl = DaemonTopologyState::resolvedDirectUrlFor(connection, tree)) {
    const DirectReachabilityValue& value = ref.watch(daemonDirectReachabilityProvider(directUrl));
    if (value.phase == DirectReachabilityValue::Phase::done) reachability = value.result;
  }
  return DaemonTopologyState::fromInputs(connection, connectionState, snapshot, reachability,
                                         hub.phase == HubPhase::protocolHealthy, tree, hubUrl, routeStatus, session);
});

NotifierProvider<DaemonRouteHistoryNotifier> daemonRouteHistoryProvider("daemonRouteHistory", [](Ref& ref) {
  const DaemonTopologyState& current = ref.read(daemonTopologyProvider);
  auto holder = std::make_unique<DaemonRouteHistoryNotifier>(ref.read(preferenceStoreProvider), current);
  ref.listen(daemonTopologyProvider,
             [raw = holder.get()](const DaemonTopologyState& topology) { raw->onTopology(topology); });
  return holder;
});

}  // namespace wendrake
