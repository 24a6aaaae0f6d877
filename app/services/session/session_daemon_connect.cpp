// Reaching the daemon of a saved machine over a route plan: coalesced connects, the
// account check, the plan and its recovery adjustment, the relay/proxy race, a
// capability token (or an offline grant) per route, and the connection manager.
#include <QRegularExpression>
#include <QUrl>

#include "app/models/daemon_route_policy.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_route_connection_manager.h"
#include "app/services/daemon/daemon_route_executor.h"
#include "app/services/daemon/daemon_route_plan.h"
#include "app/services/hub/hub_link_seams.h"
#include "app/services/hub/hub_url.h"
#include "app/services/route/daemon_route_history.h"
#include "app/services/route/daemon_route_plan_turns.h"
#include "app/services/route/daemon_route_planner.h"
#include "app/services/session/session_service_impl.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"

namespace wendrake {

namespace {

using Level = SessionServiceSeams::Level;
const QString kRouteSource = QStringLiteral("session.daemon_route");

std::string sessionConnectStd(const std::optional<QString>& text) {
  return text ? text->toStdString() : std::string();
}

Json sessionConnectOptText(const std::optional<QString>& text) {
  return text ? Json(text->toStdString()) : Json(nullptr);
}

}  // namespace

QString trimmedDiagCaller(const QString& trace) {
  static const QRegularExpression frame(QStringLiteral("#\\d+\\s+(.+?)\\s+\\("));
  QStringList kept;
  for (const QString& raw : trace.split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.contains(QStringLiteral("session_service"))) continue;
    const QRegularExpressionMatch match = frame.match(line);
    kept << (match.hasMatch() ? match.captured(1) : line);
    if (kept.size() == 5) break;
  }
  return kept.join(QStringLiteral(" <- "));
}

bool isRedundantDirectConnect(bool clientAuthenticated, bool isRecovery, const QString& requestedConnectionId,
                              const std::optional<QString>& clientRouteLabel,
                              const std::optional<QString>& transportConnectionId) {
  return !isRecovery && clientAuthenticated && transportConnectionId == requestedConnectionId &&
         clientRouteLabel == QStringLiteral("direct");
}

QString accountTerminalError(const AuthState& auth) {
  const QString suffix =
      auth.error && !auth.error->isEmpty() ? QStringLiteral(": ") + *auth.error : QString();
  switch (auth.status) {
    case AuthStatus::unauthenticated:
      return QStringLiteral("Wendrake account sign-in required");
    case AuthStatus::revoked:
      return QStringLiteral("Account session expired. Sign in again") + suffix;
    case AuthStatus::accountRequired:
      return QStringLiteral("Wendrake account sign-in required") + suffix;
    default:
      return QString();
  }
}

QString routeRaceHost(const std::optional<DaemonRouteAttempt>& attempt) {
  if (!attempt) return QStringLiteral("-");
  const std::optional<QString> url = attempt->relayUrl   ? attempt->relayUrl
                                     : attempt->hubUrl   ? attempt->hubUrl
                                                         : attempt->directUrl;
  if (!url) return QStringLiteral("-");
  const QUrl parsed(*url);
  if (!parsed.isValid() || parsed.host().isEmpty()) return QStringLiteral("-");
  return parsed.host();
}

