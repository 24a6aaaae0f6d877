// The width walk of a 200 x 60 screen, row by row, against a plain loop over the
// same units of the same rows (one compare and add per unit), timed in one loop in
// alternating order so both see the same load ("ratio"; target at most 1.2 on plain
// ASCII). A screen of mixed text (accents, ideographs, emoji, joined sequences)
// shows the cost of the table look-ups against the same plain loop.
#include <benchmark/benchmark.h>
#include <QStringList>

#include "app/services/terminal/font_calculator.h"
#include "bench/paired_ratio.h"

namespace wendrake {
namespace {

constexpr int kWidthCols = 200;
constexpr int kWidthRows = 60;

QStringList asciiScreen() {
  QStringList rows;
  for (int y = 0; y < kWidthRows; ++y) {
    QString row;
    while (row.size() < kWidthCols) row += QStringLiteral("drwxr-xr-x  2 user  staff   64 src/module_%1/file.c ").arg(y);
    rows << row.left(kWidthCols);
  }
  return rows;
}

QStringList mixedScreen() {
  const QString pieces[] = {
      QStringLiteral("build "), QString::fromUcs4(U"\u4E2D\u6587 "), QString::fromUcs4(U"caf\u00E9 e\u0301 "),
      QString::fromUcs4(U"\u2705 \u2764\uFE0F "), QString::fromUcs4(U"\U0001F44D\U0001F3FD "),
      QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467 "), QString::fromUcs4(U"\u1100\u1161 "),
      QStringLiteral("ok: 12 files "),
  };
  QStringList rows;
  for (int y = 0; y < kWidthRows; ++y) {
    QString row;
    for (int i = y; FontCalculator::getTextDisplayWidth(row) < kWidthCols - 8; ++i) row += pieces[i % 8];
    rows << row;
  }
  return rows;
}

// The baseline: every unit read once, one compare and one add.
int plainUnitLoop(QStringView row) {
  int n = 0;
  for (const QChar c : row) n += c.unicode() >= 0x20;
  return n;
}

void widthRatio(benchmark::State& state, const QStringList& rows) {
  const bench::PairedTimes times = bench::pairedLoop(
      state, [&] { for (const QString& row : rows) benchmark::DoNotOptimize(FontCalculator::getTextDisplayWidth(row)); },
      [&] { for (const QString& row : rows) benchmark::DoNotOptimize(plainUnitLoop(row)); });
  qsizetype units = 0;
  for (const QString& row : rows) units += row.size();
  state.counters["nsPerUnit"] = times.pathNanos() / double(units);
}

void BM_CellWidthsPlainAscii(benchmark::State& state) { widthRatio(state, asciiScreen()); }
void BM_CellWidthsMixedText(benchmark::State& state) { widthRatio(state, mixedScreen()); }

BENCHMARK(BM_CellWidthsPlainAscii)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CellWidthsMixedText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
