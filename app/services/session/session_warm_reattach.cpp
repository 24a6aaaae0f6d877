// Session transitions: the claim of a connection, and the warm reattach that reuses
// the live transport of the same connection or adopts a parked one instead of a full
// setup.
#include "app/services/daemon/daemon_client.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "runtime/clock/clock.h"

namespace wendrake {

namespace {

using Level = SessionServiceSeams::Level;
constexpr Millis kWarmAliveCheck{1200};

Json warmOptText(const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(nullptr); }

}  // namespace

bool SessionServiceMembers::canWarmReattach(const QString& connectionId) const {
  const SessionState& s = state();
  return s.connectionId == connectionId && s.isSetupComplete && !s.setupError && s.ioMode == TerminalIOMode::daemon &&
         daemonAuthenticated() && client->transportConnectionId() == connectionId;
}

bool SessionServiceMembers::canAdoptParked(const QString& connectionId) const {
  return client && client->hasParkedTransport(connectionId);
}

void SessionServiceNotifier::clearForTransition(const QString& connectionId) {
  SessionServiceMembers& m = *m_;
  if (m.canWarmReattach(connectionId)) return;
  ++m._setupSerial;
  m.invalidateDaemonRecovery();
  m.deps.polling().stop();
  SessionState claim;
  claim.connectionId = connectionId;
  claim.isSettingUp = true;
  claim.queuedInputLength = state().queuedInputLength;
  publish(std::move(claim));
}

QCoro::Task<bool> SessionServiceMembers::tryWarmReattach(QString connectionId, SessionServiceNotifier::SetupRequest request) {
  const AliveToken alive = this->alive.token();
  std::shared_ptr<DaemonClient> shared = client;
  const std::string conn = connectionId.toStdString();
  bool adopted = false;
  if (canWarmReattach(connectionId)) {
    adopted = false;
  } else if (canAdoptParked(connectionId)) {
    QCoro::Task<bool> adopting = shared->adoptParkedTransport(connectionId);
    const bool ok = co_await std::move(adopting);
    if (!alive) co_return true;
    if (!ok) {
      self._diag(QStringLiteral("warm_reattach_skip"), Json{{"conn", conn}, {"why", "adopt_failed"}});
      co_return false;
    }
    self._diag(QStringLiteral("adopt_parked"), Json{{"conn", conn}, {"route", warmOptText(shared->routeName())}});
    SessionState adoptedState;
    adoptedState.connectionId = connectionId;
    adoptedState.isSetupComplete = true;
    adoptedState.queuedInputLength = state().queuedInputLength;
    publish(std::move(adoptedState));
    adopted = true;
  } else {
    self._diag(QStringLiteral("warm_reattach_skip"),
               Json{{"conn", conn},
                    {"state_conn", warmOptText(state().connectionId)},
                    {"setup_complete", state().isSetupComplete},
                    {"io", terminalIOModeName(state().ioMode).toStdString()},
                    {"daemon_connected", daemonAuthenticated()},
                    {"transport_conn", warmOptText(shared ? shared->transportConnectionId() : std::nullopt)},
                    {"parked", false}});
    co_return false;
  }

  const qint64 started = nowMs();
  QCoro::Task<DaemonResult<bool>> checking = shared->verifyConnectionAlive(kWarmAliveCheck);
  const DaemonResult<bool> aliveAnswer = co_await std::move(checking);
  if (!alive) co_return true;
  if (!aliveAnswer || !aliveAnswer.value()) {
    self._diag(QStringLiteral("warm_reattach_skip"), Json{{"conn", conn}, {"why", "not_alive"}});
    co_return false;
  }
  const qint64 serial = ++_setupSerial;
  QCoro::Task<bool> hydrating = self._hydrateTreeFromDaemon(connectionId, 1, 1500);
  const bool applied = co_await std::move(hydrating);
  if (!alive) co_return true;
  if (!applied || !isCurrentSetup(serial, connectionId)) {
    self._diag(QStringLiteral("warm_reattach_skip"),
               Json{{"conn", conn}, {"why", applied ? "stale_serial" : "no_tree"}});
    co_return false;
  }
  const std::string session = request.sessionName.value_or(QString()).toStdString();
  self._diag(QStringLiteral("warm_reattach_enter"), Json{{"conn", conn}, {"session", session}});
  // The warm and adopt paths skip the setup that loads the offline queue: load the
  // connection's own items here too.
  QCoro::Task<void> loading = self._loadQueuedInputForConnection(connectionId);
  co_await std::move(loading);
  if (!alive) co_return true;
  std::optional<QString> failure;
  try {
    QCoro::Task<void> finalizing = selectAttachAndFinalize(connectionId, request, serial, true, adopted);
    co_await std::move(finalizing);
  } catch (const StaleSessionSetupException&) {
    co_return true;
  } catch (...) {
    failure = sessionFailureText(std::current_exception());
  }
  if (!alive) co_return true;
  if (failure) {
    telemetry(Level::warn, QStringLiteral("session.setup"), QStringLiteral("warm_reattach_failed"),
              Json{{"conn_id", conn}, {"error", failure->toStdString()}});
    co_return false;
  }
  const qint64 elapsed = nowMs() - started;
  telemetry(Level::info, QStringLiteral("session.setup"), QStringLiteral("reattach"),
            Json{{"conn_id", conn}, {"path", "warm"}, {"session", session}, {"elapsed_ms", elapsed}});
  phoneLog(QStringLiteral("session.setup"), QStringLiteral("warm_reattach"),
           Json{{"conn_id", conn}, {"session", session}, {"elapsed_ms", elapsed}});
  co_return true;
}

}  // namespace wendrake
