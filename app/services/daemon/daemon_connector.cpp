#include "app/services/daemon/daemon_connector.h"

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/daemon/websocket_daemon_transport.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

constexpr QStringView kConnectorTag = u"DaemonClient";
const QString kConnectorSource = QStringLiteral("daemon.transport");

using json::toStd;

// What every event of one connect names, fixed when it starts.
struct ConnectLabels {
  QString target;
  QString daemon;
  QString route;
  QString diagnosticTransport;  // before a transport exists
  QString transport;            // likewise
  Millis startedAt{0};

  Millis elapsed() const { return Clock::current().monotonic() - startedAt; }
};

Json context(const DaemonClientImpl& d, const ConnectLabels& l, const QString& transport,
             std::initializer_list<std::pair<const char*, Json>> extra = {}) {
  Json ctx = Json::object();
  ctx["transport"] = toStd(transport);
  ctx["target"] = toStd(l.target);
  ctx["daemon"] = toStd(l.daemon);
  ctx["route"] = toStd(l.route);
  for (const auto& [key, value] : extra) ctx[key] = value;
  ctx["conn_id"] = json::textOrNull(d.connectionId);
  ctx["viewport"] = toStd(d.viewportId);
  return ctx;
}

QString describeConnectError(const WebSocketConnectError& error) {
  switch (error.kind) {
    case WebSocketConnectError::Kind::timeout:
      return QStringLiteral("timeout: ") + error.message;
    case WebSocketConnectError::Kind::refused:
      return QStringLiteral("refused: ") + error.message;
    case WebSocketConnectError::Kind::closed:
      return QStringLiteral("closed: ") + error.message;
    case WebSocketConnectError::Kind::transport:
      break;
  }
  return error.message;
}

}  // namespace

void DaemonConnector::setState(DaemonConnectionState next) {
  if (d_.state == next) return;
  d_.state = next;
  if (d_.streamsClosed) return;
  d_.connectionStates.add(next);
  d_.transportSnapshots.add(d_.transportSnapshot());
}

void DaemonConnector::updateCapabilities(const daemon::AuthOk& reply) {
  d_.capabilities = QSet<QString>(reply.capabilities.begin(), reply.capabilities.end());
  d_.protocolVersion = reply.protocolVersion == 0 ? 1 : static_cast<int>(reply.protocolVersion);
  d_.daemonVersion = reply.daemonVersion;
  d_.daemonBuild = reply.daemonBuild;
}

void DaemonConnector::attachReader(const std::shared_ptr<DaemonDataTransport>& transport, qint64 generation) {
  DaemonClientImpl& d = d_;
  auto reader = std::make_unique<FrameReader>();
  FrameReader* raw = reader.get();
  d.framesSubscription = raw->frames().listen([&d](const QByteArray& payload) { d.inbound.onFrame(payload); });
  d.versionErrorSubscription =
      raw->versionErrors().listen([&d, generation](const DaemonProtocolVersionMismatch& mismatch) {
        consoleLog(kConnectorTag, mismatch.toString() + QStringLiteral(" — tearing down connection"));
        d.teardown.handleDisconnect(generation, QStringLiteral("frame_version_error"), mismatch.toString());
      });
  d.sizeErrorSubscription = raw->sizeErrors().listen([&d, generation](const DaemonFrameTooLarge& tooLarge) {
    consoleLog(kConnectorTag, tooLarge.toString() + QStringLiteral(" — closing connection (protocol error)"));
    if (d.connectGeneration == generation && d.transport) d.transport->forceClose();
    d.teardown.handleDisconnect(generation, QStringLiteral("frame_too_large"), tooLarge.toString());
  });
  d.frameReader = std::move(reader);
  d.bytesSubscription = transport->bytes().listen(
      [&d, generation, raw](const QByteArray& chunk) {
        if (d.connectGeneration == generation && d.frameReader.get() == raw) raw->add(chunk);
      },
      [&d, generation](const QString& error) {
        consoleLog(kConnectorTag, QStringLiteral("Daemon transport error: ") + error);
        d.teardown.handleDisconnect(generation, QStringLiteral("transport_error"), error);
      },
      [&d, generation] {
        consoleLog(kConnectorTag, QStringLiteral("Daemon transport closed"));
        d.teardown.handleDisconnect(generation, QStringLiteral("transport_closed"));
      });
}

