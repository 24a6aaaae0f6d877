// Connecting a DaemonClient over one planned route attempt (direct, regional relay,
// hub proxy, WebRTC), the route authentication probe, and the
// route status records.
#include "app/services/daemon/daemon_route_connect.h"

#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_frame.h"
#include "app/services/daemon/daemon_message_decoder.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/daemon/daemon_route_plan.h"
#include "app/services/daemon/webrtc_daemon_transport.h"
#include "app/services/daemon/webrtc_engine.h"
#include "app/services/daemon/websocket_daemon_transport.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/version_info.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

constexpr QStringView kRouteConnectTag = u"DaemonClient";

qint64 routeConnectNowMs() { return Clock::current().wallMillis(); }

QCoro::Task<void> closeProbeTransport(std::shared_ptr<DaemonDataTransport> transport) {
  if (transport) co_await transport->close();
}

// The set-up's events as telemetry of the client that asked: which daemon, over which
// route, and the client's connection id when the event happens (read then, while the
// client lives; null once it is gone).
WebRtcDiagnosticSink webRtcRouteDiagnostics(DaemonClientImpl& d, const QString& daemonId) {
  return [impl = &d, alive = d.alive.token(), daemonId, viewportId = d.viewportId](const QString& event,
                                                                                   const Json& fields) {
    Json ctx = fields;
    ctx["daemon"] = daemonId.toStdString();
    ctx["route"] = "webrtc";
    ctx["conn_id"] = alive ? json::textOrNull(impl->connectionId) : Json(nullptr);
    ctx["viewport"] = viewportId.toStdString();
    Telemetry::instance().info(QStringLiteral("daemon.webrtc"), event, ctx);
  };
}

QCoro::Task<Result<std::shared_ptr<DaemonDataTransport>, QString>> openWebRtcRouteTransport(
    WebRtcDaemonTransport::ConnectArgs args) {
  auto setup = WebRtcDaemonTransport::connect(std::move(args));
  Result<std::shared_ptr<WebRtcDaemonTransport>, QString> opened = co_await std::move(setup);
  if (!opened) co_return fail(opened.error());
  std::shared_ptr<DaemonDataTransport> transport = opened.value();
  co_return transport;
}

}  // namespace

std::optional<HttpHeaders> daemonProxyHeaders(const std::optional<QString>& accountToken,
                                              const std::optional<QString>& workspaceId) {
  HttpHeaders headers;
  if (accountToken && !accountToken->isEmpty()) {
    headers.push_back({"Authorization", QByteArray("Bearer ") + accountToken->toUtf8()});
  }
  if (workspaceId && !workspaceId->isEmpty()) headers.push_back({"X-Wendrake-Workspace-Id", workspaceId->toUtf8()});
  if (headers.empty()) return std::nullopt;
  return headers;
}

DaemonRouteAttemptStatus DaemonRouteAttemptStatus::planned(const DaemonRouteAttempt& attempt) {
  DaemonRouteAttemptStatus status;
  status.attemptSerial = attempt.serial();
  status.route = attempt.routeName();
  status.target = attempt.daemonTarget;
  status.maxAttempts = attempt.maxAttempts;
  return status;
}

DaemonRouteStatus daemonRouteStatusForPlan(const DaemonRoutePlan& plan) {
  DaemonRouteStatus status;
  status.target = plan.target;
  status.policy = daemonRoutePolicyValue(plan.policy);
  status.routeSummary = plan.routeSummary();
  status.attempts.reserve(plan.attempts.size());
  for (const DaemonRouteAttempt& attempt : plan.attempts) {
    status.attempts.push_back(DaemonRouteAttemptStatus::planned(attempt));
  }
  return status;
}

std::optional<DaemonRouteStatus> updatedDaemonRouteStatus(
    const DaemonRouteStatus& status, const DaemonRouteAttempt& attempt,
    const std::function<DaemonRouteAttemptStatus(const DaemonRouteAttemptStatus&)>& update) {
  if (!status.hasPlan()) return std::nullopt;
  DaemonRouteStatus next = status;
  for (DaemonRouteAttemptStatus& row : next.attempts) {
    if (row.attemptSerial != attempt.serial()) continue;
    row = update(row);
    return next;
  }
  return std::nullopt;
}

// ---- Route status ----

void DaemonClient::recordRoutePlan(const DaemonRoutePlan& plan) {
  impl_->routeStatus = daemonRouteStatusForPlan(plan);
  if (!impl_->streamsClosed) impl_->routeStatuses.add(impl_->routeStatus);
}

namespace {

void applyRouteAttemptUpdate(DaemonClientImpl& d, const DaemonRouteAttempt& attempt,
                             const std::function<DaemonRouteAttemptStatus(const DaemonRouteAttemptStatus&)>& update) {
  std::optional<DaemonRouteStatus> next = updatedDaemonRouteStatus(d.routeStatus, attempt, update);
  if (!next) return;
  d.routeStatus = std::move(*next);
  if (!d.streamsClosed) d.routeStatuses.add(d.routeStatus);
}

}  // namespace

