// The workspace wall against plain baselines in the same loop:
// - one wall build (capacity and grid, the visible slots reconciled through the
//   sticky-workspace host, the demands, the tile registry's declare and the debug
//   snapshot) over a desktop store of 6 slots of 8 entries and the rest of 100 or
//   1,000 cards archived, against copying the same entries and sorting them once by
//   their canonical key; "ratio_<n>" is the build over its baseline and "growth" the
//   ratio at 1,000 over the one at 100;
// - six live wall tiles (hot, at the grid's sizes, their connections declared through
//   the wall's registry) receiving a new screen at 30 frames a second for 10 s of fake
//   time, against copying each frame's text into six strings.
#include <algorithm>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include "bench/live_tile_daemon.h"
#include "bench/paired_ratio.h"
#include "bench/wall_bench_store.h"

#include "app/components/terminal_tile/terminal_tile.h"
#include "app/providers/pane_connection_registry_provider.h"
#include "app/providers/pane_surface_profile_provider.h"
#include "app/providers/wall_debug_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/screens/workspace/workspace_wall_parts.h"
#include "app/services/daemon/pane_connection_registry.h"
#include "app/services/workspace/wall_layout.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "app/providers/preferences_provider.h"

namespace wendrake {
namespace {

constexpr double kWallWidth = 2600;
constexpr double kWallHeight = 1300;
const wall::TermCellMetrics kCell{8, 16};
// At 8 by 16 a cell, 80 columns by 20 rows take 640 by 320 before any padding.
const wall::LayoutFloors kFloors{.minCols = 80, .minRows = 20, .singleColumn = false};

// The URLs are only data here: the controllers of idleRegistry get no connector to open them with.
QList<Connection> wallBenchMachines() {
  QList<Connection> out;
  for (int m = 0; m < 5; ++m) {
    Connection c;
    c.id = QStringLiteral("conn-%1").arg(m);
    c.name = QStringLiteral("mac%1").arg(m);
    c.hubNodeName = c.name;
    c.directDaemonWsUrl = QStringLiteral("ws://10.0.0.%1:7681/").arg(m + 1);
    c.daemonPort = 7681;
    out.append(c);
  }
  return out;
}

// The wall's layout pass over `workspace`, as the wall runs it at each measurement.
qsizetype wallBuild(ProviderContainer& c, WorkspaceWall::Impl& impl, const WorkspaceState& workspace) {
  // Filled in this order because each step reads the earlier ones: the capacity bounds `n`, `n`
  // shapes the grid, and the demands and the snapshot read the whole pass.
  wall_parts::Pass pass;
  pass.workspace = workspace;
  pass.cell = kCell;
  pass.width = kWallWidth;
  pass.height = kWallHeight;
  pass.capacity = wall::computeCapacity(kCell, kFloors, 6, kWallHeight, kWallWidth);
  // An empty workspace still gets one tile, and six slots with room for four get four. std::clamp
  // needs a capacity of at least 1.
  pass.n = std::clamp(static_cast<int>(workspace.slotList.size()), 1, pass.capacity);
  for (const wall::TileGeometry& g :
       wall::computeGridLayout(kCell, FillOrder::snake, kFloors, pass.n, kWallHeight, kWallWidth))
    pass.geometries.insert(g.id, g);
  const QList<QString> visible = wall_parts::visibleSlots(c, impl, workspace, pass.n, pass.capacity);
  const std::vector<PaneDemand> demands = wall_parts::demandsFor(c, impl, pass);
  impl.registry->declare(demands, pass.capacity, true);
  const WallDebugSnapshot snapshot = wall_parts::wallDebugSnapshot(c, impl, pass);
  // The sum has no meaning of its own; it makes the caller's result depend on all three products
  // of the pass.
  return visible.size() + static_cast<qsizetype>(demands.size()) + snapshot.tiles.size();
}

// Flattens the slots' piles in slot order, then the archive. With 100 cards that is 48 from the
// six piles and 52 archived.
std::vector<PileEntry> entriesOf(const WorkspaceState& w) {
  std::vector<PileEntry> out;
  for (const SlotState& s : w.slotList) out.insert(out.end(), s.pile.begin(), s.pile.end());
  out.insert(out.end(), w.archive.begin(), w.archive.end());
  return out;
}

// The canonical key is computed once per entry, not once per comparison. The comparator looks at
// the key alone, so PileEntry needs no order of its own.
qsizetype sortedCopy(const std::vector<PileEntry>& entries) {
  std::vector<std::pair<QString, PileEntry>> copy;
  copy.reserve(entries.size());
  for (const PileEntry& e : entries) copy.emplace_back(e.pane.canonical(), e);
  std::sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return static_cast<qsizetype>(copy.size());
}

std::shared_ptr<PaneConnectionRegistry> idleRegistry() {
  // Controllers that never reach a machine: the build, not the connections, is timed.
  return std::make_shared<PaneConnectionRegistry>([](const PaneDemand& d) {
    // The connector's place is empty here, where BM_WallLiveTiles passes the daemon's.
    return std::make_shared<DaemonTileController>(d.connectionId, std::nullopt, std::nullopt, d.paneId, std::nullopt,
                                                  d.sessionName, d.windowIndex);
  });
}

// Times both store sizes in every iteration, so a slow spell of the machine touches both ratios
// and "growth" stays comparable.
void BM_WallBuild(benchmark::State& state) {
  FakeClock clock;
  // The container gets a bare pointer to this store, so it is declared first and destroyed after
  // the container.
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  std::shared_ptr<PaneConnectionRegistry> registry = idleRegistry();
  // The registry given here is the same object as `impl.registry` below, so code that asks the
  // provider and code that uses the impl see the same connections.
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, prefs.get()),
                               overrideWithValue(wallRouteThroughHostProvider, true),
                               overrideWithValue(paneConnectionRegistryProvider, registry)});
  // Both stores and their flat entry lists are made before the loop, so making them is not timed.
  const WorkspaceState small = bench::wallBenchStore(100).active();
  const WorkspaceState large = bench::wallBenchStore(1000).active();
  const std::vector<PileEntry> smallEntries = entriesOf(small);
  const std::vector<PileEntry> largeEntries = entriesOf(large);
  // One impl serves both sizes, so whatever it keeps from a build meets the other workspace at the
  // next one.
  WorkspaceWall::Impl impl;
  impl.args.connections = wallBenchMachines();
  impl.registry = registry;
  bench::PairedTimes at100, at1000;
  // Flipped each iteration, so over the 400 each side goes first 200 times and neither gains from
  // caches the other warmed.
  bool baselineFirst = true;
  for (auto _ : state) {
    bench::timePair(
        at100, baselineFirst, [&] { benchmark::DoNotOptimize(wallBuild(container, impl, small)); },
        [&] { benchmark::DoNotOptimize(sortedCopy(smallEntries)); });
    bench::timePair(
        at1000, baselineFirst, [&] { benchmark::DoNotOptimize(wallBuild(container, impl, large)); },
        [&] { benchmark::DoNotOptimize(sortedCopy(largeEntries)); });
    baselineFirst = !baselineFirst;
  }
  state.counters["ratio_100"] = at100.ratio();
  state.counters["ratio_1000"] = at1000.ratio();
  // Ratios of 4 at 100 cards and 5 at 1,000 give 1.25. Without a usable first ratio the counter is
  // 0 instead of a division by zero.
  state.counters["growth"] = at100.ratio() > 0 ? at1000.ratio() / at100.ratio() : 0;
  state.counters["build_1000_us"] = at1000.pathNanos() / 1000;
  state.counters["cards"] = static_cast<double>(largeEntries.size());
  // Withdraws the last demands while the container and the impl still exist.
  registry->declare({}, 0);
}
BENCHMARK(BM_WallBuild)->Unit(benchmark::kMicrosecond)->Iterations(400);

