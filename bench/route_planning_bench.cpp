// Route ranking and plan building against plain baselines in the same loop:
// MeshRoutePicker::ranked over 64 scored candidates against std::stable_sort of the
// same 64 scores, and DaemonRoutePlan::build (6 direct candidates, 8 relays, then
// reorderedByScore) against copying the same URL lists. "ratio" is our time over
// the baseline's.
#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/services/daemon/daemon_route_plan.h"
#include "mesh_route/mesh_route_picker.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

constexpr int kRankedCandidates = 64;

std::vector<mesh_route::MeshRouteCandidate> routeBenchPickerCandidates() {
  std::vector<mesh_route::MeshRouteCandidate> out;
  for (int i = 0; i < kRankedCandidates; ++i) {
    out.push_back({.id = QStringLiteral("c%1").arg(i),
                   .priority = i % 4,
                   .uri = QStringLiteral("ws://10.0.%1.%2:8787").arg(i / 200).arg(i % 200 + 1)});
  }
  return out;
}

// Each iteration ranks the picker's candidates and sorts a copy of the same scores.
void BM_MeshRoutePickerRanked(benchmark::State& state) {
  std::vector<double> scores;
  for (int i = 0; i < kRankedCandidates; ++i) scores.push_back(double((i * 37) % 101) + (i % 4) * 1000.0);
  FakeClock clock;
  mesh_route::MeshRoutePicker picker;
  picker.setCandidates(routeBenchPickerCandidates());
  for (int i = 0; i < kRankedCandidates; ++i) picker.recordReachable(QStringLiteral("c%1").arg(i), (i * 37) % 101 + 1);
  bench::pairedLoop(
      state,
      [&] {
        auto ranked = picker.ranked();
        benchmark::DoNotOptimize(ranked.data());
      },
      [&] {
        std::vector<double> copy = scores;
        std::stable_sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
      });
}

QStringList routeBenchDirectUrls() {
  QStringList out;
  for (int i = 0; i < 6; ++i) out << QStringLiteral("ws://192.168.1.%1:8787").arg(20 + i);
  return out;
}

QStringList routeBenchRelayUrls() {
  QStringList out;
  for (int i = 0; i < 8; ++i) out << QStringLiteral("wss://relay-%1.example/relay/d1").arg(i);
  return out;
}

// Each iteration builds the plans and copies the same URL lists.
void BM_DaemonRoutePlanBuild(benchmark::State& state) {
  const QStringList direct = routeBenchDirectUrls();
  const QStringList relays = routeBenchRelayUrls();
  const auto score = [](const DaemonRouteAttempt& a) { return double(a.daemonTarget.size() + int(a.kind)); };
  bench::pairedLoop(
      state,
      [&] {
        for (const QString& url : direct) {
          DaemonRoutePlan::Inputs in;
          in.target = QStringLiteral("d1");
          in.directUrl = url;
          in.directTimeout = Millis(3000);
          in.regionalRelayUrls = relays;
          in.hubUrl = QStringLiteral("wss://hub.example/ws");
          in.hubTimeout = Millis(8000);
          in.hubMaxAttempts = 3;
          DaemonRoutePlan plan = DaemonRoutePlan::build(in).reorderedByScore(score);
          benchmark::DoNotOptimize(plan.attempts.data());
        }
      },
      [&] {
        for (const QString& url : direct) {
          QString d = url;
          d.detach();
          QStringList r = relays;
          r.detach();
          benchmark::DoNotOptimize(d.data());
          benchmark::DoNotOptimize(r.data());
        }
      });
}

BENCHMARK(BM_MeshRoutePickerRanked);
BENCHMARK(BM_DaemonRoutePlanBuild);

}  // namespace
}  // namespace wendrake
