#pragma once
// Finding a pane in the tmux tree a machine reported.

#include <QString>

#include "app/models/mesh_state.h"

namespace wendrake {

// The pane of that id in the machine's received tree, or null (also without a tree).
// Valid while the machine state lives.
inline const TmuxPane* findPaneInTree(const MachineState& machine, const QString& paneId) {
  if (!machine.sessionTree) return nullptr;
  for (const TmuxSession& session : *machine.sessionTree) {
    for (const TmuxWindow& window : session.windows) {
      for (const TmuxPane& pane : window.panes) {
        if (pane.id == paneId) return &pane;
      }
    }
  }
  return nullptr;
}

// The session and window that hold the pane of that id in the machine's received
// tree; both null when it is not there. Valid while the machine state lives.
struct TreePanePlace {
  const TmuxSession* session = nullptr;
  const TmuxWindow* window = nullptr;
};

inline TreePanePlace findPanePlaceInTree(const MachineState& machine, const QString& paneId) {
  if (!machine.sessionTree) return {};
  for (const TmuxSession& session : *machine.sessionTree) {
    for (const TmuxWindow& window : session.windows) {
      for (const TmuxPane& pane : window.panes) {
        if (pane.id == paneId) return {&session, &window};
      }
    }
  }
  return {};
}

}  // namespace wendrake
