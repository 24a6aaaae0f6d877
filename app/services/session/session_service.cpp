#include "app/services/session/session_service.h"

#include "app/models/tmux_session.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/diagnostics/pointer_activity.h"
#include "app/services/hub/hub_link_seams.h"
#include "app/services/recorder/session_recorder.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"

namespace wendrake {

// ---- Failure texts ----

QString sessionDurationText(qint64 ms) {
  const qint64 hours = ms / 3600000;
  const qint64 minutes = (ms / 60000) % 60;
  const qint64 seconds = (ms / 1000) % 60;
  const qint64 micros = (ms % 1000) * 1000;
  return QStringLiteral("%1:%2:%3.%4")
      .arg(hours)
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(seconds, 2, 10, QLatin1Char('0'))
      .arg(micros, 6, 10, QLatin1Char('0'));
}

QString sessionFailureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SessionTimeoutError& e) {
    return QStringLiteral("TimeoutException after ") + sessionDurationText(e.limitMs) + QStringLiteral(": ") +
           QString::fromStdString(e.what());
  } catch (const std::exception& e) {
    return QStringLiteral("Exception: ") + QString::fromStdString(e.what());
  } catch (...) {
    return QStringLiteral("Exception: unknown failure");
  }
}

// ---- Seams ----

SessionServiceSeams SessionServiceSeams::process() {
  SessionServiceSeams s;
  s.telemetry = [](Level level, const QString& source, const QString& event, const Json& ctx,
                   const std::optional<QString>& traceId) {
    const TelemetryLevel l = level == Level::warn   ? TelemetryLevel::warn
                             : level == Level::info ? TelemetryLevel::info
                                                    : TelemetryLevel::debug;
    Telemetry::instance().log(l, source, event, ctx, traceId);
  };
  s.phoneLog = [](const QString& source, const QString& message, const Json& ctx) {
    PhoneDiagnosticLog::instance().add(source, message, ctx);
  };
  s.recorderRecording = [] { return SessionRecorder::instance().state() == RecorderState::recording; };
  s.startRecording = [](QString connectionId, QString paneId, QString session) -> QCoro::Task<void> {
    co_await SessionRecorder::instance().startRecording(std::move(connectionId), std::move(paneId),
                                                        std::move(session));
  };
  s.stopRecording = []() -> QCoro::Task<void> { co_await SessionRecorder::instance().stopRecording(); };
  s.pointerStamp = [] { return PointerActivity::instance().stamp(); };
  return s;
}

// ---- Shared helpers ----

bool SessionServiceMembers::daemonAuthenticated() const {
  return client && client->state() == DaemonConnectionState::authenticated;
}

bool SessionServiceMembers::transportServes(const QString& connectionId) const {
  return !client || client->transportConnectionId().value_or(connectionId) == connectionId;
}

qint64 SessionServiceMembers::nowMs() const { return Clock::current().wallMillis(); }

void SessionServiceMembers::telemetry(SessionServiceSeams::Level level, const QString& source, const QString& event,
                                      const Json& ctx, const std::optional<QString>& traceId) const {
  if (seams.telemetry) seams.telemetry(level, source, event, ctx, traceId);
}

void SessionServiceMembers::console(const QString& message) const {
  consoleLog(u"SessionService", message, LogLevel::debug);
}

const MachineState* SessionServiceMembers::machine(const QString& connectionId) const {
  return deps.fleet.state().machine(connectionId);
}

QList<TmuxSession> SessionServiceMembers::treeOf(const QString& connectionId) const {
  const MachineState* m = machine(connectionId);
  return m && m->sessionTree ? *m->sessionTree : QList<TmuxSession>{};
}

std::optional<Connection> SessionServiceMembers::connectionById(const QString& connectionId) const {
  return deps.connectionById(connectionId);
}

// ---- Assembly ----

