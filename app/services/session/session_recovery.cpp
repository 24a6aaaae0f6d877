// Transport recovery: the one entry with its deferral and single flight, one
// recovery run, the retry chain, invalidation, and the triggers owned by the service
// (daemon connection state, network changes, hub health returning).
#include "app/services/hub/hub_state.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/hub/hub_link_seams.h"
#include "app/services/session/session_recovery_rules.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

using Level = SessionServiceSeams::Level;
const QString kRecoverSource = QStringLiteral("session.daemon_recover");
constexpr Millis kNetworkChangeDebounce{250};
constexpr Millis kNetworkFlapDebounce{5000};

std::string recoveryStd(const QString& text) { return text.toStdString(); }
Json recoveryOptText(const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(nullptr); }

// A retry keeps the root reason: prefixes of earlier retries are taken off, so the
// reason of the twentieth retry reads as that of the first.
QString recoveryRootReason(QString reason) {
  static const QString kPrefixes[] = {QStringLiteral("retry-error-after-"), QStringLiteral("retry-after-"),
                                      QStringLiteral("retry-error-")};
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const QString& prefix : kPrefixes) {
      if (reason.startsWith(prefix)) {
        reason = reason.mid(prefix.size());
        stripped = true;
      }
    }
  }
  return reason;
}

bool recoveryReasonBypassesDeferral(const QString& reason) {
  return reason == QStringLiteral("attach-proof-disconnected") || reason == QStringLiteral("attach-proof-timeout") ||
         reason == QStringLiteral("daemon-disconnect") || reason == QStringLiteral("pane-stale");
}

}  // namespace

void SessionServiceMembers::phoneLog(const QString& source, const QString& message, const Json& ctx) const {
  if (seams.phoneLog) seams.phoneLog(source, message, ctx);
}

bool SessionServiceMembers::inDaemonMode() const {
  if (state().ioMode == TerminalIOMode::daemon) return true;
  if (const auto* rs = std::get_if<AttachResyncing>(&state().attach)) {
    return rs->previous && rs->previous->ioMode == TerminalIOMode::daemon;
  }
  return false;
}

std::optional<DaemonAttachTarget> SessionServiceMembers::resolveDaemonRecoveryTarget(
    const QString& connectionId, const std::optional<QString>& avoidPane,
    const std::optional<AttachAttached>& attached) const {
  const std::optional<QString> focused = focusedPaneOf(deps.focus.notifier().state(), connectionId);
  return wendrake::resolveDaemonRecoveryTarget(machine(connectionId), focused, avoidPane, attached);
}

std::optional<DaemonAttachTarget> SessionServiceMembers::firstTreeAttachTarget(
    const QString& connectionId, const std::optional<QString>& avoidPane, const std::optional<QString>& sessionName,
    std::optional<int> windowIndex) const {
  return wendrake::firstTreeAttachTarget(machine(connectionId), avoidPane, sessionName, windowIndex);
}

// ---- The entry ----

QCoro::Task<bool> SessionServiceNotifier::recoverDaemonTransportWithResult(QString reason) {
  SessionServiceMembers& m = *m_;
  const std::string conn = recoveryStd(state().connectionId.value_or(QString()));
  if (m._pendingDaemonAttach && m.daemonAuthenticated() && !recoveryReasonBypassesDeferral(reason)) {
    m.phoneLog(kRecoverSource, QStringLiteral("deferred_attach_in_flight"),
               Json{{"reason", recoveryStd(reason)},
                    {"conn_id", conn},
                    {"pane_id", recoveryStd(m._pendingDaemonAttach->paneId)}});
    co_return false;
  }
  if (m._recoveryInFlight) {
    Future<bool> shared = *m._recoveryInFlight;
    const bool joined = co_await shared;
    co_return joined;
  }
  Completer<bool> done;
  Future<bool> future = done.future();
  m._recoveryInFlight = future;
  const qint64 epoch = m._recoveryEpoch;
  const AliveToken alive = m.alive.token();
  spawn(
      [](SessionServiceNotifier* self, AliveToken alive, Completer<bool> done, QString reason,
         qint64 epoch) -> QCoro::Task<void> {
        bool ok = false;
        std::optional<QString> failure;
        try {
          QCoro::Task<bool> run = self->m_->recoverDaemonTransportRun(reason, epoch);
          ok = co_await std::move(run);
        } catch (...) {
          failure = sessionFailureText(std::current_exception());
        }
        if (alive) {
          SessionServiceMembers& mm = *self->m_;
          if (failure) {
            mm.telemetry(Level::warn, kRecoverSource, QStringLiteral("error"),
                         Json{{"reason", recoveryStd(reason)},
                              {"conn_id", recoveryStd(self->state().connectionId.value_or(QString()))},
                              {"error", recoveryStd(*failure)}});
            mm.console(QStringLiteral("daemon recovery error (") + reason + QStringLiteral("): ") + *failure);
          }
          if (mm._recoveryEpoch == epoch) mm._recoveryInFlight.reset();
        }
        done.complete(ok);
      }(this, alive, done, reason, epoch),
      "SessionService.recover");
  const bool result = co_await future;
  co_return result;
}