QCoro::Task<TerminalIOMode> SessionServiceNotifier::_connectConfiguredDaemon(Connection connection,
                                                                             QString connectionId,
                                                                             std::function<bool()> isCurrent,
                                                                             qint64 hubTimeoutMs, bool isRecovery,
                                                                             int maxAttempts,
                                                                             std::source_location caller) {
  SessionServiceMembers& m = *m_;
  if (auto it = m._daemonConnectsInFlight.find(connectionId); it != m._daemonConnectsInFlight.end()) {
    m.telemetry(Level::info, kRouteSource, QStringLiteral("connect_joined_inflight"),
                Json{{"requested", connectionId.toStdString()}, {"is_recovery", isRecovery}});
    Future<TerminalIOMode> joined = it->second.operation;
    co_return co_await joined;
  }
  // The operation runs on its own so that every joined caller sees the one result.
  Completer<TerminalIOMode> done;
  Future<TerminalIOMode> future = done.future();
  const qint64 operationId = ++m.connectOperationCounter;
  m._daemonConnectsInFlight.insert_or_assign(connectionId,
                                             SessionServiceMembers::InFlightConnect{operationId, future});
  const QString callerText = trimmedDiagCaller(QStringLiteral("#1 ") + QString::fromUtf8(caller.function_name()) +
                                               QStringLiteral(" (") + QString::fromUtf8(caller.file_name()) + u')');
  const AliveToken alive = m.alive.token();
  spawn(
      [](SessionServiceNotifier* self, AliveToken alive, Completer<TerminalIOMode> done, qint64 mine,
         Connection connection, QString connectionId, std::function<bool()> isCurrent, qint64 hubTimeoutMs,
         bool isRecovery, int maxAttempts, QString caller) -> QCoro::Task<void> {
        std::exception_ptr failure;
        std::optional<TerminalIOMode> mode;
        try {
          QCoro::Task<TerminalIOMode> connecting = self->m_->connectUncoalesced(
              std::move(connection), connectionId, std::move(isCurrent), hubTimeoutMs, isRecovery, maxAttempts, caller);
          mode = co_await std::move(connecting);
        } catch (...) {
          failure = std::current_exception();
        }
        if (alive) {
          auto& inFlight = self->m_->_daemonConnectsInFlight;
          auto it = inFlight.find(connectionId);
          if (it != inFlight.end() && it->second.id == mine) inFlight.erase(it);
        }
        if (failure) {
          done.completeError(failure);
        } else {
          done.complete(*mode);
        }
      }(this, alive, done, operationId, std::move(connection), connectionId, std::move(isCurrent), hubTimeoutMs,
        isRecovery, maxAttempts, callerText),
      "SessionService.connect");
  co_return co_await future;
}

