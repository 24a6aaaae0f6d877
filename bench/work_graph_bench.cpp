// One redraw of the work graph's table: the query, the graph, the grid layout, the
// fleet's pane index and one pane lookup per card, for 100 and 500 cards over 10,000
// panes, against a plain pass that copies the same rows and looks each pane up in a
// hash, in one loop. "growth" is the ratio at 500 cards over the ratio at 100: above
// 1.5 means a card costs more than a lookup's share (a walk of the fleet per card).
//
// BM_WorkGraphRedraw is the common redraw (query, focus, theme or rows changed, the
// fleet did not): the view's index is the one it kept, as the baseline's hash is
// built beforehand. BM_WorkGraphRedrawFleetChanged is a redraw after a tree push:
// the index is rebuilt, and so the baseline builds its hash in its timed pass too.
#include <random>

#include <QHash>

#include "app/components/work_graph/work_graph_view.h"
#include "app/screens/work_graph/work_graph_screen.h"
#include "app/services/work_list/work_graph.h"
#include "app/services/work_list/work_graph_layout.h"
#include "bench/paired_ratio.h"

namespace wendrake {
namespace {

constexpr int kMachines = 10;
constexpr int kSessionsPerMachine = 20;
constexpr int kPanesPerSession = 50;  // 10 x 20 x 50 = 10,000 panes

struct Fleet {
  QList<Connection> connections;
  MeshState mesh;
};

Fleet fleet() {
  Fleet f;
  for (int m = 0; m < kMachines; ++m) {
    Connection c;
    c.id = QStringLiteral("c%1").arg(m);
    c.name = c.hubNodeName.emplace(QStringLiteral("machine-%1").arg(m));
    f.connections.push_back(c);
    MachineState machine;
    machine.connectionId = c.id;
    machine.liveness = MachineLiveness::online;
    QList<TmuxSession> sessions;
    for (int s = 0; s < kSessionsPerMachine; ++s) {
      TmuxSession session;
      session.name = QStringLiteral("project-%1").arg(s);
      TmuxWindow window;
      for (int p = 0; p < kPanesPerSession; ++p)
        window.panes.push_back(TmuxPane{.index = p, .id = QStringLiteral("%%1").arg(s * kPanesPerSession + p), .width = 80, .height = 24});
      session.windows.push_back(window);
      sessions.push_back(session);
    }
    machine.sessionTree = sessions;
    f.mesh.machines.insert(c.id, machine);
  }
  return f;
}

std::vector<WorkListItem> cards(int count) {
  std::mt19937 rng(7);
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<WorkListItem> rows;
  for (int i = 0; i < count; ++i) {
    const int m = pick(kMachines), s = pick(kSessionsPerMachine);
    const QString pane = QStringLiteral("%%1").arg(s * kPanesPerSession + pick(kPanesPerSession));
    WorkListItem fields{.id = QStringLiteral("c%1:").arg(m) + pane,
                        .title = QStringLiteral("Work %1").arg(i),
                        .machine = QStringLiteral("machine-%1").arg(m),
                        .session = QStringLiteral("project-%1").arg(s),
                        .paneId = pane,
                        .attention = static_cast<WorkAttention>(pick(3))};
    rows.push_back(WorkListItem::make(std::move(fields)));
  }
  return rows;
}

std::size_t redraw(const std::vector<WorkListItem>& rows, const Fleet& f, MeshPaneIndex& index) {
  const WorkListQuery query = WorkGraphBody::initialQuery();
  const std::vector<WorkListItem> visible = WorkGraphBody::_applyQuery(rows, query);
  const WorkGraph graph = buildWorkGraph(visible, WorkGraphBody::_anchorForGroupBy(query.groupBy), query.sort);
  const WorkGraphLayout layout = layoutWorkGraph(graph);
  index.update(f.connections, f.mesh);
  std::size_t found = static_cast<std::size_t>(layout.cells.size());
  for (const WorkGraphSection& section : graph.sections)
    for (const WorkGraphNode& node : section.nodes) found += index.find(node.item.machine, node.item.paneId) != nullptr;
  return found;
}

using PlainPanes = QHash<QString, const TmuxPane*>;

PlainPanes plainPanes(const Fleet& f) {
  PlainPanes out;
  for (const Connection& c : f.connections)
    for (const TmuxSession& s : *f.mesh.machine(c.id)->sessionTree)
      for (const TmuxWindow& w : s.windows)
        for (const TmuxPane& p : w.panes) out.insert(*c.hubNodeName + QLatin1Char('\n') + p.id, &p);
  return out;
}

std::size_t plain(const std::vector<WorkListItem>& rows, const PlainPanes& panes) {
  std::vector<WorkListItem> copy = rows;
  std::size_t found = 0;
  for (const WorkListItem& row : copy) found += panes.contains(*row.machine + QLatin1Char('\n') + *row.paneId);
  return found;
}

void reportGrowth(benchmark::State& state, const bench::PairedTimes& atSmall, const bench::PairedTimes& atLarge) {
  state.counters["ratio_100"] = atSmall.ratio();
  state.counters["ratio_500"] = atLarge.ratio();
  state.counters["growth"] = atSmall.ratio() > 0 ? atLarge.ratio() / atSmall.ratio() : 0;
  state.counters["path_500_ms"] = atLarge.pathNanos() / 1e6;
  state.counters["base_500_ms"] = atLarge.baselineNanos() / 1e6;
}

void BM_WorkGraphRedraw(benchmark::State& state) {
  const Fleet f = fleet();
  const PlainPanes prebuilt = plainPanes(f);
  const std::vector<WorkListItem> small = cards(100);
  const std::vector<WorkListItem> large = cards(500);
  MeshPaneIndex index(f.connections, f.mesh);
  bench::PairedTimes atSmall, atLarge;
  bool baselineFirst = true;
  for (auto _ : state) {
    for (auto* pair : {&atSmall, &atLarge}) {
      const auto& rows = pair == &atSmall ? small : large;
      bench::timePair(*pair, baselineFirst, [&] { benchmark::DoNotOptimize(redraw(rows, f, index)); },
                      [&] { benchmark::DoNotOptimize(plain(rows, prebuilt)); });
    }
    baselineFirst = !baselineFirst;
  }
  reportGrowth(state, atSmall, atLarge);
}
BENCHMARK(BM_WorkGraphRedraw)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WorkGraphRedrawFleetChanged(benchmark::State& state) {
  const Fleet f = fleet();
  const std::vector<WorkListItem> small = cards(100);
  const std::vector<WorkListItem> large = cards(500);
  MeshPaneIndex index;
  bench::PairedTimes atSmall, atLarge;
  bool baselineFirst = true;
  for (auto _ : state) {
    for (auto* pair : {&atSmall, &atLarge}) {
      const auto& rows = pair == &atSmall ? small : large;
      // A fresh copy of the same fleet, no longer shared with the one indexed before.
      Fleet pushed = f;
      (void)pushed.mesh.machines.valueAt(0);
      bench::timePair(*pair, baselineFirst, [&] { benchmark::DoNotOptimize(redraw(rows, pushed, index)); },
                      [&] { benchmark::DoNotOptimize(plain(rows, plainPanes(pushed))); });
    }
    baselineFirst = !baselineFirst;
  }
  reportGrowth(state, atSmall, atLarge);
}
BENCHMARK(BM_WorkGraphRedrawFleetChanged)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace wendrake
