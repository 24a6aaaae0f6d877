#include "app/services/terminal/terminal_polling_service.h"

#include <QDateTime>

#include "app/models/app_settings.h"
#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/terminal/terminal_frame_transition.h"
#include "app/services/terminal/terminal_polling_members.h"
#include "app/services/terminal/terminal_polling_session_port.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace terminal_polling_detail {

constexpr Millis kHubWatchdog{15000};
constexpr Millis kPaneSizeDebounce{300};
constexpr Millis kTreeRefreshInterval{10000};
constexpr Millis kResumeSnapshotDelay{250};

void pollingConsole(const QString& line) { consoleLog(u"TerminalPolling", line); }

Json paneIdJson(const std::optional<QString>& paneId) { return json::textOrNull(paneId); }

// A lost stream goes to the console and to telemetry with its cause (and error).
void reportStreamLoss(const QString& line, const char* recoverEvent, const char* cause,
                      const std::optional<QString>& error) {
  pollingConsole(line);
  Json fields{{"cause", cause}};
  if (error) fields["error"] = json::toStd(*error);
  Telemetry::instance().warn(QStringLiteral("polling.mode"), QLatin1String(recoverEvent), fields);
}

}  // namespace terminal_polling_detail

using namespace terminal_polling_detail;

// ---- Members: what the service reads at the moment of use ----

TerminalPollingSessionPort& TerminalPollingNotifier::Members::port() { return deps.port(); }

const SessionState& TerminalPollingNotifier::Members::session() { return port().sessionState(); }

DaemonClient* TerminalPollingNotifier::Members::daemon() { return deps.daemon(); }

const AppSettings& TerminalPollingNotifier::Members::settings() { return deps.settings(); }

const MachineState* TerminalPollingNotifier::Members::machine(const std::optional<QString>& connectionId) {
  return deps.mesh()[connectionId];
}

// ---- Life ----

TerminalPollingNotifier::TerminalPollingNotifier(TerminalPollingDeps deps)
    : Notifier<TerminalPollingState>(TerminalPollingState::initial()), m_(std::make_unique<Members>(std::move(deps))) {
  m_->lineCap = m_->settings().scrollback;
}

TerminalPollingNotifier::~TerminalPollingNotifier() {
  m_->stopped = true;
  m_->streamOpen = false;
  m_->undelivered.clear();
}

bool TerminalPollingNotifier::isStopped() const { return m_->stopped; }
const ScrollbackCache& TerminalPollingNotifier::scrollbackCache() const { return m_->cache; }
bool TerminalPollingNotifier::isFetchingScrollback() const { return m_->fetchInFlight; }
Stream<TerminalContent>& TerminalPollingNotifier::contentStream() { return m_->content; }

void TerminalPollingNotifier::start() {
  if (!m_->stopped) return;
  m_->stopped = false;
  setState(state().copyWith({.isActive = true}));

  const SessionState& session = m_->session();
  const TerminalIOMode mode = session.ioMode;
  consoleLog(u"WD_DIAG", QStringLiteral("polling.start {io: ") + terminalIOModeName(mode) + QStringLiteral("}"));

  if (mode == TerminalIOMode::hub) {
    _subscribeHubPane();
    _armHubWatchdog();
    m_->hubSubscription =
        m_->deps.hubFrames().listen([this](const TerminalContent& c) { _onHubFrame(c); });
  } else if (DaemonClient* daemon = m_->daemon()) {
    m_->daemonSubscription = daemon->outputStream().listen([this](const TerminalContent& c) { _onDaemonFrame(c); });
    if (std::optional<TerminalContent> cached = daemon->cachedExpectedContent()) {
      // The replay skips the resync rule and the preloader.
      const TerminalContent frame = _attachHistory(*cached);
      _markFrame(frame, TerminalIOMode::daemon);
      _publish(frame);
      _scrollbackFollowUp(frame);
    }
  }

  m_->treeRefresh.stop();
  AliveToken token = m_->alive.token();
  m_->treeRefresh.startPeriodic(kTreeRefreshInterval, [this, token] {
    if (token) spawn(_refreshTree(), "terminal polling tree refresh");
  });
}

