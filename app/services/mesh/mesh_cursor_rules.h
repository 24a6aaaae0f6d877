#pragma once
// Where a machine's cursor lands in a tmux tree. The pane id is the cursor's
// identity: a cursor follows its pane when the pane moves, and falls back to its
// session and window when the pane is gone.

#include <optional>

#include <QList>

#include "app/models/tmux_cursor.h"
#include "app/models/tmux_session.h"

namespace wendrake {

class MeshCursorRules {
 public:
  using Tree = QList<TmuxSession>;

  // The first pane of the first window of the first session.
  static std::optional<TmuxCursor> first(const Tree& tree);
  // The first active pane of the first window that has one.
  static std::optional<TmuxCursor> firstActive(const Tree& tree);
  // Where the cursor's pane is now, scanning the whole tree.
  static std::optional<TmuxCursor> canonical(const TmuxCursor& cursor, const Tree& tree);
  // For a cursor whose pane is gone: its window's active pane, else its session's,
  // else the tree's first active or first pane.
  static std::optional<TmuxCursor> replacementForMissingPane(const TmuxCursor& cursor, const Tree& tree);

  // The cursor after a new tree arrived; none when the tree has no pane to select.
  static std::optional<TmuxCursor> reconcile(const std::optional<TmuxCursor>& previous, const Tree& tree);
  // A cursor a caller asked for, corrected against the tree; unchecked while the tree
  // is unknown or empty.
  static std::optional<TmuxCursor> canonicalize(const TmuxCursor& requested, const std::optional<Tree>& tree);

  // "session/window.pane", as the console lines print a cursor.
  static QString place(const TmuxCursor& cursor);
};

}  // namespace wendrake
