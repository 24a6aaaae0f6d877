// The pane connection registry's declare pass and the pending-elsewhere groups against
// plain baselines in the same loop: declare() of 50 and 100 live demands against a
// hash-map lookup loop over the same keys (the 100-demand ratio should stay near the
// 50-demand one: recency moves are O(1)), and the groups over a journal of 5000
// operations against a loop counting the same statuses. "ratio" is our time over the
// baseline's.
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include <QHashFunctions>

#include "paired_ratio.h"

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/services/daemon/pane_connection_registry.h"
#include "app/services/operations/operation_journal_state.h"
#include "app/services/session/active_terminal.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

std::vector<PaneDemand> benchDemands(int count) {
  std::vector<PaneDemand> out;
  for (int i = 0; i < count; ++i) {
    PaneDemand d;
    d.key = QStringLiteral("tile-%1").arg(i);
    d.connectionId = QStringLiteral("c%1").arg(i % 7);
    d.paneId = QStringLiteral("%%1").arg(i);
    d.cols = 80;
    d.rows = 24;
    out.push_back(std::move(d));
  }
  return out;
}

struct BenchKeyHash {
  std::size_t operator()(const QString& key) const noexcept { return qHash(key, 0); }
};

// Each iteration declares the demands and looks the same keys up in a hash map.
void BM_RegistryDeclare(benchmark::State& state) {
  FakeClock clock;
  const auto demands = benchDemands(static_cast<int>(state.range(0)));
  std::unordered_map<QString, int, BenchKeyHash> map;
  for (const auto& d : demands) map.emplace(d.key, d.cols);
  PaneConnectionRegistry registry([](const PaneDemand& d) {
    return std::make_shared<DaemonTileController>(d.connectionId, std::nullopt, std::nullopt, d.paneId, std::nullopt,
                                                  d.sessionName, d.windowIndex);
  });
  registry.declare(demands, static_cast<int>(demands.size()));
  bench::pairedLoop(
      state,
      [&] {
        registry.declare(demands, static_cast<int>(demands.size()));
        benchmark::ClobberMemory();
      },
      [&] {
        int sum = 0;
        for (const auto& d : demands) sum += map.find(d.key)->second;
        benchmark::DoNotOptimize(sum);
      });
  registry.clear();
}

OperationJournalState benchJournal() {
  OperationJournalState journal;
  const UserOperationStatus statuses[] = {UserOperationStatus::queued, UserOperationStatus::confirmed,
                                          UserOperationStatus::sending, UserOperationStatus::failed,
                                          UserOperationStatus::sentUnconfirmed};
  for (int i = 0; i < 5000; ++i) {
    UserOperation op;
    op.id = QString::number(i);
    op.connectionId = QStringLiteral("c%1").arg(i % 5);
    op.paneId = QStringLiteral("%%1").arg(i % 40);
    op.status = statuses[i % 5];
    op.updatedAt = LocalMicros{5000 - i};
    journal.operations.push_back(std::move(op));
  }
  return journal;
}

// Each iteration computes the groups and counts the pending statuses by hand.
void BM_ElsewherePendingGroups(benchmark::State& state) {
  const OperationJournalState journal = benchJournal();
  const MeshState mesh;
  const ElsewherePendingKey key{QStringLiteral("c1"), QStringLiteral("%1")};
  bench::pairedLoop(
      state,
      [&] {
        auto groups = computeElsewherePendingGroups(key, journal, mesh, {});
        benchmark::DoNotOptimize(groups.data());
      },
      [&] {
        int pending = 0;
        for (const UserOperation& op : journal.operations) {
          switch (op.status) {
            case UserOperationStatus::accepted:
            case UserOperationStatus::queued:
            case UserOperationStatus::sending:
            case UserOperationStatus::sentUnconfirmed:
              pending += op.paneId && !op.paneId->isEmpty() ? 1 : 0;
              break;
            default:
              break;
          }
        }
        benchmark::DoNotOptimize(pending);
      });
}

BENCHMARK(BM_RegistryDeclare)->Arg(50)->Arg(100);
BENCHMARK(BM_ElsewherePendingGroups);

}  // namespace
}  // namespace wendrake