void TerminalPollingNotifier::_cancelFollowing() {
  m_->daemonSubscription.cancel();
  m_->hubSubscription.cancel();
  m_->hubWatchdog.stop();
  m_->paneSizeDebounce.stop();
}

void TerminalPollingNotifier::stop() {
  m_->stopped = true;
  ++m_->runGeneration;
  m_->treeRefresh.stop();
  m_->resumeSnapshotDelay.stop();
  _cancelFollowing();
  _clearInitialRetry();
  m_->deps.unsubscribeHubTerminal();
  setState(state().copyWith({.isActive = false}));
}

void TerminalPollingNotifier::restart() {
  ++m_->runGeneration;
  if (!m_->stopped) {
    _cancelFollowing();
    m_->stopped = true;
  }
  start();
}

// ---- Frames ----

void TerminalPollingNotifier::_onDaemonFrame(const TerminalContent& content) {
  if (content.fromCache() && std::holds_alternative<AttachResyncing>(m_->session().attach)) {
    Telemetry::instance().info(QStringLiteral("polling.mode"), QStringLiteral("daemon_resync_cache_suppressed"),
                               {{"pane_id", paneIdJson(content.paneId())}, {"generation", content.attachGeneration()}});
    return;
  }
  _checkViewportReset(content);
  const TerminalContent frame = _attachHistory(content);
  _markFrame(frame, TerminalIOMode::daemon);
  _rememberLastSeen(frame);
  _publish(frame);
  _scrollbackFollowUp(frame);
}

void TerminalPollingNotifier::_onHubFrame(const TerminalContent& content) {
  m_->hubWatchdog.stop();

  const std::optional<TerminalContent>& last = state().lastContent;
  const int lastWidth = last ? last->paneWidth() : 0;
  const int lastHeight = last ? last->paneHeight() : 0;
  if (content.paneWidth() != lastWidth || content.paneHeight() != lastHeight) {
    m_->pendingPaneWidth = content.paneWidth();
    m_->pendingPaneHeight = content.paneHeight();
    Members* members = m_.get();
    m_->paneSizeDebounce.start(kPaneSizeDebounce, [members] {
      members->deps.updatePaneDimensions(members->pendingPaneWidth, members->pendingPaneHeight);
    });
  }

  if (const MachineState* machine = m_->machine(content.connectionId())) {
    if (std::optional<QString> cursorPane = machine->currentTarget()) {
      m_->deps.updateCursorPosition(content.connectionId(), *cursorPane, content.cursorX(), content.cursorY(),
                                    content.cursorVisible());
    }
  }

  _markFrame(content, TerminalIOMode::hub);
  _rememberLastSeen(content);
  _publish(content);
}

void TerminalPollingNotifier::_markFrame(const TerminalContent& content, TerminalIOMode transport) {
  setState(state().copyWith({.lastContent = content,
                             .lastFrameAt = QDateTime::fromMSecsSinceEpoch(Clock::current().wallMillis(), Qt::UTC),
                             .lastFrameTransport = transport}));
  m_->port().observeTerminalFrame(content.attachGeneration(), content.connectionId(), content.fromCache(),
                                  content.paneId(), transport);
}

void TerminalPollingNotifier::_rememberLastSeen(const TerminalContent& content) {
  if (!content.paneId() || content.content().isEmpty() || content.fromCache()) return;
  const QSize display = m_->deps.displayCells();
  if (!TerminalReflowPolicy::canCacheDisplayContent(content.paneWidth(), display.width(), display.height(),
                                                    content.paneHeight())) {
    return;
  }
  runGuarded(
      [&] {
        m_->port().putContent(content.connectionId(), *content.paneId(), content, display.width(),
                              display.height());
      },
      "terminal polling preloader");
}

void TerminalPollingNotifier::_publish(const TerminalContent& content) {
  if (!m_->streamOpen) return;
  m_->undelivered.push_back(content);
  if (m_->deliveryScheduled) return;
  m_->deliveryScheduled = true;
  AliveToken token = m_->alive.token();
  // Listeners never run inside the producer's callback; one drain keeps the order.
  scheduleMicrotask([this, token] {
    if (!token) return;
    m_->deliveryScheduled = false;
    while (!m_->undelivered.empty() && m_->streamOpen) {
      const TerminalContent next = m_->undelivered.front();
      m_->undelivered.pop_front();
      m_->content.add(next);
      if (!token) return;
    }
  });
}

