// The hub client's content work on a 200 x 60 SGR-heavy screen: a checkpoint
// (normalizeVisibleLines and a new content) and a 10-row patch (applyDelta and
// copyWith), each against copying the same rows in the same run ("ratio").
#include <chrono>
#include <random>

#include <benchmark/benchmark.h>

#include "app/services/terminal/terminal_content.h"

namespace wendrake {
namespace {

const QString& sgrScreen() {
  static const QString screen = [] {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> colour(0, 255), letter('a', 'z');
    QStringList rows;
    for (int r = 0; r < 60; ++r) {
      QString row;
      for (int c = 0; c < 200; c += 4) {
        row += QStringLiteral("\x1b[38;5;%1m").arg(colour(rng));
        for (int k = 0; k < 4; ++k) row += QChar(letter(rng));
      }
      rows << row;
    }
    return rows.join(u'\n') + u'\n';
  }();
  return screen;
}

QList<TerminalRowDelta> tenRowPatch() {
  QList<TerminalRowDelta> deltas;
  for (int y = 20; y < 30; ++y) deltas.append({y, QStringLiteral("\x1b[1;31mchanged row %1\x1b[0m").arg(y)});
  return deltas;
}

double gContentCopyNanos = 0;

template <class Body>
double contentNanosPer(benchmark::State& state, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
         double(state.iterations());
}

// The baseline: a deep copy of the screen's rows.
void BM_CopyRows(benchmark::State& state) {
  const QString& screen = sgrScreen();
  gContentCopyNanos = contentNanosPer(state, [&] {
    QString copy(screen.constData(), screen.size());
    benchmark::DoNotOptimize(copy.data());
  });
}

void BM_Checkpoint(benchmark::State& state) {
  const QString& screen = sgrScreen();
  const double nanos = contentNanosPer(state, [&] {
    const QStringList rows = TerminalSyncEngine::normalizeVisibleLines(screen, 60);
    TerminalContent content({.connectionId = QStringLiteral("c1"), .content = rows.join(u'\n'), .paneWidth = 200,
                             .paneHeight = 60});
    benchmark::DoNotOptimize(content);
  });
  if (gContentCopyNanos > 0) state.counters["ratio"] = nanos / gContentCopyNanos;
}

void BM_Patch(benchmark::State& state) {
  const TerminalContent last({.connectionId = QStringLiteral("c1"), .content = sgrScreen(), .paneWidth = 200,
                              .paneHeight = 60});
  const auto deltas = tenRowPatch();
  const double nanos = contentNanosPer(state, [&] {
    const TerminalContent next = last.copyWith({.content = TerminalSyncEngine::applyDelta(last.content(), deltas)});
    benchmark::DoNotOptimize(next);
  });
  if (gContentCopyNanos > 0) state.counters["ratio"] = nanos / gContentCopyNanos;
  state.counters["patch_ms"] = nanos / 1e6;
}

BENCHMARK(BM_CopyRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Checkpoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Patch)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
