// The command grid's machine entries: build, activity tiers and the three orders for
// N machines x 20 sessions x 10 panes with 500 attention items, against one plain
// pass that copies the same panes into a vector and sorts it once by pane id, in the
// same loop. "ratio" is the entries' time over the plain pass's; it should stay flat
// from 5 to 50 machines.
#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/screens/command_grid/machine_entries.h"
#include "app/services/attention/queue_ranker.h"
#include "app/services/hub/pane_key_resolver.h"

namespace wendrake {
namespace {

constexpr int kEntriesSessions = 20;
constexpr int kEntriesPanesPerSession = 10;
constexpr int kEntriesAttentionItems = 500;
constexpr qint64 kEntriesNowMs = 1'800'000'000'000;

struct EntriesFleet {
  QList<Connection> connections;
  MeshState mesh;
  AttentionQueueRanker ranker;
};

EntriesFleet entriesFleet(int machines) {
  EntriesFleet fleet;
  QList<AttentionItem> items;
  for (int m = 0; m < machines; ++m) {
    Connection c;
    c.id = QStringLiteral("conn-%1").arg(m);
    c.name = QStringLiteral("Machine-%1").arg((m * 7) % machines);
    c.hubNodeName = QStringLiteral("node-%1").arg(m);
    fleet.connections.push_back(c);
    MachineState machine;
    machine.connectionId = c.id;
    machine.liveness = MachineLiveness::online;
    QList<TmuxSession> sessions;
    int pane = 0;
    for (int s = 0; s < kEntriesSessions; ++s) {
      TmuxSession session{.name = QStringLiteral("work-%1").arg((s * 3) % kEntriesSessions)};
      for (int w = 0; w < 2; ++w) {
        TmuxWindow window{.index = w, .name = QStringLiteral("editor")};
        for (int p = 0; p < kEntriesPanesPerSession / 2; ++p, ++pane) {
          window.panes.append(TmuxPane{
              .index = p,
              .id = QStringLiteral("%%1").arg(pane),
              .active = p == 0,
              .currentCommand = QStringLiteral("zsh"),
              .lastActivity = QDateTime::fromMSecsSinceEpoch(kEntriesNowMs - qint64(pane % 97) * 61'000)});
        }
        session.windows.push_back(window);
      }
      sessions.push_back(session);
    }
    machine.sessionTree = sessions;
    fleet.mesh.machines.insert(c.id, machine);
  }
  for (int i = 0; i < kEntriesAttentionItems; ++i) {
    AttentionItem item;
    item.id = QStringLiteral("att-%1").arg(i);
    item.node = QStringLiteral("node-%1").arg(i % machines);
    item.paneId = QStringLiteral("%%1").arg((i * 13) % (kEntriesSessions * kEntriesPanesPerSession));
    item.agentState = QStringLiteral("busy");
    item.agentStateAt = kEntriesNowMs / 1000.0 - (i % 3000);
    items.push_back(item);
    auto* machine = const_cast<MachineState*>(fleet.mesh.machine(QStringLiteral("conn-%1").arg(i % machines)));
    machine->hubData.attentionItems.push_back(item);
  }
  fleet.ranker = AttentionQueueRanker(items, PaneKeyResolver(fleet.connections));
  return fleet;
}

void BM_MachineEntries(benchmark::State& state) {
  const EntriesFleet fleet = entriesFleet(static_cast<int>(state.range(0)));
  std::size_t sink = 0;
  bench::pairedLoop(
      state,
      [&] {
        const QList<MachineEntry> entries =
            buildMachineEntries(fleet.connections, fleet.mesh, fleet.ranker, kEntriesNowMs);
        sink += static_cast<std::size_t>(entries.size());
      },
      [&] {
        std::vector<MeshPane> panes;
        fleet.mesh.forEachPane([&](const MeshPane& pane) {
          panes.push_back(pane);
          return true;
        });
        std::sort(panes.begin(), panes.end(), [](const MeshPane& a, const MeshPane& b) { return a.pane.id < b.pane.id; });
        sink += panes.size();
      },
      1, [] {});
  benchmark::DoNotOptimize(sink);
}

BENCHMARK(BM_MachineEntries)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wendrake
