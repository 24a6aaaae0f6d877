// The grid's local search over the fleet's panes. A cache miss (encode the
// documents, rank them in the native core, read the answer, order the panes) runs
// against building the same documents' JSON alone; the argument is the pane count
// (500 and 2,000), and "ratio" must not grow with it. A cache hit runs against
// building its cache key alone.
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/native_core/native_core_bridge.h"
#include "app/screens/command_grid/grid_search.h"
#include "runtime/async/spawn.h"

namespace wendrake {
namespace {

bool gridSearchCoreStarted() {
  NativeCoreBridge& bridge = NativeCoreBridge::instance();
  if (bridge.isInitialised()) return true;
  auto failed = std::make_shared<std::optional<bool>>();
  spawn([](std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
    try {
      co_await NativeCoreBridge::instance().init();
      *out = false;
    } catch (const std::exception&) {
      *out = true;
    }
  }(failed), "bench.core");
  QElapsedTimer waited;
  waited.start();
  while (!failed->has_value() && waited.elapsed() < 5000) QCoreApplication::processEvents();
  return failed->has_value() && !**failed;
}

// Panes of four machines with titles, commands, folders and windows that vary.
QList<MeshPane> gridSearchPanes(int count) {
  static const char* const commands[] = {"bash", "cargo", "node", "python3", "vim", "make"};
  static const char* const words[] = {"server", "client", "build", "deploy", "tests", "notes", "api", "web"};
  QList<MeshPane> panes;
  panes.reserve(count);
  for (int i = 0; i < count; ++i) {
    MeshPane p;
    p.connectionId = QStringLiteral("m%1").arg(i % 4);
    p.pane.id = QStringLiteral("%%1").arg(i);
    p.pane.title = QStringLiteral("%1 %2 %3").arg(QLatin1String(words[i % 8]), QLatin1String(words[(i / 8) % 8])).arg(i);
    p.pane.currentCommand = QLatin1String(commands[i % 6]);
    p.pane.currentPath = QStringLiteral("/home/ada/src/%1-%2").arg(QLatin1String(words[(i / 3) % 8])).arg(i % 50);
    p.session.name = QStringLiteral("%1-%2").arg(QLatin1String(words[(i / 5) % 8])).arg(i % 7);
    p.window.name = QLatin1String(words[(i / 2) % 8]);
    p.pane.lastActivity = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i * 13);
    panes << p;
  }
  return panes;
}

const QHash<QString, QString>& gridSearchMachines() {
  static const QHash<QString, QString> names{
      {QStringLiteral("m0"), QStringLiteral("laptop")}, {QStringLiteral("m1"), QStringLiteral("studio")},
      {QStringLiteral("m2"), QStringLiteral("build-box")}, {QStringLiteral("m3"), QStringLiteral("pi")}};
  return names;
}

void BM_GridSearchMiss(benchmark::State& state) {
  if (!gridSearchCoreStarted()) {
    state.SkipWithError("the native core did not start");
    return;
  }
  const QList<MeshPane> panes = gridSearchPanes(static_cast<int>(state.range(0)));
  const QString query = QStringLiteral("serv api");
  std::size_t sink = 0;
  bench::pairedLoop(
      state,
      [&] {
        sink += orderPanesByScore(rankPanesLexical(query, panes, gridSearchMachines()), panes).size();
      },
      [&] { sink += static_cast<std::size_t>(paneSearchDocsJson(panes, gridSearchMachines()).size()); }, 1, [] {});
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_GridSearchMiss)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_GridSearchHit(benchmark::State& state) {
  if (!gridSearchCoreStarted()) {
    state.SkipWithError("the native core did not start");
    return;
  }
  const QList<MeshPane> panes = gridSearchPanes(2000);
  GridSearch search([] {}, {});
  search.onSearchChanged(QStringLiteral("serv api"));
  (void)search.localLexical(panes, gridSearchMachines());  // fills the cache
  std::size_t sink = 0;
  bench::pairedLoop(
      state, [&] { sink += static_cast<std::size_t>(search.localLexical(panes, gridSearchMachines()).panes.size()); },
      [&] { sink += static_cast<std::size_t>(gridSearchCacheKey(search.query(), panes).size()); }, 1, [] {});
  state.counters["ranker_calls"] = search.rankerCalls();
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_GridSearchHit)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