// ---- Hub side ----

void TerminalPollingNotifier::_subscribeHubPane() {
  const std::optional<QString> connectionId = m_->session().connectionId;
  if (!connectionId) return;
  const std::optional<Connection> connection = m_->deps.connectionById(*connectionId);
  if (!connection) return;
  const MachineState* machine = m_->machine(connectionId);
  if (!machine) return;
  std::optional<QString> paneId;
  if (const TmuxPane* active = machine->activePane()) paneId = active->id;
  if (!paneId) paneId = machine->currentTarget();
  if (!paneId) return;
  m_->deps.subscribeHubTerminal(connection->nodeKey().value_or(connection->name), *paneId, *connectionId);
  Telemetry::instance().info(QStringLiteral("polling.background"), QStringLiteral("hub_subscribe"),
                             {{"reason", "start"}, {"conn_id", json::toStd(*connectionId)}, {"pane_id", json::toStd(*paneId)}});
}

void TerminalPollingNotifier::_armHubWatchdog() {
  m_->hubWatchdog.start(kHubWatchdog, [this] { _onHubWatchdog(); });
}

void TerminalPollingNotifier::_onHubWatchdog() {
  if (m_->stopped) return;
  pollingConsole(QStringLiteral("Hub watchdog fired — no content for 15s after subscribe, recovering hub stream"));
  Telemetry::instance().warn(QStringLiteral("polling.hub_watchdog"), QStringLiteral("fired"), {{"timeout_s", 15}});
  _recoverHubTerminal(QStringLiteral("hub-watchdog"));
}

void TerminalPollingNotifier::hubStreamFailed(const QString& error) {
  reportStreamLoss(QStringLiteral("Hub stream error: ") + error + QStringLiteral(", resubscribing"), "hub_recover",
                   "hub_stream_error", error);
  _recoverHubTerminal(QStringLiteral("hub-stream-error"));
}

void TerminalPollingNotifier::hubStreamEnded() {
  reportStreamLoss(QStringLiteral("Hub stream ended, resubscribing"), "hub_recover", "hub_stream_done", std::nullopt);
  _recoverHubTerminal(QStringLiteral("hub-stream-done"));
}

void TerminalPollingNotifier::_recoverHubTerminal(const QString& reason) {
  m_->hubSubscription.cancel();
  m_->hubWatchdog.stop();
  m_->paneSizeDebounce.stop();
  Telemetry::instance().info(QStringLiteral("polling.mode"), QStringLiteral("hub_resubscribe"),
                             {{"reason", json::toStd(reason)}});
  AliveToken token = m_->alive.token();
  scheduleMicrotask([this, token] {
    if (token && !m_->stopped) restart();
  });
}

// ---- Daemon side ----

void TerminalPollingNotifier::daemonStreamFailed(const QString& error) {
  reportStreamLoss(QStringLiteral("Daemon stream error: ") + error + QStringLiteral(", resuming daemon"),
                   "daemon_recover", "daemon_stream_error", error);
  _resumeDaemonTerminal(QStringLiteral("daemon-stream-error"));
}

void TerminalPollingNotifier::daemonStreamEnded() {
  reportStreamLoss(QStringLiteral("Daemon stream ended, resuming daemon"), "daemon_recover", "daemon_stream_done",
                   std::nullopt);
  _resumeDaemonTerminal(QStringLiteral("daemon-stream-done"));
}

void TerminalPollingNotifier::_resumeDaemonTerminal(const QString& reason) {
  m_->daemonSubscription.cancel();
  spawn(_resumeDaemonTerminalTask(reason), "terminal polling resume");
}

