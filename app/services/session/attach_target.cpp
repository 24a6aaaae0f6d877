/*
 * Picks the pane to attach from a read-only tmux tree, trying a named pane first, then a named
 * session, then whatever the tree marks active. The helpers return pointers into the caller's
 * tree, so it must stay alive and unmodified while those are in use. attachTargetAt then copies
 * names, ids and indexes into a value, so the final answer no longer depends on the tree. The
 * source field records which of the three routes was taken.
 */
#include "app/services/session/attach_target.h"

#include "app/models/tmux_session.h"

namespace wendrake {
namespace {

AttachTarget attachTargetAt(const TmuxSession& session, const TmuxWindow& window, const TmuxPane& pane,
                            AttachTargetSource source) {
  return AttachTarget{session.name, window.index, pane.id, pane.index, source};
}

}  // namespace

// Keeps what follows the first dot of the source text, so that AttachTargetSource.requestedPane
// would print as requestedPane.
QString AttachTarget::toText() const {
  return QStringLiteral("AttachTarget(") + session + QLatin1Char('/') + QString::number(windowIndex) +
         QStringLiteral(" \u2192 ") + paneId + QStringLiteral(", ") + attachTargetSourceText(source).section(QLatin1Char('.'), 1) +
         QLatin1Char(')');
}

const TmuxWindow* _activeOrFirstWindow(const TmuxSession& session) {
  for (const TmuxWindow& window : session.windows) {
    if (window.active) return &window;
  }
  return session.windows.isEmpty() ? nullptr : &session.windows.front();
}

const TmuxPane* _activeOrFirstPane(const TmuxWindow& window) {
  for (const TmuxPane& pane : window.panes) {
    if (pane.active) return &pane;
  }
  return window.panes.isEmpty() ? nullptr : &window.panes.front();
}

std::optional<LocatedPane> _locatePane(const QList<TmuxSession>& tree, const QString& paneId) {
  for (const TmuxSession& session : tree) {
    for (const TmuxWindow& window : session.windows) {
      for (const TmuxPane& pane : window.panes) {
        if (pane.id == paneId) return LocatedPane{&session, &window, &pane};
      }
    }
  }
  return std::nullopt;
}

AttachResolution resolveAttachTarget(const QList<TmuxSession>& tree, const AttachRequest& request) {
  if (request.namesAPane()) {
    const std::optional<LocatedPane> found = _locatePane(tree, *request.paneId);
    if (!found) return AttachTargetMissing{*request.paneId};
    return attachTargetAt(*found->session, *found->window, *found->pane, AttachTargetSource::requestedPane);
  }

  if (request.namesASession()) {
    const TmuxSession* session = nullptr;
    for (const TmuxSession& candidate : tree) {
      if (candidate.name == *request.session) {
        session = &candidate;
        break;
      }
    }
    // A session that is gone gives nothing: attaching some other pane of the
    // machine would show the user a session they did not ask for.
    if (!session) return std::monostate{};
    const TmuxWindow* window = nullptr;
    if (request.windowIndex) {
      for (const TmuxWindow& candidate : session->windows) {
        if (candidate.index == *request.windowIndex) {
          window = &candidate;
          break;
        }
      }
    }
    // A window index the session does not have falls back here: asking for 7 where windows 0 and 1
    // exist, with 1 active, gives 1.
    if (!window) window = _activeOrFirstWindow(*session);
    if (!window) return std::monostate{};
    const TmuxPane* pane = _activeOrFirstPane(*window);
    // A chosen window without panes ends the search; the session's other windows are not tried.
    if (!pane) return std::monostate{};
    return attachTargetAt(*session, *window, *pane, AttachTargetSource::requestedSession);
  }

  // The pane's own active flag decides; a window's active flag plays no part here.
  for (const TmuxSession& session : tree) {
    for (const TmuxWindow& window : session.windows) {
      for (const TmuxPane& pane : window.panes) {
        if (pane.active) return attachTargetAt(session, window, pane, AttachTargetSource::machineActive);
      }
    }
  }
  if (tree.isEmpty()) return std::monostate{};
  // No pane in the tree is active at this point, so the result is the first pane of the window
  // chosen in the first session. Later sessions are not tried, even when the first has no windows.
  const TmuxWindow* window = _activeOrFirstWindow(tree.front());
  if (!window) return std::monostate{};
  const TmuxPane* pane = _activeOrFirstPane(*window);
  if (!pane) return std::monostate{};
  return attachTargetAt(tree.front(), *window, *pane, AttachTargetSource::machineActive);
}

}  // namespace wendrake
