// The wall's step for one measurement of its area (capacity, grid, declared panes)
// plus one push committed through the workspace holder (policy, the current pane set,
// the store's JSON written to the preference store), on a desktop store of 6 slots
// of 8 entries and the rest of the cards in the archive; against copying the same
// entries and writing them as a plain JSON array with the same fields. Run at 100
// and at 1000 cards: the ratio at 1000 should stay within 1.5 times the one at 100.
#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"
#include "wall_bench_store.h"

#include "app/providers/workspace_provider.h"
#include "app/services/session/current_pane_set.h"
#include "app/services/workspace/wall_layout.h"
#include "app/services/workspace/workspace_store.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/json/json.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr int kSlots = bench::kWallBenchSlots;

WorkspaceStore benchStore(int cards) { return bench::wallBenchStore(cards); }

Json plainEntry(const PileEntry& e) {
  Json pane = Json::object();
  pane["connectionId"] = e.pane.connectionId.toStdString();
  pane["sessionName"] = e.pane.sessionName.toStdString();
  pane["windowIndex"] = e.pane.windowIndex;
  pane["paneId"] = e.pane.paneId.toStdString();
  Json out = Json::object();
  out["pane"] = std::move(pane);
  if (e.affinitySlotId) out["affinitySlotId"] = e.affinitySlotId->toStdString();
  out["lastFocusedAt"] = e.lastFocusedAt.toIso().toStdString();
  if (e.addedAt) out["addedAt"] = e.addedAt->toIso().toStdString();
  if (e.tombstoned) out["tombstoned"] = true;
  return out;
}

void BM_WallStepAndPushCommit(benchmark::State& state) {
  FakeClock clock;
  const int cards = static_cast<int>(state.range(0));
  auto disk = std::make_shared<MemoryPreferenceBackend::Disk>();
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk)).value());
  (void)prefs->setString(workspaceStoreKey(DeviceClass::desktop), QString::fromUtf8(encodeWorkspaceStore(benchStore(cards))));
  CurrentPaneSetNotifier paneSet;
  WorkspaceNotifier::Hooks hooks;
  hooks.overflowMode = [] { return OverflowMode::lru; };
  hooks.showPanes = [&paneSet](const std::vector<PaneAddress>& panes, std::optional<PaneRef> focused) {
    paneSet.replace(panes, CurrentPaneSetSource::tiles, std::move(focused));
  };
  WorkspaceNotifier notifier(*prefs, std::move(hooks));
  clock.flush();

  const wall::TermCellMetrics cell{8, 16};
  const wall::LayoutFloors floors{};
  QSet<QString> withTile;
  for (int s = 0; s < kSlots; ++s) withTile.insert(QStringLiteral("s%1").arg(s));

  // The same entries the store holds, for the baseline.
  auto entriesOf = [](const WorkspaceState& w) {
    std::vector<PileEntry> out;
    for (const SlotState& s : w.slotList) out.insert(out.end(), s.pile.begin(), s.pile.end());
    out.insert(out.end(), w.archive.begin(), w.archive.end());
    return out;
  };
  const WorkspaceState start = notifier.activeFor();
  const std::vector<PileEntry> entries = entriesOf(start);

  bench::pairedLoop(
      state,
      [&] {
        const WorkspaceState active = notifier.activeFor();
        const int capacity = wall::computeCapacity(cell, floors, 6, 2600, 1300);
        const auto tiles = wall::computeGridLayout(cell, FillOrder::snake, floors,
                                                   std::clamp<int>(active.slotList.size(), 1, capacity), 2600, 1300);
        const auto declared = wallDeclaredPanes(static_cast<int>(tiles.size()), withTile, active.slotList);
        benchmark::DoNotOptimize(declared.size());
        // The archive's oldest pane comes back: the store keeps its size.
        clock.advance(Millis(1));
        spawn(notifier.pushPane(DeviceClass::desktop, active.archive.back().pane, capacity), "bench.push");
        benchmark::ClobberMemory();
      },
      [&] {
        std::vector<PileEntry> copy = entries;
        Json array = Json::array();
        for (const PileEntry& e : copy) array.push_back(plainEntry(e));
        const std::string text = json::dump(array);
        (void)prefs->setString(QStringLiteral("bench.plain"), QString::fromStdString(text));
        benchmark::DoNotOptimize(text.data());
      });
  state.counters["cards"] = static_cast<double>(entries.size());
}

BENCHMARK(BM_WallStepAndPushCommit)->Arg(100)->Arg(1000);

}  // namespace
}  // namespace wendrake
