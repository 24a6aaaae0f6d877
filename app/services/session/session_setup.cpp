// The claim of a connection, session setup in up to three attempts with step limits,
// the connect a file drop asks for, and the daemon's tmux command runner.
#include <QUuid>

#include "app/models/tmux_session.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/session/attach_target.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/tmux/tmux_commands.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"

namespace wendrake {

namespace {

using Level = SessionServiceSeams::Level;
using SetupRequest = SessionServiceNotifier::SetupRequest;

// Runs `task` on its own and waits at most `limitMs` for it; the work goes on after a
// time-out (its result is dropped), as a step's limit does not cancel what it waits for.
template <class T>
QCoro::Task<T> sessionStepWithin(QCoro::Task<T> task, qint64 limitMs, QString message) {
  struct Race {
    Completer<bool> done;  // true: finished, false: the limit passed
    std::optional<T> value;
    std::exception_ptr error;
    Timer timer;
  };
  auto race = std::make_shared<Race>();
  std::weak_ptr<Race> weak = race;
  race->timer.start(Millis(limitMs), [weak] {
    if (auto r = weak.lock()) r->done.complete(false);
  });
  spawn(
      [](QCoro::Task<T> t, std::shared_ptr<Race> r) -> QCoro::Task<void> {
        try {
          if constexpr (std::is_void_v<T>) {
            co_await std::move(t);
            r->value.emplace();
          } else {
            r->value.emplace(co_await std::move(t));
          }
        } catch (...) {
          r->error = std::current_exception();
        }
        r->done.complete(true);
      }(std::move(task), race),
      "SessionService.step");
  const bool finished = co_await race->done.future();
  race->timer.stop();
  if (!finished) throw SessionTimeoutError(limitMs, message);
  if (race->error) std::rethrow_exception(race->error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*race->value);
}

// std::optional<std::monostate> for the void steps.
QCoro::Task<bool> sessionVoidAsBool(QCoro::Task<void> task) {
  co_await std::move(task);
  co_return true;
}

bool sessionTreeHasSession(const QList<TmuxSession>& tree, const QString& name) {
  return std::any_of(tree.begin(), tree.end(), [&](const TmuxSession& s) { return s.name == name; });
}

}  // namespace

// ---- Step bookkeeping ----

void SessionServiceMembers::advanceStep(SetupStep step) {
  std::vector<SetupStep> completed = state().completedSteps;
  if (state().setupStep && std::find(completed.begin(), completed.end(), *state().setupStep) == completed.end()) {
    completed.push_back(*state().setupStep);
  }
  publish(state().copyWith({.setupStep = step, .completedSteps = std::move(completed)}));
}

bool SessionServiceMembers::isCurrentSetup(qint64 serial, const QString& connectionId) const {
  return serial == _setupSerial && state().connectionId == connectionId;
}

void SessionServiceMembers::throwIfStaleSetup(qint64 serial, const QString& connectionId) const {
  if (!isCurrentSetup(serial, connectionId)) throw StaleSessionSetupException();
}

// ---- Setup ----

QCoro::Task<void> SessionServiceNotifier::connectAndSetup(QString connectionId, SetupRequest request) {
  const AliveToken alive = m_->alive.token();
  if (co_await m_->tryWarmReattach(connectionId, request)) co_return;
  if (!alive) co_return;
  SessionServiceMembers& m = *m_;
  const qint64 serial = ++m._setupSerial;
  m.deps.fleet.initMachine(connectionId);
  {
    QCoro::Task<void> loading = _loadQueuedInputForConnection(connectionId);
    co_await std::move(loading);
    if (!alive) co_return;
  }
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      const qint64 waitS = i == 1 ? 1 : 2;
      m.console(QStringLiteral("Setup retry %1 after %2s").arg(i).arg(waitS));
      co_await delay(Millis(waitS * 1000));
      if (!alive) co_return;
    }
    if (!m.isCurrentSetup(serial, connectionId)) co_return;
    SessionState start;
    start.connectionId = connectionId;
    start.isSettingUp = true;
    start.setupStep = SetupStep::resolvingAuth;
    start.setupAttempt = i;
    // The input queue outlives an attempt: what waits in it is still counted.
    start.queuedInputLength = state().queuedInputLength;
    publish(std::move(start));
    std::exception_ptr failure;
    try {
      co_await m.doSetup(connectionId, request, serial);
      co_return;
    } catch (const StaleSessionSetupException&) {
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!alive || !m_->isCurrentSetup(serial, connectionId)) co_return;
    const QString text = sessionFailureText(failure);
    m.console(QStringLiteral("Setup attempt %1 failed: ").arg(i) + text);
    if (i == 2) {
      SessionState failed;
      failed.connectionId = connectionId;
      failed.setupError = text;
      failed.setupAttempt = i;
      failed.queuedInputLength = state().queuedInputLength;
      publish(std::move(failed));
    }
  }
}

