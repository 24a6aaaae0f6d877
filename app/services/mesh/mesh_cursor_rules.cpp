/*
 * Resolves a tmux cursor against a tree of sessions, windows and panes, keeping no state between
 * calls. Both reconcile and canonicalize look the pane up by id first and, when that finds
 * nothing, take a replacement near the old place and log the change. A cursor taken from the tree
 * is built by cursorAt, so it carries the tree's present session name and indexes with the pane's
 * id. The two differ on an empty tree: reconcile gives none, canonicalize gives the request back.
 */
#include "app/services/mesh/mesh_cursor_rules.h"

#include "runtime/core/log.h"

namespace wendrake {

namespace {

TmuxCursor cursorAt(const TmuxSession& session, const TmuxWindow& window, const TmuxPane& pane) {
  return TmuxCursor{.session = session.name, .windowIndex = window.index, .paneIndex = pane.index, .paneId = pane.id};
}

// The result points into the window's own pane list, so it holds only while the tree is alive and
// unchanged.
const TmuxPane* firstActivePane(const TmuxWindow& window) {
  for (const auto& pane : window.panes) {
    if (pane.active) return &pane;
  }
  return nullptr;
}

const TmuxPane* activeOrFirstPane(const TmuxWindow& window) {
  if (const TmuxPane* pane = firstActivePane(window)) return pane;
  return window.panes.isEmpty() ? nullptr : &window.panes.first();
}

QString paneIdText(const TmuxCursor& cursor) { return cursor.paneId.value_or(QStringLiteral("null")); }

}  // namespace

QString MeshCursorRules::place(const TmuxCursor& cursor) {
  return QStringLiteral("%1/%2.%3").arg(cursor.session).arg(cursor.windowIndex).arg(cursor.paneIndex);
}

std::optional<TmuxCursor> MeshCursorRules::first(const Tree& tree) {
  if (tree.isEmpty()) return std::nullopt;
  const TmuxSession& session = tree.first();
  if (session.windows.isEmpty()) return std::nullopt;
  const TmuxWindow& window = session.windows.first();
  if (window.panes.isEmpty()) return std::nullopt;
  return cursorAt(session, window, window.panes.first());
}

std::optional<TmuxCursor> MeshCursorRules::firstActive(const Tree& tree) {
  for (const auto& session : tree) {
    for (const auto& window : session.windows) {
      if (const TmuxPane* pane = firstActivePane(window)) return cursorAt(session, window, *pane);
    }
  }
  return std::nullopt;
}

std::optional<TmuxCursor> MeshCursorRules::canonical(const TmuxCursor& cursor, const Tree& tree) {
  // A cursor without a pane id matches nothing, even when its session and indexes name an existing
  // pane; callers then go on to the replacement.
  if (!cursor.paneId) return std::nullopt;
  for (const auto& session : tree) {
    for (const auto& window : session.windows) {
      for (const auto& pane : window.panes) {
        if (pane.id == *cursor.paneId) return cursorAt(session, window, pane);
      }
    }
  }
  return std::nullopt;
}

std::optional<TmuxCursor> MeshCursorRules::replacementForMissingPane(const TmuxCursor& cursor, const Tree& tree) {
  const TmuxSession* session = nullptr;
  for (const auto& s : tree) {
    if (s.name == cursor.session) {
      session = &s;
      break;
    }
  }
  if (session) {
    for (const auto& window : session->windows) {
      if (window.index != cursor.windowIndex) continue;
      if (const TmuxPane* pane = activeOrFirstPane(window)) return cursorAt(*session, window, *pane);
      // The window is there but has no panes, so the search widens to the session. For work/2.1
      // the order is window 2's active pane, its first pane, any active pane of work, then the
      // first pane of work's first window.
      break;
    }
    for (const auto& window : session->windows) {
      if (const TmuxPane* pane = firstActivePane(window)) return cursorAt(*session, window, *pane);
    }
    if (!session->windows.isEmpty() && !session->windows.first().panes.isEmpty()) {
      const TmuxWindow& window = session->windows.first();
      return cursorAt(*session, window, window.panes.first());
    }
  }
  // Reached when no session has the cursor's name, as after a rename, or when that session offered
  // no pane.
  if (auto active = firstActive(tree)) return active;
  return first(tree);
}

std::optional<TmuxCursor> MeshCursorRules::reconcile(const std::optional<TmuxCursor>& previous, const Tree& tree) {
  if (tree.isEmpty()) return std::nullopt;
  if (!previous) {
    if (auto active = firstActive(tree)) return active;
    return first(tree);
  }
  if (auto found = canonical(*previous, tree)) return found;
  if (auto replacement = replacementForMissingPane(*previous, tree)) {
    // All values go into one arg call, which fills the markers in a single pass. tmux pane ids
    // start with a percent sign, so with chained calls an id such as %2 would itself be taken for
    // a marker.
    consoleLog(u"MeshState", QStringLiteral("replaced missing active cursor %1: %2 -> %3 (%4)")
                                 .arg(paneIdText(*previous), place(*previous), place(*replacement),
                                      paneIdText(*replacement)));
    return replacement;
  }
  consoleLog(u"MeshState", QStringLiteral("clearing missing active cursor %1; tree has no selectable panes")
                               .arg(paneIdText(*previous)));
  return std::nullopt;
}

std::optional<TmuxCursor> MeshCursorRules::canonicalize(const TmuxCursor& requested, const std::optional<Tree>& tree) {
  // Without a tree nothing can disprove the request, so it passes through as asked.
  if (!tree || tree->isEmpty()) return requested;
  if (auto found = canonical(requested, *tree)) {
    // Logged only when the place changed: a request for dev/1.0 whose pane now sits at dev/3.0 is
    // logged, one still at dev/1.0 is not.
    if (found->session != requested.session || found->windowIndex != requested.windowIndex ||
        found->paneIndex != requested.paneIndex) {
      consoleLog(u"MeshState", QStringLiteral("canonicalized cursor %1: %2 -> %3")
                                   .arg(paneIdText(requested), place(requested), place(*found)));
    }
    return found;
  }
  if (auto replacement = replacementForMissingPane(requested, *tree)) {
    consoleLog(u"MeshState", QStringLiteral("replaced missing cursor %1: %2 -> %3 (%4)")
                                 .arg(paneIdText(requested), place(requested), place(*replacement),
                                      paneIdText(*replacement)));
    return replacement;
  }
  consoleLog(u"MeshState", QStringLiteral("clearing missing cursor %1: %2 not in tree")
                               .arg(paneIdText(requested), place(requested)));
  return std::nullopt;
}

}  // namespace wendrake
