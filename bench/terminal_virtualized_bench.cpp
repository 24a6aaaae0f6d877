// Virtualised scrollback. Wheeling through a 10,000-line history at 60 rows, 3 lines
// a step over a warm cache, each step taking the surface the view shows (reused
// while it covers the offset, rebuilt from the cache when it does not), against a
// plain copy of one screen of text (target: ratio under 10). Remembering a 60-row
// slice into a cache holding 8000 lines, against the same into an empty cache
// (target: ratio under 2). Both time their work and its baseline in the same loop.
#include <chrono>
#include <optional>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/screens/terminal/terminal_virtualized_slices.h"

namespace wendrake {
namespace {

constexpr int kVirtBenchRows = 60;
constexpr int kVirtBenchHistory = 10'000;
constexpr int kVirtBenchStep = 3;

VirtualizedSliceEntry virtBenchSlice(int start, int end, int historySize) {
  QStringList lines;
  for (int i = start; i <= end; ++i) lines << QStringLiteral("%1 ").arg(i).leftJustified(80, u'.');
  VirtualizedSliceEntry e;
  e.connectionId = QStringLiteral("c1");
  e.paneId = QStringLiteral("%1");
  e.attachGeneration = 1;
  e.cols = 80;
  e.rows = kVirtBenchRows;
  e.historySize = historySize;
  e.startLine = start;
  e.endLine = end;
  e.content = lines.join(QLatin1Char('\n'));
  e.contentHash = QStringLiteral("h%1").arg(start);
  return e;
}

// A store holding the newest lines of the history, as remembered slice by slice.
void virtBenchWarm(VirtualizedSliceStore& store) {
  const int bottom = kVirtBenchHistory - 1;
  for (int end = bottom; end >= kVirtBenchRows - 1; end -= kVirtBenchRows) {
    store.remember(virtBenchSlice(end - kVirtBenchRows + 1, end, kVirtBenchHistory - kVirtBenchRows));
  }
}

double virtBenchNanos(std::chrono::steady_clock::duration elapsed, std::int64_t count) {
  return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(count);
}

double gVirtScreenCopyNanos = 0;

// Each iteration times one plain copy of a screen and one wheel step, so both are
// measured under the same conditions.
void BM_VirtualizedWheelStepRatio(benchmark::State& state) {
  const QString screen = virtBenchSlice(0, kVirtBenchRows - 1, 0).content;
  VirtualizedSliceStore store;
  virtBenchWarm(store);
  const QString key = VirtualizedSliceEntry::viewportKey(QStringLiteral("c1"), QStringLiteral("%1"), 1, 80,
                                                         kVirtBenchRows);
  const int maxOffset = store.lines(key)->size() - kVirtBenchRows;
  std::optional<VirtualizedLocalSurface> shown;
  int offset = 0;
  std::size_t sink = 0;
  std::int64_t count = 0;
  std::chrono::steady_clock::duration copyTime{};
  std::chrono::steady_clock::duration stepTime{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    QString copy(screen.constData(), screen.size());
    copyTime += std::chrono::steady_clock::now() - start;
    sink += copy.size();
    offset = offset + kVirtBenchStep > maxOffset ? 0 : offset + kVirtBenchStep;
    start = std::chrono::steady_clock::now();
    shown = store.surfaceFor(shown, key, kVirtBenchRows, offset);
    stepTime += std::chrono::steady_clock::now() - start;
    sink += shown ? shown->text.size() : 0;
    ++count;
  }
  gVirtScreenCopyNanos = virtBenchNanos(copyTime, count);
  state.counters["copy_ns"] = gVirtScreenCopyNanos;
  state.counters["step_ns"] = virtBenchNanos(stepTime, count);
  if (gVirtScreenCopyNanos > 0) state.counters["ratio"] = virtBenchNanos(stepTime, count) / gVirtScreenCopyNanos;
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_VirtualizedWheelStepRatio)->Unit(benchmark::kMicrosecond);

// Each iteration remembers the slice into the warm cache and into a new empty one
// (made untimed).
void BM_VirtualizedRememberIntoFullCache(benchmark::State& state) {
  const VirtualizedSliceEntry slice =
      virtBenchSlice(kVirtBenchHistory - 1000 - kVirtBenchRows, kVirtBenchHistory - 1001, kVirtBenchHistory - 60);
  VirtualizedSliceStore store;
  virtBenchWarm(store);
  std::size_t sink = 0;
  bench::PairedTimes times;
  for (auto _ : state) {
    VirtualizedSliceStore empty;
    const auto t0 = bench::PairClock::now();
    store.remember(slice);
    const auto t1 = bench::PairClock::now();
    empty.remember(slice);
    const auto t2 = bench::PairClock::now();
    times.path += t1 - t0;
    times.baseline += t2 - t1;
    ++times.calls;
    sink += store.sliceCount() + empty.sliceCount();
  }
  bench::reportPaired(state, times);
  state.counters["cached_lines"] = static_cast<double>(store.lines(slice.viewportKey())->size());
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_VirtualizedRememberIntoFullCache)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