QCoro::Task<void> SessionServiceMembers::doSetup(QString connectionId, SetupRequest request, qint64 serial) {
  const AliveToken alive = this->alive.token();
  throwIfStaleSetup(serial, connectionId);
  const std::optional<Connection> connection = connectionById(connectionId);
  if (!connection) throw SessionStateError(QStringLiteral("Connection not found"));
  advanceStep(SetupStep::resolvingAuth);
  co_await ensureAccountReadyForTerminal();
  if (!alive) throw StaleSessionSetupException();
  throwIfStaleSetup(serial, connectionId);

  advanceStep(SetupStep::resolvingIOMode);
  SessionServiceMembers* self = this;
  std::function<bool()> isCurrent = [self, alive, serial, connectionId] {
    return alive && self->isCurrentSetup(serial, connectionId);
  };
  const QString unavailable = QStringLiteral("Daemon terminal service unavailable for ") + connection->name;
  TerminalIOMode mode = TerminalIOMode::daemon;
  try {
    QCoro::Task<TerminalIOMode> resolving = resolveIOMode(*connection, connectionId, isCurrent);
    mode = co_await sessionStepWithin(std::move(resolving), 15000, unavailable);
  } catch (const SessionTimeoutError&) {
    if (alive) console(QStringLiteral("Daemon I/O negotiation timed out"));
    throw;
  }
  if (!alive) throw StaleSessionSetupException();
  throwIfStaleSetup(serial, connectionId);
  if (mode == TerminalIOMode::hub) throw SessionStateError(unavailable);

  advanceStep(SetupStep::fetchingTree);
  bool applied = false;
  try {
    QCoro::Task<bool> hydrating = this->self._hydrateTreeFromDaemon(connectionId);
    applied = co_await sessionStepWithin(std::move(hydrating), 8000, QStringLiteral("Fetching tree timed out"));
  } catch (const SessionTimeoutError&) {
    applied = false;
  }
  if (!alive) throw StaleSessionSetupException();
  throwIfStaleSetup(serial, connectionId);
  if (!applied) throw SessionStateError(QStringLiteral("Daemon session tree unavailable for ") + connection->name);
  co_await selectAttachAndFinalize(connectionId, request, serial, false, false);
}

QCoro::Task<TerminalIOMode> SessionServiceMembers::resolveIOMode(Connection connection, QString connectionId,
                                                                 std::function<bool()> isCurrent) {
  const AliveToken alive = this->alive.token();
  const QString traceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const Millis started = Clock::current().monotonic();
  if (seams.connectFault) {
    if (const std::optional<QString> fault = seams.connectFault(connectionId)) throw SessionStateError(*fault);
  }
  const TerminalIOMode mode = co_await self._connectConfiguredDaemon(connection, connectionId, isCurrent, 15000);
  if (!alive) throw StaleSessionSetupException();
  telemetry(Level::info, QStringLiteral("session.io_mode"), QStringLiteral("resolved"),
            Json{{"conn_id", connectionId.toStdString()},
                 {"mode", terminalIOModeName(mode).toStdString()},
                 {"elapsed_ms", (Clock::current().monotonic() - started).count()},
                 {"hub_connected", deps.hub.state().phase == HubPhase::protocolHealthy}},
            traceId);
  co_return mode;
}

