// parseLines throughput by the size of the text: 1,000, 10,000 and 100,000 SGR-heavy
// 200-column rows, each parse replacing the rows of the one before, as the text
// view's long parses do: the parse is the job the view hands its worker, over the
// view's row store, and the rows it replaces go back to that store (the view holds
// the rows it shows until new ones replace them). "vs_1000_rows" is the throughput
// over that of the 1,000-row text in the same loop, interleaved so that both see the
// same load; the target is within 1.5 of it at every size. The keep-rows cases give
// the same through the view's row cache for a text that gained one row at its end and
// lost one at its top, against a full parse of the same new text.
#include <chrono>
#include <random>

#include <benchmark/benchmark.h>

#include "app/services/terminal/ansi_parser.h"
#include "app/services/terminal/parsed_row_cache.h"

namespace wendrake {
namespace {

constexpr int kParseRowsCols = 200;

QString parseRowsRow(std::mt19937& rng) {
  QString row;
  std::uniform_int_distribution<int> letter('a', 'z'), colour(0, 255), run(2, 6), pick(0, 3);
  int cells = 0;
  while (cells < kParseRowsCols) {
    switch (pick(rng)) {
      case 0: row += QStringLiteral("\x1b[%1m").arg(31 + colour(rng) % 7); break;
      case 1: row += QStringLiteral("\x1b[38;5;%1m").arg(colour(rng)); break;
      case 2: row += QStringLiteral("\x1b[48;5;%1m").arg(colour(rng)); break;
      default: row += QStringLiteral("\x1b[0m"); break;
    }
    for (int n = run(rng); n > 0 && cells < kParseRowsCols; ++cells, --n) row += QChar(letter(rng));
  }
  return row;
}

// `rows` rows from row `from` of one endless seeded stream.
QString parseRowsText(int from, int rows) {
  static QStringList stream;
  static std::mt19937 rng(4242);
  while (stream.size() < from + rows) stream.append(parseRowsRow(rng));
  return stream.mid(from, rows).join(QLatin1Char('\n'));
}

double parseRowsMegabytesPerSecond(qsizetype units, std::chrono::steady_clock::duration spent, double runs) {
  const double seconds = std::chrono::duration<double>(spent).count();
  return seconds > 0 ? double(units) * 2 * runs / seconds / 1e6 : 0;
}

// One parse as the view runs it: the job over the store, its rows and storage
// collected, and the rows shown until now recycled.
void parseRowsAsTheViewDoes(const AnsiParser& parser, const QString& text, ParsedRowStore& store,
                            QList<ParsedLine>& shown) {
  ParsedRowStore::Job job = store.parseJob(parser, text);
  job.run();
  QList<ParsedLine> lines = store.collect(*job.made);
  store.recycle(std::move(shown), lines.size());
  shown = std::move(lines);
}

void BM_ParseLinesRows(benchmark::State& state) {
  const int rows = int(state.range(0));
  const AnsiParser parser(0xFFD4D4D4u, 0xFF1E1E1Eu);
  const QString text = parseRowsText(0, rows);
  const QString small = parseRowsText(0, 1000);
  QList<ParsedLine> shown, shownSmall;
  ParsedRowStore store, smallStore;
  // Steady state: one text's rows shown, another's storage in the store (a first
  // parse faults in all its memory, which no later one does).
  for (int i = 0; i < 2; ++i) {
    parseRowsAsTheViewDoes(parser, text, store, shown);
    parseRowsAsTheViewDoes(parser, small, smallStore, shownSmall);
  }
  std::chrono::steady_clock::duration spent{}, spentSmall{};
  // The small text runs often enough to take as long as the large one.
  const int smallRuns = std::max(1, rows / 1000);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    parseRowsAsTheViewDoes(parser, text, store, shown);
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < smallRuns; ++i) parseRowsAsTheViewDoes(parser, small, smallStore, shownSmall);
    auto t2 = std::chrono::steady_clock::now();
    spent += t1 - t0;
    spentSmall += t2 - t1;
    benchmark::DoNotOptimize(shown.constData());
  }
  const double runs = double(state.iterations());
  const double mbps = parseRowsMegabytesPerSecond(text.size(), spent, runs);
  const double smallMbps = parseRowsMegabytesPerSecond(small.size(), spentSmall, runs * smallRuns);
  state.counters["MB_per_s"] = mbps;
  state.counters["vs_1000_rows"] = smallMbps > 0 ? mbps / smallMbps : 0;
  state.counters["spare_rows"] = double(store.spareRows());
  state.SetLabel(QStringLiteral("rows_%1").arg(rows).toStdString());
}

// One row in and one out per parse: the row cache against a full parse of the same text.
void BM_ParseLinesKeepRows(benchmark::State& state) {
  const int rows = int(state.range(0));
  constexpr int kTexts = 4;
  const AnsiParser parser(0xFFD4D4D4u, 0xFF1E1E1Eu);
  QList<QString> texts;
  for (int i = 0; i < kTexts; ++i) texts.append(parseRowsText(i, rows));
  ParsedRowCache cache;
  cache.update(parser, texts.front());
  QList<ParsedLine> shown;
  std::chrono::steady_clock::duration kept{}, full{};
  int at = 0;
  for (auto _ : state) {
    // A wrap to the first text would rewrite every row; start again from a full parse.
    if (++at == kTexts) {
      at = 1;
      cache.update(parser, texts.front());
    }
    const QString& text = texts.at(at);
    auto t0 = std::chrono::steady_clock::now();
    cache.update(parser, text);
    auto t1 = std::chrono::steady_clock::now();
    QList<ParsedLine> lines = parser.parseLines(text);
    shown = std::move(lines);
    auto t2 = std::chrono::steady_clock::now();
    kept += t1 - t0;
    full += t2 - t1;
    benchmark::DoNotOptimize(cache.rows().constData());
  }
  const double keptUs = std::chrono::duration<double, std::micro>(kept).count() / double(state.iterations());
  const double fullUs = std::chrono::duration<double, std::micro>(full).count() / double(state.iterations());
  state.counters["kept_us"] = keptUs;
  state.counters["full_parse_us"] = fullUs;
  state.counters["vs_full_parse"] = fullUs > 0 ? keptUs / fullUs : 0;
  state.SetLabel(QStringLiteral("rows_%1").arg(rows).toStdString());
}

void registerParseRowsBench() {
  for (int rows : {1000, 10000, 100000}) {
    benchmark::RegisterBenchmark("BM_ParseLinesRows", BM_ParseLinesRows)
        ->Arg(rows)
        ->MinTime(2.0)
        ->Unit(benchmark::kMillisecond);
  }
  for (int rows : {1000, 10000, 100000}) {
    benchmark::RegisterBenchmark("BM_ParseLinesKeepRows", BM_ParseLinesKeepRows)
        ->Arg(rows)
        ->Unit(benchmark::kMicrosecond);
  }
}
const bool gParseRowsBenchRegistered = (registerParseRowsBench(), true);

}  // namespace
}  // namespace wendrake