void DaemonClient::recordRouteAttemptConnecting(const DaemonRouteAttempt& attempt, int tries) {
  const qint64 now = routeConnectNowMs();
  applyRouteAttemptUpdate(*impl_, attempt, [&](const DaemonRouteAttemptStatus& row) {
    return row.copyWith(tries, DaemonRouteAttemptState::connecting,
                        {.clearReason = true, .authFailure = false, .startedAtMs = now});
  });
}

void DaemonClient::recordRouteAttemptConnected(const DaemonRouteAttempt& attempt, int tries) {
  const qint64 now = routeConnectNowMs();
  applyRouteAttemptUpdate(*impl_, attempt, [&](const DaemonRouteAttemptStatus& row) {
    return row.copyWith(tries, DaemonRouteAttemptState::connected, {.clearReason = true, .completedAtMs = now});
  });
}

void DaemonClient::recordRouteAttemptUnavailable(const DaemonRouteAttempt& attempt, int tries,
                                                 std::optional<QString> reason, bool authFailure) {
  const qint64 now = routeConnectNowMs();
  const DaemonRouteAttemptState state = reason ? DaemonRouteAttemptState::failed : DaemonRouteAttemptState::unavailable;
  applyRouteAttemptUpdate(*impl_, attempt, [&](const DaemonRouteAttemptStatus& row) {
    DaemonRouteAttemptStatus next = row.copyWith(tries, state, {.authFailure = authFailure, .completedAtMs = now});
    next.reason = reason;
    return next;
  });
}

// ---- Connecting ----

QCoro::Task<DaemonResult<bool>> DaemonClient::connectViaRouteAttempt(std::optional<QString> accountToken,
                                                                     const DaemonRouteAttempt& attempt,
                                                                     QString daemonToken, IsCurrent isCurrent,
                                                                     std::optional<QString> workspaceId) {
  // Copied: the caller's attempt may not outlive the first wait.
  const DaemonRouteAttempt a = attempt;
  const auto missing = [&a](const char* field) {
    return DaemonError::stateError(QStringLiteral("%1 route attempt without %2").arg(a.routeName(), field));
  };
  switch (a.kind) {
    case DaemonRouteKind::directWebSocket: {
      if (!a.directUrl) co_return fail(missing("a direct URL"));
      auto connecting =
          impl_->connector.connectInTurn(std::move(daemonToken), a.directEndpoint(), std::move(isCurrent), a.timeout);
      co_return co_await std::move(connecting);
    }
    case DaemonRouteKind::webRtcP2p: {
      const QString trimmed = accountToken.value_or(QString()).trimmed();
      if (trimmed.isEmpty()) {
        co_return fail(DaemonError::stateError(QStringLiteral("Wendrake account token required for WebRTC route")));
      }
      if (!a.hubUrl) co_return fail(missing("a hub URL"));
      co_return co_await connectViaWebRtc(trimmed, std::move(daemonToken), *a.hubUrl, std::move(isCurrent),
                                          a.daemonTarget, a.timeout, std::move(workspaceId));
    }
    case DaemonRouteKind::regionalRelayWebSocket:
      if (!a.relayUrl) co_return fail(missing("a relay URL"));
      co_return co_await connectViaRegionalRelay(std::move(daemonToken), std::move(isCurrent), *a.relayUrl,
                                                 a.daemonTarget, a.timeout);
    case DaemonRouteKind::hubProxyWebSocket:
      if (!a.hubUrl) co_return fail(missing("a hub URL"));
      co_return co_await connectViaHubProxy(std::move(daemonToken), *a.hubUrl, a.daemonTarget, a.timeout,
                                            std::move(workspaceId), std::move(accountToken), std::move(isCurrent));
  }
  co_return false;
}

QCoro::Task<bool> DaemonClient::connectViaHubProxy(QString token, QString hubUrl, QString daemonId, Millis timeout,
                                                   std::optional<QString> workspaceId,
                                                   std::optional<QString> accessToken, IsCurrent isCurrent) {
  return impl_->connector.connectInTurn(
      std::move(token), DaemonRouteEndpoint::hubProxy(daemonProxyHeaders(accessToken, workspaceId), hubUrl, daemonId),
      std::move(isCurrent), timeout);
}

QCoro::Task<bool> DaemonClient::connectViaRegionalRelay(QString token, IsCurrent isCurrent, QString relayUrl,
                                                        QString daemonId, Millis timeout) {
  return impl_->connector.connectInTurn(std::move(token), DaemonRouteEndpoint::regionalRelay(relayUrl, daemonId),
                                        std::move(isCurrent), timeout);
}

