// Daemon server errors that say the attached pane is gone, the stale-pane burst and
// its recovery, and the handler of a lost transport.
#include "app/services/daemon/daemon_client.h"
#include "app/services/session/session_recovery_rules.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

using Level = SessionServiceSeams::Level;
const QString kStaleSource = QStringLiteral("session.daemon_recover");
constexpr qint64 kStaleBurstWindowMs = 8000;

Json staleOptText(const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(nullptr); }

}  // namespace

void SessionServiceMembers::handleDaemonServerError(const QString& text) {
  if (!isStaleDaemonPaneError(text)) return;
  console(QStringLiteral("Daemon reported stale attach (") + text + QStringLiteral("); refreshing daemon tree"));
  std::optional<QString> pane = paneIdInDaemonError(text);
  if (!pane && _pendingDaemonAttach) pane = _pendingDaemonAttach->paneId;
  if (!pane && state().connectionId) {
    if (const MachineState* m = machine(*state().connectionId)) {
      if (m->cursor) pane = m->cursor->paneId;
    }
  }
  recordPaneStale(pane);
  if (_stalePaneRecoveryInFlight) {
    telemetry(Level::info, kStaleSource, QStringLiteral("pane_stale_coalesced"),
              Json{{"pane_id", staleOptText(pane)}, {"burst", _stalePaneBurst}});
    return;
  }
  _stalePaneRecoveryInFlight = true;
  const AliveToken alive = this->alive.token();
  spawn(
      [](SessionServiceMembers* m, AliveToken alive, std::optional<QString> pane) -> QCoro::Task<void> {
        try {
          QCoro::Task<void> recovering = m->recoverStalePane(pane);
          co_await std::move(recovering);
        } catch (...) {
          if (alive) m->console(QStringLiteral("stale pane recovery failed: ") +
                                sessionFailureText(std::current_exception()));
        }
        if (alive) m->_stalePaneRecoveryInFlight = false;
      }(this, alive, pane),
      "SessionService.stalePane");
}

void SessionServiceMembers::recordPaneStale(const std::optional<QString>& paneId) {
  const qint64 now = nowMs();
  if (paneId && paneId == _lastStalePaneId && _lastStalePaneAt && now - *_lastStalePaneAt < kStaleBurstWindowMs) {
    ++_stalePaneBurst;
    _lastStalePaneAt = now;
    return;
  }
  _lastStalePaneId = paneId;
  _stalePaneBurst = 1;
  _lastStalePaneAt = now;
}

QCoro::Task<void> SessionServiceMembers::recoverStalePane(std::optional<QString> paneId) {
  const AliveToken alive = this->alive.token();
  const std::optional<AttachAttached> attached = sessionAttachedPane(state().attach);
  const std::optional<QString> chosen = attached ? std::optional<QString>(attached->connectionId) : state().connectionId;
  if (!chosen || state().ioMode != TerminalIOMode::daemon) co_return;
  const QString connectionId = *chosen;
  if (daemonAuthenticated()) {
    QCoro::Task<bool> hydrating = self._hydrateTreeFromDaemon(connectionId);
    (void)co_await std::move(hydrating);
    if (!alive) co_return;
  }
  const std::optional<QString> avoid = _stalePaneBurst >= 2 ? paneId : std::nullopt;
  const std::optional<DaemonAttachTarget> target = resolveDaemonRecoveryTarget(connectionId, avoid, attached);
  if (target) {
    deps.fleet.setActive(connectionId, target->paneId, target->session, target->windowIndex, 0);
    telemetry(Level::info, kStaleSource,
              paneId == target->paneId ? QStringLiteral("pane_stale_retry") : QStringLiteral("pane_stale_retarget"),
              Json{{"conn_id", connectionId.toStdString()},
                   {"stale_pane_id", staleOptText(paneId)},
                   {"pane_id", target->paneId.toStdString()},
                   {"session", target->session.toStdString()},
                   {"window", target->windowIndex},
                   {"burst", _stalePaneBurst}});
    if (daemonAuthenticated()) {
      self._beginResync(QStringLiteral("pane-stale"));
      attachDaemonAndRequireFrame(connectionId, target->paneId, QStringLiteral("pane-stale"), target->session,
                                  target->windowIndex);
      deps.polling().restart();
      co_return;
    }
  }
  QCoro::Task<bool> recovering = self.recoverDaemonTransportWithResult(QStringLiteral("pane-stale"));
  (void)co_await std::move(recovering);
}

void SessionServiceNotifier::fallbackToSsh() {
  SessionServiceMembers& m = *m_;
  if (state().ioMode == TerminalIOMode::daemon) {
    m.console(QStringLiteral("daemon lost, attempting daemon recovery"));
    const AliveToken alive = m.alive.token();
    spawn(
        [](SessionServiceNotifier* s, AliveToken alive) -> QCoro::Task<void> {
          QCoro::Task<bool> recovering = s->recoverDaemonTransportWithResult(QStringLiteral("daemon-disconnect"));
          const bool ok = co_await std::move(recovering);
          if (alive && !ok) s->members().scheduleDaemonRecoveryRetry(QStringLiteral("daemon-disconnect"));
        }(this, alive),
        "SessionService.transportLost");
    return;
  }
  const QString mode = terminalIOModeName(state().ioMode);
  m.console(mode + QStringLiteral(" terminal transport lost"));
  _beginResync(QStringLiteral("transport-switch"));
  publish(state().copyWith({.setupError = mode + QStringLiteral(" terminal transport lost")}));
}

}  // namespace wendrake
