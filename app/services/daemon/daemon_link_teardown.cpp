#include "app/services/daemon/daemon_link_teardown.h"

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/daemon/machine_transport_pool.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

constexpr QStringView kTeardownTag = u"DaemonClient";
const QString kTeardownSource = QStringLiteral("daemon.transport");
const QString kDisconnected = QStringLiteral("daemon disconnected");

using json::toStd;

// Closes the transport, waiting at most the clean-up bound; a hang is reported, never raised.
QCoro::Task<void> closeWithin(std::shared_ptr<DaemonDataTransport> transport, Json connContext) {
  Completer<bool> closed;
  spawn([](std::shared_ptr<DaemonDataTransport> t, Completer<bool> done) -> QCoro::Task<void> {
    co_await t->close();
    done.complete(true);
  }(transport, closed),
        "daemon transport close");
  const std::optional<bool> finished = co_await awaitWithin(closed.future(), DaemonLinkTeardown::kCleanupBound);
  if (finished) co_return;
  const QString error = QStringLiteral("timed out after %1 ms").arg(DaemonLinkTeardown::kCleanupBound.count());
  consoleLog(kTeardownTag, QStringLiteral("disconnect cleanup transport_close did not finish: ") + error);
  Json ctx = Json{{"step", "transport_close"}, {"error", toStd(error)}};
  ctx.update(connContext);
  Telemetry::instance().warn(kTeardownSource, QStringLiteral("disconnect_cleanup_timeout"), ctx);
}

// Nothing more is read from the link: its streams are let go and the frame reader is
// disposed of.
void stopReadingLink(DaemonClientImpl& d) {
  d.framesSubscription.cancel();
  d.versionErrorSubscription.cancel();
  d.sizeErrorSubscription.cancel();
  d.bytesSubscription.cancel();
  if (d.frameReader) {
    d.frameReader->dispose();
    d.frameReader.reset();
  }
}

// The link goes quiet: its pending sign-in and pings fail with `error`, the keepalive
// stops and nothing more is read from it.
void quietLink(DaemonClientImpl& d, const DaemonError& error) {
  if (std::optional<Completer<DaemonResult<DaemonAuthReply>>> auth = std::exchange(d.pendingAuth, std::nullopt)) {
    auth->complete(fail(error));
  }
  d.keepalive.stop();
  d.requests.pings.failAll(error);
  stopReadingLink(d);
}

// The route of the link that went is forgotten and the client reads as disconnected.
void forgetRoute(DaemonClientImpl& d) {
  d.transportConnectionId.reset();
  d.transportName.reset();
  d.routeTarget.reset();
  d.routeName.reset();
  d.capabilities.clear();
  d.connector.setState(DaemonConnectionState::disconnected);
}

}  // namespace

QCoro::Task<void> DaemonLinkTeardown::disconnect(QString caller) {
  DaemonClientImpl& d = d_;
  const AliveToken alive = d.alive.token();
  const bool active = !(d.state == DaemonConnectionState::disconnected && !d.transport);
  const std::optional<QString> target = d.routeTarget;
  if (active) {
    Telemetry::instance().info(kTeardownSource, QStringLiteral("explicit_disconnect"),
                               Json{{"active_conn", json::textOrNull(d.connectionId)},
                                    {"transport_conn", json::textOrNull(d.transportConnectionId)},
                                    {"route", json::textOrNull(d.routeName)},
                                    {"target", json::textOrNull(d.routeTarget)},
                                    {"caller", toStd(caller)}});
  }

  const DaemonError gone = DaemonError::stateError(kDisconnected);
  quietLink(d, gone);

  // Taken off the client before the close, so nothing is written to it meanwhile.
  const qint64 generation = d.connectGeneration;
  if (std::shared_ptr<DaemonDataTransport> transport = std::exchange(d.transport, nullptr)) {
    co_await closeWithin(std::move(transport), d.connContext());
    if (!alive) co_return;
    // A connect that began meanwhile owns the link fields now.
    if (d.connectGeneration != generation) co_return;
  }

  forgetRoute(d);

  if (active) {
    ConnectionEventOptions options;
    options.ctx = d.connContext();
    d.sinks.connectionEvent(QStringLiteral("disconnect"), target, QStringLiteral("daemon_ws"), options);
  }

  d.input.holdForReplay();

  d.requests.completeForDisconnect(gone);

  d.attach.resetForDisconnect();
}