QCoro::Task<TerminalIOMode> SessionServiceMembers::connectUncoalesced(Connection connection, QString connectionId,
                                                                      std::function<bool()> isCurrent,
                                                                      qint64 hubTimeoutMs, bool isRecovery,
                                                                      int maxAttempts, QString callerLabel) {
  const AliveToken alive = this->alive.token();
  std::shared_ptr<DaemonClient> client = this->client;
  if (!isCurrent()) throw StaleSessionSetupException();
  if (!client) throw SessionStateError(QStringLiteral("daemon client unavailable"));
  telemetry(Level::info, kRouteSource, QStringLiteral("connect_requested"),
            Json{{"requested", connectionId.toStdString()},
                 {"current_conn", sessionConnectOptText(client->transportConnectionId())},
                 {"current_active", sessionConnectOptText(client->connectionId())},
                 {"current_route", sessionConnectOptText(client->routeName())},
                 {"current_connected", daemonAuthenticated()},
                 {"is_recovery", isRecovery},
                 {"caller", callerLabel.toStdString()}});
  if (isRedundantDirectConnect(daemonAuthenticated(), isRecovery, connectionId, client->routeName(),
                               client->transportConnectionId())) {
    co_return TerminalIOMode::daemon;
  }
  co_await ensureAccountReadyForTerminal();
  if (!alive) throw StaleSessionSetupException();
  if (!isCurrent()) throw StaleSessionSetupException();

  std::shared_ptr<DaemonRoutePlanner> planner = deps.routePlanner();
  SessionServiceNotifier* self = &this->self;
  // The plan in use: the session's own, or the winner of a plan another connection ran.
  auto plan = std::make_shared<DaemonRoutePlan>();
  auto target = std::make_shared<QString>(DaemonRoutePlanner::daemonTargetFor(connection));
  auto connectOver = [self, alive, connectionId, isCurrent, plan,
                      policy = connection.daemonRoutePolicy](DaemonRoutePlan over)
      -> QCoro::Task<DaemonRouteConnectionResult> {
    if (!alive) throw StaleSessionSetupException();
    SessionServiceMembers& mm = self->members();
    over.policy = policy;
    *plan = over;
    const AuthState auth = mm.deps.auth().state();
    const std::optional<QString> accessToken =
        auth.hasAccessToken() ? std::optional<QString>(auth.token()) : std::nullopt;
    const std::optional<QString> workspaceId = mm.deps.hub.workspaceId();
    DaemonRouteConnectionManager manager(*mm.client);
    DaemonRouteConnectionManager::TokenFor tokenFor =
        [self, alive, workspaceId](const DaemonRouteAttempt& attempt) -> QCoro::Task<QString> {
      if (!alive) throw StaleSessionSetupException();
      const QString attemptTarget = attempt.daemonTarget;
      const QString label = attempt.routeName();
      // A named task and result: GCC 12 destroys co_await temporaries twice.
      QCoro::Task<QString> minting = self->members().daemonAuthTokenForRoute(attemptTarget, label, workspaceId);
      QString token = co_await std::move(minting);
      co_return token;
    };
    DaemonRouteConnectionManager::OnConnected onConnected =
        [self, alive, connectionId](DaemonClientProtocolChannel&, const DaemonRouteAttempt&) {
          if (!alive) return;
          SessionServiceMembers& m2 = self->members();
          m2.configureDaemonInputIdentity(*m2.client, connectionId);
          m2.client->setOnDisconnect([self, alive] {
            if (alive) self->fallbackToSsh();
          });
          m2.client->setOnServerError([self, alive](const QString& message) {
            if (alive) self->members().handleDaemonServerError(message);
          });
        };
    QCoro::Task<DaemonRouteConnectionResult> connecting =
        manager.connect(over, accessToken, connectionId, isCurrent, tokenFor, workspaceId, onConnected);
    DaemonRouteConnectionResult result = co_await std::move(connecting);
    co_return result;
  };
  PlanTurnSteps steps;
  steps.isCurrent = isCurrent;
  steps.connectOver = connectOver;
  steps.planAndConnect = [self, alive, planner, connection, connectionId, isCurrent, hubTimeoutMs, isRecovery,
                          maxAttempts, target, connectOver]() -> QCoro::Task<DaemonRouteConnectionResult> {
    SessionServiceMembers& mm = self->members();
    DaemonRoutePlanOptions options;
    options.hubMaxAttempts = maxAttempts;
    options.waitForTopology = !isRecovery && connection.daemonRoutePolicy != DaemonRoutePolicy::hubProxyOnly;
    options.applyDirectCooldown = !mm._directCutoverActive;
    options.gateHubProxyOnHealth = isRecovery;
    QCoro::Task<DaemonResolvedRoutePlan> planning =
        planner->buildPlan(connection, Millis(5000), Millis(hubTimeoutMs), options);
    const DaemonResolvedRoutePlan resolved = co_await std::move(planning);
    if (!alive) throw StaleSessionSetupException();
    *target = resolved.target;
    DaemonRoutePlan plan = resolved.plan;
    if (isRecovery) {
      std::optional<QString> label = mm._cutoverRouteLabel;
      if (!label) label = mm._directCutoverActive ? std::optional<QString>(QStringLiteral("direct"))
                                                  : mm.preferredRecoveryRouteLabel(connectionId);
      plan = plan.withoutWebRtc().preferringRouteLabel(label);
    }
    if (!plan.canAttempt()) {
      const QString why = plan.error.value_or(QStringLiteral("no route"));
      mm.console(why);
      throw SessionStateError(QStringLiteral("Daemon route unavailable: ") + why);
    }
    mm.console(QStringLiteral("Daemon route plan for ") + *target + QStringLiteral(": ") + plan.routeSummary());
    Json planCtx{{"conn_id", connectionId.toStdString()},
                 {"policy", daemonRoutePolicyValue(connection.daemonRoutePolicy).toStdString()}};
    const Json fields = resolved.contextFields();
    if (fields.is_object()) {
      for (auto it = fields.begin(); it != fields.end(); ++it) planCtx[it.key()] = it.value();
    }
    planCtx["summary"] = plan.routeSummary().toStdString();
    mm.telemetry(Level::info, kRouteSource, QStringLiteral("plan"), planCtx);
    if (mm.seams.phoneLog) mm.seams.phoneLog(kRouteSource, QStringLiteral("plan"), planCtx);

    const AuthState auth = mm.deps.auth().state();
    const std::optional<QString> accessToken =
        auth.hasAccessToken() ? std::optional<QString>(auth.token()) : std::nullopt;
    const std::optional<QString> workspaceId = mm.deps.hub.workspaceId();
    QCoro::Task<DaemonRoutePlan> racing = mm.raceDaemonRouteWinner(plan, accessToken, isCurrent, workspaceId);
    plan = co_await std::move(racing);
    if (!alive) throw StaleSessionSetupException();
    QCoro::Task<DaemonRouteConnectionResult> connecting = connectOver(plan);
    DaemonRouteConnectionResult result = co_await std::move(connecting);
    co_return result;
  };
  QCoro::Task<PlanTurnResult> turning =
      connectInPlanTurn(planner->planTurns(), planner->planTurnKeyFor(connection), std::move(steps));
  const PlanTurnResult turn = co_await std::move(turning);
  if (!alive) throw StaleSessionSetupException();
  if (!isCurrent()) {
    co_await client->disconnect();
    throw StaleSessionSetupException();
  }
  const DaemonRouteConnectionResult& result = turn.result;
  if (turn.sharedFailure) {
    console(QStringLiteral("Daemon routes failed for ") + *target + QStringLiteral(" in the plan that ran: ") +
            *turn.sharedFailure);
    noteDaemonAnswering(connectionId, false);
    throw SessionStateError(QStringLiteral("All daemon routes failed for ") + connection.name + QStringLiteral(". ") +
                            *turn.sharedFailure);
  }
  if (turn.reused) {
    telemetry(Level::info, kRouteSource, QStringLiteral("plan_reused"),
              Json{{"conn_id", connectionId.toStdString()},
                   {"target", target->toStdString()},
                   {"summary", plan->routeSummary().toStdString()},
                   {"connected", result.connected()}});
  }
  if (const std::optional<DaemonRouteAttempt> winner = result.successfulAttempt()) {
    const QString label = winner->routeName();
    console(QStringLiteral("Using daemon via ") + label);
    const Json ctx{{"conn_id", connectionId.toStdString()},
                   {"target", target->toStdString()},
                   {"route", label.toStdString()},
                   {"transport_target", sessionConnectStd(client->routeTarget())},
                   {"summary", plan->routeSummary().toStdString()}};
    telemetry(Level::info, kRouteSource, QStringLiteral("connected"), ctx);
    if (seams.phoneLog) seams.phoneLog(kRouteSource, QStringLiteral("connected"), ctx);
    maybeScheduleDirectUpgrade(connection, connectionId, label);
    noteDaemonAnswering(connectionId, true);
    co_return TerminalIOMode::daemon;
  }

  Json attempts = Json::array();
  QStringList details;
  const auto& outcomes = result.execution.attempts;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const DaemonRouteAttemptOutcome& outcome = outcomes[i];
    const QString label = outcome.attempt.routeName();
    Json one{{"route", label.toStdString()}, {"success", outcome.succeeded}};
    if (outcome.error) {
      one["error"] = outcome.error->toStdString();
      console(QStringLiteral("Daemon route ") + label + QStringLiteral(" failed: ") + *outcome.error);
      details << label + QStringLiteral(": ") + *outcome.error;
    }
    if (i + 1 < plan->attempts.size()) {
      console(QStringLiteral("Daemon route ") + label + QStringLiteral(" unavailable; trying ") +
              plan->attempts[i + 1].routeName());
    }
    attempts.push_back(std::move(one));
  }
  if (plan->warning) console(*plan->warning);
  const Json ctx{{"conn_id", connectionId.toStdString()},
                 {"target", target->toStdString()},
                 {"summary", plan->routeSummary().toStdString()},
                 {"attempts", attempts}};
  telemetry(Level::warn, kRouteSource, QStringLiteral("failed"), ctx);
  if (seams.phoneLog) seams.phoneLog(kRouteSource, QStringLiteral("failed"), ctx);
  noteDaemonAnswering(connectionId, false);
  throw SessionStateError(QStringLiteral("All daemon routes failed for ") + connection.name + QStringLiteral(". ") +
                          details.join(QStringLiteral("; ")));
}

