#pragma once
// A desktop wall store for the wall benchmarks: 6 slots of 8 entries (every ninth
// tombstoned, "s2" focused unless asked otherwise) on 5 machines, and the rest of
// `cards` in the archive.
#include <optional>

#include "app/services/workspace/push_policy.h"
#include "app/services/workspace/workspace_store.h"

namespace wendrake::bench {

inline constexpr int kWallBenchSlots = 6;

inline WorkspacePaneKey wallBenchPane(int i) {
  return WorkspacePaneKey{QStringLiteral("conn-%1").arg(i % 5), QStringLiteral("session-%1").arg(i % 17), i % 4,
                          QStringLiteral("%%1").arg(i)};
}

inline WorkspaceStore wallBenchStore(int cards, std::optional<QString> focused = QStringLiteral("s2")) {
  WorkspaceState w = WorkspaceState::defaultWorkspace();
  int next = 0;
  for (int s = 0; s < kWallBenchSlots; ++s) {
    SlotState slot{QStringLiteral("s%1").arg(s), s == 0, {}};
    for (int e = 0; e < PushPolicy::kPileDepth; ++e, ++next) {
      slot.pile.push_back(PileEntry{wallBenchPane(next), slot.slotId,
                                    LocalMicros{1'767'225'600'000'000LL + next * 1'000'123LL},
                                    LocalMicros{1'767'225'600'000'000LL + next}, next % 9 == 0});
    }
    w.slotList.push_back(std::move(slot));
  }
  for (; next < cards; ++next) {
    w.archive.push_back(PileEntry{wallBenchPane(next), std::nullopt, LocalMicros{1'767'225'000'000'000LL - next * 1000LL},
                                  std::nullopt, false});
  }
  w.focusedSlotId = std::move(focused);
  return WorkspaceStore::defaultStore().withWorkspace(w);
}

}  // namespace wendrake::bench