QCoro::Task<void> SessionServiceMembers::createSession(QString connectionId, QString name) {
  const AliveToken alive = this->alive.token();
  const std::optional<QString> command = TmuxCommands::newSession(name);
  // The name came from outside (a deep link): one the quoting refuses sends nothing.
  if (!command) throw SessionStateError(QStringLiteral("Invalid tmux session name"));
  const QString line = *command;
  (void)co_await self._runDaemonTmuxCommand(line);
  if (!alive) throw StaleSessionSetupException();
  (void)co_await self._hydrateTreeFromDaemon(connectionId);
  if (!alive) throw StaleSessionSetupException();
}

QCoro::Task<void> SessionServiceMembers::selectAttachAndFinalize(QString connectionId, SetupRequest request,
                                                                 qint64 serial, bool warmReattach,
                                                                 bool adoptedTransport) {
  const AliveToken alive = this->alive.token();
  QList<TmuxSession> tree = treeOf(connectionId);
  const MachineState* entryMachine = machine(connectionId);
  const std::optional<TmuxCursor> cursorAtEntry = entryMachine ? entryMachine->cursor : std::nullopt;
  if (tree.isEmpty() || (request.sessionName && !sessionTreeHasSession(tree, *request.sessionName))) {
    const QString name = request.sessionName.value_or(QStringLiteral("wendrake-") + QString::number(nowMs()));
    co_await createSession(connectionId, name);
    if (!alive) throw StaleSessionSetupException();
    tree = treeOf(connectionId);
  }
  advanceStep(SetupStep::selectingSession);
  QCoro::Task<QString> choosing = chooseSession(connectionId, request, serial);
  (void)co_await sessionStepWithin(std::move(choosing), 8000, QStringLiteral("Selecting session timed out"));
  if (!alive) throw StaleSessionSetupException();
  throwIfStaleSetup(serial, connectionId);

  advanceStep(SetupStep::attachingPane);
  SessionServiceMembers* self = this;
  QCoro::Task<bool> attaching = sessionVoidAsBool(
      [](SessionServiceMembers* m, QString conn, std::optional<TmuxCursor> entry, bool warm,
         bool adopted) -> QCoro::Task<void> {
        m->attachAtSetup(conn, entry, warm, adopted);
        co_return;
      }(self, connectionId, cursorAtEntry, warmReattach, adoptedTransport));
  (void)co_await sessionStepWithin(std::move(attaching), 8000, QStringLiteral("Attaching to pane timed out"));
  if (!alive) throw StaleSessionSetupException();
  throwIfStaleSetup(serial, connectionId);

  SessionState finished;
  finished.connectionId = connectionId;
  finished.isSetupComplete = true;
  finished.queuedInputLength = state().queuedInputLength;
  publish(std::move(finished));

  const MachineState* m = machine(connectionId);
  std::optional<QString> pane;
  std::optional<QString> session;
  std::optional<int> window;
  if (m) {
    if (const TmuxPane* active = m->activePane()) pane = active->id;
    if (!pane && treeOf(connectionId).isEmpty() && m->cursor) pane = m->cursor->paneId;
    if (m->cursor) {
      session = m->cursor->session;
      window = m->cursor->windowIndex;
    }
  }
  if (pane && session && window) finishAttach(connectionId, *pane, *session, TerminalIOMode::daemon, *window);
}

QCoro::Task<QString> SessionServiceMembers::chooseSession(QString connectionId, SetupRequest request,
                                                          qint64 serial) {
  const AliveToken alive = this->alive.token();
  QList<TmuxSession> tree = treeOf(connectionId);
  QString chosen;
  if (!request.sessionName) {
    std::optional<QString> ofPane;
    if (request.lastPaneId && !request.lastPaneId->isEmpty()) {
      const AttachResolution r = resolveAttachTarget(tree, AttachRequest{.paneId = request.lastPaneId});
      if (const auto* t = std::get_if<AttachTarget>(&r)) ofPane = t->session;
    }
    if (ofPane) {
      chosen = *ofPane;
    } else if (!tree.isEmpty()) {
      chosen = tree.first().name;
    } else {
      chosen = QStringLiteral("wendrake-") + QString::number(nowMs());
      co_await createSession(connectionId, chosen);
      if (!alive) throw StaleSessionSetupException();
    }
  } else {
    chosen = *request.sessionName;
    if (!sessionTreeHasSession(tree, chosen)) {
      co_await createSession(connectionId, chosen);
      if (!alive) throw StaleSessionSetupException();
    }
  }
  throwIfStaleSetup(serial, connectionId);
  if (!request.deepLinkWindowName) {
    co_await pointCursorAtRequestedPane(connectionId, request.lastPaneId, request.lastWindowIndex, chosen);
  } else {
    deps.fleet.setActiveSession(connectionId, chosen);
    restoreDeepLinkPosition(request.deepLinkWindowName, request.deepLinkPaneIndex);
  }
  co_return chosen;
}