void SessionServiceMembers::noteDaemonAnswering(const QString& connectionId, bool answering) {
  if (deps.fleet.setDaemonAnswering) deps.fleet.setDaemonAnswering(connectionId, answering);
}

QCoro::Task<void> SessionServiceMembers::ensureAccountReadyForTerminal() {
  const AliveToken alive = this->alive.token();
  AuthNotifier& auth = deps.auth();
  co_await auth.ensureFreshForHub();
  // A late refresh answer can come after the service went.
  if (!alive) throw StaleSessionSetupException();
  const AuthState& state = deps.auth().state();
  if (state.status == AuthStatus::unauthenticated || state.status == AuthStatus::revoked ||
      state.status == AuthStatus::accountRequired) {
    throw SessionStateError(accountTerminalError(state));
  }
}

QCoro::Task<DaemonRoutePlan> SessionServiceMembers::raceDaemonRouteWinner(DaemonRoutePlan plan,
                                                                          std::optional<QString> accessToken,
                                                                          std::function<bool()> isCurrent,
                                                                          std::optional<QString> workspaceId) {
  if (!plan.hasRegionalRelay() && !plan.hasHubProxy()) co_return plan;
  const std::string conn = sessionConnectStd(state().connectionId);
  if (plan.hasDirect()) {
    DaemonRoutePlan reordered = plan.preferringRouteLabel(QStringLiteral("direct"));
    const Json ctx{{"conn_id", conn},
                   {"target", plan.target.toStdString()},
                   {"winner", "skipped"},
                   {"reason", "direct_preferred"},
                   {"summary", reordered.routeSummary().toStdString()}};
    telemetry(Level::info, kRouteSource, QStringLiteral("race"), ctx);
    if (seams.phoneLog) seams.phoneLog(kRouteSource, QStringLiteral("race"), ctx);
    co_return reordered;
  }
  std::vector<DaemonRouteAttempt> racers;
  for (const DaemonRouteAttempt& a : plan.attempts) {
    if (a.kind == DaemonRouteKind::regionalRelayWebSocket || a.kind == DaemonRouteKind::hubProxyWebSocket) {
      racers.push_back(a);
      if (racers.size() == 2) break;
    }
  }
  if (racers.size() < 2) co_return plan;
  const AliveToken alive = this->alive.token();
  std::shared_ptr<DaemonClient> client = this->client;
  SessionServiceNotifier* self = &this->self;
  const Millis started = Clock::current().monotonic();
  DaemonRouteExecutor<bool> executor([](const bool& ok) { return ok; });
  QCoro::Task<DaemonRouteExecutionResult> racing = executor.runRace(
      racers, [self, alive, client, accessToken, isCurrent, workspaceId](DaemonRouteAttempt attempt) -> QCoro::Task<bool> {
        if (!alive || !isCurrent()) co_return false;
        const QString target = attempt.daemonTarget;
        const QString label = attempt.routeName();
        QString token;
        try {
          QCoro::Task<QString> minting = self->members().daemonAuthTokenForRoute(target, label, workspaceId);
          token = co_await std::move(minting);
        } catch (...) {
          co_return false;
        }
        if (!alive || !isCurrent()) co_return false;
        QCoro::Task<bool> probing = client->probeRouteAuth(attempt, accessToken, token, isCurrent, workspaceId);
        const bool ok = co_await std::move(probing);
        co_return ok;
      });
  const DaemonRouteExecutionResult race = co_await std::move(racing);
  if (!alive) throw StaleSessionSetupException();
  const std::optional<DaemonRouteAttempt> winner = race.successfulAttempt();
  QStringList candidates;
  for (const DaemonRouteAttemptOutcome& o : race.attempts) {
    candidates << o.attempt.routeName() + u'@' + routeRaceHost(o.attempt) + u' ' +
                      (o.succeeded ? QStringLiteral("ok") : QStringLiteral("x")) + u' ' +
                      QString::number(o.elapsed.count()) + QStringLiteral("ms");
  }
  for (const DaemonRouteAttempt& a : race.unresolvedAttempts()) {
    candidates << a.routeName() + u'@' + routeRaceHost(a) + QStringLiteral(" pending");
  }
  const Json ctx{{"conn_id", conn},
                 {"target", plan.target.toStdString()},
                 {"winner", winner ? winner->routeName().toStdString() : std::string("none")},
                 {"winner_host", routeRaceHost(winner).toStdString()},
                 {"candidates", candidates.join(QStringLiteral(" | ")).toStdString()},
                 {"raced", static_cast<int>(racers.size())},
                 {"elapsed_ms", (Clock::current().monotonic() - started).count()}};
  telemetry(Level::info, kRouteSource, QStringLiteral("race"), ctx);
  if (seams.phoneLog) seams.phoneLog(kRouteSource, QStringLiteral("race"), ctx);
  co_return winner ? plan.preferringAttempt(*winner) : plan;
}

