/*
 * Builds and queries the workspace values. Lookups scan the lists from the front and hand back a
 * pointer or a position, while the store's with... methods copy the store, change the copy and
 * return it. The default workspace serves both as the seed of a new store and as the fallback when
 * the active id finds nothing.
 */
#include "app/services/workspace/workspace_state.h"

#include <algorithm>

namespace wendrake {

WorkspaceState WorkspaceState::defaultWorkspace() {
  WorkspaceState out;
  out.workspaceId = QString::fromLatin1(WorkspaceStore::kDefaultWorkspaceId);
  out.displayName = QStringLiteral("Everything");
  return out;
}

// The pointer aims into this record's own list, so it holds only while the record lives and its
// slots are left unchanged.
const SlotState* WorkspaceState::slotById(const QString& slotId) const {
  for (const SlotState& slot : slotList) {
    if (slot.slotId == slotId) return &slot;
  }
  return nullptr;
}

// Null both when no slot is focused and when the focused id names no slot in the list.
const SlotState* WorkspaceState::focusedSlot() const { return focusedSlotId ? slotById(*focusedSlotId) : nullptr; }

std::optional<PaneLocation> WorkspaceState::locate(const WorkspacePaneKey& pane) const {
  for (const SlotState& slot : slotList) {
    for (qsizetype i = 0; i < slot.pile.size(); ++i) {
      if (slot.pile[i].pane == pane) return PaneLocation{static_cast<int>(i), slot.slotId};
    }
  }
  for (qsizetype i = 0; i < archive.size(); ++i) {
    if (archive[i].pane == pane) return PaneLocation{static_cast<int>(i), std::nullopt};
  }
  return std::nullopt;
}

QList<PileEntry> WorkspaceState::deriveHistory() const {
  QList<PileEntry> out;
  for (const SlotState& slot : slotList) out.append(slot.pile);
  out.append(archive);
  // Stable, so entries with equal times keep the order they were gathered in.
  std::stable_sort(out.begin(), out.end(),
                   [](const PileEntry& a, const PileEntry& b) { return a.lastFocusedAt > b.lastFocusedAt; });
  return out;
}

WorkspaceStore WorkspaceStore::defaultStore() {
  WorkspaceStore out;
  const WorkspaceState workspace = WorkspaceState::defaultWorkspace();
  out.workspaces.insert(workspace.workspaceId, workspace);
  out.activeWorkspaceId = workspace.workspaceId;
  return out;
}

WorkspaceState WorkspaceStore::active() const {
  const WorkspaceState* found = workspaces.find(activeWorkspaceId);
  return found ? *found : WorkspaceState::defaultWorkspace();
}

WorkspaceStore WorkspaceStore::withWorkspace(const WorkspaceState& workspace) const {
  WorkspaceStore out = *this;
  out.workspaces.insert(workspace.workspaceId, workspace);
  return out;
}

// The id is not checked against the map; if it names nothing, active() returns the default
// workspace.
WorkspaceStore WorkspaceStore::withActive(const QString& workspaceId) const {
  WorkspaceStore out = *this;
  out.activeWorkspaceId = workspaceId;
  return out;
}

}  // namespace wendrake