QCoro::Task<void> SessionServiceMembers::pointCursorAtRequestedPane(QString connectionId,
                                                                    std::optional<QString> lastPaneId,
                                                                    std::optional<int> lastWindowIndex,
                                                                    QString session) {
  const AliveToken alive = this->alive.token();
  const AttachRequest request{.paneId = lastPaneId, .session = session, .windowIndex = lastWindowIndex};
  AttachResolution r = resolveAttachTarget(treeOf(connectionId), request);
  if (std::holds_alternative<AttachTargetMissing>(r)) {
    (void)co_await self._hydrateTreeFromDaemon(connectionId);
    if (!alive) co_return;
    r = resolveAttachTarget(treeOf(connectionId), request);
  }
  const SessionServiceDeps::Fleet& mesh = deps.fleet;
  auto setCursorTo = [&](const AttachTarget& t) {
    mesh.setCursor(connectionId, TmuxCursor{.session = t.session,
                                            .windowIndex = t.windowIndex,
                                            .paneIndex = t.paneIndex,
                                            .paneId = t.paneId});
  };
  if (const auto* target = std::get_if<AttachTarget>(&r)) {
    setCursorTo(*target);
    co_return;
  }
  if (const auto* missing = std::get_if<AttachTargetMissing>(&r)) {
    telemetry(Level::info, QStringLiteral("session.attach"), QStringLiteral("requested_pane_unavailable"),
              Json{{"conn_id", connectionId.toStdString()},
                   {"pane_id", missing->paneId.toStdString()},
                   {"session", session.toStdString()}});
    console(QStringLiteral("requested pane ") + missing->paneId + QStringLiteral(" is gone; falling back inside ") +
            session + QStringLiteral(" only"));
    const AttachResolution fallback = resolveAttachTarget(treeOf(connectionId), AttachRequest{.session = session});
    if (const auto* t = std::get_if<AttachTarget>(&fallback)) {
      setCursorTo(*t);
      co_return;
    }
  }
  mesh.setActiveSession(connectionId, session);
}

void SessionServiceMembers::restoreDeepLinkPosition(const std::optional<QString>& windowName,
                                                    std::optional<int> paneIndex) {
  const std::optional<QString> conn = state().connectionId;
  if (!conn || !windowName) return;
  const MachineState* m = machine(*conn);
  const TmuxSession* session = m ? m->activeSession() : nullptr;
  if (!session) return;
  const auto it = std::find_if(session->windows.begin(), session->windows.end(), [&](const TmuxWindow& w) {
    return w.name == *windowName || w.name.endsWith(u':' + *windowName);
  });
  if (it == session->windows.end()) return;
  const TmuxWindow window = *it;
  const SessionServiceDeps::Fleet& mesh = deps.fleet;
  mesh.setActiveWindow(*conn, window.index);
  if (paneIndex && *paneIndex >= 0 && *paneIndex < window.panes.size()) {
    const QString paneId = window.panes[*paneIndex].id;
    mesh.setActivePane(*conn, paneId);
    deps.focus.notifier().focus(QStringLiteral("deep-link-restore"), *conn, paneId);
  }
}