QCoro::Task<void> SessionServiceNotifier::recoverDaemonTransport(QString reason) {
  QCoro::Task<bool> run = recoverDaemonTransportWithResult(std::move(reason));
  (void)co_await std::move(run);
}

// ---- One run ----

QCoro::Task<bool> SessionServiceMembers::recoverDaemonTransportRun(QString reason, qint64 epoch) {
  const AliveToken alive = this->alive.token();
  const std::optional<AttachAttached> attached = sessionAttachedPane(state().attach);
  const std::optional<QString> chosen = attached ? std::optional<QString>(attached->connectionId) : state().connectionId;
  if (!chosen) {
    clearDaemonRecoveryRetry();
    co_return false;
  }
  const QString connectionId = *chosen;
  if (state().ioMode != TerminalIOMode::daemon) {
    clearDaemonRecoveryRetry();
    co_return false;
  }
  const std::optional<Connection> connection = connectionById(connectionId);
  if (!connection) co_return false;
  SessionServiceMembers* self = this;
  std::function<bool()> isCurrent = [self, alive, epoch, connectionId] {
    return alive && self->_recoveryEpoch == epoch && self->state().connectionId == connectionId;
  };
  const std::optional<QString> avoid =
      reason == QStringLiteral("pane-stale") && _stalePaneBurst >= 2 ? _lastStalePaneId : std::nullopt;
  std::optional<DaemonAttachTarget> target = resolveDaemonRecoveryTarget(connectionId, avoid, attached);
  if (!target) {
    telemetry(Level::warn, kRecoverSource, QStringLiteral("missing_attach"),
              Json{{"reason", recoveryStd(reason)},
                   {"conn_id", recoveryStd(connectionId)},
                   {"has_session", false},
                   {"has_window", false},
                   {"has_pane", false}});
    markDisconnected();
    publish(state().copyWith({.setupError = QStringLiteral("Daemon terminal service unavailable: missing attach target")}));
    co_return false;
  }
  const qint64 started = nowMs();
  Json begin{{"reason", recoveryStd(reason)},
             {"conn_id", recoveryStd(connectionId)},
             {"pane_id", recoveryStd(target->paneId)},
             {"attach", recoveryStd(attachStateKindName(state().attach))},
             {"daemon_connected", daemonAuthenticated()}};
  if (reason.startsWith(QStringLiteral("retry-"))) begin["attempt"] = _recoveryRetryCount;
  phoneLog(kRecoverSource, QStringLiteral("begin"), begin);
  // Closing the old transport must not re-enter the transport-lost handler.
  if (client) client->setOnDisconnect({});

  TerminalIOMode mode = TerminalIOMode::hub;
  try {
    const Connection saved = *connection;
    QCoro::Task<TerminalIOMode> connecting =
        this->self._connectConfiguredDaemon(saved, connectionId, isCurrent, 12000, true, 1);
    mode = co_await std::move(connecting);
  } catch (const StaleSessionSetupException&) {
    co_return false;
  }
  if (!alive) co_return false;
  const auto elapsed = [this, started] { return nowMs() - started; };
  if (!isCurrent()) {
    const Json ctx{{"reason", recoveryStd(reason)},
                   {"conn_id", recoveryStd(connectionId)},
                   {"pane_id", recoveryStd(target->paneId)},
                   {"elapsed_ms", elapsed()},
                   {"epoch", epoch},
                   {"current_epoch", _recoveryEpoch}};
    telemetry(Level::warn, kRecoverSource, QStringLiteral("interrupted_stale"), ctx);
    phoneLog(kRecoverSource, QStringLiteral("interrupted_stale"), ctx);
    co_return false;
  }
  if (mode == TerminalIOMode::daemon && daemonAuthenticated()) {
    clearDaemonRecoveryRetry();
    QCoro::Task<bool> hydrating = this->self._hydrateTreeFromDaemon(connectionId, 2, 1500);
    (void)co_await std::move(hydrating);
    if (!alive || !isCurrent()) co_return false;
    if (std::optional<DaemonAttachTarget> fresh = resolveDaemonRecoveryTarget(connectionId, avoid, attached)) {
      target = fresh;
    }
    this->self._beginResync(reason);
    attachDaemonAndRequireFrame(connectionId, target->paneId, reason, target->session, target->windowIndex);
    deps.polling().restart();
    const Json ctx{{"reason", recoveryStd(reason)},
                   {"conn_id", recoveryStd(connectionId)},
                   {"pane_id", recoveryStd(target->paneId)},
                   {"elapsed_ms", elapsed()}};
    telemetry(Level::info, kRecoverSource, QStringLiteral("ok"), ctx);
    phoneLog(kRecoverSource, QStringLiteral("ok"), ctx);
    co_return true;
  }
  const Json ctx{{"reason", recoveryStd(reason)},
                 {"conn_id", recoveryStd(connectionId)},
                 {"pane_id", recoveryStd(target->paneId)},
                 {"elapsed_ms", elapsed()}};
  telemetry(Level::warn, kRecoverSource, QStringLiteral("failed"), ctx);
  phoneLog(kRecoverSource, QStringLiteral("failed"), ctx);
  publish(state().copyWith({.setupError = QStringLiteral("Daemon terminal service unavailable")}));
  scheduleDaemonRecoveryRetry(reason, true);
  co_return false;
}

