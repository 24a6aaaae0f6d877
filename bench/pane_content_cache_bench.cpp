// What the terminal screen does with every live frame it passes on: keeping it in
// its own pane cache (checks and the 500-line cut) and handing it to the shared
// connection preloader, for a 200 x 60 frame, against copying the frame's text in
// the same run ("ratio"). A second benchmark reports the heap that 40 cached panes
// of 500 lines take ("cacheBytes").
#include <chrono>

#include <benchmark/benchmark.h>

#include "app/screens/terminal/pane_content_cache.h"
#include "app/services/ssh/connection_preloader.h"
#include "app/services/terminal/terminal_content.h"
#include "bench/peak_memory.h"

namespace wendrake {
namespace {

QString paneCacheBenchScreen(int rows, int cols) {
  QStringList lines;
  for (int r = 0; r < rows; ++r) {
    QString line = QStringLiteral("\x1b[32m%1\x1b[0m ").arg(r, 4);
    while (line.size() < cols) line += QChar(char16_t(u'a' + (line.size() + r) % 26));
    lines << line;
  }
  return lines.join(u'\n');
}

TerminalContent paneCacheBenchFrame(const QString& text, int rows, const QString& pane) {
  TerminalContentFields f;
  f.connectionId = QStringLiteral("c1");
  f.paneId = pane;
  f.content = text;
  f.paneWidth = 200;
  f.paneHeight = rows;
  return TerminalContent(std::move(f));
}

double gPaneCacheCopyNanos = 0;

template <class Body>
double paneCacheNanosPer(benchmark::State& state, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
         double(state.iterations());
}

void BM_PaneCacheCopyText(benchmark::State& state) {
  const QString text = paneCacheBenchScreen(60, 200);
  gPaneCacheCopyNanos = paneCacheNanosPer(state, [&] {
    QString copy(text.constData(), text.size());
    benchmark::DoNotOptimize(copy.data());
  });
}

void BM_RememberPaneContent(benchmark::State& state) {
  // Each frame is a new one, as from the polling service: nothing is shared with the last.
  const QString text = paneCacheBenchScreen(60, 200);
  PaneContentCache cache;
  ConnectionPreloader preloader{ConnectionPreloaderSources{}};
  const double nanos = paneCacheNanosPer(state, [&] {
    const TerminalContent frame = paneCacheBenchFrame(text, 60, QStringLiteral("%1"));
    if (cache.remember(frame, QStringLiteral("c1"), 200, 60)) {
      preloader.putContent(QStringLiteral("c1"), QStringLiteral("%1"), frame, 200, 60);
    }
    benchmark::DoNotOptimize(cache.size());
  });
  if (gPaneCacheCopyNanos > 0) state.counters["ratio"] = nanos / gPaneCacheCopyNanos;
}

void BM_FortyCachedPanesOf500Lines(benchmark::State& state) {
  for (auto _ : state) {
    bench::resetPeakMemory();
    {
      PaneContentCache cache;
      for (int i = 0; i < PaneContentCache::kMaxEntries; ++i) {
        // Every pane has text of its own, as real panes do.
        const QString text = paneCacheBenchScreen(500, 200) + QString::number(i);
        cache.put(PaneContentCache::keyFor(QStringLiteral("c1"), QStringLiteral("%%1").arg(i)),
                  paneCacheBenchFrame(text, 500, QStringLiteral("%%1").arg(i)));
      }
      benchmark::DoNotOptimize(cache.size());
      state.counters["cacheBytes"] = double(bench::peakMemorySinceReset());
    }
  }
}

BENCHMARK(BM_PaneCacheCopyText);
BENCHMARK(BM_RememberPaneContent);
BENCHMARK(BM_FortyCachedPanesOf500Lines)->Iterations(3);

}  // namespace
}  // namespace wendrake
