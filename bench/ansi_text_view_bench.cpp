// A new screen shown by the terminal text view, from setInputs to its visible rows
// built and painted, with a 10,000-line SGR-heavy history (the same history object
// every time, as the polling service hands it on) against the same view without
// history, in the same run. "vs_no_history" is the time with history over the time
// without; the target is 2 or less. The absolute cases compare a full new screen
// and a one-row change with painting the same rows by one drawText each.
#include <chrono>
#include <map>
#include <random>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include "app/screens/terminal/components/ansi_text_view.h"
#include "app/services/terminal/ansi_parser.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "runtime/ui/scroll_model.h"

namespace wendrake {
namespace {

constexpr int kViewBenchCols = 200;
constexpr int kViewBenchRows = 60;
constexpr int kViewBenchHistoryLines = 10000;
constexpr int kViewBenchScreens = 8;

QString viewBenchSgrRow(std::mt19937& rng, bool heavy) {
  QString row;
  std::uniform_int_distribution<int> letter('a', 'z'), colour(0, 255), run(3, 8), pick(0, 3);
  int cells = 0;
  while (cells < kViewBenchCols) {
    if (heavy || pick(rng) == 0) {
      switch (pick(rng)) {
        case 0: row += QStringLiteral("\x1b[%1m").arg(31 + colour(rng) % 7); break;
        case 1: row += QStringLiteral("\x1b[38;5;%1m").arg(colour(rng)); break;
        case 2: row += QStringLiteral("\x1b[48;5;%1m").arg(colour(rng)); break;
        default: row += QStringLiteral("\x1b[0m"); break;
      }
    }
    for (int n = run(rng); n > 0 && cells < kViewBenchCols; --n, ++cells) row += QChar(letter(rng));
  }
  return row;
}

QString viewBenchText(int rows, bool heavy, unsigned seed) {
  std::mt19937 rng(seed);
  QStringList lines;
  for (int i = 0; i < rows; ++i) lines.append(viewBenchSgrRow(rng, heavy));
  return lines.join(QLatin1Char('\n'));
}

const QList<QString>& viewBenchScreens() {
  static const QList<QString> screens = [] {
    QList<QString> out;
    for (int i = 0; i < kViewBenchScreens; ++i) out.append(viewBenchText(kViewBenchRows, false, 100 + i));
    return out;
  }();
  return screens;
}

std::map<int, double> gViewBenchNanos;

void BM_AnsiTextViewNewScreen(benchmark::State& state) {
  const bool withHistory = state.range(0) != 0;
  static const QString history = viewBenchText(kViewBenchHistoryLines, true, 7);
  AnsiTextView view;
  view.setDisplaySettings(14, QStringLiteral("JetBrains Mono"), true);
  const double cellWidth = view.cellMetrics().cellWidth;
  view.resize(int(kViewBenchCols * cellWidth) + 1, int(kViewBenchRows * view.cellMetrics().rowHeight));
  QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);

