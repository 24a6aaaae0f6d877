#pragma once
// The wall's state holder: one store per device class, loaded once, changed only
// through the push policy as mutations of a class's active workspace, with an
// undo stack per class. Every committed change publishes the stores, shows the
// wall's top panes as the current pane set and saves the class's store.
//
// Beside it: the capacity the wall last laid out and which panes the wall keeps
// connected.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/pane_ref.h"
#include "app/services/device/device_class.h"
#include "app/services/workspace/push_policy.h"
#include "app/services/workspace/workspace_state.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class PreferenceStore;

using WorkspaceStores = std::map<DeviceClass, WorkspaceStore>;

// How a mutation's future fails when its store could not be written; the published
// state and the current pane set have changed by then and stay so.
struct WorkspaceSaveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WorkspaceNotifier final : public Notifier<WorkspaceStores> {
 public:
  static constexpr int kUndoLimit = 20;

  // The class's active workspace just before an undoable change.
  struct UndoRecord {
    QString activeWorkspaceId;
    WorkspaceState snapshot;
  };

  struct Hooks {
    // Read when a push runs, not when it is asked for.
    std::function<OverflowMode()> overflowMode;
    // Publishes the wall's top panes as the current pane set; none keeps its focus.
    std::function<void(const std::vector<PaneAddress>& panes, std::optional<PaneRef> focused)> showPanes;
  };

  // Starts with four default stores and loads on a later turn. `prefs` must outlive it.
  WorkspaceNotifier(PreferenceStore& prefs, Hooks hooks);

  bool loaded() const { return loaded_; }
  // Completes once the stores are loaded; every mutation waits for it.
  Future<void> loadedFuture() const { return load_.future(); }

  // Each completes once the change is committed and saved; a change the policy finds
  // nothing in commits nothing.
  QCoro::Task<void> pushPane(DeviceClass deviceClass, WorkspacePaneKey pane, int capacity,
                             NeedsAttention needsAttention = {});
  QCoro::Task<void> focusSlot(DeviceClass deviceClass, QString slotId);
  // The desktop wall's own operations.
  QCoro::Task<void> surfaceFromPile(QString slotId, WorkspacePaneKey pane);
  QCoro::Task<void> togglePin(QString slotId);
  QCoro::Task<void> markTombstoned(WorkspacePaneKey pane, bool tombstoned = true);
  QCoro::Task<void> dismissTombstone(WorkspacePaneKey pane);
  QCoro::Task<void> capacityChanged(int capacity);
  // The pane is alive under another session name or window index; not undoable.
  QCoro::Task<void> rekeyPane(WorkspacePaneKey from, WorkspacePaneKey to);

  // True when a change was undone. Undo is not itself recorded.
  QCoro::Task<bool> undo(DeviceClass deviceClass);
  // The desktop class has something to undo.
  bool canUndo() const;
  int undoDepth(DeviceClass deviceClass) const;

  // The class's store, or the default store.
  WorkspaceStore storeFor(DeviceClass deviceClass) const;
  // The desktop store's active workspace.
  WorkspaceState activeFor() const;

 private:
  using Change = std::function<std::optional<WorkspaceState>(const WorkspaceState&)>;

  void _load();
  QCoro::Task<void> _mutate(DeviceClass deviceClass, Change change, bool undoable);
  QCoro::Task<void> _commit(DeviceClass deviceClass, WorkspaceStore store);
  void _showPanes(const WorkspaceState& workspace) const;

  PreferenceStore& prefs_;
  Hooks hooks_;
  Completer<void> load_;
  bool loaded_ = false;
  std::map<DeviceClass, std::deque<UndoRecord>> undo_;
  AliveFlag alive_;
};

// The tiles the wall can show now; 0 until the wall has laid out.
class WorkspaceWallCapacityNotifier final : public Notifier<int> {
 public:
  WorkspaceWallCapacityNotifier() : Notifier(0) {}
  void set(int capacity) { setState(capacity); }
};

// The panes the wall keeps connected: of the first `count` slots, those with a tile
// whose top is not tombstoned.
QList<WorkspacePaneKey> wallDeclaredPanes(int count, const QSet<QString>& slotsWithTile,
                                          const QList<SlotState>& slotList);

}  // namespace wendrake
