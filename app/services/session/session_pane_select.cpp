// Moving between the machine's panes, windows and sessions without a new setup: the
// cursor, the focus, a "user-switch" resync and the re-attach (daemon) or the hub
// terminal subscription (hub), and the release or lease of the pane that is left.
#include <algorithm>

#include "app/models/tmux_session.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/operations/operation_confirmation_notifier.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/operations/operation_journal_state.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/tmux/tmux_commands.h"
#include "runtime/async/spawn.h"

namespace wendrake {

namespace {

using Level = SessionServiceSeams::Level;
const QString kSelectSource = QStringLiteral("session.pane_select");

std::string selectStd(const QString& text) { return text.toStdString(); }
Json selectOptText(const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(nullptr); }

struct SelectFrom {
  std::optional<QString> pane;
  std::optional<QString> session;
  std::optional<int> window;
};

SelectFrom selectFromCursor(const MachineState* machine) {
  if (!machine || !machine->cursor) return {};
  return SelectFrom{machine->cursor->paneId, machine->cursor->session, machine->cursor->windowIndex};
}

int selectPaneIndexOf(const QList<TmuxSession>& tree, const QString& paneId, const QString& sessionName,
                      int windowIndex) {
  const auto s = std::find_if(tree.begin(), tree.end(), [&](const TmuxSession& x) { return x.name == sessionName; });
  if (s == tree.end()) return 0;
  const auto w = std::find_if(s->windows.begin(), s->windows.end(), [&](const TmuxWindow& x) { return x.index == windowIndex; });
  if (w == s->windows.end()) return 0;
  const auto p = std::find_if(w->panes.begin(), w->panes.end(), [&](const TmuxPane& x) { return x.id == paneId; });
  return p == w->panes.end() ? 0 : p->index;
}

}  // namespace

void SessionServiceMembers::sendHubViewportBlur(const QString& paneId, const QString& reason) {
  if (state().ioMode != TerminalIOMode::daemon || !daemonAuthenticated()) return;
  std::shared_ptr<DaemonClient> shared = client;
  spawn(
      [](std::shared_ptr<DaemonClient> c, QString pane, QString why) -> QCoro::Task<void> {
        try {
          const std::optional<QString> forPane = pane;
          QCoro::Task<bool> releasing = c->releaseViewport(forPane, why, DaemonClient::ReleaseOptions{});
          (void)co_await std::move(releasing);
        } catch (...) {
        }
      }(shared, paneId, reason),
      "SessionService.viewportBlur");
}

void SessionServiceNotifier::blurCurrentPane(const QString& reason) {
  if (const auto* attached = std::get_if<AttachAttached>(&state().attach)) {
    m_->sendHubViewportBlur(attached->paneId, reason);
  }
}

namespace {

// The part of a selection both forms share up to the commit point: the resync and the
// release or lease of the pane that is left. False when overtaken.
bool selectLeaveFromPane(SessionServiceMembers& m, const QString& conn, const SelectFrom& from, const QString& paneId,
                         bool confirmSent) {
  if (from.pane != paneId) m.self._beginResync(kUserSwitchReason, true);
  if (from.pane && *from.pane != paneId) {
    if (confirmSent) m.deps.confirmations().confirmSentUnconfirmedOnPaneSwitch(conn, *from.pane);
    const int pending = m.deps.journal().state().pendingCountForScope(conn, from.pane);
    if (pending == 0) {
      m.sendHubViewportBlur(*from.pane, QStringLiteral("pane-switch"));
    } else if (m.state().ioMode == TerminalIOMode::daemon && m.daemonAuthenticated()) {
      m.client->setLeaseTimeout(*from.pane);
    }
  }
  return true;
}

void selectSubscribeHub(SessionServiceMembers& m, const QString& conn, const QString& paneId) {
  if (const std::optional<Connection> saved = m.connectionById(conn)) {
    m.deps.hub.subscribeTerminal(saved->nodeKey().value_or(saved->name), paneId, conn);
  }
}

}  // namespace

QCoro::Task<PaneSelectResult> SessionServiceNotifier::selectPane(QString paneId, QString cause) {
  SessionServiceMembers& m = *m_;
  if (!state().connectionId) {
    m.telemetry(Level::warn, kSelectSource, QStringLiteral("no_connection"), Json{{"pane_id", selectStd(paneId)}});
    co_return PaneSelectResult::fail(QStringLiteral("no_connection"));
  }
  const QString conn = *state().connectionId;
  const qint64 serial = ++m._selectSerial;
  const SelectFrom from = selectFromCursor(m.machine(conn));
  const std::string io = selectStd(terminalIOModeName(state().ioMode));
  _diag(QStringLiteral("select_pane_begin"),
        Json{{"conn", selectStd(conn)}, {"from", selectOptText(from.pane)}, {"to", selectStd(paneId)}, {"io", io}, {"direct", true}});
  selectLeaveFromPane(m, conn, from, paneId, true);
  if (m._selectSerial != serial) {
    _diag(QStringLiteral("select_pane_stale_before_commit"), Json{{"conn", selectStd(conn)}, {"to", selectStd(paneId)}});
    co_return PaneSelectResult::fail(QStringLiteral("stale_select"));
  }
  if (state().setupError) publish(state().copyWith({.clearError = true}));
  const SessionServiceDeps::Fleet& mesh = m.deps.fleet;
  mesh.setActivePane(conn, paneId);
  const bool daemon = state().ioMode == TerminalIOMode::daemon;
  const MachineState* machine = m.machine(conn);
  const std::optional<TmuxCursor> cursor = machine ? machine->cursor : std::nullopt;
  // The switch attach below goes toward the pane being focused; reconciling the focus
  // change as well would send a second switch for the same selection.
  m._selectionAttachesFocus = daemon && cursor && !cursor->session.isEmpty();
  m.deps.focus.notifier().focus(cause, conn, paneId);
  m._selectionAttachesFocus = false;
  if (daemon) {
    if (cursor && !cursor->session.isEmpty()) {
      const bool same = from.pane == paneId;
      m.attachDaemonAndRequireFrame(conn, paneId, same ? QStringLiteral("pane-reselect") : QStringLiteral("pane-switch"),
                                    cursor->session, cursor->windowIndex, !same);
    }
  } else {
    selectSubscribeHub(m, conn, paneId);
  }
  machine = m.machine(conn);
  if (machine) {
    if (const TmuxPane* active = machine->activePane()) {
      const TmuxPane shown = *active;
      m.deps.showPane(shown);
      if (machine->cursor && !machine->cursor->session.isEmpty()) {
        const TmuxCursor now = *machine->cursor;
        mesh.updateLastPane(conn, paneId, now.session, now.windowIndex);
        if (from.pane != paneId && !daemon) m.finishAttach(conn, paneId, now.session, state().ioMode, now.windowIndex);
      }
    }
  }
  machine = m.machine(conn);
  _diag(QStringLiteral("select_pane_end"),
        Json{{"conn", selectStd(conn)},
             {"pane", selectStd(paneId)},
             {"io", io},
             {"active", selectOptText(machine && machine->cursor ? machine->cursor->paneId : std::nullopt)}});
  co_return PaneSelectResult::success();
}

QCoro::Task<PaneSelectResult> SessionServiceNotifier::selectPaneAddress(QString paneId, QString sessionName,
                                                                        int windowIndex) {
  SessionServiceMembers& m = *m_;
  if (!state().connectionId) {
    m.telemetry(Level::warn, kSelectSource, QStringLiteral("address_no_connection"),
                Json{{"pane_id", selectStd(paneId)}, {"session", selectStd(sessionName)}, {"window", windowIndex}});
    co_return PaneSelectResult::fail(QStringLiteral("no_connection"));
  }
  const QString conn = *state().connectionId;
  const qint64 serial = ++m._selectSerial;
  const SelectFrom from = selectFromCursor(m.machine(conn));
  const std::string io = selectStd(terminalIOModeName(state().ioMode));
  _diag(QStringLiteral("select_address_begin"), Json{{"conn", selectStd(conn)},
                                                     {"from", selectOptText(from.pane)},
                                                     {"to", selectStd(paneId)},
                                                     {"session", selectStd(sessionName)},
                                                     {"window", windowIndex},
                                                     {"io", io},
                                                     {"direct", true}});
  selectLeaveFromPane(m, conn, from, paneId, false);
  if (m._selectSerial != serial) {
    _diag(QStringLiteral("select_address_stale_before_commit"), Json{{"conn", selectStd(conn)}, {"to", selectStd(paneId)}});
    co_return PaneSelectResult::fail(QStringLiteral("stale_select"));
  }
  if (state().setupError) publish(state().copyWith({.clearError = true}));
  const SessionServiceDeps::Fleet& mesh = m.deps.fleet;
  mesh.setActive(conn, paneId, sessionName, windowIndex, selectPaneIndexOf(m.treeOf(conn), paneId, sessionName, windowIndex));
  const bool daemon = state().ioMode == TerminalIOMode::daemon;
  if (daemon) {
    const bool samePane = from.pane == paneId;
    const bool sameAddress = samePane && from.session == sessionName && from.window == windowIndex;
    m.attachDaemonAndRequireFrame(conn, paneId,
                                  samePane ? QStringLiteral("pane-address-reselect") : QStringLiteral("pane-address"),
                                  sessionName, windowIndex, !sameAddress);
  } else {
    selectSubscribeHub(m, conn, paneId);
  }
  if (const MachineState* machine = m.machine(conn)) {
    if (const TmuxPane* active = machine->activePane()) {
      const TmuxPane shown = *active;
      m.deps.showPane(shown);
    }
  }
  mesh.updateLastPane(conn, paneId, sessionName, windowIndex);
  if (from.pane != paneId && !daemon) m.finishAttach(conn, paneId, sessionName, state().ioMode, windowIndex);
  const MachineState* machine = m.machine(conn);
  _diag(QStringLiteral("select_address_end"),
        Json{{"conn", selectStd(conn)},
             {"pane", selectStd(paneId)},
             {"io", io},
             {"active", selectOptText(machine && machine->cursor ? machine->cursor->paneId : std::nullopt)}});
  co_return PaneSelectResult::success();
}

QCoro::Task<void> SessionServiceNotifier::selectWindow(QString sessionName, int windowIndex) {
  SessionServiceMembers& m = *m_;
  const AliveToken alive = m.alive.token();
  if (!state().connectionId) co_return;
  const QString conn = *state().connectionId;
  const SessionServiceDeps::Fleet& mesh = m.deps.fleet;
  const MachineState* machine = m.machine(conn);
  if (!machine || !machine->cursor || machine->cursor->session != sessionName) mesh.setActiveSession(conn, sessionName);
  if (state().ioMode == TerminalIOMode::daemon) {
    // The name is quoted for tmux; one it refuses (control characters) sends nothing.
    const std::optional<QString> command = TmuxCommands::selectWindow(sessionName, windowIndex);
    if (!command) {
      m.console(QStringLiteral("Failed to select window via daemon: invalid tmux session name"));
    } else {
      try {
        const QString line = *command;
        QCoro::Task<QString> running = _runDaemonTmuxCommand(line);
        (void)co_await std::move(running);
      } catch (...) {
        if (!alive) co_return;
        m.console(QStringLiteral("Failed to select window via daemon: ") + sessionFailureText(std::current_exception()));
      }
      if (!alive) co_return;
    }
  }
  mesh.setActiveWindow(conn, windowIndex);
  machine = m.machine(conn);
  if (machine && machine->cursor && machine->cursor->paneId) {
    const QString pane = *machine->cursor->paneId;
    const QString cause = QStringLiteral("window-select");
    QCoro::Task<PaneSelectResult> selecting = selectPane(pane, cause);
    (void)co_await std::move(selecting);
  }
}

QCoro::Task<void> SessionServiceNotifier::selectSession(QString sessionName) {
  SessionServiceMembers& m = *m_;
  if (!state().connectionId) co_return;
  const QString conn = *state().connectionId;
  m.deps.fleet.setActiveSession(conn, sessionName);
  const MachineState* machine = m.machine(conn);
  if (machine && machine->cursor && machine->cursor->paneId) {
    const QString pane = *machine->cursor->paneId;
    const QString cause = QStringLiteral("session-select");
    QCoro::Task<PaneSelectResult> selecting = selectPane(pane, cause);
    (void)co_await std::move(selecting);
  }
}

}  // namespace wendrake