// ---- Retries and invalidation ----

void SessionServiceMembers::scheduleDaemonRecoveryRetry(const QString& reason, bool allowDuringInFlight) {
  if (_recoveryRetryTimer->isActive() || state().isSettingUp) return;
  if (_recoveryInFlight && !allowDuringInFlight) return;
  if (!inDaemonMode() || !state().connectionId) {
    clearDaemonRecoveryRetry();
    return;
  }
  const QString root = recoveryRootReason(reason);
  const Millis wait = daemonRecoveryRetryDelay(_recoveryRetryCount);
  ++_recoveryRetryCount;
  phoneLog(kRecoverSource, QStringLiteral("retry_scheduled"),
           Json{{"reason", recoveryStd(root)},
                {"delay_ms", static_cast<qint64>(wait.count())},
                {"attempt", _recoveryRetryCount},
                {"conn_id", recoveryStd(*state().connectionId)},
                {"attach", recoveryStd(attachStateKindName(state().attach))}});
  SessionServiceNotifier* service = &self;
  const AliveToken alive = this->alive.token();
  _recoveryRetryTimer->start(wait, [service, alive, root] {
    if (!alive) return;
    SessionServiceMembers& m = service->members();
    if (!m.inDaemonMode() || !m.state().connectionId) {
      m.clearDaemonRecoveryRetry();
      return;
    }
    spawn(
        [](SessionServiceNotifier* s, AliveToken alive, QString root) -> QCoro::Task<void> {
          QCoro::Task<bool> retry = s->recoverDaemonTransportWithResult(QStringLiteral("retry-after-") + root);
          const bool ok = co_await std::move(retry);
          if (alive && !ok) s->members().scheduleDaemonRecoveryRetry(root);
        }(service, alive, root),
        "SessionService.recoverRetry");
  });
}

void SessionServiceMembers::clearDaemonRecoveryRetry() {
  _recoveryRetryTimer->stop();
  _recoveryRetryCount = 0;
}

void SessionServiceMembers::invalidateDaemonRecovery() {
  ++_recoveryEpoch;
  _recoveryInFlight.reset();
  _recoveryRetryTimer->stop();
  _recoveryRetryCount = 0;
  phoneLog(kRecoverSource, QStringLiteral("invalidated"),
           Json{{"reason", "connection-transition"},
                {"epoch", _recoveryEpoch},
                {"conn_id", recoveryOptText(state().connectionId)}});
}

