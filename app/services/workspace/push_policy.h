#pragma once
// Every rule that changes a wall workspace, as pure functions: where a pushed pane
// lands, how piles overflow into the archive, focus, pins, tombstones, and how the
// slots grow, shrink and renumber with the wall's capacity. They read no clock and
// no settings: the caller passes the time and the overflow mode. A function that
// finds nothing to change answers none, and the caller then saves nothing.

#include <functional>
#include <optional>

#include "app/services/workspace/split_view_settings.h"
#include "app/services/workspace/workspace_state.h"

namespace wendrake {

// True when the pane needs the user. No predicate: no pane does.
using NeedsAttention = std::function<bool(const WorkspacePaneKey&)>;

struct PushPolicy {
  static constexpr int kPileDepth = 8;
  // The archive keeps the most recently archived panes; older ones are forgotten, so
  // that the stored store does not grow with every pane ever shown.
  static constexpr int kArchiveLimit = 1000;

  // The pane ends on top of a slot, which is focused: surfaced where it already is,
  // in a new slot while there are fewer than `capacity`, else on the chosen slot.
  static std::optional<WorkspaceState> push(const WorkspaceState& state, const WorkspacePaneKey& pane, int capacity,
                                            const NeedsAttention& needsAttention, LocalMicros now, OverflowMode mode);
  // The slot is focused and its top stamped; a new record even when it already was.
  static std::optional<WorkspaceState> focusSlot(const WorkspaceState& state, const QString& slotId, LocalMicros now);
  // The pane moves to the top of that slot's pile, stamped, and the slot is focused.
  static std::optional<WorkspaceState> surface(const WorkspaceState& state, const QString& slotId,
                                               const WorkspacePaneKey& pane, LocalMicros now);
  static std::optional<WorkspaceState> togglePin(const WorkspaceState& state, const QString& slotId);
  // The pane's entry, in a pile or in the archive, takes the flag in place.
  static std::optional<WorkspaceState> markTombstoned(const WorkspaceState& state, const WorkspacePaneKey& pane,
                                                      bool tombstoned);
  // The pane's pile entry goes to the front of the archive; emptied slots go and the
  // rest renumber.
  static std::optional<WorkspaceState> dismissTombstone(const WorkspaceState& state, const WorkspacePaneKey& pane);
  // The pane moved to another session or window of its machine (a renamed session):
  // every entry of `from`, in the piles and the archive, takes the key `to` in place.
  // An entry already under `to` stays and the moved one is dropped beside it.
  static std::optional<WorkspaceState> rekey(const WorkspaceState& state, const WorkspacePaneKey& from,
                                             const WorkspacePaneKey& to);
  // Exactly max(capacity, 1) slots, or fewer when growing runs out of panes.
  static std::optional<WorkspaceState> capacityChanged(const WorkspaceState& state, int capacity);
};

}  // namespace wendrake