// Attaches six real controllers to a test daemon first, then hands them to timeFrames with the
// frames and the fake clock. Any failure on the way marks the run as an error, so no figure is
// reported for a wall that was not live.
void BM_WallLiveTiles(benchmark::State& state) {
  FakeClock clock;
  bench::LiveTileDaemon daemon;
  if (!daemon.start()) {
    state.SkipWithError("no test daemon");
    return;
  }
  const QList<wall::TileGeometry> grid =
      wall::computeGridLayout(kCell, FillOrder::snake, kFloors, 6, kWallHeight, kWallWidth);
  // The wall's registry makes each tile's connection from its demand.
  PaneConnectionRegistry registry([&daemon](const PaneDemand& d) {
    // Holds the daemon by reference, which works because the daemon is declared before the
    // registry and outlives it.
    return std::make_shared<DaemonTileController>(d.connectionId, daemon.connector(), std::nullopt, d.paneId,
                                                  std::nullopt, d.sessionName, d.windowIndex);
  });
  // All six demands name the same pane, but each has its own key, so every tile can look up its
  // connection separately.
  std::vector<PaneDemand> demands;
  for (int i = 0; i < 6; ++i) {
    // The columns and rows follow from each tile's place in the grid, so the tiles need not all
    // ask for the same size.
    const wall::PaneGrid size = wall::paneGridFor(kCell, grid[i], 3.5, kWallWidth, kWallHeight);
    PaneDemand d;
    d.key = QStringLiteral("c1/main/0/%1#%2").arg(QStringLiteral("%1")).arg(i);
    d.connectionId = QStringLiteral("c1");
    d.sessionName = QStringLiteral("main");
    d.paneId = QStringLiteral("%1");
    d.cols = size.cols;
    d.rows = size.rows;
    demands.push_back(d);
  }
  registry.declare(demands, 6, true);
  // False as long as any key has no controller yet or its controller is in another state.
  auto attached = [&] {
    for (const PaneDemand& d : demands) {
      const auto c = registry.shared(d.key);
      if (!c || c->state() != DaemonTileState::attached) return false;
    }
    return true;
  };
  // Real time, not the fake clock: the attach replies arrive through the Qt event loop, which has
  // to be run by hand here for up to 8 seconds.
  QElapsedTimer waited;
  waited.start();
  while (!attached() && waited.elapsed() < 8000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The loop above also ends on its time limit, so the state has to be asked again.
  if (!attached()) {
    state.SkipWithError("a tile did not attach");
    return;
  }
  std::vector<std::shared_ptr<DaemonTileController>> controllers;
  std::vector<std::unique_ptr<TerminalTile>> tiles;
  for (int i = 0; i < 6; ++i) {
    const PaneDemand& d = demands[static_cast<size_t>(i)];
    TerminalTileInputs in;
    in.connector = daemon.connector();
    in.slot.connectionId = d.connectionId;
    in.slot.sessionName = d.sessionName;
    in.slot.paneId = d.paneId;
    in.hot = true;
    in.hostLabel = QStringLiteral("box");
    in.onTap = [] {};
    in.onOpen = [] {};
    in.pileDepth = 8;
    // Only the first tile is pinned, so the run draws both kinds.
    in.pinned = i == 0;
    in.onPileTap = [] {};
    in.controller = registry.shared(d.key);
    in.cellWidth = kCell.cellWidth;
    in.cellHeight = kCell.rowHeight;
    // Kept before `in` is moved into the tile, which leaves its controller pointer empty.
    controllers.push_back(in.controller);
    auto tile = std::make_unique<TerminalTile>(std::move(in));
    // The grid's rectangles are fractions of the wall: a third of 2600, less 4, rounds to 863.
    tile->resize(qRound(grid[i].rect.width * kWallWidth - 4), qRound(grid[i].rect.height * kWallHeight - 4));
    tiles.push_back(std::move(tile));
  }
  constexpr int kFrames = 300;  // 30 a second for 10 s
  // Filled by shellBenchFrames with the text of the frames, which the baseline copies.
  std::vector<QString> screens;
  const std::vector<TerminalContent> frames = bench::shellBenchFrames(kFrames, screens);
  (void)bench::timeFrames(state, controllers, frames, screens, clock);
  // A tile showing some other body would skip the terminal's drawing and make the wall look
  // cheaper than it is.
  for (const auto& tile : tiles) {
    if (tile->bodyKind() != QLatin1String("terminal")) state.SkipWithError("a tile shows no terminal");
  }
  // The tiles go first because they use the controllers, then the registry drops its demands.
  // `controllers` still holds a reference to each one, so dispose has live objects to work on.
  tiles.clear();
  registry.declare({}, 0);
  bench::LiveTileDaemon::dispose(controllers, clock);
}
// The fixed count keeps the library from running the whole function again, attach included, to
// find one itself.
BENCHMARK(BM_WallLiveTiles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace wendrake
