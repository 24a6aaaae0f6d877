// Encoding the stored fleet state ("mesh_state_v2") of one machine with 2,000
// briefings into the text the save writes, against dumping an equal JSON object built
// beforehand. The reported "ratio" of the encoding case is its time per run over the
// baseline's (target: at most 2).
#include <chrono>

#include <benchmark/benchmark.h>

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

double gMeshBaselineNanos = 0;

void BM_DumpPrebuiltMeshJson(benchmark::State& state) {
  const Json prebuilt = encodeMeshStateV2(fleetWithBriefings());
  std::size_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) sink += json::dump(prebuilt).size();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  gMeshBaselineNanos =
      std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_DumpPrebuiltMeshJson)->Unit(benchmark::kMillisecond);

void BM_EncodeMeshStateV2(benchmark::State& state) {
  const MeshState fleet = fleetWithBriefings();
  std::size_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) sink += encodeMeshStateV2Text(fleet).size();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double nanos =
      std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
  if (gMeshBaselineNanos > 0) state.counters["ratio"] = nanos / gMeshBaselineNanos;
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_EncodeMeshStateV2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wendrake
