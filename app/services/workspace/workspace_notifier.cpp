#include "app/services/workspace/workspace_notifier.h"

#include <algorithm>
#include <chrono>

#include "app/services/workspace/workspace_store.h"
#include "runtime/async/microtask.h"
#include "runtime/clock/timer.h"
#include "runtime/core/log.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

constexpr auto kNotifierTag = u"Workspace";
// A commit made before the load (an undo does not wait for it) waits this long at
// most for the loaded stores before it writes.
constexpr Millis kLoadPoll{50};
constexpr int kLoadPolls = 20;

}  // namespace

WorkspaceNotifier::WorkspaceNotifier(PreferenceStore& prefs, Hooks hooks)
    : Notifier([] {
        WorkspaceStores initial;
        for (DeviceClass c : kDeviceClasses) initial[c] = WorkspaceStore::defaultStore();
        return initial;
      }()),
      prefs_(prefs),
      hooks_(std::move(hooks)) {
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) _load();
  });
}

void WorkspaceNotifier::_load() {
  WorkspaceStores next;
  const LocalMicros now = LocalMicros::now();
  for (DeviceClass c : kDeviceClasses) {
    next[c] = loadWorkspaceStore(prefs_, c, now).withActive(QString::fromLatin1(WorkspaceStore::kDefaultWorkspaceId));
  }
  setState(std::move(next));
  loaded_ = true;
  load_.complete();
}

WorkspaceStore WorkspaceNotifier::storeFor(DeviceClass deviceClass) const {
  const auto it = state().find(deviceClass);
  return it != state().end() ? it->second : WorkspaceStore::defaultStore();
}

WorkspaceState WorkspaceNotifier::activeFor() const { return storeFor(DeviceClass::desktop).active(); }

bool WorkspaceNotifier::canUndo() const { return undoDepth(DeviceClass::desktop) > 0; }

int WorkspaceNotifier::undoDepth(DeviceClass deviceClass) const {
  const auto it = undo_.find(deviceClass);
  return it != undo_.end() ? static_cast<int>(it->second.size()) : 0;
}

QCoro::Task<void> WorkspaceNotifier::pushPane(DeviceClass deviceClass, WorkspacePaneKey pane, int capacity,
                                              NeedsAttention needsAttention) {
  auto change = [this, pane, capacity, needsAttention](const WorkspaceState& state) {
    const OverflowMode mode = hooks_.overflowMode ? hooks_.overflowMode() : OverflowMode::lru;
    return PushPolicy::push(state, pane, capacity, needsAttention, LocalMicros::now(), mode);
  };
  auto mutation = _mutate(deviceClass, std::move(change), true);
  co_await std::move(mutation);
}

QCoro::Task<void> WorkspaceNotifier::focusSlot(DeviceClass deviceClass, QString slotId) {
  auto change = [slotId](const WorkspaceState& state) {
    return PushPolicy::focusSlot(state, slotId, LocalMicros::now());
  };
  auto mutation = _mutate(deviceClass, std::move(change), false);
  co_await std::move(mutation);
}

QCoro::Task<void> WorkspaceNotifier::surfaceFromPile(QString slotId, WorkspacePaneKey pane) {
  auto change = [slotId, pane](const WorkspaceState& state) {
    return PushPolicy::surface(state, slotId, pane, LocalMicros::now());
  };
  auto mutation = _mutate(DeviceClass::desktop, std::move(change), true);
  co_await std::move(mutation);
}

QCoro::Task<void> WorkspaceNotifier::togglePin(QString slotId) {
  auto change = [slotId](const WorkspaceState& state) { return PushPolicy::togglePin(state, slotId); };
  auto mutation = _mutate(DeviceClass::desktop, std::move(change), false);
  co_await std::move(mutation);
}

QCoro::Task<void> WorkspaceNotifier::markTombstoned(WorkspacePaneKey pane, bool tombstoned) {
  auto change = [pane, tombstoned](const WorkspaceState& state) {
    return PushPolicy::markTombstoned(state, pane, tombstoned);
  };
  auto mutation = _mutate(DeviceClass::desktop, std::move(change), false);
  co_await std::move(mutation);
}

QCoro::Task<void> WorkspaceNotifier::dismissTombstone(WorkspacePaneKey pane) {
  auto change = [pane](const WorkspaceState& state) { return PushPolicy::dismissTombstone(state, pane); };
  auto mutation = _mutate(DeviceClass::desktop, std::move(change), true);
  co_await std::move(mutation);
}

