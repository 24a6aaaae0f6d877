// The hub client's content work on a 200 x 60 SGR-heavy screen: a checkpoint
// (normalizeVisibleLines and a new content) and patches of 1, 10 and 60 rows
// (applyDelta and copyWith), each against copying the same rows in the same loop
// ("ratio").
#include <random>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"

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

// `rows` changed rows spread over the screen.
QList<TerminalRowDelta> rowPatch(int rows) {
  QList<TerminalRowDelta> deltas;
  for (int i = 0; i < rows; ++i) {
    const int y = (i * 60) / rows;
    deltas.append({y, QStringLiteral("\x1b[1;31mchanged row %1\x1b[0m").arg(y)});
  }
  return deltas;
}

// The baseline of both cases: a deep copy of the screen's rows.
void copyScreenRows(const QString& screen) {
  QString copy(screen.constData(), screen.size());
  benchmark::DoNotOptimize(copy.data());
}

void BM_Checkpoint(benchmark::State& state) {
  const QString& screen = sgrScreen();
  bench::pairedLoop(
      state,
      [&] {
        const QStringList rows = TerminalSyncEngine::normalizeVisibleLines(screen, 60);
        TerminalContent content({.connectionId = QStringLiteral("c1"), .content = rows.join(u'\n'), .paneWidth = 200,
                                 .paneHeight = 60});
        benchmark::DoNotOptimize(content);
      },
      [&] { copyScreenRows(screen); });
}

// A patch of 1, 10 or 60 rows: the new screen text still has to be made whole, so
// the copy of the screen is its floor; what the rows add on top of it grows with them.
void BM_Patch(benchmark::State& state) {
  const TerminalContent last({.connectionId = QStringLiteral("c1"), .content = sgrScreen(), .paneWidth = 200,
                              .paneHeight = 60});
  const auto deltas = rowPatch(int(state.range(0)));
  const bench::PairedTimes times = bench::pairedLoop(
      state,
      [&] {
        const TerminalContent next = last.copyWith({.content = TerminalSyncEngine::applyDelta(last.content(), deltas)});
        benchmark::DoNotOptimize(next);
      },
      [&] { copyScreenRows(last.content()); });
  state.counters["patch_ms"] = times.pathNanos() / 1e6;
}

BENCHMARK(BM_Checkpoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Patch)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
