// MeshStateNotifier: the cursor of each machine and its per-session bookkeeping.

#include "app/models/iso_date_time.h"
#include "app/providers/mesh_state_provider.h"
#include "app/services/mesh/mesh_cursor_rules.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

// Falls back to the first pane when none is marked active, and gives null only for a window
// without panes. The pointer leads into the window passed in.
const TmuxPane* activeOrFirstPaneOf(const TmuxWindow& window) {
  for (const auto& pane : window.panes) {
    if (pane.active) return &pane;
  }
  return window.panes.isEmpty() ? nullptr : &window.panes.first();
}

TmuxCursor cursorOn(const QString& session, int windowIndex, const TmuxPane& pane) {
  return TmuxCursor{.session = session, .windowIndex = windowIndex, .paneIndex = pane.index, .paneId = pane.id};
}

}  // namespace

// Every cursor change that picks a pane passes through here, so a stored cursor has been checked
// against the session tree. A request that cannot be made canonical clears the cursor instead of
// keeping the old one. Callers hand the result on to changeMachine, where a false return in this
// file goes with a machine left untouched.
bool MeshStateNotifier::applyCursor(MachineState& machine, const TmuxCursor& requested) {
  const auto canonical = MeshCursorRules::canonicalize(requested, machine.sessionTree);
  if (!canonical) {
    machine.cursor.reset();
    return true;
  }
  // Compared before the cursor is replaced below. The column and row belong to one pane: they
  // survive when only the window index or session name differs, and start again at 0, 0 and
  // visible for another pane.
  const bool samePane = machine.cursor && machine.cursor->paneId == canonical->paneId;
  if (!samePane) {
    machine.activeCursorX = 0;
    machine.activeCursorY = 0;
    machine.activeCursorVisible = true;
  }
  machine.cursor = canonical;
  return true;
}

void MeshStateNotifier::setCursor(const QString& connectionId, const TmuxCursor& cursor) {
  changeMachine(connectionId, true, [&](MachineState& m) { return applyCursor(m, cursor); });
}

void MeshStateNotifier::setActive(const QString& connectionId, const QString& paneId, const QString& sessionName,
                                  int windowIndex, int paneIndex) {
  setCursor(connectionId,
            TmuxCursor{.session = sessionName, .windowIndex = windowIndex, .paneIndex = paneIndex, .paneId = paneId});
}

void MeshStateNotifier::clearCursor(const QString& connectionId) {
  changeMachine(connectionId, true, [](MachineState& m) {
    if (!m.cursor) return false;
    m.cursor.reset();
    return true;
  });
}

// Looks the pane up by id alone and fills in session, window and pane index from the tree. A
// machine without a cursor is left alone, and so is one whose tree does not have the pane.
void MeshStateNotifier::setActivePane(const QString& connectionId, const QString& paneId) {
  changeMachine(connectionId, true, [&](MachineState& m) {
    if (!m.cursor) return false;
    // The active window comes first because tmux can link one window into several sessions. The
    // same pane id may then occur more than once, and this order keeps the cursor in the session
    // it is already in.
    if (const TmuxWindow* window = m.activeWindow()) {
      for (const auto& pane : window->panes) {
        if (pane.id == paneId) return applyCursor(m, cursorOn(m.cursor->session, m.cursor->windowIndex, pane));
      }
    }
    if (m.sessionTree) {
      for (const auto& session : *m.sessionTree) {
        for (const auto& window : session.windows) {
          for (const auto& pane : window.panes) {
            if (pane.id == paneId) return applyCursor(m, cursorOn(session.name, window.index, pane));
          }
        }
      }
    }
    consoleLog(u"MeshState",
               QStringLiteral("setActivePane(%1, %2): pane not in tree, ignoring").arg(connectionId, paneId));
    return false;
  });
}

// Unlike setActivePane, a target that is not found clears the cursor: with windows 0 and 1 in the
// session, asking for 3 leaves the machine without one.
void MeshStateNotifier::setActiveWindow(const QString& connectionId, int windowIndex) {
  changeMachine(connectionId, true, [&](MachineState& m) {
    if (!m.cursor) return false;
    const TmuxPane* pane = nullptr;
    if (const TmuxSession* session = m.activeSession()) {
      for (const auto& window : session->windows) {
        if (window.index == windowIndex) {
          pane = activeOrFirstPaneOf(window);
          break;
        }
      }
    }
    if (!pane) {
      m.cursor.reset();
      return true;
    }
    // cursorOn builds a separate cursor first, so applyCursor can replace or clear the machine's
    // own without touching its argument.
    return applyCursor(m, cursorOn(m.cursor->session, windowIndex, *pane));
  });
}

