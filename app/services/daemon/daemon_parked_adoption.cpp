// The way back to a parked transport: the shared client takes it from the pool and
// is authenticated again at once, with no plan, probe, token or handshake. Nothing
// is sent to the daemon; the caller re-attaches its pane itself.
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_data_transport.h"
#include "app/services/daemon/machine_transport_pool.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/core/log.h"

namespace wendrake {

bool DaemonClient::hasParkedTransport(const QString& connectionId) const {
  return impl_->transportPool && impl_->transportPool->contains(connectionId);
}

void DaemonClient::dropParkedTransports() {
  if (!impl_->transportPool || impl_->transportPool->size() == 0) return;
  impl_->transportPool->dropAll(QStringLiteral("user_disconnect"));
}

QCoro::Task<bool> DaemonClient::adoptParkedTransport(QString connectionId) {
  DaemonClientImpl& d = *impl_;
  const AliveToken alive = d.alive.token();
  if (!d.transportPool) co_return false;
  const qint64 epoch = d.networkEpochSource ? d.networkEpochSource().value_or(0) : 0;
  std::optional<ParkedTransport> entry = d.transportPool->take(connectionId, epoch);
  if (!entry || !entry->transport) co_return false;

  // Free the client's own transport: parked when it can be, else closed.
  const bool parked = co_await d.teardown.parkActiveTransport();
  if (!alive) co_return false;
  if (!parked && (d.transport || d.state != DaemonConnectionState::disconnected)) {
    co_await d.teardown.disconnect(QStringLiteral("adopt_parked"));
    if (!alive) co_return false;
  }

  const qint64 generation = ++d.connectGeneration;
  std::shared_ptr<DaemonDataTransport> transport = entry->transport;
  d.transport = transport;
  d.transportConnectionId = connectionId;
  d.connectionId = connectionId;
  d.routeTarget = transport->target();
  d.routeName = entry->route;
  d.transportName = transport->protocolTransport();
  d.capabilities = entry->capabilities;
  d.protocolVersion = entry->protocolVersion;
  d.daemonVersion = entry->daemonVersion;
  d.daemonBuild = entry->daemonBuild;
  d.connector.attachReader(transport, generation);
  d.connector.setState(DaemonConnectionState::authenticated);
  d.keepalive.start(generation);

  const QString route = entry->route.value_or(QStringLiteral("route?"));
  const qint64 parkedMs = (Clock::current().monotonic() - entry->parkedAt).count();
  Telemetry::instance().info(QStringLiteral("daemon.transport"), QStringLiteral("adopted_parked"),
                             Json{{"conn_id", connectionId.toStdString()},
                                  {"route", route.toStdString()},
                                  {"target", transport->target().toStdString()},
                                  {"parked_ms", parkedMs},
                                  {"viewport", d.viewportId.toStdString()}});
  consoleLog(u"DaemonClient", QStringLiteral("Adopted parked ") + connectionId + QStringLiteral(" via ") + route +
                                  QStringLiteral(" (no plan, no probe, no mint, no handshake)"));
  co_return true;
}

}  // namespace wendrake
