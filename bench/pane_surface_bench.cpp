// The surface host's reconcile, which the wall runs on every build: the sticky
// profile over a snapshot made from a wall workspace by the sticky wall bridge's own
// steps (scenes in the profile state), and the masonry stream over the same
// candidates; against building the candidates' canonical keys and one stable sort
// of them. Run at 256 and at 1000 candidates: the ratio at 1000 should stay within
// 1.5 times the one at 256. Then the JSON of a reconciled surface of 1000
// candidates against writing the same pane keys as a plain JSON array.
#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/services/pane_surface/builtin_profiles.h"
#include "app/services/pane_surface/sticky_scene_state.h"
#include "app/services/pane_surface/surface_host.h"
#include "app/services/pane_surface/workspace_bridges.h"
#include "app/services/workspace/push_policy.h"
#include "app/services/workspace/workspace_state.h"
#include "app/services/workspace/workspace_store.h"
#include "runtime/json/json.h"

namespace wendrake {
namespace {

constexpr int kSlots = 6;

WorkspacePaneKey surfacePane(int i) {
  return WorkspacePaneKey{QStringLiteral("conn-%1").arg(i % 5), QStringLiteral("session-%1").arg(i % 17), i % 4,
                          QStringLiteral("%%1").arg(i)};
}

// Six slots of full piles, the rest of the panes in the archive.
WorkspaceState surfaceWorkspace(int panes) {
  WorkspaceState w = WorkspaceState::defaultWorkspace();
  int next = 0;
  for (int s = 0; s < kSlots; ++s) {
    SlotState slot{QStringLiteral("s%1").arg(s), s == 0, {}};
    for (int e = 0; e < PushPolicy::kPileDepth && next < panes; ++e, ++next) {
      slot.pile.push_back(PileEntry{surfacePane(next), slot.slotId, LocalMicros{1'767'225'600'000'000LL + next * 1'000'123LL},
                                    std::nullopt, next % 9 == 0});
    }
    w.slotList.push_back(std::move(slot));
  }
  for (; next < panes; ++next) {
    w.archive.push_back(PileEntry{surfacePane(next), std::nullopt,
                                  LocalMicros{1'767'225'000'000'000LL - next * 1'000'000LL}, std::nullopt, false});
  }
  w.focusedSlotId = QStringLiteral("s2");
  return w;
}

// The snapshot the sticky wall bridge reconciles: the workspace's candidates and its
// migrated scenes.
SurfaceSnapshot stickySnapshot(const WorkspaceState& w) {
  SurfaceSnapshot s = WorkspaceSnapshotBridge::fromWorkspace(w, 0, QString::fromLatin1(kStickyWorkspaceProfileId), 1);
  WorkspaceStore alone;
  alone.workspaces.insert(w.workspaceId, w);
  Json migrated = LegacySceneMigrator::fromWorkspaceStore(alone).toJson();
  s.profileState = Json::object();
  s.profileState["scenes"] = std::move(migrated["scenes"]);
  return s;
}

ComponentRegistry benchRegistry() {
  ComponentRegistry r;
  registerStickyComponents(r);
  registerMasonryComponents(r);
  return r;
}

// The baseline's work: every candidate's canonical key, sorted once.
size_t sortedKeys(const SurfaceSnapshot& s) {
  std::vector<QString> keys;
  keys.reserve(static_cast<size_t>(s.candidates.size()));
  for (const SurfaceCandidate& c : s.candidates) keys.push_back(c.pane.canonical());
  std::stable_sort(keys.begin(), keys.end());
  return keys.size();
}

void reconcileAgainstSort(benchmark::State& state, const PaneSurfaceProfileDescriptor& descriptor, const Viewport& viewport) {
  const int panes = static_cast<int>(state.range(0));
  const ComponentRegistry registry = benchRegistry();
  SurfaceSnapshot snapshot = stickySnapshot(surfaceWorkspace(panes));
  if (descriptor.id != kStickyWorkspaceDescriptor.id) {
    snapshot.profileId = descriptor.id;
    snapshot.profileState = Json::object();
  }
  bool fellBack = false;
  bench::pairedLoop(
      state,
      [&] {
        const ReconciledSurface out =
            SurfaceHost::reconcile(descriptor, kStickyWorkspaceDescriptor, registry, snapshot, viewport);
        fellBack |= out.usedFallback;
        benchmark::DoNotOptimize(out.layoutPlan.items.size());
      },
      [&] { benchmark::DoNotOptimize(sortedKeys(snapshot)); });
  if (fellBack) state.SkipWithError("the profile fell back");
  state.counters["candidates"] = static_cast<double>(snapshot.candidates.size());
}

void BM_ReconcileStickyWorkspace(benchmark::State& state) {
  reconcileAgainstSort(state, kStickyWorkspaceDescriptor, Viewport{6, StickyWallBridge::kWallAspectRatio});
}

void BM_ReconcileMasonryStream(benchmark::State& state) {
  reconcileAgainstSort(state, kMasonryStreamDescriptor, Viewport{16, 2.0});
}

BENCHMARK(BM_ReconcileStickyWorkspace)->Arg(256)->Arg(1000);
BENCHMARK(BM_ReconcileMasonryStream)->Arg(256)->Arg(1000);

void BM_ReconciledSurfaceToJson(benchmark::State& state) {
  const ComponentRegistry registry = benchRegistry();
  const ReconciledSurface surface = SurfaceHost::reconcile(kStickyWorkspaceDescriptor, kStickyWorkspaceDescriptor, registry,
                                                           stickySnapshot(surfaceWorkspace(1000)), Viewport{6, 1.6});
  // The pane keys the surface names, in the order its JSON writes them.
  std::vector<WorkspacePaneKey> keys;
  for (const CollectionItem& m : surface.collectionPlan.members) keys.push_back(m.pane);
  for (const LayoutItem& i : surface.layoutPlan.items) keys.push_back(i.pane);
  for (const WorkspacePaneKey& p : surface.layoutPlan.prefetch) keys.push_back(p);
  bench::pairedLoop(
      state, [&] { benchmark::DoNotOptimize(surface.toJson().size()); },
      [&] {
        Json array = Json::array();
        for (const WorkspacePaneKey& key : keys) array.push_back(workspacePaneKeyToJson(key));
        benchmark::DoNotOptimize(array.size());
      });
  state.counters["keys"] = static_cast<double>(keys.size());
}

BENCHMARK(BM_ReconciledSurfaceToJson);

}  // namespace
}  // namespace wendrake