// Works without an existing cursor, so it can give a machine its first one. With windows 0 and 1,
// window 1 active and its panes %4 and %5, %5 active, the request is window 1, pane %5.
void MeshStateNotifier::setActiveSession(const QString& connectionId, const QString& sessionName) {
  changeMachine(connectionId, true, [&](MachineState& m) {
    const TmuxWindow* chosen = nullptr;
    if (m.sessionTree) {
      for (const auto& session : *m.sessionTree) {
        if (session.name != sessionName) continue;
        for (const auto& window : session.windows) {
          if (window.active) {
            chosen = &window;
            break;
          }
        }
        // With no window marked active the first one is taken; an unknown session or one without
        // windows leaves nothing chosen.
        if (!chosen && !session.windows.isEmpty()) chosen = &session.windows.first();
        break;
      }
    }
    const TmuxPane* pane = chosen ? activeOrFirstPaneOf(*chosen) : nullptr;
    if (!pane) {
      // With no pane to go to the cursor is cleared, which is a change only if there was one.
      if (!m.cursor) return false;
      m.cursor.reset();
      return true;
    }
    return applyCursor(m, cursorOn(sessionName, chosen->index, *pane));
  });
}

void MeshStateNotifier::updateCursorPosition(const QString& connectionId, const QString& paneId, int column, int row,
                                             bool visible) {
  changeMachine(connectionId, false, [&](MachineState& m) {
    // Positions are kept for the cursor's pane only. A report for another pane, such as one
    // arriving after a switch, would otherwise move the cursor of the wrong pane.
    if (!m.cursor || m.cursor->paneId != paneId) return false;
    // Repeated reports of the same position end here and do not count as a change.
    if (m.activeCursorX == column && m.activeCursorY == row && m.activeCursorVisible == visible) return false;
    m.activeCursorX = column;
    m.activeCursorY = row;
    m.activeCursorVisible = visible;
    return true;
  });
}

void MeshStateNotifier::updateLastPane(const QString& connectionId, const QString& paneId, const QString& sessionName,
                                       int windowIndex) {
  changeMachine(connectionId, true, [&](MachineState& m) {
    const SessionMeta* current = m.sessionMeta.find(sessionName);
    // Only existing bookkeeping is updated; an unknown session gets no new entry.
    if (!current) return false;
    // The entry found is read-only, so it is copied, changed and inserted again under the same
    // name.
    SessionMeta meta = *current;
    meta.lastWindowIndex = windowIndex;
    meta.lastPaneId = paneId;
    meta.lastAccessedAt = localNow();
    m.sessionMeta.insert(sessionName, std::move(meta));
    return true;
  });
}

void MeshStateNotifier::touchSession(const QString& connectionId, const QString& sessionName) {
  changeMachine(connectionId, true, [&](MachineState& m) {
    const SessionMeta* current = m.sessionMeta.find(sessionName);
    if (!current) return false;
    SessionMeta meta = *current;
    meta.lastAccessedAt = localNow();
    m.sessionMeta.insert(sessionName, std::move(meta));
    return true;
  });
}

void MeshStateNotifier::renameSession(const QString& connectionId, const QString& oldName, const QString& newName) {
  // Equal names would still mark the session as detached and report a change further down.
  if (oldName == newName) return;
  changeMachine(connectionId, true, [&](MachineState& m) {
    if (const SessionMeta* current = m.sessionMeta.find(oldName)) {
      // Copied before the removal, since the pointer leads into the entry being removed.
      SessionMeta meta = *current;
      meta.sessionName = newName;
      m.sessionMeta.remove(oldName);
      m.sessionMeta.insert(newName, std::move(meta));
    }
    if (m.sessionTree) {
      for (auto& session : *m.sessionTree) {
        if (session.name != oldName) continue;
        session.name = newName;
        session.attached = false;
      }
    }
    // The session name is the key in the bookkeeping, the tree and the cursor, so all three change
    // in one step; a cursor left on the old name would match no session in the tree.
    if (m.cursor && m.cursor->session == oldName) m.cursor->session = newName;
    return true;
  });
}

void MeshStateNotifier::removeSession(const QString& connectionId, const QString& sessionName) {
  changeMachine(connectionId, true, [&](MachineState& m) {
    m.sessionMeta.remove(sessionName);
    if (m.sessionTree) {
      m.sessionTree->removeIf([&](const TmuxSession& s) { return s.name == sessionName; });
    }
    // The cursor must not go on naming a session that has just left the tree.
    if (m.cursor && m.cursor->session == sessionName) m.cursor.reset();
    return true;
  });
}

void MeshStateNotifier::mergeSession(const QString& connectionId, const QString& sourceName,
                                     const QString& targetName) {
  // Merging a session into itself would otherwise remove it from the bookkeeping and the tree.
  if (sourceName == targetName) return;
  changeMachine(connectionId, true, [&](MachineState& m) {
    m.sessionMeta.remove(sourceName);
    if (m.sessionTree) {
      m.sessionTree->removeIf([&](const TmuxSession& s) { return s.name == sourceName; });
    }
    // Only the session name moves over; window index, pane index and pane id stay, so the cursor
    // remains on the same pane. The target's own tree entry is not extended here.
    if (m.cursor && m.cursor->session == sourceName) m.cursor->session = targetName;
    return true;
  });
}

}  // namespace wendrake