QCoro::Task<void> WorkspaceNotifier::capacityChanged(int capacity) {
  auto change = [capacity](const WorkspaceState& state) { return PushPolicy::capacityChanged(state, capacity); };
  auto mutation = _mutate(DeviceClass::desktop, std::move(change), false);
  co_await std::move(mutation);
}

QCoro::Task<void> WorkspaceNotifier::rekeyPane(WorkspacePaneKey from, WorkspacePaneKey to) {
  auto change = [from, to](const WorkspaceState& state) { return PushPolicy::rekey(state, from, to); };
  auto mutation = _mutate(DeviceClass::desktop, std::move(change), false);
  co_await std::move(mutation);
}

QCoro::Task<void> WorkspaceNotifier::_mutate(DeviceClass deviceClass, Change change, bool undoable) {
  const AliveToken alive = alive_.token();
  Future<void> loaded = load_.future();
  co_await loaded;
  if (!alive) co_return;
  // From here to the commit's first wait nothing yields, so mutations never interleave.
  const WorkspaceStore store = storeFor(deviceClass);
  const WorkspaceState active = store.active();
  std::optional<WorkspaceState> next = change(active);
  if (!next) co_return;
  if (undoable) {
    std::deque<UndoRecord>& stack = undo_[deviceClass];
    stack.push_back(UndoRecord{store.activeWorkspaceId, active});
    if (stack.size() > static_cast<std::size_t>(kUndoLimit)) stack.pop_front();
  }
  auto commit = _commit(deviceClass, store.withWorkspace(*next));
  co_await std::move(commit);
}

QCoro::Task<bool> WorkspaceNotifier::undo(DeviceClass deviceClass) {
  const auto it = undo_.find(deviceClass);
  if (it == undo_.end() || it->second.empty()) co_return false;
  UndoRecord record = std::move(it->second.back());
  it->second.pop_back();
  WorkspaceStore store = storeFor(deviceClass).withWorkspace(record.snapshot).withActive(record.activeWorkspaceId);
  auto commit = _commit(deviceClass, std::move(store));
  co_await std::move(commit);
  co_return true;
}

QCoro::Task<void> WorkspaceNotifier::_commit(DeviceClass deviceClass, WorkspaceStore store) {
  const AliveToken alive = alive_.token();
  WorkspaceStores next = state();
  next[deviceClass] = store;
  setState(std::move(next));
  _showPanes(store.active());
  for (int i = 0; i < kLoadPolls && !loaded_; ++i) {
    co_await delay(kLoadPoll);
    if (!alive) co_return;
  }
  const QString key = workspaceStoreKey(deviceClass);
  const auto written = prefs_.setString(key, QString::fromUtf8(encodeWorkspaceStore(store)));
  if (!written) {
    consoleLog(kNotifierTag, QStringLiteral("could not save %1: %2").arg(key, written.error().message),
               LogLevel::warn);
    throw WorkspaceSaveError("could not save " + key.toStdString() + ": " + written.error().message.toStdString());
  }
}

void WorkspaceNotifier::_showPanes(const WorkspaceState& workspace) const {
  if (!hooks_.showPanes) return;
  std::vector<PaneAddress> panes;
  panes.reserve(static_cast<std::size_t>(workspace.slotList.size()));
  std::optional<PaneRef> focused;
  for (const SlotState& slot : workspace.slotList) {
    const PileEntry* top = slot.top();
    if (!top) continue;
    const WorkspacePaneKey& pane = top->pane;
    panes.push_back(PaneAddress{PaneRef{pane.connectionId, pane.paneId}, pane.sessionName, pane.windowIndex});
    if (workspace.focusedSlotId && slot.slotId == *workspace.focusedSlotId) focused = panes.back().ref;
  }
  hooks_.showPanes(panes, focused);
}

QList<WorkspacePaneKey> wallDeclaredPanes(int count, const QSet<QString>& slotsWithTile,
                                          const QList<SlotState>& slotList) {
  QList<WorkspacePaneKey> out;
  const qsizetype limit = std::min<qsizetype>(std::max(count, 0), slotList.size());
  for (qsizetype i = 0; i < limit; ++i) {
    const SlotState& slot = slotList[i];
    const PileEntry* top = slot.top();
    if (top && !top->tombstoned && slotsWithTile.contains(slot.slotId)) out.push_back(top->pane);
  }
  return out;
}

}  // namespace wendrake
