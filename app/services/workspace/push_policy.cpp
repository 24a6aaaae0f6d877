/*
 * Decides where panes go in a workspace of slots, each holding a pile with its front entry on top,
 * plus a bounded archive behind them. The public operations leave the given state alone and return
 * a changed copy, or none when there is nothing to do. A push surfaces a pane already in a pile,
 * else opens a slot while there is room, else lands on the slot selectTargetSlot picks. Slot ids
 * are positions, so whatever removes slots must renumber them, rewrite the entries' affinity and
 * find the focus again by its pane.
 */
#include "app/services/workspace/push_policy.h"

#include <algorithm>
#include <vector>

namespace wendrake {

namespace {

// Position 0 is "s0", so the id for a slot about to be appended comes from the current list size.
QString slotIdAt(qsizetype index) { return QStringLiteral("s") + QString::number(index); }

// `entries` go in front of the archive in their order; the oldest beyond the bound
// are dropped.
void prependToArchive(QList<PileEntry>& archive, const QList<PileEntry>& entries) {
  if (entries.isEmpty()) return;
  QList<PileEntry> next;
  next.reserve(std::min<qsizetype>(entries.size() + archive.size(), PushPolicy::kArchiveLimit));
  for (const PileEntry& entry : entries) {
    if (next.size() == PushPolicy::kArchiveLimit) break;
    // New arrivals forget their slot, since slot ids may be renumbered while they are archived.
    next.push_back(entry.withoutAffinity());
  }
  for (const PileEntry& entry : std::as_const(archive)) {
    if (next.size() == PushPolicy::kArchiveLimit) break;
    next.push_back(entry);
  }
  archive = std::move(next);
}

// Matches by id and copies the slot in; an unknown id changes nothing.
void replaceSlot(WorkspaceState& state, const SlotState& slot) {
  for (SlotState& existing : state.slotList) {
    if (existing.slotId == slot.slotId) existing = slot;
  }
}

// Without a callback no pane needs attention.
bool needs(const NeedsAttention& needsAttention, const PileEntry& entry) {
  return needsAttention && needsAttention(entry.pane);
}

bool isCalm(const SlotState& slot, const NeedsAttention& needsAttention) {
  return slot.pile.isEmpty() || !needs(needsAttention, slot.pile.front());
}

// Lets a push cover a top that needs attention only when no slot would be better: one empty or
// calm slot makes it false.
bool allTopsNeedAttention(const WorkspaceState& state, const NeedsAttention& needsAttention) {
  if (!needsAttention) return false;
  for (const SlotState& slot : state.slotList) {
    if (slot.pile.isEmpty() || !needsAttention(slot.pile.front().pane)) return false;
  }
  return true;
}

// The time a slot is ordered by: empty slots first (the epoch).
LocalMicros slotTime(const SlotState& slot, OverflowMode mode) {
  if (slot.pile.isEmpty()) return LocalMicros{};
  const PileEntry& top = slot.pile.front();
  // In fifo mode refocusing a pane does not postpone its slot's turn; an entry without an added
  // time falls back to its last focus.
  if (mode == OverflowMode::fifo) return top.addedAt.value_or(top.lastFocusedAt);
  return top.lastFocusedAt;
}

// Needs at least one slot, which push ensures by opening one when the list is empty. The returned
// reference points into `state`.
const SlotState& selectTargetSlot(const WorkspaceState& state, const std::optional<QString>& affinity,
                                  const NeedsAttention& needsAttention, OverflowMode mode) {
  if (affinity) {
    const SlotState* preferred = state.slotById(*affinity);
    // The entry's former slot wins if it is unpinned and covering its top disturbs nothing, or if
    // every top needs attention anyway.
    if (preferred && !preferred->pinned &&
        (preferred->pile.isEmpty() || !needs(needsAttention, preferred->pile.front()) ||
         allTopsNeedAttention(state, needsAttention))) {
      return *preferred;
    }
  }
  std::vector<const SlotState*> candidates;
  for (const SlotState& slot : state.slotList) {
    if (!slot.pinned) candidates.push_back(&slot);
  }
  // With every slot pinned the pins are ignored, since the entry has to land somewhere.
  if (candidates.empty()) {
    for (const SlotState& slot : state.slotList) candidates.push_back(&slot);
  }
  const bool anyCalm = std::any_of(candidates.begin(), candidates.end(),
                                   [&](const SlotState* s) { return isCalm(*s, needsAttention); });
  // Narrowed only when a calm slot exists, so the list stays non-empty for min_element. With s0
  // needing attention, s1 focused at 10 and s2 at 20, s1 is chosen.
  if (anyCalm) {
    std::erase_if(candidates, [&](const SlotState* s) { return !isCalm(*s, needsAttention); });
  }
  return **std::min_element(candidates.begin(), candidates.end(), [&](const SlotState* a, const SlotState* b) {
    const LocalMicros ta = slotTime(*a, mode);
    const LocalMicros tb = slotTime(*b, mode);
    // Equal times are settled by id, so the same state gives the same choice.
    return ta != tb ? ta < tb : a->slotId < b->slotId;
  });
}

WorkspaceState pushOntoSlot(WorkspaceState state, SlotState slot, const PileEntry& entry, LocalMicros now) {
  slot.pile.prepend(entry.stamped(now, slot.slotId));
  // One entry was added, so a pile that kept the bound is at most one over. The bottom entry must
  // leave before the slot is copied back into the state.
  if (slot.pile.size() > PushPolicy::kPileDepth) prependToArchive(state.archive, {slot.pile.takeLast()});
  replaceSlot(state, slot);
  state.focusedSlotId = slot.slotId;
  return state;
}

// Emptied slots go; the rest renumber and their entries follow the new ids.
WorkspaceState compact(WorkspaceState state) {
  const bool anyEmpty =
      std::any_of(state.slotList.begin(), state.slotList.end(), [](const SlotState& s) { return s.pile.isEmpty(); });
  if (!anyEmpty) return state;
  std::optional<WorkspacePaneKey> focusedTop;
  // Remembered by pane because the ids are about to change.
  if (const SlotState* focused = state.focusedSlot(); focused && focused->top()) focusedTop = focused->top()->pane;
  QList<SlotState> kept;
  for (const SlotState& slot : std::as_const(state.slotList)) {
    if (slot.pile.isEmpty()) continue;
    // With s0 empty, s1 holding A and s2 holding B, A becomes s0 and B becomes s1; a focus on s2
    // follows B to s1.
    SlotState renumbered{slotIdAt(kept.size()), slot.pinned, {}};
    for (const PileEntry& entry : slot.pile) {
      PileEntry moved = entry;
      moved.affinitySlotId = renumbered.slotId;
      renumbered.pile.push_back(std::move(moved));
    }
    kept.push_back(std::move(renumbered));
  }
  state.slotList = std::move(kept);
  state.focusedSlotId.reset();
  for (const SlotState& slot : std::as_const(state.slotList)) {
    if (focusedTop && slot.top()->pane == *focusedTop) {
      state.focusedSlotId = slot.slotId;
      break;
    }
  }
  // The focused slot was empty or there was none, so the first remaining slot takes the focus.
  // With no slots left the focus stays none.
  if (!state.focusedSlotId && !state.slotList.isEmpty()) state.focusedSlotId = state.slotList.front().slotId;
  return state;
}

void enforceDepthCap(WorkspaceState& state) {
  for (SlotState& slot : state.slotList) {
    if (slot.pile.size() <= PushPolicy::kPileDepth) continue;
    // The excess is copied out before the resize discards it, and keeps its pile order in the
    // archive.
    prependToArchive(state.archive, slot.pile.mid(PushPolicy::kPileDepth));
    slot.pile.resize(PushPolicy::kPileDepth);
  }
}

// Fills free slots with hidden entries, one per round. Tops are not moved, so no existing slot is
// emptied. For capacity 3, with s0 holding A over B, C archived and B focused later than C, B
// becomes s1 and C becomes s2.
std::optional<WorkspaceState> growTo(const WorkspaceState& original, int capacity) {
  WorkspaceState state = original;
  bool grew = false;
  while (state.slotList.size() < capacity) {
    // The most recently focused entry below a top, else in the archive.
    const PileEntry* best = nullptr;
    qsizetype bestSlot = -1;  // -1: the archive
    qsizetype bestIndex = -1;
    auto consider = [&](const PileEntry& entry, qsizetype slot, qsizetype index) {
      if (entry.tombstoned) return;
      // The strict comparison keeps the first one seen on a tie, so a pile entry wins over an
      // archived one.
      if (!best || entry.lastFocusedAt > best->lastFocusedAt) {
        best = &entry;
        bestSlot = slot;
        bestIndex = index;
      }
    };
    for (qsizetype s = 0; s < state.slotList.size(); ++s) {
      const QList<PileEntry>& pile = state.slotList[s].pile;
      for (qsizetype i = 1; i < pile.size(); ++i) consider(pile[i], s, i);
    }
    for (qsizetype i = 0; i < state.archive.size(); ++i) consider(state.archive[i], -1, i);
    // The workspace may stay below its capacity when only tops and tombstoned entries are left.
    if (!best) break;
    // Copied before the removal, because `best` points into the very list that is about to change.
    PileEntry moved = *best;
    if (bestSlot >= 0) {
      state.slotList[bestSlot].pile.removeAt(bestIndex);
    } else {
      state.archive.removeAt(bestIndex);
    }
    const QString slotId = slotIdAt(state.slotList.size());
    moved.affinitySlotId = slotId;
    state.slotList.push_back(SlotState{slotId, false, {moved}});
    grew = true;
  }
  if (!grew) return std::nullopt;
  return state;
}

// Keeps pinned slots first, then the most recently focused, and folds the piles of the rest
// beneath them. Needs a capacity of at least 1, otherwise no pile would be left to fold into.
WorkspaceState shrinkTo(const WorkspaceState& original, int capacity) {
  WorkspaceState state = original;
  auto recency = [](const SlotState& slot) { return slot.pile.isEmpty() ? 0 : slot.pile.front().lastFocusedAt.toMillis(); };
  auto newestFirst = [&](std::vector<const SlotState*>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [&](const SlotState* a, const SlotState* b) { return recency(*a) > recency(*b); });
  };
  std::vector<const SlotState*> pinned;
  std::vector<const SlotState*> unpinned;
  for (const SlotState& slot : original.slotList) (slot.pinned ? pinned : unpinned).push_back(&slot);
  newestFirst(pinned);
  newestFirst(unpinned);

