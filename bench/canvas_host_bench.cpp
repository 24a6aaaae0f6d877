// The canvas host against plain baselines in the same loop:
// - one build pass (pane geometry and cell addresses from the fleet, search filter,
//   shown projects, cell-axis sort, held project order and the 61 canvas string
//   lookups) over 100 and 1,000 cards in 40 projects on 10 machines with as many
//   panes as cards, against copying the same feed items and one std::stable_sort of
//   them by the same key (project recency, then feed position);
// - six observer tiles receiving a new screen at 30 frames a second for 10 s of fake
//   time, against copying each frame's text into six strings.
// "ratio_<n>" is the path over its baseline; "growth" the ratio at 1,000 over 100.
#include <algorithm>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include "bench/live_tile_daemon.h"
#include "bench/paired_ratio.h"

#include "app/components/terminal_tile/terminal_tile.h"
#include "app/models/mesh_state.h"
#include "app/screens/workspace/canvas_host_pass.h"
#include "app/screens/workspace/localized_canvas_strings.h"
#include "app/services/canvas/cell_axis_sort.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_tile_controller.h"
#include "app/services/terminal/terminal_content.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

// Times the canvas host's build work and its live terminal tiles. For the build pass, one fleet
// per card count stays constant while a memo and a held project order carry over between
// iterations. Pane geometry comes first in that pass because the addresses, the filter and the
// sort read its result. The tile benchmark shares none of this: it needs a started daemon,
// attached controllers and tiles before frames are timed.
struct HostBenchFleet {
  QList<CanvasItem> items;
  QStringList projects;
  QList<Connection> connections;
  MeshState mesh;
};

// 10 machines, each with cards / 10 panes in 4 sessions of windows of 5 panes.
HostBenchFleet hostBenchFleet(int cards) {
  HostBenchFleet f;
  for (int p = 0; p < 40; ++p) f.projects.append(QStringLiteral("project-%1").arg(p));
  // The card count must be a multiple of 10 for every card to have a pane: 105 would still give 10
  // panes a machine, and cards 100 to 104 would name pane %10, which is not there.
  const int perMachine = cards / 10;
  for (int m = 0; m < 10; ++m) {
    Connection c;
    c.id = QStringLiteral("conn-%1").arg(m);
    c.name = QStringLiteral("mac%1").arg(m);
    c.hubNodeName = c.name;
    f.connections.append(c);
    MachineState machine;
    machine.connectionId = c.id;
    machine.liveness = MachineLiveness::online;
    QList<TmuxSession> sessions;
    for (int s = 0; s < 4; ++s) {
      TmuxSession session;
      session.name = QStringLiteral("session-%1").arg(s);
      sessions.append(session);
    }
    for (int i = 0; i < perMachine; ++i) {
      // Panes are dealt round the four sessions, and slot is the position within one: pane 37 is
      // slot 9 of session 1.
      TmuxSession& session = sessions[i % 4];
      const int slot = i / 4;
      // Slot 0 opens a window in each session before its first pane, so back() below never meets
      // an empty list. Slots 5, 10 and so on open the next window.
      if (slot % 5 == 0) {
        TmuxWindow w;
        w.index = static_cast<int>(session.windows.size());
        session.windows.append(w);
      }
      TmuxPane pane;
      pane.id = QStringLiteral("%%1").arg(i);
      // Panes lie side by side with one column between them: slots 0 to 4 start at 0, 41, 82, 123
      // and 164.
      pane.left = (slot % 5) * 41;
      pane.width = 40;
      pane.height = 20;
      session.windows.back().panes.append(pane);
    }
    machine.sessionTree = sessions;
    f.mesh.machines.insert(c.id, machine);
  }
  for (int i = 0; i < cards; ++i) {
    CanvasItem item;
    // This mirrors the pane numbering above: card 137 becomes mac7/%13 and so finds pane %13 of
    // conn-7.
    item.id = QStringLiteral("mac%1/%%2").arg(i % 10).arg(i / 10);
    // Because 10 divides 40, a project's cards share one machine: cards 13, 53 and 93 of
    // project-13 are all on mac3.
    item.project = f.projects[i % 40];
    item.title = QStringLiteral("Card %1 runs the suite").arg(i);
    if (i % 2) item.summary = QStringLiteral("Gist %1: two tests fail against staging").arg(i);
    item.status = static_cast<CellStatus>(i % 4);
    item.agent = i % 3 ? QStringLiteral("CLAUDE") : QStringLiteral("SHELL");
    item.machine = QStringLiteral("mac%1").arg(i % 10);
    item.paneId = QStringLiteral("%%1").arg(i / 10);
    // The multiplier shares no factor with 100,000, so no two cards tie, and recency does not
    // follow feed order: card 12 gets offset 95,028 and card 13 only 2,947.
    item.lastSeen = 1'700'000'000'000 + (i * 7919) % 100'000;
    f.items.append(item);
  }
  return f;
}

// Each fleet needs its own, since both fleets use the same connection and pane ids for different
// meshes.
struct HostBenchPass {
  CanvasGeometryMemo memo;
  HeldProjectOrder held;
};