  AnsiTextViewInputs inputs;
  inputs.cols = kViewBenchCols;
  inputs.rows = kViewBenchRows;
  inputs.cursorVisible = true;
  if (withHistory) inputs.scrollbackHistory = history;
  // The first screen parses the history once, in the background.
  inputs.text = viewBenchScreens().front();
  view.setInputs(inputs);
  view.prepareVisibleRows();
  while (view.backgroundParsePending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  view.prepareVisibleRows();

  int screen = 0;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    inputs.text = viewBenchScreens().at(++screen % kViewBenchScreens);
    view.setInputs(inputs);
    view.prepareVisibleRows();
    view.render(&canvas);
    benchmark::DoNotOptimize(canvas.constBits());
  }
  const double nanos = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count() /
                       double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  gViewBenchNanos[withHistory] = nanos;
  if (withHistory && gViewBenchNanos.count(0)) state.counters["vs_no_history"] = nanos / gViewBenchNanos[0];
  state.SetLabel(withHistory ? "history_10000" : "no_history");
  state.counters["rows"] = double(view.layout().lineCount);
}

// The same screens painted the plainest way: one drawText per row of plain text in
// the terminal font, onto the same canvas. The view's absolute cost is reported as
// a ratio against this.
void BM_AnsiTextViewPlainRowsBaseline(benchmark::State& state) {
  AnsiTextView probe;
  probe.setDisplaySettings(14, QStringLiteral("JetBrains Mono"), true);
  const TerminalCellMetrics& m = probe.cellMetrics();
  QImage canvas(int(kViewBenchCols * m.cellWidth) + 1, int(kViewBenchRows * m.rowHeight), QImage::Format_ARGB32_Premultiplied);
  QList<QStringList> plainScreens;
  const AnsiParser parser(0xFFD4D4D4u, 0xFF1E1E1Eu);
  for (const QString& screen : viewBenchScreens()) {
    QStringList rows;
    for (const ParsedLine& line : parser.parseLines(screen)) rows.append(line.plainText());
    plainScreens.append(rows);
  }
  QFont font(QStringLiteral("JetBrains Mono"));
  font.setPixelSize(14);
  int screen = 0;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const QStringList& rows = plainScreens.at(++screen % kViewBenchScreens);
    QPainter painter(&canvas);
    painter.fillRect(canvas.rect(), QColor::fromRgba(0xFF1E1E1E));
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(0xFFD4D4D4));
    for (int r = 0; r < rows.size(); ++r) painter.drawText(QPointF(0, r * m.rowHeight + m.baseline), rows.at(r));
    benchmark::DoNotOptimize(canvas.constBits());
  }
  gViewBenchNanos[10] = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count() /
                        double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.SetLabel("drawText_per_row");
}

// A full new screen, or one changed row (a keystroke echo), from setInputs to
// painted, without history; "vs_plain_rows" is its time over the baseline's.
void BM_AnsiTextViewAbsolute(benchmark::State& state) {
  const bool oneRow = state.range(0) != 0;
  AnsiTextView view;
  view.setDisplaySettings(14, QStringLiteral("JetBrains Mono"), true);
  view.resize(int(kViewBenchCols * view.cellMetrics().cellWidth) + 1,
              int(kViewBenchRows * view.cellMetrics().rowHeight));
  QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
  AnsiTextViewInputs inputs;
  inputs.cols = kViewBenchCols;
  inputs.rows = kViewBenchRows;
  inputs.cursorVisible = true;
  QStringList echoRows = viewBenchScreens().front().split(QLatin1Char('\n'));
  const QString prompt = echoRows.last().left(20);
  inputs.text = viewBenchScreens().front();
  view.setInputs(inputs);
  view.prepareVisibleRows();
  view.render(&canvas);
  int step = 0;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ++step;
    if (oneRow) {
      echoRows.last() = prompt + QString(step % 150, QLatin1Char('x'));
      inputs.text = echoRows.join(QLatin1Char('\n'));
    } else {
      inputs.text = viewBenchScreens().at(step % kViewBenchScreens);
    }
    inputs.cursorX = step % kViewBenchCols;
    view.setInputs(inputs);
    view.prepareVisibleRows();
    view.render(&canvas);
    benchmark::DoNotOptimize(canvas.constBits());
  }
  const double nanos = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count() /
                       double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  if (gViewBenchNanos.count(10)) state.counters["vs_plain_rows"] = nanos / gViewBenchNanos[10];
  state.SetLabel(oneRow ? "one_row_change" : "full_new_screen");
}

void registerAnsiTextViewBench() {
  benchmark::RegisterBenchmark("BM_AnsiTextViewPlainRowsBaseline", BM_AnsiTextViewPlainRowsBaseline)
      ->Unit(benchmark::kMillisecond);
  for (int oneRow : {0, 1}) {
    benchmark::RegisterBenchmark("BM_AnsiTextViewAbsolute", BM_AnsiTextViewAbsolute)
        ->Arg(oneRow)
        ->Unit(benchmark::kMillisecond);
  }
  // The baseline runs first so the history case can report its ratio.
  for (int withHistory : {0, 1}) {
    benchmark::RegisterBenchmark("BM_AnsiTextViewNewScreen", BM_AnsiTextViewNewScreen)
        ->Arg(withHistory)
        ->Unit(benchmark::kMillisecond);
  }
}
const bool gAnsiTextViewBenchRegistered = (registerAnsiTextViewBench(), true);

}  // namespace
}  // namespace wendrake
