#pragma once
// The desktop wall's records: a workspace of slots, each holding a pile of panes
// of which the top one is shown, and an archive of the panes that left the piles.
// All are values; a change builds new records and leaves the old ones valid (the
// undo stack keeps them). Lists share their storage until written, so keeping a
// record is cheap.

#include <optional>

#include <QList>
#include <QString>

#include "app/models/insertion_map.h"
#include "app/models/local_micros.h"
#include "app/models/workspace_pane_key.h"

namespace wendrake {

struct PileEntry {
  WorkspacePaneKey pane;
  // The slot whose pile holds the entry; cleared when it is archived. A push of an
  // entry that still carries it prefers that slot.
  std::optional<QString> affinitySlotId;
  LocalMicros lastFocusedAt;           // last pushed, surfaced or focused
  std::optional<LocalMicros> addedAt;  // last brought onto the wall; none when migrated
  bool tombstoned = false;             // gone from its machine; the entry stays in place

  // Focused now, held by `slotId`.
  PileEntry stamped(LocalMicros now, const QString& slotId) const {
    PileEntry out = *this;
    out.lastFocusedAt = now;
    out.affinitySlotId = slotId;
    return out;
  }
  PileEntry withoutAffinity() const {
    PileEntry out = *this;
    out.affinitySlotId.reset();
    return out;
  }
  bool operator==(const PileEntry&) const = default;
};

struct SlotState {
  QString slotId;  // "s" + its position when it was made
  bool pinned = false;
  QList<PileEntry> pile;  // top first

  const PileEntry* top() const { return pile.isEmpty() ? nullptr : &pile.front(); }
  int depth() const { return static_cast<int>(pile.size()); }
  bool operator==(const SlotState&) const = default;
};

// Where a pane lives: its index in a slot's pile, or in the archive (no slot id).
struct PaneLocation {
  int index = 0;
  std::optional<QString> slotId;
  bool operator==(const PaneLocation&) const = default;
};

struct WorkspaceState {
  static constexpr int kSchemaVersion = 1;

  QString workspaceId;
  QString displayName;
  QList<SlotState> slotList;  // wall order ("slots" in the stored text)
  QList<PileEntry> archive;   // most recently archived first
  std::optional<QString> focusedSlotId;
  int schemaVersion = kSchemaVersion;

  // "everything", "Everything", nothing in it.
  static WorkspaceState defaultWorkspace();

  const SlotState* slotById(const QString& slotId) const;
  const SlotState* focusedSlot() const;
  // Slots in order, each pile from the top, then the archive; the first match.
  std::optional<PaneLocation> locate(const WorkspacePaneKey& pane) const;
  // Every pile entry (slot order, pile order), then the archive, newest focus first.
  QList<PileEntry> deriveHistory() const;

  bool operator==(const WorkspaceState&) const = default;
};

struct WorkspaceStore {
  static constexpr const char* kDefaultWorkspaceId = "everything";

  InsertionMap<QString, WorkspaceState> workspaces;
  QString activeWorkspaceId;

  // {"everything": the default workspace}, "everything" active.
  static WorkspaceStore defaultStore();

  // The workspace under the active id, else the default workspace.
  WorkspaceState active() const;
  // `workspace` replaces (or joins) the entry under its own id; the active id stays.
  WorkspaceStore withWorkspace(const WorkspaceState& workspace) const;
  WorkspaceStore withActive(const QString& workspaceId) const;

  bool operator==(const WorkspaceStore&) const = default;
};

}  // namespace wendrake