void SessionServiceMembers::attachAtSetup(const QString& connectionId, const std::optional<TmuxCursor>& cursorAtEntry,
                                          bool warmReattach, bool adoptedTransport) {
  const MachineState* m = machine(connectionId);
  const QList<TmuxSession> tree = treeOf(connectionId);
  if (m && m->activePane()) {
    const TmuxPane* active = m->activePane();
    console(QStringLiteral("Pane size: %1x%2").arg(active->width).arg(active->height));
  }
  std::optional<QString> pane;
  std::optional<QString> session;
  std::optional<int> window;
  const std::optional<QString> focused = focusedPaneOf(deps.focus.notifier().state(), connectionId);
  if (focused && !focused->isEmpty()) {
    if (const std::optional<LocatedPane> located = _locatePane(tree, *focused)) {
      pane = *focused;
      session = located->session->name;
      window = located->window->index;
    }
  }
  if (!pane && m) {
    if (const TmuxPane* active = m->activePane()) pane = active->id;
    if (!pane && tree.isEmpty() && m->cursor) pane = m->cursor->paneId;
    if (m->cursor) {
      session = m->cursor->session;
      window = m->cursor->windowIndex;
    }
  }
  if (!pane || !session || !window) {
    console(QStringLiteral("Daemon attach skipped at setup: paneId=") + pane.value_or(QStringLiteral("null")) +
            QStringLiteral(" session=") + session.value_or(QStringLiteral("null")) + QStringLiteral(" window=") +
            (window ? QString::number(*window) : QStringLiteral("null")));
    return;
  }
  const bool changed = !cursorAtEntry || cursorAtEntry->paneId != pane || cursorAtEntry->session != *session ||
                       cursorAtEntry->windowIndex != *window;
  prepareAttachGenerationForDaemon();
  const QString reason = adoptedTransport ? QStringLiteral("adopt-parked")
                         : warmReattach   ? QStringLiteral("warm-reattach")
                                          : QStringLiteral("initial");
  attachDaemonAndRequireFrame(connectionId, *pane, reason, *session, *window,
                              warmReattach && changed && !adoptedTransport);
}

// ---- Connect for a file drop ----

QCoro::Task<std::optional<QString>> SessionServiceNotifier::ensureDaemonConnected(QString connectionId) {
  const AliveToken alive = m_->alive.token();
  SessionServiceMembers& m = *m_;
  if (state().connectionId && *state().connectionId != connectionId) {
    co_return QStringLiteral("session belongs to another machine");
  }
  if (m.daemonAuthenticated() && m.client->transportConnectionId() == connectionId) co_return std::nullopt;
  const std::optional<Connection> connection = m.connectionById(connectionId);
  if (!connection) co_return QStringLiteral("Connection not found");
  if (m.seams.connectFault) {
    if (const std::optional<QString> fault = m.seams.connectFault(connectionId)) co_return *fault;
  }
  std::function<bool()> isCurrent = [this, alive, connectionId] {
    return alive && (!state().connectionId || *state().connectionId == connectionId);
  };
  try {
    (void)co_await _connectConfiguredDaemon(*connection, connectionId, isCurrent, 15000);
  } catch (const StaleSessionSetupException&) {
    co_return QStringLiteral("session belongs to another machine");
  } catch (...) {
    co_return sessionFailureText(std::current_exception());
  }
  co_return std::nullopt;
}

// ---- The daemon's tmux command runner ----

QCoro::Task<QString> SessionServiceNotifier::_runDaemonTmuxCommand(QString command) {
  const AliveToken alive = m_->alive.token();
  std::shared_ptr<DaemonClient> client = m_->client;
  if (!m_->daemonAuthenticated()) throw SessionStateError(QStringLiteral("daemon is not connected"));
  QString lastError;
  for (int n = 0; n < 4; ++n) {
    if (n > 0) {
      const Millis pause(n * 250);
      co_await delay(pause);
      if (!alive) throw StaleSessionSetupException();
    }
    const Millis limit(15000);
    const DaemonResult<DaemonCommandResult> result = co_await client->tmuxCommand(command, limit);
    if (!alive) throw StaleSessionSetupException();
    if (result && result.value().ok) co_return result.value().output;
    lastError = !result                         ? result.error().message
                : result.value().error.isEmpty() ? QStringLiteral("tmux command failed")
                                                 : result.value().error;
    if (!m_->daemonAuthenticated()) throw SessionStateError(lastError);
  }
  throw SessionStateError(QStringLiteral("daemon tmux command failed: ") + lastError);
}

}  // namespace wendrake