QCoro::Task<bool> DaemonLinkTeardown::parkActiveTransport() {
  DaemonClientImpl& d = d_;
  if (!d.transportPool || !d.transport || !d.transportConnectionId ||
      d.state != DaemonConnectionState::authenticated) {
    co_return false;
  }
  d.send.sendMessage(daemon::encode(daemon::Detach{}));
  ++d.connectGeneration;
  quietLink(d, DaemonError::stateError(QStringLiteral("daemon parked")));

  const QString connection = *d.transportConnectionId;
  const qint64 epoch = d.networkEpochSource ? d.networkEpochSource().value_or(0) : 0;
  d.transportPool->park(d.capabilities, connection, d.daemonBuild, d.daemonVersion, epoch, d.protocolVersion,
                        d.routeName, std::exchange(d.transport, nullptr));
  Json ctx = Json{{"conn_id", toStd(connection)},
                  {"route", json::textOrNull(d.routeName)},
                  {"target", json::textOrNull(d.routeTarget)},
                  {"viewport", toStd(d.viewportId)}};
  Telemetry::instance().info(kTeardownSource, QStringLiteral("parked"), ctx);
  consoleLog(kTeardownTag, QStringLiteral("Parked %1 (%2)").arg(connection, d.routeName.value_or(QStringLiteral("route?"))));

  forgetRoute(d);
  co_return true;
}

void DaemonLinkTeardown::handleDisconnect(qint64 generation, const QString& reason,
                                          const std::optional<QString>& error) {
  DaemonClientImpl& d = d_;
  if (generation != d.connectGeneration) {
    consoleLog(kTeardownTag, QStringLiteral("Ignoring stale disconnect reason=%1 generation=%2 current=%3")
                         .arg(reason)
                         .arg(generation)
                         .arg(d.connectGeneration));
    return;
  }
  const bool wasConnected = d.state != DaemonConnectionState::disconnected;
  // A plain int and flag: GCC's optimiser mistakes an optional<int> built here for uninitialised.
  int closeCode = 0;
  bool hasCloseCode = false;
  if (d.transport) {
    if (const std::optional<int> code = d.transport->diagnosticCloseCode()) {
      closeCode = *code;
      hasCloseCode = true;
    }
  }
  const std::optional<QString> closeReason = d.transport ? d.transport->diagnosticCloseReason() : std::nullopt;

  if (d.pendingAuth && !d.pendingAuth->isCompleted()) {
    QString text = QStringLiteral("daemon transport closed during auth: ") + reason;
    if (hasCloseCode) text += QStringLiteral(" code=%1").arg(closeCode);
    if (closeReason && !closeReason->isEmpty()) text += QStringLiteral(" close_reason=") + *closeReason;
    if (error) text += QStringLiteral(" error=") + *error;
    text += QStringLiteral(" route=") + d.routeName.value_or(QStringLiteral("none")) + QStringLiteral(" viewport=") +
            d.viewportId;
    consoleLog(kTeardownTag, QStringLiteral("AUTH-CLOSE ") + text);
    d.pendingAuth->complete(fail(DaemonError::stateError(text)));
  }

  if (wasConnected) {
    const QString transportName = d.transport ? d.transport->protocolTransport() : QStringLiteral("ws");
    const QString diagnostic = d.transport ? d.transport->diagnosticTransport() : QStringLiteral("daemon_ws");
    // What both reports say about the link, in their key order.
    Json link = Json::object();
    link["error"] = json::textOrNull(error);
    link.update(d.connContext());
    link["last_ping"] = d.lastPingSeq;
    link["last_pong"] = d.lastPongSeq;
    link["missed"] = d.missedPongs;
    if (hasCloseCode) link["close_code"] = closeCode;
    if (closeReason && !closeReason->isEmpty()) link["close_reason"] = toStd(*closeReason);
    ConnectionEventOptions options;
    options.ctx = link;
    options.ok = false;
    options.reason = reason;
    d.sinks.connectionEvent(QStringLiteral("disconnected"), d.routeTarget, diagnostic, options);

    Json event = Json{{"reason", toStd(reason)}, {"transport", toStd(transportName)}, {"target", json::textOrNull(d.routeTarget)}};
    event.update(link);
    Telemetry::instance().warn(kTeardownSource, QStringLiteral("disconnected"), event);
  }

  d.connector.setState(DaemonConnectionState::disconnected);
  d.keepalive.cancelTimer();
  // No answer comes over a closed link: a file request waiting out its time-out
  // would hold a transfer still until then, so it fails now and its retry begins.
  d.requests.files.failAll(DaemonError::stateError(QStringLiteral("daemon connection closed: ") + reason));

  if (d.leaseState && d.leaseState->status != QLatin1String("released") &&
      d.leaseState->status != QLatin1String("release_uncertain")) {
    const qint64 now = Clock::current().wallMillis();
    d.emitLeaseState(d.leaseState->copyWith(now, d.leaseState->currentRemainingMs(now), QStringLiteral("lost"), reason));
  }

  if (wasConnected && d.onDisconnect) d.onDisconnect();
}

}  // namespace wendrake
