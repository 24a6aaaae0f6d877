// Keeps the daemon attach on the focused pane: one switch attach toward the focus
// when they differ, at most once per focused pane until an attach completes, and
// none toward a pane that keeps reporting itself stale.
#include <algorithm>

#include "app/models/tmux_session.h"
#include "app/models/tree_pane_lookup.h"
#include "app/services/session/session_service_impl.h"
#include "runtime/async/microtask.h"

namespace wendrake {

namespace {

using Level = SessionServiceSeams::Level;
constexpr qint64 kReissueStaleWindowMs = 8000;

}  // namespace

void SessionServiceNotifier::reconcileAttachToFocus(const QString& connectionId, const QString& reason,
                                                    bool afterConfirmation) {
  SessionServiceMembers& m = *m_;
  if (afterConfirmation) m._focusReissueMemo.erase(connectionId);
  std::optional<QString> attachedPane;
  if (const auto* a = std::get_if<AttachAttached>(&state().attach)) attachedPane = a->paneId;
  const std::optional<QString> desired = focusedPaneOf(m.deps.focus.notifier().state(), connectionId);
  if (!desired || desired->isEmpty()) return;
  m._focusAwaitingTree.erase(connectionId);
  if (attachedPane == desired) {
    m._focusReissueMemo.erase(connectionId);
    return;
  }
  if (state().connectionId != connectionId) return;
  if (auto it = m._focusReissueMemo.find(connectionId); it != m._focusReissueMemo.end() && it->second == *desired) return;
  m._focusReissueMemo[connectionId] = *desired;
  std::optional<QString> cursorPane;
  if (const MachineState* machine = m.machine(connectionId)) {
    if (machine->cursor) cursorPane = machine->cursor->paneId;
  }
  const std::string none = "__none__";
  const std::string observed = attachedPane ? attachedPane->toStdString() : none;
  const std::string cursor = cursorPane ? cursorPane->toStdString() : none;
  m.telemetry(Level::info, QStringLiteral("session.attach"), QStringLiteral("reconcile"),
              Json{{"conn_id", connectionId.toStdString()},
                   {"desired", desired->toStdString()},
                   {"observed", observed},
                   {"cursor", cursor},
                   {"cursor_agrees", cursorPane == desired},
                   {"reason", reason.toStdString()}});
  if (cursorPane && !cursorPane->isEmpty() && cursorPane != desired) {
    m.phoneLog(QStringLiteral("pane.coherence"), QStringLiteral("cursor_diverged"),
               Json{{"conn_id", connectionId.toStdString()},
                    {"focus", desired->toStdString()},
                    {"cursor", cursor},
                    {"attached", observed},
                    {"reason", reason.toStdString()}});
  }
  using Reissue = SessionServiceMembers::FocusReissue;
  if (m.reissueAttachTowardFocusIfSuperseded(connectionId, attachedPane.value_or(QString())) == Reissue::paneNotInTree) {
    // Nothing was sent: the memo would hold back the attach the tree makes possible.
    m._focusReissueMemo.erase(connectionId);
    m._focusAwaitingTree[connectionId] = *desired;
  }
}

void SessionServiceMembers::reconcileFocusAwaitingTree() {
  if (_focusAwaitingTree.empty()) return;
  std::vector<QString> ready;
  for (const auto& [connectionId, pane] : _focusAwaitingTree) {
    const MachineState* m = machine(connectionId);
    if (m && findPaneInTree(*m, pane)) ready.push_back(connectionId);
  }
  if (ready.empty()) return;
  for (const QString& connectionId : ready) _focusAwaitingTree.erase(connectionId);
  // A turn later: the tree's change is still being told to its other listeners.
  SessionServiceMembers* members = this;
  const AliveToken token = alive.token();
  scheduleMicrotask([members, token, ready] {
    if (!token) return;
    for (const QString& connectionId : ready) members->self.reconcileAttachToFocus(connectionId, QStringLiteral("tree-brought-pane"));
  });
}

SessionServiceMembers::FocusReissue SessionServiceMembers::reissueAttachTowardFocusIfSuperseded(
    const QString& connectionId, const QString& attachedPane) {
  const std::optional<QString> target =
      attachConvergenceTarget(connectionId, deps.focus.notifier().state(), attachedPane);
  if (!target) return FocusReissue::held;
  if (_stalePaneRecoveryInFlight) return FocusReissue::held;
  // Its own link is not up yet: the setup that brings it attaches to the focus.
  if (!transportServes(connectionId)) return FocusReissue::held;
  if (_lastStalePaneId == target && _stalePaneBurst > 1 && _lastStalePaneAt &&
      nowMs() - *_lastStalePaneAt < kReissueStaleWindowMs) {
    return FocusReissue::held;
  }
  const MachineState* m = machine(connectionId);
  if (!m || !m->sessionTree) return FocusReissue::paneNotInTree;
  std::optional<QString> session;
  int window = 0;
  for (const TmuxSession& s : *m->sessionTree) {
    for (const TmuxWindow& w : s.windows) {
      const bool holds = std::any_of(w.panes.begin(), w.panes.end(), [&](const TmuxPane& p) { return p.id == *target; });
      if (holds) {
        session = s.name;
        window = w.index;
        break;
      }
    }
    if (session) break;
  }
  if (!session) return FocusReissue::paneNotInTree;
  const Json ctx{{"conn_id", connectionId.toStdString()},
                 {"attached_pane", attachedPane.toStdString()},
                 {"focused_pane", target->toStdString()},
                 {"gen", _genCounter}};
  telemetry(Level::info, QStringLiteral("session.attach"), QStringLiteral("superseded_reissue"), ctx);
  phoneLog(QStringLiteral("session.attach"), QStringLiteral("superseded_reissue"), ctx);
  attachDaemonAndRequireFrame(connectionId, *target, QStringLiteral("superseded-by-focus"), *session, window, true);
  return FocusReissue::issued;
}

}  // namespace wendrake