QCoro::Task<bool> DaemonConnector::connectInTurn(QString token, DaemonRouteEndpoint endpoint,
                                                 DaemonClient::IsCurrent isCurrent, Millis timeout,
                                                 DaemonClient::TransportOpener openTransport) {
  DaemonClientImpl* d = &d_;
  const AliveToken alive = d->alive.token();
  // The gate's ticket rather than run() with a capturing lambda: g++ 12 destroys such
  // temporaries of a co_await expression twice.
  ConnectGate::Ticket ticket = co_await d->connectGate.enter();
  if (!alive) co_return false;
  if (isCurrent && !isCurrent()) co_return false;
  auto connecting = connectViaRouteEndpoint(std::move(token), std::move(endpoint), std::move(isCurrent), timeout,
                                            std::move(openTransport));
  co_return co_await std::move(connecting);
}

QCoro::Task<bool> DaemonConnector::connectViaRouteEndpoint(QString token, DaemonRouteEndpoint endpoint,
                                                           DaemonClient::IsCurrent isCurrent, Millis timeout,
                                                           DaemonClient::TransportOpener openTransport) {
  DaemonClientImpl& d = d_;
  const AliveToken alive = d.alive.token();
  const std::optional<QString> connection = d.connectionId;
  const QString route = endpoint.routeName();

  // 1. Settle the current link.
  if (d.transport || d.state != DaemonConnectionState::disconnected) {
    if (d.transportConnectionId == connection && d.state == DaemonConnectionState::authenticated &&
        d.routeName == route) {
      consoleLog(kConnectorTag, QStringLiteral("Skipping disconnect: already authenticated for %1 via %2 (route %3)")
                           .arg(connection.value_or(QStringLiteral("null")), d.routeTarget.value_or(QString()), route));
      co_return true;
    }
  }
  // An empty "Auth" is refused by every daemon and tells the caller nothing: the
  // attempt fails here, and the next one asks for a fresh token. A plain ws:// peer is
  // anyone on the path to that address: the token stays here unless the peer is this
  // machine or, for a direct address, proved who it is.
  const bool missingToken = token.trimmed().isEmpty();
  if (missingToken || !endpoint.mayCarryDaemonToken()) {
    const bool direct = endpoint.kind == DaemonRouteKind::directWebSocket;
    const char* reason = missingToken ? "missing_token" : direct ? "identity_unverified" : "insecure_transport";
    const QString why = missingToken ? QStringLiteral("Daemon token missing for %1 (route %2)")
                        : direct     ? QStringLiteral("Daemon token withheld: identity of %1 not verified (route %2)")
                                     : QStringLiteral("Daemon token withheld: %1 is neither TLS nor loopback (route %2)");
    consoleLog(kConnectorTag, why.arg(endpoint.sanitizedTarget(), route));
    Telemetry::instance().warn(kConnectorSource, QStringLiteral("auth_withheld"),
                               Json{{"target", toStd(endpoint.sanitizedTarget())},
                                    {"daemon", toStd(endpoint.daemonLabel)},
                                    {"route", toStd(route)},
                                    {"reason", reason},
                                    {"conn_id", json::textOrNull(connection)},
                                    {"viewport", toStd(d.viewportId)}});
    co_return false;
  }
  if (d.transport || d.state != DaemonConnectionState::disconnected) {
    if (d.transportConnectionId == connection || !d.transportConnectionId ||
        d.state != DaemonConnectionState::authenticated) {
      co_await d.teardown.disconnect(QStringLiteral("connect"));
      if (!alive) co_return false;
    } else {
      const bool parked = co_await d.teardown.parkActiveTransport();
      if (!alive) co_return false;
      if (!parked) {
        co_await d.teardown.disconnect(QStringLiteral("connect"));
        if (!alive) co_return false;
      }
    }
  }

  // 2.-4. A new generation, the route fields, `connecting`.
  const qint64 generation = ++d.connectGeneration;
  const bool webRtc = endpoint.kind == DaemonRouteKind::webRtcP2p;
  const ConnectLabels labels{.target = endpoint.sanitizedTarget(),
                             .daemon = endpoint.daemonLabel,
                             .route = route,
                             .diagnosticTransport = webRtc ? QStringLiteral("daemon_webrtc") : QStringLiteral("daemon_ws"),
                             .transport = webRtc ? QStringLiteral("webrtc") : QStringLiteral("ws"),
                             .startedAt = Clock::current().monotonic()};
  d.routeTarget = labels.target;
  d.routeName = route;
  setState(DaemonConnectionState::connecting);
  {
    ConnectionEventOptions options;
    options.ctx = Json{{"daemon", toStd(labels.daemon)},
                       {"route", toStd(route)},
                       {"conn_id", json::textOrNull(connection)},
                       {"viewport", toStd(d.viewportId)}};
    d.sinks.connectionEvent(QStringLiteral("connect_start"), labels.target, labels.diagnosticTransport, options);
  }
  Telemetry::instance().info(kConnectorSource, QStringLiteral("connect_start"), context(d, labels, labels.transport));

  const auto stale = [&d, generation, connection, isCurrent] {
    return d.connectGeneration != generation || d.connectionId != connection || (isCurrent && !isCurrent());
  };
  std::shared_ptr<DaemonDataTransport> transport;
  bool installed = false;
  // Gives back a transport that a newer connect (or a changed connection) overtook;
  // the state the newer connect published stays as it is.
  const auto closeStale = [&d, &transport, &installed, alive]() -> QCoro::Task<void> {
    std::shared_ptr<DaemonDataTransport> mine = transport;
    if (!mine) co_return;
    co_await mine->close();
    if (!alive) co_return;
    if (installed && d.transport == mine) co_await d.teardown.disconnect(QStringLiteral("stale_connect"));
  };
  // 14. Any failure from opening the transport to the handshake.
  const auto failConnect = [&d, &transport, &labels, &stale, &closeStale](QString error) -> QCoro::Task<bool> {
    consoleLog(kConnectorTag, QStringLiteral("Daemon transport connect failed: ") + error);
    Telemetry::instance().warn(
        kConnectorSource, QStringLiteral("connect_failed"),
        context(d, labels, transport ? transport->protocolTransport() : labels.transport, {{"error", toStd(error)}}));
    ConnectionEventOptions options;
    options.elapsed = labels.elapsed();
    options.ok = false;
    options.reason = error;
    d.sinks.connectionEvent(QStringLiteral("connect_failed"), labels.target,
                            transport ? transport->diagnosticTransport() : labels.diagnosticTransport, options);
    if (!stale()) {
      co_await d.teardown.disconnect(QStringLiteral("connect_failed"));
    } else {
      co_await closeStale();
    }
    co_return false;
  };

  // 5. Open the transport.
  if (openTransport) {
    Result<std::shared_ptr<DaemonDataTransport>, QString> opened = co_await openTransport();
    if (!alive) co_return false;
    if (!opened.ok()) co_return co_await failConnect(opened.error());
    transport = opened.value();
  }
  if (!transport) {
    auto opened = co_await WebSocketDaemonTransport::connect(endpoint.uri, timeout, endpoint.headers,
                                                           endpoint.socketCredentials());
    if (!alive) co_return false;
    if (!opened.ok()) co_return co_await failConnect(describeConnectError(opened.error()));
    transport = std::move(opened).value();
  }

  // 6. Overtaken while opening?
  if (stale()) {
    co_await closeStale();
    co_return false;
  }

  // 7.-8. Adopt it and read its frames.
  d.transport = transport;
  d.transportConnectionId = connection;
  installed = true;
  {
    ConnectionEventOptions options;
    options.elapsed = labels.elapsed();
    d.sinks.connectionEvent(QStringLiteral("socket_opened"), labels.target, transport->diagnosticTransport(), options);
  }
  attachReader(transport, generation);

  // 9. The handshake.
  d.pendingAuth.emplace();
  Future<DaemonResult<DaemonAuthReply>> reply = d.pendingAuth->future();
  // Named: g++ 12 destroys a temporary of a co_await operand twice, and this one holds the token.
  Json authFrame = daemon::encode(daemon::Auth{token});
  co_await d.send.sendMessageAsync(std::move(authFrame));
  if (!alive) co_return false;
  Telemetry::instance().info(kConnectorSource, QStringLiteral("auth_sent"), context(d, labels, transport->protocolTransport()));

  // 10. The answer, within the time-out.
  std::optional<DaemonResult<DaemonAuthReply>> answer = co_await awaitWithin(reply, timeout);
  if (!alive) co_return false;
  if (!answer) {
    Telemetry::instance().warn(
        kConnectorSource, QStringLiteral("auth_timeout"),
        context(d, labels, transport->protocolTransport(), {{"timeout_ms", static_cast<qint64>(timeout.count())}}));
    co_return co_await failConnect(QStringLiteral("daemon auth timed out"));
  }
  if (!answer->ok()) co_return co_await failConnect(answer->error().message);

  // 11. Overtaken while authenticating?
  if (stale()) {
    co_await closeStale();
    co_return false;
  }

  // 12. Refused.
  if (const auto* refused = std::get_if<daemon::AuthFail>(&answer->value())) {
    const QString reason = refused->reason.value_or(QStringLiteral("unknown"));
    consoleLog(kConnectorTag, QStringLiteral("Daemon transport auth failed: ") + reason);
    Telemetry::instance().warn(kConnectorSource, QStringLiteral("auth_failed"),
                               context(d, labels, transport->protocolTransport(), {{"reason", toStd(reason)}}));
    ConnectionEventOptions options;
    options.elapsed = labels.elapsed();
    options.ok = false;
    options.reason = reason;
    d.sinks.connectionEvent(QStringLiteral("auth_failed"), labels.target, transport->diagnosticTransport(), options);
    co_await d.teardown.disconnect(QStringLiteral("auth_failed"));
    co_return false;
  }

  // 13. Accepted.
  const daemon::AuthOk& accepted = std::get<daemon::AuthOk>(answer->value());
  updateCapabilities(accepted);
  d.transportName = transport->protocolTransport();
  setState(DaemonConnectionState::authenticated);
  d.keepalive.start(generation);
  d.input.replayUnackedInput();
  {
    ConnectionEventOptions options;
    options.elapsed = labels.elapsed();
    options.ctx = Json{{"daemon", toStd(labels.daemon)},
                       {"route", toStd(route)},
                       {"host", toStd(accepted.host)},
                       {"conn_id", json::textOrNull(connection)},
                       {"viewport", toStd(d.viewportId)}};
    d.sinks.connectionEvent(QStringLiteral("auth_ok"), labels.target, transport->diagnosticTransport(), options);
  }
  Telemetry::instance().info(kConnectorSource, QStringLiteral("auth_ok"),
                             context(d, labels, transport->protocolTransport(), {{"host", toStd(accepted.host)}}));
  consoleLog(kConnectorTag, QStringLiteral("Connected to %1 via %2 (%3)")
                       .arg(accepted.host, daemonRouteDisplayLabel(endpoint.kind), transport->protocolTransport()));
  co_return true;
}

}  // namespace wendrake