  std::vector<const SlotState*> kept;
  for (const SlotState* slot : pinned) {
    if (static_cast<int>(kept.size()) == capacity) break;
    kept.push_back(slot);
  }
  for (const SlotState* slot : unpinned) {
    if (static_cast<int>(kept.size()) == capacity) break;
    kept.push_back(slot);
  }
  std::vector<const SlotState*> dropped;
  for (const SlotState& slot : original.slotList) {
    // Compares addresses within `original`, which stays untouched, so the pointers hold
    // throughout.
    if (std::find(kept.begin(), kept.end(), &slot) == kept.end()) dropped.push_back(&slot);
  }
  newestFirst(dropped);

  std::vector<SlotState> grown;
  grown.reserve(kept.size());
  for (const SlotState* slot : kept) grown.push_back(*slot);
  // Dealt out in turn: three dropped slots over two kept ones go to the first, the second and the
  // first again. This runs before the sort, so the most recent dropped pile joins the slot ranked
  // highest.
  for (std::size_t i = 0; i < dropped.size(); ++i) grown[i % grown.size()].pile.append(dropped[i]->pile);

  std::stable_sort(grown.begin(), grown.end(), [](const SlotState& a, const SlotState& b) { return a.slotId < b.slotId; });
  std::optional<WorkspacePaneKey> focusedTop;
  if (const SlotState* focused = original.focusedSlot(); focused && focused->top()) focusedTop = focused->top()->pane;
  state.slotList.clear();
  for (SlotState& slot : grown) {
    slot.slotId = slotIdAt(state.slotList.size());
    for (PileEntry& entry : slot.pile) entry.affinitySlotId = slot.slotId;
    state.slotList.push_back(std::move(slot));
  }
  // Needed after the folding, which can push a pile past its bound.
  enforceDepthCap(state);
  state.focusedSlotId.reset();
  for (const SlotState& slot : std::as_const(state.slotList)) {
    // Empty slots can survive a shrink, so the top is checked before use. If the focused pane was
    // folded beneath another, the first slot takes the focus.
    if (focusedTop && slot.top() && slot.top()->pane == *focusedTop) {
      state.focusedSlotId = slot.slotId;
      break;
    }
  }
  if (!state.focusedSlotId && !state.slotList.isEmpty()) state.focusedSlotId = state.slotList.front().slotId;
  return state;
}

}  // namespace