QCoro::Task<QString> SessionServiceMembers::daemonAuthTokenForRoute(QString target, QString label,
                                                                    std::optional<QString> workspaceId) {
  const AliveToken alive = this->alive.token();
  const AuthState& auth = deps.auth().state();
  if (auth.status != AuthStatus::authenticated || !auth.hasAccessToken()) {
    throw SessionStateError(QStringLiteral("Wendrake account sign-in required for daemon route"));
  }
  // The capability request carries the account bearer to the hub's HTTP base; it goes
  // only where a token may travel (TLS, or a loopback hub).
  const QString hubBase = hubHttpBase(deps.hub.url());
  if (!mayCarryToken(QUrl(hubBase))) {
    console(QStringLiteral("Refusing to send the account token for a daemon capability over ") + hubBase);
    throw SessionStateError(QStringLiteral("Daemon capability refused: the hub address is not encrypted"));
  }
  AuthNotifier& notifier = deps.auth();
  QCoro::Task<AuthResult<DaemonCapabilityResult>> issuing = notifier.issueDaemonCapability(target, label, workspaceId);
  const AuthResult<DaemonCapabilityResult> issued = co_await std::move(issuing);
  if (!alive) throw StaleSessionSetupException();
  if (issued) {
    console(QStringLiteral("Using hub-issued daemon capability for ") + target + QStringLiteral(" via ") + label);
    co_return issued.value().token;
  }
  const AuthFailure failure = issued.error();
  if (failure.isHttp()) {
    console(QStringLiteral("Daemon capability auth failed for ") + target + QStringLiteral(" via ") + label +
            QStringLiteral(": ") + QString::number(failure.http.code) + u' ' + failure.http.error);
    throw SessionStateError(failure.toString());
  }
  QCoro::Task<std::optional<QString>> granting = offlineGrantForRoute(target, label);
  const std::optional<QString> grant = co_await std::move(granting);
  if (!alive) throw StaleSessionSetupException();
  if (!grant) {
    console(QStringLiteral("Daemon capability lookup failed for ") + target + QStringLiteral(" via ") + label +
            QStringLiteral(": ") + failure.toString());
    throw SessionStateError(failure.toString());
  }
  console(QStringLiteral("Hub unreachable; using offline direct grant for ") + target);
  co_return *grant;
}

QCoro::Task<std::optional<QString>> SessionServiceMembers::offlineGrantForRoute(QString target, QString label) {
  if (label != QStringLiteral("direct")) co_return std::nullopt;
  AuthNotifier& notifier = deps.auth();
  QCoro::Task<AuthResult<std::optional<OfflineGrant>>> granting = notifier.offlineGrantFor(target);
  const AuthResult<std::optional<OfflineGrant>> grant = co_await std::move(granting);
  if (!grant || !grant.value()) co_return std::nullopt;
  co_return grant.value()->token;
}

std::optional<QString> SessionServiceMembers::preferredRecoveryRouteLabel(const QString& connectionId) const {
  return preferredRecoveryRouteFrom(deps.routeHistory().latestFor(connectionId));
}

void SessionServiceMembers::configureDaemonInputIdentity(DaemonClient& daemon, const QString& connectionId) {
  const AuthState& auth = deps.auth().state();
  const QString stable = auth.deviceId && !auth.deviceId->isEmpty() ? *auth.deviceId : connectionId;
  daemon.setActorId(DaemonClient::actorIdFromStableId(stable));
}

}  // namespace wendrake
