// The work rows of {pane, strand} rebuilt over N machines x 200 panes with 50 strands
// (their titles from the pane views), against a plain walk over the same fleet that
// copies each pane's id and title into a vector, in the same loop. "ratio" should
// stay under 15 and grow little from 5 to 50 machines. Beside it, the attention
// ranker over 10,000 items against a stable sort of the same items by time.
#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/providers/fleet_view_providers.h"
#include "app/services/attention/queue_ranker.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/pane_state/pane_titles.h"
#include "app/services/work/closing_panes.h"
#include "app/services/work_list/work_rows_store.h"

namespace wendrake {
namespace {

// Must divide evenly by the 20 sessions rowsFleet makes, 10 panes in each; the integer division
// there would drop a remainder.
constexpr int kRowsPanesPerMachine = 200;
constexpr int kRowsStrands = 50;

// Owns all the input of one benchmark run. buildWorkRows gets pointers to these members, so the
// fleet has to outlive each call; `closing` keeps its default value throughout.
struct RowsFleet {
  QList<Connection> connections;
  MeshState mesh;
  PaneTitleMap titles;
  std::vector<ResumeItem> feed;
  PaneClosingView closing;
};

// Builds the same fleet on every call, with no random input. `machines` must be at least 1,
// because the strands are spread with `i % machines`.
RowsFleet rowsFleet(int machines) {
  RowsFleet fleet;
  for (int m = 0; m < machines; ++m) {
    Connection c;
    c.id = QStringLiteral("conn-%1").arg(m);
    c.name = QStringLiteral("Machine %1").arg(m);
    c.hubNodeName = QStringLiteral("node-%1").arg(m);
    fleet.connections.push_back(c);
    MachineState machine;
    machine.connectionId = c.id;
    machine.liveness = MachineLiveness::online;
    QList<TmuxSession> sessions;
    // Runs on across the sessions, so ids go from %0 to %199 within a machine. They repeat on the
    // next machine, which is why the title keys below carry a connection id or node name.
    int pane = 0;
    for (int s = 0; s < 20; ++s) {
      TmuxSession session{.name = QStringLiteral("work-%1").arg(s)};
      TmuxWindow window{.index = 0, .name = QStringLiteral("editor")};
      for (int p = 0; p < kRowsPanesPerMachine / 20; ++p, ++pane) {
        // Only the "%1" part is replaced and the first percent sign stays: pane 7 becomes "%7",
        // the form tmux uses for pane ids.
        const QString id = QStringLiteral("%%1").arg(pane);
        window.panes.append(TmuxPane{.index = p,
                                     .id = id,
                                     .currentCommand = QStringLiteral("zsh"),
                                     .title = QStringLiteral("pane %1").arg(pane),
                                     .currentPath = QStringLiteral("/home/u/src/project-%1").arg(s)});
        PaneView view = PaneView::empty({c.id, id});
        view.primaryLabel = QStringLiteral("pane %1 of %2").arg(pane).arg(m);
        view.titleSource = PaneTitleSource::paneTitle;
        // The same view goes in under both names of its machine: pane 12 of machine 3 is found as
        // "conn-3:%12" and as "node-3:%12".
        fleet.titles.byConnId.insert(c.id + u':' + id, view);
        fleet.titles.byConnName.insert(*c.hubNodeName + u':' + id, view);
      }
      session.windows.push_back(window);
      sessions.push_back(session);
    }
    machine.sessionTree = sessions;
    fleet.mesh.machines.insert(c.id, machine);
  }
  for (int i = 0; i < kRowsStrands; ++i) {
    ResumeItem item;
    item.conversationId = QStringLiteral("conv-%1").arg(i);
    item.rowId = QStringLiteral("cv:") + item.conversationId;
    item.title = QStringLiteral("Strand %1").arg(i);
    // Round robin over the machines: with 5 each gets 10 strands, with 50 each gets one.
    item.machine = QStringLiteral("node-%1").arg(i % machines);
    // 7 and 200 share no factor, so the 50 strands name 50 different pane numbers, all of which
    // exist: strand 29 gives 203 % 200 = 3.
    item.paneId = QStringLiteral("%%1").arg((i * 7) % kRowsPanesPerMachine);
    item.liveness = QStringLiteral("live");
    item.cwd = QStringLiteral("/home/u/src/project-%1").arg(i % 20);
    // Each strand is one millisecond older than the one before, so the feed is newest first and
    // has no ties.
    item.lastActivityMs = 1'700'000'000'000 - i;
    fleet.feed.push_back(item);
  }
  return fleet;
}

void BM_WorkRowsRebuild(benchmark::State& state) {
  const RowsFleet fleet = rowsFleet(static_cast<int>(state.range(0)));
  // Both sides add their row counts here, so neither result can be dropped as unused.
  std::size_t sink = 0;
  bench::pairedLoop(
      state,
      [&] {
        const WorkRows rows = buildWorkRows({.kinds = {WorkRowKind::pane, WorkRowKind::strand},
                                             .connections = &fleet.connections,
                                             .mesh = &fleet.mesh,
                                             .titles = &fleet.titles,
                                             .closing = &fleet.closing,
                                             .feed = &fleet.feed});
        sink += rows.items.size();
      },
      [&] {
        // The vector starts empty and unreserved each time, so its growth is part of the
        // baseline's cost.
        std::vector<std::pair<QString, QString>> plain;
        fleet.mesh.forEachPane([&](const MeshPane& pane) {
          plain.emplace_back(pane.pane.id, pane.pane.title.value_or(QString()));
          return true;
        });
        sink += plain.size();
      });
  benchmark::DoNotOptimize(sink);
}

// The arguments are machine counts, giving 1,000 and 10,000 panes; the strands stay at 50.
BENCHMARK(BM_WorkRowsRebuild)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_AttentionQueueRanker(benchmark::State& state) {
  QList<Connection> connections;
  for (int m = 0; m < 50; ++m) {
    connections.push_back(Connection{.id = QStringLiteral("conn-%1").arg(m), .name = QStringLiteral("Machine %1").arg(m),
                                     .hubNodeName = QStringLiteral("node-%1").arg(m)});
  }
  // Made once outside the loop, so only the ranking is timed and not the indexing of the
  // connections.
  const PaneKeyResolver resolver(connections);
  QList<AttentionItem> items;
  for (int i = 0; i < 10'000; ++i) {
    AttentionItem item;
    item.id = QStringLiteral("att-%1").arg(i);
    // Nodes 50 to 59 match no connection, which leaves 1,660 of the 10,000 items on unknown
    // machines.
    item.node = QStringLiteral("node-%1").arg(i % 60);  // some machines are not saved
    // Node and pane together repeat every 1,200 items, so many items share a pane: items 0 and
    // 1200 are both %0 on node-0.
    item.paneId = QStringLiteral("%%1").arg((i * 13) % 400);
    // 7919 shares no factor with 10,000, so the times are all different but out of order: the
    // first three offsets are 0, 7919 and 5838.
    item.timestamp = 1'700'000'000.0 + (i * 7919) % 10'000;
    items.push_back(item);
  }
  std::size_t sink = 0;
  bench::pairedLoop(
      state,
      [&] {
        const AttentionQueueRanker ranker(items, resolver);
        sink += static_cast<std::size_t>(ranker.actionable().size());
      },
      [&] {
        // The sort works in place, so it needs a fresh copy; otherwise every round after the first
        // would sort a sorted list.
        QList<AttentionItem> sorted = items;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const AttentionItem& a, const AttentionItem& b) { return a.timestamp < b.timestamp; });
        sink += static_cast<std::size_t>(sorted.size());
      });
  benchmark::DoNotOptimize(sink);
}

BENCHMARK(BM_AttentionQueueRanker)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wendrake
