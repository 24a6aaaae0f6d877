// Encoding the stored fleet state ("mesh_state_v2") of one machine with 2,000
// briefings into the text the save writes, against dumping an equal JSON object built
// beforehand, in the same loop. The reported "ratio" is the encoding's time over the
// baseline's (target: at most 2).
#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/services/mesh/mesh_state_persistence.h"

namespace wendrake {
namespace {

constexpr int kBriefings = 2'000;

MeshState fleetWithBriefings() {
  MachineState machine{.connectionId = QStringLiteral("c1")};
  for (int i = 0; i < kBriefings; ++i) {
    PaneStateProjection p;
    p.id = QStringLiteral("proj-%1").arg(i);
    p.node = QStringLiteral("node-a");
    p.paneId = QStringLiteral("%%1").arg(i);
    p.sessionName = QStringLiteral("main");
    p.windowIndex = i % 7;
    p.title = QStringLiteral("Pane %1 building the release").arg(i);
    p.summary = QStringLiteral("Compiled 312 files, 2 warnings");
    p.command = QStringLiteral("make -j8 all");
    p.updatedAt = 1700000000.0 + i;
    // The key is copied first: insert may move the value before it reads the key.
    const QString paneId = p.paneId;
    machine.hubData.briefings.insert(paneId, std::move(p));
  }
  MeshState state;
  const QString connectionId = machine.connectionId;
  state.machines.insert(connectionId, std::move(machine));
  return state;
}

// Each iteration encodes the fleet and dumps the prebuilt object.
void BM_EncodeMeshStateV2(benchmark::State& state) {
  const MeshState fleet = fleetWithBriefings();
  const Json prebuilt = encodeMeshStateV2(fleet);
  std::size_t sink = 0;
  bench::pairedLoop(
      state, [&] { sink += encodeMeshStateV2Text(fleet).size(); }, [&] { sink += json::dump(prebuilt).size(); });
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_EncodeMeshStateV2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wendrake