void SessionServiceMembers::markDisconnected() {
  _resyncTimeoutTimer->stop();
  clearDaemonAttachProof();
  telemetry(Level::info, QStringLiteral("session.attach"), QStringLiteral("disconnected"), Json::object());
  publish(state().copyWith({.attach = AttachDisconnected{}}));
}

// ---- Triggers ----

void SessionServiceMembers::onDaemonConnectionStateChanged(DaemonConnectionState next) {
  switch (next) {
    case DaemonConnectionState::authenticated: {
      clearDaemonRecoveryRetry();
      // The queue flush and the undelivered wheel lines follow authentication through
      // the input wiring's own subscription.
      break;
    }
    case DaemonConnectionState::disconnected: {
      // The client publishes the state before it calls the transport-lost handler in
      // the same close; looking a turn later lets that handler's recovery start first,
      // so a lost transport is one "daemon-disconnect" recovery and one retry chain.
      SessionServiceMembers* self = this;
      const AliveToken alive = this->alive.token();
      scheduleMicrotask([self, alive] {
        if (alive) self->scheduleDaemonRecoveryRetry(QStringLiteral("daemon-state-disconnected"));
      });
      break;
    }
    case DaemonConnectionState::connecting:
      break;
  }
}

bool SessionServiceMembers::networkReadingChanged() {
  NetworkMonitor* monitor = deps.hub.networkMonitor();
  const std::optional<QString> signature = monitor ? monitor->signature() : std::nullopt;
  if (!signature) return true;  // a monitor that cannot tell: every notification counts
  const std::optional<QString> before = std::exchange(_networkSignature, signature);
  return before && *before != *signature;
}

void SessionServiceMembers::onNetworkChanged() {
  if (!inDaemonMode() || !state().connectionId) return;
  _networkChangeTimer->stop();
  const bool flapping = isNetworkChangeFlapping(_lastNetworkRecoveryAt, nowMs());
  SessionServiceNotifier* service = &self;
  const AliveToken alive = this->alive.token();
  _networkChangeTimer->start(flapping ? kNetworkFlapDebounce : kNetworkChangeDebounce, [service, alive, flapping] {
    if (!alive) return;
    SessionServiceMembers& m = service->members();
    if (!m.inDaemonMode()) return;
    m._lastNetworkRecoveryAt = m.nowMs();
    m.phoneLog(kRecoverSource, QStringLiteral("network_changed"), service->attachDebugSnapshot());
    m.telemetry(Level::info, kRecoverSource, QStringLiteral("network_changed"),
                Json{{"conn_id", recoveryOptText(m.state().connectionId)},
                     {"attach", recoveryStd(attachStateKindName(m.state().attach))},
                     {"flap_debounce", flapping}});
    m.rearmDirectUpgrade();
    spawn(service->recoverDaemonTransport(QStringLiteral("network-change")), "SessionService.networkRecover");
  });
}

void SessionServiceMembers::onHubHealthForRecovery(const std::optional<HubPhase>& previous, HubPhase next) {
  if (next != HubPhase::protocolHealthy || previous == HubPhase::protocolHealthy) return;
  if (!_recoveryRetryTimer->isActive()) return;
  if (!inDaemonMode() || !state().connectionId) return;
  _recoveryRetryTimer->stop();
  if (_recoveryRetryCount > 0) --_recoveryRetryCount;
  phoneLog(kRecoverSource, QStringLiteral("hub_health_wake"), Json{{"conn_id", recoveryStd(*state().connectionId)}});
  const AliveToken alive = this->alive.token();
  spawn(
      [](SessionServiceNotifier* s, AliveToken alive) -> QCoro::Task<void> {
        QCoro::Task<bool> wake = s->recoverDaemonTransportWithResult(QStringLiteral("hub-health-wake"));
        const bool ok = co_await std::move(wake);
        if (alive && !ok) s->members().scheduleDaemonRecoveryRetry(QStringLiteral("hub-health"));
      }(&self, alive),
      "SessionService.hubWake");
}

}  // namespace wendrake