// Needs at least one card, because the first card's id goes to the held order.
qsizetype hostBenchPass(const HostBenchFleet& f, HostBenchPass& state, ProviderContainer& container) {
  const QList<CanvasItem> geometry = withPaneGeometry(f.items, f.connections, f.mesh, state.memo);
  const QHash<QString, CellAddress> addresses = cellAddresses(geometry, f.connections, f.mesh, state.memo);
  const QString query = QStringLiteral("card");
  QList<CanvasItem> kept;
  for (const CanvasItem& item : geometry) {
    if (matchesSearch(item, {}, query)) kept.append(item);
  }
  QStringList shown;
  QSet<QString> withItems;
  for (const CanvasItem& item : kept) withItems.insert(item.project);
  // Walks the fleet's list and not the set, because a hash set has no order to give the shown
  // projects.
  for (const QString& p : f.projects) {
    if (withItems.contains(p)) shown.append(p);
  }
  const SortedCellAxis sorted = sortCellAxis(CanvasFeed{kept, shown, 1}, CanvasSort::recent, addresses);
  const QStringList projects = state.held.hold(sorted.projects, f.items.first().id);
  const LocalizedCanvasStrings strings = LocalizedCanvasStrings::resolve(container);
  // Mixes the sort, the held order and the strings into one number, so the caller's DoNotOptimize
  // covers all three.
  return sorted.items.size() + projects.size() + static_cast<qsizetype>(strings.hash() & 1);
}

qsizetype hostBenchBaseline(const HostBenchFleet& f) {
  QList<CanvasItem> copy;
  copy.reserve(f.items.size());
  // Appending one by one copies each item; assigning the list would only share its storage.
  for (const CanvasItem& item : f.items) copy.append(item);
  QHash<QString, qint64> newest;
  // The default of -1 is below every lastSeen here, so a project's first card sets its entry.
  for (const CanvasItem& item : copy) newest[item.project] = std::max(newest.value(item.project, -1), item.lastSeen);
  std::stable_sort(copy.begin(), copy.end(), [&](const CanvasItem& a, const CanvasItem& b) {
    const qint64 ra = newest.value(a.project);
    const qint64 rb = newest.value(b.project);
    // Tied projects go by name, which keeps their cards together. Cards of one project compare
    // equal, and the stable sort leaves them in feed order.
    if (ra != rb) return ra > rb;
    return a.project < b.project;
  });
  return copy.size();
}

void BM_CanvasHostBuildPass(benchmark::State& state) {
  ProviderContainer container;
  const HostBenchFleet small = hostBenchFleet(100);
  const HostBenchFleet large = hostBenchFleet(1000);
  HostBenchPass smallState, largeState;
  bench::PairedTimes at100, at1000;
  bool baselineFirst = true;
  for (auto _ : state) {
    bench::timePair(
        at100, baselineFirst, [&] { benchmark::DoNotOptimize(hostBenchPass(small, smallState, container)); },
        [&] { benchmark::DoNotOptimize(hostBenchBaseline(small)); });
    bench::timePair(
        at1000, baselineFirst, [&] { benchmark::DoNotOptimize(hostBenchPass(large, largeState, container)); },
        [&] { benchmark::DoNotOptimize(hostBenchBaseline(large)); });
    baselineFirst = !baselineFirst;
  }
  state.counters["ratio_100"] = at100.ratio();
  state.counters["ratio_1000"] = at1000.ratio();
  state.counters["growth"] = at100.ratio() > 0 ? at1000.ratio() / at100.ratio() : 0;
  state.counters["pass_1000_us"] = at1000.pathNanos() / 1000;
}
// An even count gives each starting order 20 turns.
BENCHMARK(BM_CanvasHostBuildPass)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_CanvasObserverTiles(benchmark::State& state) {
  // Declared first so that it is destroyed last, after the daemon, controllers and tiles.
  FakeClock clock;
  bench::LiveTileDaemon daemon;
  if (!daemon.start()) {
    // SkipWithError only marks the run, so the function has to return by itself.
    state.SkipWithError("no test daemon");
    return;
  }
  std::vector<std::shared_ptr<DaemonTileController>> controllers;
  std::vector<std::unique_ptr<TerminalTile>> tiles;
  for (int i = 0; i < 6; ++i) {
    std::shared_ptr<DaemonTileController> controller = daemon.attach(QStringLiteral("%1"), 100, false, 30);
    if (!controller) {
      state.SkipWithError("a tile did not attach");
      return;
    }
    TerminalTileInputs in;
    in.slot.connectionId = QStringLiteral("c1");
    in.slot.sessionName = QStringLiteral("main");
    in.slot.paneId = QStringLiteral("%1");
    in.hostLabel = QStringLiteral("box");
    in.controller = controller;
    auto tile = std::make_unique<TerminalTile>(std::move(in));
    tile->resize(860, 540);
    controllers.push_back(controller);
    tiles.push_back(std::move(tile));
  }
  constexpr int kFrames = 300;  // 30 a second for 10 s
  std::vector<QString> screens;
  const std::vector<TerminalContent> frames = bench::shellBenchFrames(kFrames, screens);
  (void)bench::timeFrames(state, controllers, frames, screens, clock);
  // Must precede clear(), as front() needs a tile. No return follows the error, so the teardown
  // still runs.
  if (tiles.front()->bodyKind() != QLatin1String("terminal")) state.SkipWithError("the tiles show no terminal");
  // The tiles give up their controller references here, while the vector's own keep the
  // controllers alive for dispose.
  tiles.clear();
  bench::LiveTileDaemon::dispose(controllers, clock);
}
BENCHMARK(BM_CanvasObserverTiles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace wendrake