QCoro::Task<bool> DaemonClient::connectViaWebRtc(QString accountToken, QString token, QString hubUrl,
                                                 IsCurrent isCurrent, QString daemonId, Millis timeout,
                                                 std::optional<QString> workspaceId) {
  // This build's engine cannot make peer connections: the set-up loads the ICE servers,
  // then fails in "peer_create" and the route answers false.
  WebRtcDaemonTransport::ConnectArgs args{.hubUrl = hubUrl,
                                          .accountToken = accountToken,
                                          .diagnostics = webRtcRouteDiagnostics(*impl_, daemonId),
                                          .daemonId = daemonId,
                                          .timeout = timeout,
                                          .workspaceId = workspaceId,
                                          .engine = unavailableWebRtcEngine()};
  TransportOpener opener = [args] { return openWebRtcRouteTransport(args); };
  return impl_->connector.connectInTurn(std::move(token), DaemonRouteEndpoint::webRtc(std::nullopt, hubUrl, daemonId),
                                        std::move(isCurrent), timeout, std::move(opener));
}

// ---- The route authentication probe ----

QCoro::Task<bool> DaemonClient::probeRouteAuth(const DaemonRouteAttempt& attempt, std::optional<QString> accountToken,
                                               QString daemonToken, IsCurrent isCurrent,
                                               std::optional<QString> workspaceId) {
  DaemonClientImpl* d = impl_.get();
  const AliveToken alive = d->alive.token();
  const DaemonRouteAttempt a = attempt;

  std::optional<DaemonRouteEndpoint> built;
  switch (a.kind) {
    case DaemonRouteKind::regionalRelayWebSocket:
      if (a.relayUrl) built = DaemonRouteEndpoint::regionalRelay(*a.relayUrl, a.daemonTarget);
      break;
    case DaemonRouteKind::hubProxyWebSocket:
      if (a.hubUrl) {
        built = DaemonRouteEndpoint::hubProxy(daemonProxyHeaders(accountToken, workspaceId), *a.hubUrl, a.daemonTarget);
      }
      break;
    case DaemonRouteKind::directWebSocket:
      if (a.directUrl) built = a.directEndpoint();
      break;
    case DaemonRouteKind::webRtcP2p:
      break;
  }
  if (!built || daemonToken.trimmed().isEmpty()) co_return false;
  const DaemonRouteEndpoint endpoint = std::move(*built);
  // The same rule as a real connect: no token (nor bearer) over a socket that may not carry it.
  if (!endpoint.mayCarryDaemonToken()) {
    consoleLog(kRouteConnectTag, QStringLiteral("Route probe skipped: %1 may not carry the daemon token (route %2)")
                                     .arg(endpoint.sanitizedTarget(), endpoint.routeName()));
    co_return false;
  }

  auto opened = co_await WebSocketDaemonTransport::connect(endpoint.uri, a.timeout, endpoint.headers,
                                                         endpoint.socketCredentials());
  if (!opened.ok()) co_return false;
  std::shared_ptr<DaemonDataTransport> transport = std::move(opened).value();
  if (!alive || (isCurrent && !isCurrent())) {
    co_await closeProbeTransport(transport);
    co_return false;
  }

  FrameReader reader;
  Completer<QString> verdict;
  Subscription frames = reader.frames().listen([verdict](const QByteArray& payload) mutable {
    Result<daemon::DecodedFrame, daemon::DecodeError> decoded = daemon::decodeInbound(payload);
    if (!decoded.ok()) {
      verdict.complete(QStringLiteral("error"));
      return;
    }
    const auto& message = decoded.value().message;
    if (std::holds_alternative<daemon::AuthOk>(message)) verdict.complete(QStringLiteral("AuthOk"));
    if (std::holds_alternative<daemon::AuthFail>(message)) verdict.complete(QStringLiteral("AuthFail"));
  });
  Subscription bytes = transport->bytes().listen(
      [&reader](const QByteArray& chunk) { reader.add(chunk); },
      [verdict](const QString&) mutable { verdict.complete(QStringLiteral("error")); },
      [verdict]() mutable { verdict.complete(QStringLiteral("closed")); });

  const qint64 build = VersionInfo::buildNumber().value_or(0);
  const QByteArray frame = encodeFrame(daemon::packMessage(daemon::encode(daemon::AuthProbe{daemonToken, build})));
  Result<void, DaemonTransportError> sent = co_await transport->send(frame);
  if (!sent.ok()) {
    bytes.cancel();
    frames.cancel();
    co_await closeProbeTransport(transport);
    co_return false;
  }

  const std::optional<QString> answer = co_await awaitWithin(verdict.future(), a.timeout);
  const QString result = answer.value_or(QStringLiteral("timeout"));
  const bool ok = result == u"AuthOk";
  if (alive) {
    Json ctx = Json::object();
    ctx["route"] = json::toStd(endpoint.routeName());
    ctx["target"] = json::toStd(endpoint.sanitizedTarget());
    ctx["result"] = ok ? std::string("auth_ok") : json::toStd(result);
    ctx["conn_id"] = json::textOrNull(d->connectionId);
    ctx["viewport"] = json::toStd(d->viewportId);
    Telemetry::instance().info(QStringLiteral("daemon.transport"), QStringLiteral("route_probe"), ctx);
  }
  bytes.cancel();
  frames.cancel();
  co_await closeProbeTransport(transport);
  co_return ok;
}

}  // namespace wendrake