std::optional<WorkspaceState> PushPolicy::push(const WorkspaceState& original, const WorkspacePaneKey& pane,
                                               int capacity, const NeedsAttention& needsAttention, LocalMicros now,
                                               OverflowMode mode) {
  const std::optional<PaneLocation> at = original.locate(pane);
  // A pane already in a pile is raised there, whatever the capacity, and so is not added twice.
  if (at && at->slotId) return surface(original, *at->slotId, pane, now);

  WorkspaceState state = original;
  PileEntry entry;
  if (at) {
    // Taken out of the archive, so the pane exists once; the new added time puts it at the back of
    // the fifo order.
    entry = state.archive.takeAt(at->index);
    entry.lastFocusedAt = now;
    entry.addedAt = now;
  } else {
    entry = PileEntry{pane, std::nullopt, now, now, false};
  }

  // The empty check opens a slot even for a capacity of 0 and guarantees the selection below
  // something to choose from.
  if (state.slotList.size() < capacity || state.slotList.isEmpty()) {
    const QString slotId = slotIdAt(state.slotList.size());
    entry.affinitySlotId = slotId;
    state.slotList.push_back(SlotState{slotId, false, {entry}});
    state.focusedSlotId = slotId;
    return state;
  }
  // A copy, not a reference, because the state it would point into is moved in the next call.
  const SlotState target = selectTargetSlot(state, entry.affinitySlotId, needsAttention, mode);
  return pushOntoSlot(std::move(state), target, entry, now);
}

