#include "app/services/daemon/daemon_route_connection_manager.h"

#include "app/services/daemon/daemon_client.h"
#include "runtime/clock/timer.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {
const QString kStaleRouteOwner = QStringLiteral("stale daemon route owner");

void routeManagerLog(const QString& line) { consoleLog(u"DaemonRouteConnectionManager", line); }
}  // namespace

QCoro::Task<DaemonRouteConnectionResult> DaemonRouteConnectionManager::connect(
    DaemonRoutePlan plan, std::optional<QString> accessToken, QString connectionId, std::function<bool()> isCurrent,
    TokenFor tokenFor, std::optional<QString> workspaceId, OnConnected onConnected) {
  channel_.recordRoutePlan(plan);
  auto request = std::make_shared<Request>(Request{std::move(accessToken), std::move(connectionId),
                                                   std::move(isCurrent), std::move(tokenFor),
                                                   std::move(workspaceId), std::move(onConnected)});
  DaemonRouteExecutor<bool>::AttemptFn fn = [this, request](DaemonRouteAttempt attempt) {
    return _connectAttempt(std::move(attempt), request);
  };
  DaemonRouteExecutionResult execution = co_await daemonBoolRouteExecutor().run(std::move(plan), fn);
  co_return DaemonRouteConnectionResult{std::move(execution)};
}

QCoro::Task<bool> DaemonRouteConnectionManager::_connectAttempt(DaemonRouteAttempt attempt,
                                                                std::shared_ptr<Request> request) {
  DaemonClient& client = channel_.client();
  const QString route = attempt.routeName();
  const int limit = attempt.maxAttempts;
  std::optional<QString> keptError;
  bool authFailure = false;
  for (int n = 0; n < limit; ++n) {
    if (request->isCurrent && !request->isCurrent()) {
      channel_.recordRouteAttemptUnavailable(attempt, n, kStaleRouteOwner);
      co_return false;
    }
    if (n > 0) co_await delay(kRetryStep * n);
    try {
      client.recordRouteAttemptConnecting(attempt, n);
      client.setConnectionId(request->connectionId);
      QString token;
      bool tokenFailed = false;
      try {
        token = co_await request->tokenFor(attempt);
      } catch (...) {
        keptError = daemonRouteErrorText(std::current_exception());
        tokenFailed = true;
      }
      if (tokenFailed) {
        authFailure = true;
        break;
      }
      if (request->isCurrent && !request->isCurrent()) {
        channel_.recordRouteAttemptUnavailable(attempt, n, kStaleRouteOwner);
        co_return false;
      }
      // The call's copies are made outside the co_await: g++ 12 destroys temporaries
      // of a co_await operand twice.
      auto connecting = client.connectViaRouteAttempt(request->accessToken, attempt, token, request->isCurrent,
                                                      request->workspaceId);
      const DaemonResult<bool> result = co_await std::move(connecting);
      if (!result.ok()) throw std::runtime_error(result.error().message.toStdString());
      const bool connected = result.value();
      if (request->isCurrent && !request->isCurrent()) {
        if (connected) co_await channel_.disconnect();
        channel_.recordRouteAttemptUnavailable(attempt, n + 1, kStaleRouteOwner);
        co_return false;
      }
      if (connected) {
        channel_.recordRouteAttemptConnected(attempt, n + 1);
        if (request->onConnected) request->onConnected(channel_, attempt);
        routeManagerLog(QStringLiteral("connected via %1 (%2)")
                            .arg(route, channel_.transportSnapshot().target.value_or(QString())));
        co_return true;
      }
      routeManagerLog(
          QStringLiteral("route unavailable: %1 %2 attempt=%3").arg(route, attempt.daemonTarget).arg(n + 1));
    } catch (...) {
      keptError = daemonRouteErrorText(std::current_exception());
      routeManagerLog(QStringLiteral("route connect failed: %1 attempt=%2: %3").arg(route).arg(n + 1).arg(*keptError));
    }
  }
  if (keptError) routeManagerLog(QStringLiteral("route final failure: %1 %2").arg(route, *keptError));
  channel_.recordRouteAttemptUnavailable(attempt, limit, keptError, authFailure);
  co_return false;
}

}  // namespace wendrake