namespace {

// "{key: value, ...}" in insertion order; texts without quotes.
QString sessionDiagContextText(const Json& context) {
  QStringList parts;
  if (context.is_object()) {
    for (auto it = context.begin(); it != context.end(); ++it) {
      const Json& v = it.value();
      const QString value = v.is_string() ? QString::fromStdString(v.get<std::string>())
                            : v.is_null() ? QStringLiteral("null")
                                          : QString::fromStdString(v.dump());
      parts << QString::fromStdString(it.key()) + QStringLiteral(": ") + value;
    }
  }
  return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

void publishSessionToStateSource(const SessionServiceDeps& deps, const SessionState& state) {
  if (!deps.publishSessionState) return;
  try {
    deps.publishSessionState(state);
  } catch (const std::exception& error) {
    // Only while the application goes: nothing reads the source any more.
    consoleLog(u"SessionService", QStringLiteral("session state not handed on: ") + QString::fromUtf8(error.what()),
               LogLevel::debug);
  }
}

}  // namespace

SessionServiceNotifier::SessionServiceNotifier(SessionServiceDeps deps, SessionServiceSeams seams)
    : m_(std::make_unique<SessionServiceMembers>(*this, std::move(deps), std::move(seams))) {
  SessionServiceMembers& m = *m_;
  const SessionServiceDeps& d = m.deps;
  m._daemonAttachProofTimer = std::make_unique<Timer>();
  m._resyncTimeoutTimer = std::make_unique<Timer>();
  m._recoveryRetryTimer = std::make_unique<Timer>();
  m._networkChangeTimer = std::make_unique<Timer>();
  m._upgradeTimer = std::make_unique<Timer>();

  if (NetworkMonitor* monitor = d.hub.networkMonitor()) {
    m._networkSignature = monitor->signature();
    m.streamSubs.push_back(monitor->changes().listen([this](const NetworkChange&) {
      if (!m_->networkReadingChanged()) return;
      ++m_->_networkChanges;
      m_->onNetworkChanged();
    }));
  }
  m.client = d.daemonClient();
  if (m.client) {
    m.streamSubs.push_back(m.client->connectionStateStream().listen(
        [this](const DaemonConnectionState& next) { m_->onDaemonConnectionStateChanged(next); }));
    m.streamSubs.push_back(m.client->attachConfirmationStream().listen(
        [this](const DaemonAttachConfirmation& c) { m_->onDaemonAttachConfirmed(c); }));
  }
  m.lastHubPhase = d.hub.state().phase;
  m.providerSubs.push_back(d.hub.listen([this](const HubState& next) {
    const std::optional<HubPhase> previous = m_->lastHubPhase;
    m_->lastHubPhase = next.phase;
    if (previous != next.phase) m_->onHubHealthForRecovery(previous, next.phase);
  }));
  m.lastFocus = d.focus.notifier().state();
  m.providerSubs.push_back(d.focus.listen([this](const PaneFocusMap& next) {
    SessionServiceMembers& mm = *m_;
    const std::optional<PaneFocusMap> previous = mm.lastFocus;
    mm.lastFocus = next;
    const std::optional<QString>& conn = mm.state().connectionId;
    if (!conn || conn->isEmpty()) return;
    const std::optional<QString> before = previous ? focusedPaneOf(*previous, *conn) : std::nullopt;
    const std::optional<QString> after = focusedPaneOf(next, *conn);
    if (before != after && !mm._selectionAttachesFocus) reconcileAttachToFocus(*conn, QStringLiteral("focus-changed"));
  }));
  m.providerSubs.push_back(
      d.fleet.listen([this](const MeshState&) { m_->reconcileFocusAwaitingTree(); }));
  _wireInputDelivery();
  // The topology, and through it the route history, reads the session through this
  // source: watching the service itself would make a cycle, since the service holds
  // the history. Every record is handed on before the service's own watchers hear of it.
  m.streamSubs.push_back(addListener([this] { publishSessionToStateSource(m_->deps, state()); }));
  publishSessionToStateSource(d, state());
  // Held for the service's life, so every authenticated route is recorded and a
  // recovery can prefer the newest one.
  m.providerSubs.push_back(d.keepRouteHistory());
}

SessionServiceNotifier::~SessionServiceNotifier() {
  SessionServiceMembers& m = *m_;
  for (Timer* t : {m._networkChangeTimer.get(), m._recoveryRetryTimer.get(),
                   m._daemonAttachProofTimer.get(), m._resyncTimeoutTimer.get(), m._upgradeTimer.get()}) {
    t->stop();
  }
  m.streamSubs.clear();
  m.providerSubs.clear();
  ++m._cutoverGeneration;
  m._upgradeConnection.reset();
  m._cutover.invalidate();
  if (std::shared_ptr<DaemonClient> candidate = std::exchange(m._directCandidate, nullptr)) candidate->dispose();
}

void SessionServiceNotifier::_diag(const QString& event, const Json& context) const {
  consoleLog(u"WD_DIAG", QStringLiteral("session.") + event + u' ' + sessionDiagContextText(context));
}

Json SessionServiceNotifier::attachDebugSnapshot() const {
  const SessionServiceMembers& m = *m_;
  Json out = Json::object();
  out["attachState"] = attachStateKindName(state().attach).toStdString();
  out["attachGeneration"] = state().attachGeneration();
  out["genCounter"] = m._genCounter;
  if (!m._pendingDaemonAttach) {
    out["pendingDaemonAttach"] = nullptr;
  } else {
    const PendingDaemonAttach& p = *m._pendingDaemonAttach;
    out["pendingDaemonAttach"] = Json{{"serial", p.serial},
                                      {"connectionId", p.connectionId.toStdString()},
                                      {"session", p.session.toStdString()},
                                      {"windowIndex", p.windowIndex},
                                      {"paneId", p.paneId.toStdString()},
                                      {"generation", p.generation},
                                      {"reason", p.reason.toStdString()},
                                      {"snapshotRequested", p.snapshotRequested},
                                      {"ageMs", m.nowMs() - p.startedAtMs}};
  }
  return out;
}

QCoro::Task<void> SessionServiceNotifier::disconnect() {
  const AliveToken alive = m_->alive.token();
  SessionServiceMembers& m = *m_;
  ++m._recoveryEpoch;
  m._recoveryInFlight.reset();
  m.clearDaemonRecoveryRetry();
  m.cancelDirectUpgrade();
  m.markDisconnected();
  std::shared_ptr<DaemonClient> client = m.client;
  if (client) {
    client->dropParkedTransports();
    if (m.daemonAuthenticated()) client->setRecording();
  }
  if (m.seams.stopRecording) co_await m.seams.stopRecording();
  if (!alive) co_return;
  if (const std::optional<QString> conn = state().connectionId) {
    m.deps.fleet.clearCursor(*conn);
  }
  clearInputQueue();
  publish(SessionState{});
}

void SessionServiceNotifier::putContent(const QString& connectionId, const QString& paneId, const TerminalContent& content,
                                       int viewCols, int viewRows) {
  if (m_->deps.preloadContent) m_->deps.preloadContent(connectionId, paneId, content, viewCols, viewRows);
}

}  // namespace wendrake