QCoro::Task<void> TerminalPollingNotifier::_resumeDaemonTerminalTask(QString reason) {
  AliveToken token = m_->alive.token();
  bool resumed = false;
  try {
    QString why = reason;
    QCoro::Task<bool> resume = m_->port().resumeDaemonTerminal(std::move(why));
    resumed = co_await std::move(resume);
  } catch (...) {
    if (!token) co_return;
    pollingConsole(QStringLiteral("Daemon foreground recovery failed: ") +
                   QString::fromUtf8(describeException(std::current_exception())));
    if (!m_->stopped) _recoverDaemonTransport(reason + QStringLiteral("-error"));
    co_return;
  }
  if (!token || m_->stopped) co_return;
  if (!resumed) {
    _recoverDaemonTransport(reason);
    co_return;
  }
  m_->resumeSnapshotDelay.start(kResumeSnapshotDelay, [this, token, reason] {
    if (token && !m_->stopped) spawn(requestSnapshot(reason + QStringLiteral("-snapshot")), "terminal polling snapshot");
  });
}

void TerminalPollingNotifier::_recoverDaemonTransport(const QString& reason) {
  m_->daemonSubscription.cancel();
  spawn(ignoringFailure(m_->port().recoverDaemonTransport(reason)), "terminal polling recover");
}

QCoro::Task<void> TerminalPollingNotifier::_refreshTree() {
  const SessionState& session = m_->session();
  if (!session.connectionId || session.ioMode != TerminalIOMode::daemon) co_return;
  QCoro::Task<void> refresh = m_->port().refreshSessionTree();
  co_await std::move(refresh);
}

// ---- Requests ----

QCoro::Task<void> TerminalPollingNotifier::requestSnapshot(QString reason) {
  if (m_->stopped) co_return;
  if (m_->session().ioMode == TerminalIOMode::daemon) {
    if (DaemonClient* daemon = m_->daemon()) daemon->requestSnapshot(reason);
    co_return;
  }
  QCoro::Task<void> hub = _requestHubSnapshot(std::move(reason));
  co_await std::move(hub);
}

QCoro::Task<void> TerminalPollingNotifier::_requestHubSnapshot(QString reason) {
  const SessionState& session = m_->session();
  const std::optional<QString> connectionId = session.connectionId;
  if (!connectionId) co_return;
  const MachineState* machine = m_->machine(connectionId);
  const std::optional<QString> paneId = machine ? machine->currentTarget() : std::nullopt;
  if (!paneId) co_return;
  const std::optional<Connection> connection = m_->deps.connectionById(*connectionId);
  if (!connection) co_return;
  // What the answer is published under is fixed now: a later stop, restart or pane
  // change must not let an old screen through.
  const qint64 generation = session.attachGeneration();
  const qint64 run = m_->runGeneration;
  Telemetry::instance().info(QStringLiteral("polling.snapshot"), QStringLiteral("hub_request"),
                             {{"reason", json::toStd(reason)}, {"paneId", json::toStd(*paneId)}});
  AliveToken token = m_->alive.token();
  QString node = connection->nodeKey().value_or(connection->name);
  QString pane = *paneId;
  QCoro::Task<std::optional<TerminalContent>> request =
      m_->deps.requestHubPaneContent(std::move(node), std::move(pane));
  const std::optional<TerminalContent> answer = co_await std::move(request);
  if (!token || !answer || !m_->streamOpen) co_return;
  if (run != m_->runGeneration || m_->stopped) {
    Telemetry::instance().info(QStringLiteral("polling.snapshot"), QStringLiteral("hub_answer_stale"),
                               {{"reason", json::toStd(reason)}, {"paneId", json::toStd(*paneId)}});
    co_return;
  }
  if (answer->paneId() && !answer->paneId()->isEmpty() && *answer->paneId() != *paneId) co_return;
  const TerminalContent frame =
      answer->copyWith({.connectionId = *connectionId, .paneId = *paneId, .attachGeneration = generation});
  _markFrame(frame, TerminalIOMode::hub);
  _rememberLastSeen(frame);
  _publish(frame);
}

QCoro::Task<void> TerminalPollingNotifier::scrollAndCapture(int lines, std::optional<int> col, std::optional<int> row) {
  if (m_->stopped || lines == 0) co_return;
  if (m_->session().ioMode != TerminalIOMode::daemon) co_return;
  DaemonClient* daemon = m_->daemon();
  if (!daemon || daemon->state() != DaemonConnectionState::authenticated) co_return;
  QCoro::Task<void> wheel = m_->port().sendMouseWheel(lines, col, row);
  co_await std::move(wheel);
}

}  // namespace wendrake