std::optional<WorkspaceState> PushPolicy::focusSlot(const WorkspaceState& original, const QString& slotId,
                                                    LocalMicros now) {
  const SlotState* found = original.slotById(slotId);
  if (!found) return std::nullopt;
  WorkspaceState state = original;
  // An empty slot can take the focus too; there is just no entry to stamp.
  if (!found->pile.isEmpty()) {
    SlotState slot = *found;
    slot.pile.front() = slot.pile.front().stamped(now, slot.slotId);
    replaceSlot(state, slot);
  }
  state.focusedSlotId = slotId;
  return state;
}

// Moves the pane to the top of its own pile and focuses that slot; the pile keeps its size, so
// nothing is archived. None when the slot is unknown or does not hold the pane.
std::optional<WorkspaceState> PushPolicy::surface(const WorkspaceState& original, const QString& slotId,
                                                  const WorkspacePaneKey& pane, LocalMicros now) {
  const SlotState* found = original.slotById(slotId);
  if (!found) return std::nullopt;
  const auto at = std::find_if(found->pile.begin(), found->pile.end(),
                               [&](const PileEntry& e) { return e.pane == pane; });
  if (at == found->pile.end()) return std::nullopt;
  SlotState slot = *found;
  // The position is measured in the original pile and applied to the copy, which still has the
  // same order.
  const PileEntry entry = slot.pile.takeAt(at - found->pile.begin());
  slot.pile.prepend(entry.stamped(now, slot.slotId));
  WorkspaceState state = original;
  replaceSlot(state, slot);
  state.focusedSlotId = slot.slotId;
  return state;
}

