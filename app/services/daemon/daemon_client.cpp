#include "app/services/daemon/daemon_client.h"

#include <QRegularExpression>
#include <QUuid>

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/terminal/terminal_usage_telemetry.h"
#include "app/services/usage/data_usage_service.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/ui/app_lifecycle.h"

namespace wendrake {

void recordDaemonTerminalUsage(TerminalUsageTelemetry& telemetry, const DaemonTerminalUsage& u) {
  telemetry.record(TerminalUsageFrame{
      .connectionId = u.connectionId,
      .contentBytes = u.contentBytes,
      .contentFrame = u.contentFrame,
      .dropped = u.dropped,
      .frameKind = u.kind,
      .paneId = u.paneId.isEmpty() ? std::nullopt : std::optional<QString>(u.paneId),
      .payloadBytes = u.payloadBytes,
      .transport = u.transport,
      .wireBytes = u.wireBytes,
      .metaFrame = u.metaFrame,
      .seq = u.seq,
      .streamEpoch = u.streamEpoch,
      .syncMode = u.syncMode.isEmpty() ? std::nullopt : std::optional<QString>(u.syncMode),
  });
}

DaemonClientSinks DaemonClientSinks::process() {
  return {
      .recordUsage = [](UsageCategory category, qint64 rx,
                        qint64 tx) { DataUsageService::instance().recordBytes(category, rx, tx); },
      .connectionEvent =
          [](const QString& event, const std::optional<QString>& target, const QString& transport,
             const ConnectionEventOptions& options) {
            NetworkUsageDiagnostics::instance().connectionEvent(event, target, transport, options);
          },
      .phoneLog = [](const QString& source, const QString& message,
                     const Json& ctx) { PhoneDiagnosticLog::instance().add(source, message, ctx); },
      .diagnosticsEnabled = [] { return DiagnosticLoggingConfig::instance().enabled(); },
      .terminalUsage =
          [](const DaemonTerminalUsage& usage) { recordDaemonTerminalUsage(TerminalUsageTelemetry::instance(), usage); },
      .lifecycleDetached = [] { return AppLifecycle::instance().current() == AppLifecycleState::detached; },
  };
}

DaemonClientImpl::DaemonClientImpl(DaemonClient& owner)
    : client(owner),
      viewportId(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      send(*this),
      teardown(*this),
      keepalive(*this),
      screenCache(*this),
      attach(*this),
      input(*this),
      viewport(*this),
      files(*this),
      terminalFrames(*this),
      inbound(*this),
      connector(*this) {}

DaemonClientImpl::~DaemonClientImpl() {
  bytesSubscription.cancel();
  framesSubscription.cancel();
  versionErrorSubscription.cancel();
  sizeErrorSubscription.cancel();
  if (transport) transport->forceClose();
}

Json DaemonClientImpl::connContext() const {
  Json ctx = Json::object();
  ctx["conn_id"] = json::textOrNull(connectionId);
  ctx["viewport"] = viewportId.toStdString();
  return ctx;
}

void DaemonClientImpl::emitLeaseState(const DaemonLeaseState& lease) {
  leaseState = lease;
  if (!streamsClosed) leaseStates.add(lease);
}

DaemonClient::DaemonClient() : impl_(std::make_unique<DaemonClientImpl>(*this)) {
  consoleLog(QStringLiteral("viewport=%1").arg(impl_->viewportId), QStringLiteral("DaemonClient constructed"));
  impl_->screenCache.sweepPersisted(nullptr);
}

// A teardown still closing the transport never reaches its last step once the client
// is gone, so whoever waits on a request is answered here instead.
DaemonClient::~DaemonClient() {
  const DaemonError gone = DaemonError::stateError(QStringLiteral("daemon disconnected"));
  impl_->requests.pings.failAll(gone);
  impl_->requests.completeForDisconnect(gone);
}

void DaemonClient::dispose() {
  impl_->screenCache.cancelPersistTimers();
  spawn(impl_->teardown.disconnect(QStringLiteral("dispose")), "daemon client dispose");
  impl_->streamsClosed = true;
}

bool DaemonClient::isDisposed() const { return impl_->streamsClosed; }

void DaemonClient::forgetAccountData() {
  impl_->input.failAll(QStringLiteral("account data cleared"));
  impl_->screenCache.forgetAll();
  impl_->echoWait.reset();
  impl_->pendingPaintTrace.reset();
}

void DaemonClient::setTransportPool(MachineTransportPool* pool) { impl_->transportPool = pool; }
void DaemonClient::setNetworkEpochSource(std::function<std::optional<qint64>()> source) {
  impl_->networkEpochSource = std::move(source);
}

void DaemonClient::setClientId(std::optional<QString> clientId) {
  if (clientId && !clientId->isEmpty()) impl_->clientId = std::move(clientId);
}

void DaemonClient::setOwnerAccentHex(const QString& text) {
  QString hex = text.trimmed();
  if (const qsizetype hash = hex.indexOf(QLatin1Char('#')); hash >= 0) hex.remove(hash, 1);
  if (const qsizetype prefix = hex.indexOf(QLatin1String("0x")); prefix >= 0) hex.remove(prefix, 2);
  if (hex.size() == 8) hex = hex.mid(2);
  static const QRegularExpression sixHexDigits(QStringLiteral("^[0-9a-fA-F]{6}$"));
  impl_->ownerAccentHex = sixHexDigits.match(hex).hasMatch() ? std::optional<QString>(hex.toLower()) : std::nullopt;
}

DaemonConnectionState DaemonClient::state() const { return impl_->state; }
Stream<DaemonConnectionState>& DaemonClient::connectionStateStream() { return impl_->connectionStates; }
DaemonTransportSnapshot DaemonClient::transportSnapshot() const { return impl_->transportSnapshot(); }
Stream<DaemonTransportSnapshot>& DaemonClient::transportSnapshotStream() { return impl_->transportSnapshots; }
const DaemonRouteStatus& DaemonClient::routeStatus() const { return impl_->routeStatus; }
Stream<DaemonRouteStatus>& DaemonClient::routeStatusStream() { return impl_->routeStatuses; }

const QString& DaemonClient::viewportId() const { return impl_->viewportId; }
const std::optional<QString>& DaemonClient::connectionId() const { return impl_->connectionId; }
void DaemonClient::setConnectionId(std::optional<QString> connectionId) { impl_->connectionId = std::move(connectionId); }
const std::optional<QString>& DaemonClient::transportConnectionId() const { return impl_->transportConnectionId; }
DaemonDataTransport* DaemonClient::transport() const { return impl_->transport.get(); }
const std::optional<QString>& DaemonClient::transportName() const { return impl_->transportName; }
const std::optional<QString>& DaemonClient::routeTarget() const { return impl_->routeTarget; }
const std::optional<QString>& DaemonClient::routeName() const { return impl_->routeName; }
qint64 DaemonClient::connectGeneration() const { return impl_->connectGeneration; }

const QSet<QString>& DaemonClient::capabilities() const { return impl_->capabilities; }
int DaemonClient::protocolVersion() const { return impl_->protocolVersion; }
const QString& DaemonClient::daemonVersion() const { return impl_->daemonVersion; }
qint64 DaemonClient::daemonBuild() const { return impl_->daemonBuild; }
bool DaemonClient::supportsViewportScrollSync() const {
  return impl_->capabilities.contains(QStringLiteral("viewport-scroll-sync"));
}
bool DaemonClient::supportsViewportProjectionLeases() const {
  return impl_->capabilities.contains(QStringLiteral("viewport-projection-leases"));
}
bool DaemonClient::supportsFileImagePreviewCache() const {
  return impl_->capabilities.contains(QStringLiteral("file-image-preview-cache"));
}

void DaemonClient::setOnDisconnect(std::function<void()> callback) { impl_->onDisconnect = std::move(callback); }
void DaemonClient::setOnServerError(std::function<void(const QString&)> callback) {
  impl_->onServerError = std::move(callback);
}

QCoro::Task<bool> DaemonClient::connectViaDirectWebSocket(QString token, QString url, Millis timeout,
                                                          IsCurrent isCurrent, DaemonIdentity identity) {
  return impl_->connector.connectInTurn(std::move(token), DaemonRouteEndpoint::direct(url, identity),
                                        std::move(isCurrent), timeout);
}

QCoro::Task<void> DaemonClient::disconnect() { return impl_->teardown.disconnect(QStringLiteral("external")); }

QCoro::Task<DaemonResult<bool>> DaemonClient::verifyConnectionAlive(Millis timeout) {
  DaemonClientImpl* d = impl_.get();
  if (d->state != DaemonConnectionState::authenticated) co_return false;
  const AliveToken alive = d->alive.token();
  const qint64 seq = d->pingSeq++;
  Future<DaemonResult<bool>> answered = d->requests.pings.add(seq);
  d->lastPingSeq = seq;
  d->send.sendMessage(daemon::encode(daemon::Ping{seq, d->keepalive.pingIsHot()}));
  std::optional<DaemonResult<bool>> outcome = co_await awaitWithin(answered, timeout);
  if (!alive) co_return false;
  d->requests.pings.remove(seq);
  if (!outcome) co_return false;
  co_return *outcome;
}

quint32 DaemonClient::actorId() const { return impl_->actorId; }
void DaemonClient::setActorId(quint32 actorId) { impl_->actorId = actorId; }
const std::optional<QString>& DaemonClient::ownerAccentHex() const { return impl_->ownerAccentHex; }

Stream<DaemonInputAck>& DaemonClient::inputAcks() { return impl_->inputAcks; }
Stream<DaemonInputObservation>& DaemonClient::inputObservations() { return impl_->inputObservations; }

void DaemonClient::setAttachGeneration(qint64 generation) { impl_->attachGeneration = generation; }
qint64 DaemonClient::attachGeneration() const { return impl_->attachGeneration; }
const std::optional<QString>& DaemonClient::attachedPaneId() const { return impl_->attachedPaneId; }
ScrollbackMode DaemonClient::attachScrollbackMode() const { return impl_->attachScrollbackMode; }
Stream<TerminalContent>& DaemonClient::outputStream() { return impl_->output; }
std::optional<TerminalContent> DaemonClient::cachedExpectedContent() const {
  return impl_->screenCache.cachedExpectedContent();
}
Stream<DaemonAttachConfirmation>& DaemonClient::attachConfirmationStream() { return impl_->attachConfirmations; }
Stream<DaemonVtBytes>& DaemonClient::vtBytesStream() { return impl_->vtBytes; }

const std::optional<DaemonLeaseState>& DaemonClient::leaseState() const { return impl_->leaseState; }
Stream<DaemonLeaseState>& DaemonClient::leaseStateStream() { return impl_->leaseStates; }

}  // namespace wendrake
