// A new screen shown by the terminal text view, from setInputs to its visible rows
// built and painted, with a 10,000-line SGR-heavy history against a view without
// history, interleaved in one loop. The history arrives as a new object every frame
// with the same rows, as a history copied off the wire does. The ratio is the
// time with history over the time without ("ratio"); the target is 2 or less. The absolute
// cases compare a full new screen and a one-row change with painting the same rows
// by one drawText each, in the same loop.
//
// The scrolling case: one line scrolled out of a 200 x 60 screen into a new history
// of 1,000 / 10,000 / 50,000 lines every frame (the oldest line dropped), through the
// view's parse, layout and paint, against a view showing the same screens without
// history, interleaved in one loop. The history is made as the program makes it: the
// line merged into the pane's scrollback cache at its cap (untimed: that is the
// content layer's work). "vs_no_history" has a target under 1.5 at every size.
#include <chrono>
#include <random>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include "paired_ratio.h"

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/services/daemon/daemon_records.h"
#include "app/services/terminal/ansi_parser.h"
#include "app/services/terminal/terminal_scrollback.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "runtime/ui/scroll_model.h"

namespace wendrake {
namespace {

constexpr int kViewBenchCols = 200;
constexpr int kViewBenchRows = 60;
constexpr int kViewBenchHistoryLines = 10000;
constexpr int kViewBenchScreens = 8;
constexpr int kViewBenchScrollFrames = 400;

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

void viewBenchSetUp(AnsiTextView& view) {
  view.setDisplaySettings(14, QStringLiteral("JetBrains Mono"), true);
  view.resize(int(kViewBenchCols * view.cellMetrics().cellWidth) + 1,
              int(kViewBenchRows * view.cellMetrics().rowHeight));
}

// A new screen under the same history rows, handed over as a new object every frame,
// against a second view showing the same screens without history, in one loop.
void BM_AnsiTextViewNewScreen(benchmark::State& state) {
  static const QString history = viewBenchText(kViewBenchHistoryLines, true, 7);
  AnsiTextView withHistory, without;
  viewBenchSetUp(withHistory);
  viewBenchSetUp(without);
  QImage canvas(withHistory.size(), QImage::Format_ARGB32_Premultiplied);

  AnsiTextViewInputs inputs;
  inputs.cols = kViewBenchCols;
  inputs.rows = kViewBenchRows;
  inputs.cursorVisible = true;
  AnsiTextViewInputs bare = inputs;
  inputs.scrollbackHistory = history;
  // The first screen parses the history once, in the background.
  inputs.text = bare.text = viewBenchScreens().front();
  withHistory.setInputs(inputs);
  withHistory.prepareVisibleRows();
  while (withHistory.backgroundParsePending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  withHistory.prepareVisibleRows();
  without.setInputs(bare);
  without.prepareVisibleRows();

  int screen = 0;
  QString nextHistory;
  const auto show = [&canvas](AnsiTextView& view, const AnsiTextViewInputs& in) {
    view.setInputs(in);
    view.prepareVisibleRows();
    view.render(&canvas);
    benchmark::DoNotOptimize(canvas.constBits());
  };
  bench::pairedLoop(
      state, [&] { show(withHistory, inputs); }, [&] { show(without, bare); }, 1,
      [&] {
        inputs.text = bare.text = viewBenchScreens().at(++screen % kViewBenchScreens);
        // A new object with the same rows; the copy is the wire's work, not the view's.
        inputs.scrollbackHistory = QString(history.constData(), history.size());
      });
  state.SetLabel("history_10000");
  state.counters["rows"] = double(withHistory.layout().lineCount);
}

// A full new screen, or one changed row (a keystroke echo), from setInputs to
// painted, without history, against painting the same rows the plainest way (one
// drawText per row of plain text in the terminal font, onto a canvas of the same
// size) in the same loop; "ratio" is its time over the baseline's.
void BM_AnsiTextViewAbsolute(benchmark::State& state) {
  const bool oneRow = state.range(0) != 0;
  AnsiTextView view;
  viewBenchSetUp(view);
  const TerminalCellMetrics& m = view.cellMetrics();
  QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
  QImage plainCanvas(view.size(), QImage::Format_ARGB32_Premultiplied);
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
  const AnsiParser parser(0xFFD4D4D4u, 0xFF1E1E1Eu);
  QFont font(QStringLiteral("JetBrains Mono"));
  font.setPixelSize(14);
  QStringList plainRows;
  int step = 0;
  const auto nextInputs = [&] {
    ++step;
    if (oneRow) {
      echoRows.last() = prompt + QString(step % 150, QLatin1Char('x'));
      inputs.text = echoRows.join(QLatin1Char('\n'));
    } else {
      inputs.text = viewBenchScreens().at(step % kViewBenchScreens);
    }
    inputs.cursorX = step % kViewBenchCols;
    plainRows.clear();
    for (const ParsedLine& line : parser.parseLines(inputs.text)) plainRows.append(line.plainText());
  };
  nextInputs();
  bench::pairedLoop(
      state,
      [&] {
        view.setInputs(inputs);
        view.prepareVisibleRows();
        view.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
      },
      [&] {
        QPainter painter(&plainCanvas);
        painter.fillRect(plainCanvas.rect(), QColor::fromRgba(0xFF1E1E1E));
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(0xFFD4D4D4));
        for (int r = 0; r < plainRows.size(); ++r) {
          painter.drawText(QPointF(0, r * m.rowHeight + m.baseline), plainRows.at(r));
        }
        benchmark::DoNotOptimize(plainCanvas.constBits());
      },
      1, nextInputs);
  state.SetLabel(oneRow ? "one_row_change" : "full_new_screen");
}

// A build log's line: a coloured tag, a serial and plain text, 80 units, so that
// 50,000 of them fit the scrollback cache's 4,194,304 units.
QString viewBenchLogRow(int serial) {
  static const char* const kTags[] = {"\x1b[32mok\x1b[0m", "\x1b[33mwarn\x1b[0m", "\x1b[1;31mfail\x1b[0m",
                                      "\x1b[36minfo\x1b[0m"};
  return QStringLiteral("[%1] %2 cc \x1b[1msrc/mod_%3.cpp\x1b[0m -o obj/mod_%3.o ")
      .arg(QString::fromLatin1(kTags[serial % 4]))
      .arg(serial, 7, 10, QLatin1Char('0'))
      .arg(serial % 977, 3, 10, QLatin1Char('0'))
      .leftJustified(80, QLatin1Char('.'));
}

// The whole stream of rows once, and each row's start, so a frame's history and
// screen are cut from it without building rows in the loop.
struct ViewBenchLog {
  explicit ViewBenchLog(int rows) {
    starts.reserve(rows + 1);
    for (int r = 0; r < rows; ++r) {
      starts.append(text.size());
      text += viewBenchLogRow(r);
      text += QLatin1Char('\n');
    }
    starts.append(text.size());
  }
  // Rows [from, from + count) as a new string.
  QString rows(int from, int count) const {
    return QString(text.constData() + starts.at(from), starts.at(from + count) - starts.at(from) - 1);
  }
  QString text;
  QList<qsizetype> starts;
};

void BM_AnsiTextViewHistoryScroll(benchmark::State& state) {
  const int historyLines = int(state.range(0));
  // Every frame scrolls the log on; the run is cut to a fixed count of frames so the
  // history never jumps back.
  constexpr int kFrames = kViewBenchScrollFrames + 2;
  const ViewBenchLog log(historyLines + kViewBenchRows + kFrames);
  AnsiTextView withHistory, without;
  viewBenchSetUp(withHistory);
  viewBenchSetUp(without);
  QImage canvas(withHistory.size(), QImage::Format_ARGB32_Premultiplied);
  AnsiTextViewInputs inputs;
  inputs.cols = kViewBenchCols;
  inputs.rows = kViewBenchRows;
  inputs.cursorVisible = true;
  inputs.cursorY = kViewBenchRows - 1;

  // Frame f shows rows [f + history, f + history + 60) under the history rows before
  // them: the scrollback cache takes row f + history - 1 in at its end and lets row
  // f - 1 go at its cap.
  ScrollbackCache scrollback{.pane = QStringLiteral("%1"),
                             .columns = kViewBenchCols,
                             .knownHistorySize = historyLines,
                             .loadedStart = 0,
                             .loadedEnd = historyLines - 1,
                             .historyText = log.rows(0, historyLines)};
  auto historyOf = [&](int frame) {
    while (scrollback.loadedStart < frame) {
      const qint64 line = scrollback.loadedEnd + 1;
      const DaemonScrollbackChunk chunk{QStringLiteral("%1"), line + 1, line, line, log.rows(int(line), 1)};
      mergeScrollbackChunk(scrollback, chunk, kViewBenchCols, inputs.text, historyLines);
    }
    return scrollback.historyText;
  };
  auto show = [&](AnsiTextView& view, int frame, bool history) {
    inputs.text = log.rows(frame + historyLines, kViewBenchRows);
    inputs.scrollbackHistory = history ? std::optional<QString>(historyOf(frame)) : std::nullopt;
    const auto began = std::chrono::steady_clock::now();
    view.setInputs(inputs);
    view.prepareVisibleRows();
    view.render(&canvas);
    benchmark::DoNotOptimize(canvas.constBits());
    return std::chrono::steady_clock::now() - began;
  };
  // The first history is parsed once, in the background, as a new pane's is.
  show(withHistory, 0, true);
  while (withHistory.backgroundParsePending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  show(withHistory, 0, true);
  show(without, 0, false);

  std::chrono::steady_clock::duration spentWith{}, spentWithout{};
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    // The merge comes first, so that its sweep over the history leaves both views the
    // same caches; then each view goes first every other frame.
    historyOf(frame);
    if (frame % 2) {
      spentWith += show(withHistory, frame, true);
      spentWithout += show(without, frame, false);
    } else {
      spentWithout += show(without, frame, false);
      spentWith += show(withHistory, frame, true);
    }
  }
  if (withHistory.backgroundParsePending() || withHistory.layout().historyRows != historyLines ||
      scrollback.historyText != log.rows(frame, historyLines)) {
    state.SkipWithError("the history was not shown");
    return;
  }
  const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  const double withMs = std::chrono::duration<double, std::milli>(spentWith).count() / iterations;
  const double withoutMs = std::chrono::duration<double, std::milli>(spentWithout).count() / iterations;
  state.counters["history_ms"] = withMs;
  state.counters["no_history_ms"] = withoutMs;
  state.counters["vs_no_history"] = withoutMs > 0 ? withMs / withoutMs : 0;
  state.SetLabel(QStringLiteral("history_%1").arg(historyLines).toStdString());
}

void registerAnsiTextViewBench() {
  for (int lines : {1000, 10000, 50000}) {
    benchmark::RegisterBenchmark("BM_AnsiTextViewHistoryScroll", BM_AnsiTextViewHistoryScroll)
        ->Arg(lines)
        ->Iterations(kViewBenchScrollFrames)
        ->Unit(benchmark::kMillisecond);
  }
  for (int oneRow : {0, 1}) {
    benchmark::RegisterBenchmark("BM_AnsiTextViewAbsolute", BM_AnsiTextViewAbsolute)
        ->Arg(oneRow)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_AnsiTextViewNewScreen", BM_AnsiTextViewNewScreen)->Unit(benchmark::kMillisecond);
}
const bool gAnsiTextViewBenchRegistered = (registerAnsiTextViewBench(), true);

}  // namespace
}  // namespace wendrake