std::optional<WorkspaceState> PushPolicy::togglePin(const WorkspaceState& original, const QString& slotId) {
  const SlotState* found = original.slotById(slotId);
  if (!found) return std::nullopt;
  SlotState slot = *found;
  slot.pinned = !slot.pinned;
  WorkspaceState state = original;
  replaceSlot(state, slot);
  return state;
}

// None for an unknown pane and also when the flag already has the wanted value, so a result means
// a real change.
std::optional<WorkspaceState> PushPolicy::markTombstoned(const WorkspaceState& original, const WorkspacePaneKey& pane,
                                                         bool tombstoned) {
  const std::optional<PaneLocation> at = original.locate(pane);
  if (!at) return std::nullopt;
  WorkspaceState state = original;
  if (at->slotId) {
    for (SlotState& slot : state.slotList) {
      if (slot.slotId != *at->slotId) continue;
      if (slot.pile[at->index].tombstoned == tombstoned) return std::nullopt;
      slot.pile[at->index].tombstoned = tombstoned;
      break;
    }
  } else {
    if (state.archive[at->index].tombstoned == tombstoned) return std::nullopt;
    state.archive[at->index].tombstoned = tombstoned;
  }
  return state;
}

// Renames the pane wherever it appears. If the new key is already held, the old entries are
// removed instead, so the two do not become duplicates.
std::optional<WorkspaceState> PushPolicy::rekey(const WorkspaceState& original, const WorkspacePaneKey& from,
                                                const WorkspacePaneKey& to) {
  if (from == to || !original.locate(from)) return std::nullopt;
  const bool present = original.locate(to).has_value();
  WorkspaceState state = original;
  auto rekeyList = [&](QList<PileEntry>& list) {
    // Runs backwards so that a removal does not shift entries still to be visited.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
      if (list[i].pane != from) continue;
      if (present) {
        list.removeAt(i);
      } else {
        list[i].pane = to;
      }
    }
  };
  for (SlotState& slot : state.slotList) rekeyList(slot.pile);
  rekeyList(state.archive);
  // Only removal can empty a slot, so a plain rename keeps its slot ids and focus.
  return present ? compact(std::move(state)) : state;
}

// Moves the pane from its pile to the front of the archive; a pane that is already archived, or
// unknown, gives none.
std::optional<WorkspaceState> PushPolicy::dismissTombstone(const WorkspaceState& original,
                                                           const WorkspacePaneKey& pane) {
  const std::optional<PaneLocation> at = original.locate(pane);
  if (!at || !at->slotId) return std::nullopt;
  WorkspaceState state = original;
  for (SlotState& slot : state.slotList) {
    if (slot.slotId != *at->slotId) continue;
    prependToArchive(state.archive, {slot.pile.takeAt(at->index)});
    break;
  }
  // The slot may have lost its only entry, in which case it goes and the later ones move up.
  return compact(std::move(state));
}

std::optional<WorkspaceState> PushPolicy::capacityChanged(const WorkspaceState& state, int capacity) {
  // Zero and negative capacities count as 1, which gives shrinkTo the non-empty kept list it
  // divides by.
  const int wanted = std::max(capacity, 1);
  if (state.slotList.size() > wanted) return shrinkTo(state, wanted);
  if (state.slotList.size() < wanted) return growTo(state, wanted);
  return std::nullopt;
}

}  // namespace wendrake
