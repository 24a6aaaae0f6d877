// What the terminal screen does with every live frame it passes on: keeping it in
// its own pane cache (checks and the 500-line cut) and handing it to the shared
// connection preloader, for a 200 x 60 frame, against copying the frame's text in
// the same loop ("ratio"). The frame intake has already made the one pass over the
// frame's text (placeholder screen and line count), as it does before it remembers
// a frame; that pass has a benchmark of its own against the same copy. A last
// benchmark reports the heap that 40 cached panes of 500 lines take ("cacheBytes").
#include <vector>

#include <benchmark/benchmark.h>

#include "app/screens/terminal/pane_content_cache.h"
#include "app/services/ssh/connection_preloader.h"
#include "app/services/terminal/terminal_content.h"
#include "bench/paired_ratio.h"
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

// The baseline of both cases: a deep copy of the screen's text.
void copyPaneCacheText(const QString& text) {
  QString copy(text.constData(), text.size());
  benchmark::DoNotOptimize(copy.data());
}

void BM_ScreenTextPassOfANewFrame(benchmark::State& state) {
  const QString text = paneCacheBenchScreen(60, 200);
  bench::pairedLoop(
      state,
      [&] {
        // A new frame each time: nothing is known of its text yet.
        const TerminalContent frame = paneCacheBenchFrame(text, 60, QStringLiteral("%1"));
        benchmark::DoNotOptimize(frame.isLeasePlaceholderScreen());
      },
      [&] { copyPaneCacheText(text); });
}

void BM_RememberPaneContent(benchmark::State& state) {
  // New frames with texts of their own, as from the polling service, each already
  // through the intake's pass.
  const QString text = paneCacheBenchScreen(60, 200);
  std::vector<TerminalContent> frames;
  for (int i = 0; i < 64; ++i) {
    frames.push_back(paneCacheBenchFrame(QString(text.constData(), text.size()), 60, QStringLiteral("%1")));
    benchmark::DoNotOptimize(frames.back().isLeasePlaceholderScreen());
  }
  PaneContentCache cache;
  ConnectionPreloader preloader{ConnectionPreloaderSources{}};
  std::size_t next = 0;
  bench::pairedLoop(
      state,
      [&] {
        const TerminalContent& frame = frames[next++ % frames.size()];
        if (cache.remember(frame, QStringLiteral("c1"), 200, 60)) {
          preloader.putContent(QStringLiteral("c1"), QStringLiteral("%1"), frame, 200, 60);
        }
        benchmark::DoNotOptimize(cache.size());
      },
      [&] { copyPaneCacheText(text); });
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

BENCHMARK(BM_ScreenTextPassOfANewFrame);
BENCHMARK(BM_RememberPaneContent);
BENCHMARK(BM_FortyCachedPanesOf500Lines)->Iterations(3);

}  // namespace
}  // namespace wendrake
