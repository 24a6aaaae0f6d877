#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <random>

#include <QImage>
#include <QTest>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/services/terminal/font_calculator.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "app/theme/design_colors.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/scroll_model.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// A background worker the test completes by hand: it runs the view's own parse
// (over the view's row storage) when told to.
struct ScriptedParses {
  struct Call {
    QString text;
    std::function<void()> parse;
    Completer<void> done;
  };
  std::vector<std::unique_ptr<Call>> calls;
  AnsiTextView::BackgroundParse hook() {
    return [this](const QString& text, std::function<void()> parse) {
      calls.push_back(std::make_unique<Call>(Call{text, std::move(parse), {}}));
      return calls.back()->done.future();
    };
  }
  void finish(std::size_t i) {
    calls.at(i)->parse();
    calls.at(i)->done.complete();
  }
  void fail(std::size_t i) {
    calls.at(i)->done.completeError(std::make_exception_ptr(std::runtime_error("worker failed")));
  }
};

QString viewTestRows(int count, const QString& stem = QStringLiteral("row ")) {
  QStringList rows;
  for (int i = 0; i < count; ++i) rows.append(stem + QString::number(i));
  return rows.join(QLatin1Char('\n'));
}

// A text of exactly `units` UTF-16 units in 80-column rows.
QString viewTestTextOfLength(int units, QChar fill) {
  QString text;
  while (text.size() < units) {
    const int room = units - int(text.size());
    if (room <= 80) {
      text += QString(room, fill);
    } else {
      text += QString(79, fill) + QLatin1Char('\n');
    }
  }
  return text;
}

class AnsiTextViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = new AnsiTextView;
    view->setDisplaySettings(14, QStringLiteral("JetBrains Mono"), true);
    view->setBackgroundParse(parses.hook());
    harness.mount(view);
    harness.resize(800, 600);
    view->resize(800, 600);
  }
  void show(AnsiTextViewInputs in) {
    view->setInputs(std::move(in));
    view->prepareVisibleRows();
  }
  AnsiTextViewInputs base() {
    AnsiTextViewInputs in;
    in.cols = 80;
    in.rows = 24;
    return in;
  }

  FakeClock clock;
  ScriptedParses parses;
  testing::WidgetHarness harness;
  AnsiTextView* view = nullptr;
};

TEST_F(AnsiTextViewTest, ParsePipelineSyncLimitStaleParsesAndGenerations) {
  auto in = base();
  in.text = viewTestTextOfLength(19999, QLatin1Char('a'));
  show(in);
  EXPECT_TRUE(parses.calls.empty());
  ASSERT_FALSE(view->layout().rows.isEmpty());
  EXPECT_TRUE(view->layout().rows.last().plainText().startsWith(QLatin1Char('a')));

  in.text = viewTestTextOfLength(20000, QLatin1Char('b'));
  show(in);
  ASSERT_EQ(parses.calls.size(), 1u);
  EXPECT_TRUE(view->backgroundParsePending());
  // The previous lines stay while the worker runs.
  EXPECT_TRUE(view->layout().rows.last().plainText().startsWith(QLatin1Char('a')));

  clock.advance(Millis(1000));
  in.text = viewTestTextOfLength(20000, QLatin1Char('c'));
  show(in);
  EXPECT_EQ(parses.calls.size(), 1u);

  // Past 2 s (before the 2.1 s time-out) the pending parse is forgotten and a new one starts.
  clock.advance(Millis(1050));
  view->setInputs(in);
  view->prepareVisibleRows();
  ASSERT_EQ(parses.calls.size(), 2u);

  // The first result comes late: its generation is gone.
  parses.finish(0);
  clock.flush();
  view->prepareVisibleRows();
  EXPECT_TRUE(view->layout().rows.last().plainText().startsWith(QLatin1Char('a')));
  parses.finish(1);
  clock.flush();
  view->prepareVisibleRows();
  EXPECT_TRUE(view->layout().rows.last().plainText().startsWith(QLatin1Char('c')));
  EXPECT_FALSE(view->backgroundParsePending());
}

TEST_F(AnsiTextViewTest, FirstLongTextShowsBackgroundThenAnyResult) {
  auto in = base();
  in.text = viewTestTextOfLength(20000, QLatin1Char('x'));
  show(in);
  // The mount's empty screen stays while the worker runs.
  ASSERT_EQ(parses.calls.size(), 1u);
  EXPECT_TRUE(view->layout().rows.first().plainText().isEmpty());
  parses.finish(0);
  clock.flush();
  view->prepareVisibleRows();
  EXPECT_FALSE(view->backgroundParsePending());
  EXPECT_TRUE(view->layout().rows.last().plainText().startsWith(QLatin1Char('x')));

  // The 2.1 s time-out forgets a parse that never returns, and the next build starts another.
  view->clearCache();
  in.text = viewTestTextOfLength(20000, QLatin1Char('y'));
  show(in);
  ASSERT_EQ(parses.calls.size(), 2u);
  clock.advance(Millis(2099));
  view->prepareVisibleRows();
  EXPECT_EQ(parses.calls.size(), 2u);
  clock.advance(Millis(1));
  view->prepareVisibleRows();
  EXPECT_EQ(parses.calls.size(), 3u);
}

// Long texts parsed one after another: each parse takes the storage of the rows the
// view let go of, its rows are those of a fresh parse, a failed parse gives the
// storage back, and a much shorter document lets the spare storage go.
TEST_F(AnsiTextViewTest, LongTextsParsedAgainReuseTheRowStorage) {
  constexpr int kRows = 1100;  // about 24,000 units: parsed in the background
  const auto longText = [](QChar fill) {
    QStringList rows;
    for (int r = 0; r < kRows; ++r) {
      rows.append(QStringLiteral("\x1b[3%1m%2 %3\x1b[0m").arg(r % 8).arg(r).arg(QString(8 + r % 5, fill)));
    }
    return rows.join(QLatin1Char('\n'));
  };
  const AnsiParser parser(0xFFD4D4D4u, 0xFF1E1E1Eu);
  const auto expectFreshRows = [&](const QString& text, const char* what) {
    const QList<ParsedLine> want = parser.parseLines(text);
    const AnsiTextViewLayout& got = view->layout();
    ASSERT_EQ(got.plainLines.size(), want.size()) << what;
    for (qsizetype r = 0; r < want.size(); ++r) {
      ASSERT_EQ(got.rows.at(r).plainText(), want.at(r).plainText()) << what << " row " << r;
      ASSERT_TRUE(got.rows.at(r).segments() == want.at(r).segments()) << what << " row " << r;
      ASSERT_EQ(got.rows.at(r).endStyle(), want.at(r).endStyle()) << what << " row " << r;
      ASSERT_EQ(got.rows.at(r).renderSignature(), want.at(r).renderSignature()) << what << " row " << r;
    }
  };
  auto in = base();
  const auto showParsed = [&](QChar fill) {
    in.text = longText(fill);
    show(in);
    ASSERT_TRUE(view->backgroundParsePending());
    EXPECT_EQ(view->spareRowStorage(), 0u) << "the storage is out with the parse";
    parses.finish(parses.calls.size() - 1);
    clock.flush();
    view->prepareVisibleRows();
    ASSERT_FALSE(view->backgroundParsePending());
  };
  showParsed(QLatin1Char('a'));
  showParsed(QLatin1Char('b'));
  // The first document's rows went to the storage once the second was laid out.
  EXPECT_GE(view->spareRowStorage(), std::size_t(kRows));
  showParsed(QLatin1Char('c'));
  expectFreshRows(in.text, "over recycled storage");
  const std::size_t spare = view->spareRowStorage();
  EXPECT_GE(spare, std::size_t(kRows));

  const QString shown = in.text;
  in.text = longText(QLatin1Char('d'));
  show(in);
  EXPECT_EQ(view->spareRowStorage(), 0u);
  parses.fail(parses.calls.size() - 1);
  clock.flush();
  view->prepareVisibleRows();
  EXPECT_EQ(view->spareRowStorage(), spare) << "a failed parse gives the storage back";
  expectFreshRows(shown, "after the failure");

  in.text = QStringLiteral("short");
  show(in);
  EXPECT_EQ(view->spareRowStorage(), 0u) << "a one-row document keeps no storage for thousands";
}

TEST_F(AnsiTextViewTest, DocumentLayoutTable) {
  struct Row {
    const char* name;
    QString history;
    QString text;
    bool alternate;
    int cursorY;
    int offsetRows;
    int cursorRow;
    QString firstRow;
  };
  const Row rows[] = {
      {"alternate screen taller than the pane", {}, viewTestRows(30), true, 5, 6, 5, "row 6"},
      {"normal screen", {}, viewTestRows(24), false, 3, 0, 3, "row 0"},
      {"history joins with one newline", viewTestRows(10, "old "), viewTestRows(24), false, 2, 0, 12, "old 0"},
      {"empty text shows the history", viewTestRows(30, "old "), {}, false, 0, 0, 6, "old 0"},
  };
  for (const Row& r : rows) {
    auto in = base();
    in.text = r.text;
    in.alternateOn = r.alternate;
    in.cursorY = r.cursorY;
    if (!r.history.isNull()) in.scrollbackHistory = r.history;
    show(in);
    EXPECT_EQ(view->layout().offsetRows, r.offsetRows) << r.name;
    EXPECT_EQ(view->layout().cursorRow, r.cursorRow) << r.name;
    ASSERT_FALSE(view->layout().rows.isEmpty()) << r.name;
    EXPECT_EQ(view->layout().rows.first().plainText(), r.firstRow) << r.name;
  }

  // A short document sits at the bottom.
  auto in = base();
  in.rows = 3;
  in.text = viewTestRows(3);
  show(in);
  EXPECT_EQ(view->layout().lineCount, 3);
  EXPECT_DOUBLE_EQ(view->layout().topPadding, view->height() - 3 * view->rowHeight());
}

TEST_F(AnsiTextViewTest, HistoryIsParsedOnceAndContinuesItsStyle) {
  const QString history = QStringLiteral("plain\n\x1b[31mred starts\nstill red");
  auto in = base();
  in.scrollbackHistory = history;
  in.text = QStringLiteral("screen one\n\x1b[0mreset");
  show(in);
  in.text = QStringLiteral("screen two continues red\n\x1b[1mbold");
  show(in);

  const QList<ParsedLine> joined =
      AnsiParser(in.foregroundColor, in.backgroundColor).parseLines(history + QLatin1Char('\n') + in.text);
  const auto& rows = view->layout().rows;
  ASSERT_GE(rows.size(), joined.size());
  for (int i = 0; i < joined.size(); ++i) {
    EXPECT_EQ(rows.at(i).index(), joined.at(i).index()) << i;
    EXPECT_EQ(rows.at(i).plainText(), joined.at(i).plainText()) << i;
    EXPECT_EQ(rows.at(i).segments(), joined.at(i).segments()) << i;
    EXPECT_EQ(rows.at(i).endStyle(), joined.at(i).endStyle()) << i;
  }
}

TEST(AnsiTextViewTuiTest, LooksLikeTui) {
  const AnsiParser parser(0xFFFFFFFFu, 0xFF000000u);
  struct Row {
    QString text;
    bool expected;
  };
  const Row rows[] = {
      {QStringLiteral("\u2500 a\nb \u2502\n\u2510"), true},
      {QStringLiteral("\u2500\u2500 plain"), false},
      {QStringLiteral("working\n(ESC TO INTERRUPT)"), true},
      {QStringLiteral("block \u2588\u2588\u2588"), true},
      {QStringLiteral("nothing here"), false},
  };
  for (const Row& r : rows) EXPECT_EQ(computeContentLooksLikeTui(parser.parseLines(r.text)), r.expected) << r.text.toStdString();

  const QList<ParsedLine> lines = parser.parseLines(viewTestRows(5));
  EXPECT_TRUE(liveScreenRegion(lines, 2, 0).isEmpty());
  EXPECT_TRUE(liveScreenRegion(lines, 5, 2).isEmpty());
  EXPECT_EQ(liveScreenRegion(lines, -3, 2).size(), 2);
  EXPECT_EQ(liveScreenRegion(lines, 3, 10).size(), 2);
}

// Idle with a pane open: the screen passes the view its inputs again on every
// rebuild (a fleet or latency update), and the cursor blinks. Neither draws the
// content again; the blink repaints the bar's cell alone, and without blinking
// nothing is painted at all. A change of content is painted.
TEST_F(AnsiTextViewTest, NothingIsPaintedAgainWhileTheContentStaysTheSame) {
  auto in = base();
  in.text = QStringLiteral("$ ls\nnotes.txt\n$ ");
  in.cursorVisible = true;
  in.cursorX = 2;
  in.cursorY = 2;
  in.onKeyInput = [](const KeyInputEvent&) {};
  in.onTap = [] {};
  show(in);
  harness.settle();
  ASSERT_GT(view->paintCounts().contentPaints, 0) << "the first picture is painted";

  const AnsiTextViewPaints shown = view->paintCounts();
  for (int i = 0; i < 5; ++i) {
    AnsiTextViewInputs again = in;
    again.latencyMs = 40 + i;
    again.onTap = [] {};
    view->setInputs(std::move(again));
    harness.settle();
  }
  EXPECT_EQ(view->paintCounts().paints, shown.paints) << "the same picture passed again";

  for (int i = 0; i < 4; ++i) {
    clock.advance(AnsiTextView::kBlinkInterval);
    harness.settle();
  }
  const AnsiTextViewPaints blinked = view->paintCounts();
  EXPECT_EQ(blinked.contentPaints, shown.contentPaints) << "a blink draws the bar, not the content";
  EXPECT_GT(blinked.paints, shown.paints) << "the bar itself blinks";
  EXPECT_LE(blinked.rowsPainted - shown.rowsPainted, blinked.paints - shown.paints) << "one row per blink at most";

  in.cursorBlink = false;
  view->setInputs(in);
  harness.settle();
  const AnsiTextViewPaints steady = view->paintCounts();
  for (int i = 0; i < 4; ++i) {
    clock.advance(AnsiTextView::kBlinkInterval);
    harness.settle();
  }
  EXPECT_EQ(view->paintCounts().paints, steady.paints) << "a lit cursor that does not blink paints nothing";

  in.text += QStringLiteral("x");
  in.cursorX = 3;
  show(in);
  harness.settle();
  EXPECT_GT(view->paintCounts().contentPaints, steady.contentPaints) << "new content is painted";
}

TEST_F(AnsiTextViewTest, CursorBlinkAndKeysThroughTheWidget) {
  QList<KeyInputEvent> sent;
  auto in = base();
  in.text = QStringLiteral("$ ");
  in.cursorVisible = true;
  in.onKeyInput = [&sent](const KeyInputEvent& e) { sent.append(e); };
  show(in);
  EXPECT_TRUE(view->cursorLit());
  clock.advance(Millis(530));
  EXPECT_FALSE(view->cursorLit());
  in.cursorBlink = false;
  view->setInputs(in);
  EXPECT_TRUE(view->cursorLit());
  clock.advance(Millis(530 * 3));
  EXPECT_TRUE(view->cursorLit());

  view->requestFocus();
  QTest::keyPress(view, Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.last().data, QString(QChar(0x03)));
  EXPECT_TRUE(view->keyMapper().ctrl());

  // Focus goes elsewhere while Ctrl is down; its key-up never arrives.
  QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(view, &out);
  EXPECT_FALSE(view->keyMapper().ctrl());
  QTest::keyClick(view, Qt::Key_C, Qt::NoModifier, 'c');
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent.last().data, QStringLiteral("c"));

  // Tab stays in the terminal.
  QTest::keyClick(view, Qt::Key_Tab);
  ASSERT_EQ(sent.size(), 3);
  EXPECT_EQ(sent.last().tmuxKey, QStringLiteral("Tab"));
}

TEST_F(AnsiTextViewTest, PaneChangeResetsPerPaneStateButKeepsParse) {
  ValueHolder<QList<TerminalImageRef>> images({TerminalImageRef{"/a.png", 1}});
  auto in = base();
  in.text = viewTestRows(24);
  in.paneKey = QStringLiteral("c:s:%1");
  in.visibleImages = &images;
  show(in);
  EXPECT_GT(view->spanCacheSize(), 0);
  const int generation = view->contentGeneration();
  in.paneKey = QStringLiteral("c:s:%2");
  view->setInputs(in);
  EXPECT_TRUE(images.value().isEmpty());
  EXPECT_EQ(view->spanCacheSize(), 0);
  EXPECT_GT(view->contentGeneration(), generation);
  const int parseGeneration = view->parseGeneration();
  view->prepareVisibleRows();
  EXPECT_EQ(view->parseGeneration(), parseGeneration);
  view->clearCache();
  EXPECT_GT(view->parseGeneration(), parseGeneration);
}

// An 80 x 24 pane, sized to its cells, rendered to a picture; the checks read its pixels.
TEST_F(AnsiTextViewTest, EightyByTwentyFourPanePicture) {
  const TerminalCellMetrics cells = TerminalCellMetrics::of(QStringLiteral("JetBrains Mono"), 14);
  const int paneWidth = int(std::ceil(80 * cells.cellWidth));
  const int paneHeight = int(std::ceil(24 * cells.rowHeight));
  harness.resize(paneWidth + 40, paneHeight + 40);
  view->setFixedSize(paneWidth, paneHeight);

  const QString esc = QStringLiteral("\x1b[");
  const QString frame = esc + "1;36m";
  const QString reset = esc + "0m";
  QStringList rows;
  rows << frame + "\u250c" + QString(7, QChar(0x2500)) + " Wendrake " + QString(41, QChar(0x2500)) + "\u2510" + reset;
  QString swatches16;
  for (int i = 0; i < 8; ++i) swatches16 += esc + QString::number(40 + i) + "m  ";
  for (int i = 0; i < 8; ++i) swatches16 += esc + QString::number(100 + i) + "m  ";
  rows << frame + "\u2502" + reset + " 16: " + swatches16 + reset;
  rows << frame + "\u2502" + reset + " " + esc + "31mred " + esc + "32mgreen " + esc + "34mblue " + esc + "93mbright" +
              reset;
  QString swatches256;
  for (int n : {196, 46, 21, 208, 244}) swatches256 += esc + "48;5;" + QString::number(n) + "m  ";
  rows << frame + "\u2502" + reset + " 256: " + swatches256 + reset + " " + esc + "38;5;208morange" + reset;
  rows << frame + "\u2502" + reset + " 24-bit: " + esc + "48;2;255;105;180m  " + esc + "48;2;40;80;160m  " + reset +
              " " + esc + "38;2;255;105;180mpink" + reset;
  rows << frame + "\u2502" + reset + " " + esc + "1mbold" + reset + " " + esc + "7minverse" + reset + " " + esc +
              "44;97m on blue " + reset;
  rows << frame + "\u2502" + reset + " \u4e2d\u6587\u5b57 wide \U0001F600 emoji";
  rows << frame + "\u2514" + QString(58, QChar(0x2500)) + "\u2518" + reset;
  rows << "see https://example.com/docs for more";
  rows << "$ ls -la";
  // Close the framed rows at column 59, whatever the widths of their characters.
  const AnsiParser plain(0xFFFFFFFFu, 0xFF000000u);
  for (int i = 1; i <= 6; ++i) {
    const int used = FontCalculator::getTextDisplayWidth(plain.parseLines(rows[i]).first().plainText());
    rows[i] += QString(std::max(0, 59 - used), QLatin1Char(' ')) + frame + "\u2502" + reset;
  }
  for (int i = rows.size(); i < 24; ++i) rows << QString();
  auto in = base();
  in.text = rows.join(QLatin1Char('\n'));
  in.cursorVisible = true;
  in.cursorX = 8;
  in.cursorY = 9;
  in.onOpenUrl = [](const QString&) {};
  show(in);
  harness.settle();
  const QString path = harness.renderToPng(QStringLiteral("ansi_text_view_80x24"), view);
  ASSERT_FALSE(path.isEmpty());
  const QImage image = view->grab().toImage();
  ASSERT_EQ(view->layout().topPadding, 0);  // the pane fills the view exactly

  const TerminalCellMetrics& m = view->cellMetrics();
  const double h = view->rowHeight();
  auto cellPixel = [&](int col, int row, double dy = 2) {
    return image.pixelColor(int(col * m.cellWidth + m.cellWidth / 2), int(row * h + dy));
  };
  auto rgb = [](std::uint32_t argb) { return QColor::fromRgba(argb).rgb(); };
  // 16 colours: normal then bright backgrounds, two cells each from column 6.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(cellPixel(6 + 2 * i, 1).rgb(), rgb(AnsiParser::kNormalPalette[i])) << "normal " << i;
    EXPECT_EQ(cellPixel(22 + 2 * i, 1).rgb(), rgb(AnsiParser::kBrightPalette[i])) << "bright " << i;
  }
  // 256 colours: the cube's red, green and blue corners, an orange, a grey.
  const std::uint32_t cube[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF8700, 0xFF808080};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cellPixel(7 + 2 * i, 3).rgb(), rgb(cube[i])) << "256 swatch " << i;
  EXPECT_EQ(cellPixel(10, 4).rgb(), rgb(0xFFFF69B4));
  EXPECT_EQ(cellPixel(12, 4).rgb(), rgb(0xFF2850A0));
  // The inverse run's background is the default foreground; the blue run's is palette blue.
  EXPECT_EQ(cellPixel(8, 5).rgb(), rgb(0xFFD4D4D4));
  EXPECT_EQ(cellPixel(16, 5).rgb(), rgb(AnsiParser::kNormalPalette[4]));
  // The frame's right edge is one straight line, also on the row of wide characters.
  const QColor edge = cellPixel(59, 2, h / 2);
  EXPECT_NE(edge.rgb(), rgb(0xFF1E1E1E));
  for (int row = 1; row <= 6; ++row) EXPECT_EQ(cellPixel(59, row, h / 2).rgb(), edge.rgb()) << "frame row " << row;
  // Letters after the emoji keep their own glyphs: the last one, at column 21, is drawn.
  bool lastLetterDrawn = false;
  for (int y = int(6 * h); y < int(7 * h) && !lastLetterDrawn; ++y) {
    for (int x = int(21 * m.cellWidth); x < int(22 * m.cellWidth) && !lastLetterDrawn; ++x) {
      lastLetterDrawn = image.pixelColor(x, y).rgb() != rgb(0xFF1E1E1E);
    }
  }
  EXPECT_TRUE(lastLetterDrawn);
  // The URL is drawn underlined in the link colour across its cells.
  const int urlFirst = 4;
  const int urlLast = urlFirst + int(QStringLiteral("https://example.com/docs").size()) - 1;
  bool underlined = false;
  for (int y = int(8 * h); y < int(9 * h) && !underlined; ++y) {
    bool whole = true;
    for (int x = int(urlFirst * m.cellWidth) + 1; x < int((urlLast + 1) * m.cellWidth) - 1 && whole; ++x) {
      whole = image.pixelColor(x, y).rgb() == rgb(0xFF40C4FF);
    }
    underlined = whole;
  }
  EXPECT_TRUE(underlined);
  // The cursor bar in the accent colour at column 8 of the prompt row.
  EXPECT_EQ(image.pixelColor(int(8 * m.cellWidth) + 1, int(9 * h + h / 2)).rgb(), DesignColors::primary().rgb());
}

TEST_F(AnsiTextViewTest, MarksOfNoWidthAreDrawnOnTheCharacterBeforeThem) {
  // Rows 0 and 1 differ only by an acute accent after the "e", row 2 by a stray ESC
  // and a mark after a space, which have no character to sit on.
  const TerminalCellMetrics cells = TerminalCellMetrics::of(QStringLiteral("JetBrains Mono"), 14);
  harness.resize(int(std::ceil(80 * cells.cellWidth)) + 40, int(std::ceil(24 * cells.rowHeight)) + 40);
  view->setFixedSize(int(std::ceil(80 * cells.cellWidth)), int(std::ceil(24 * cells.rowHeight)));
  auto in = base();
  in.text = QStringLiteral("ex\ne\u0301x\ne\x1bx \u0301") + QString(21, QLatin1Char('\n'));
  show(in);
  harness.settle();
  const QImage image = view->grab().toImage();
  const TerminalCellMetrics& m = view->cellMetrics();
  const double h = view->rowHeight();
  // The pixels of cell (col, row), as one comparable list.
  auto cell = [&](int col, int row) {
    QList<QRgb> pixels;
    for (int y = int(row * h); y < int((row + 1) * h); ++y) {
      for (int x = int(col * m.cellWidth); x < int((col + 1) * m.cellWidth); ++x) pixels.append(image.pixel(x, y));
    }
    return pixels;
  };
  EXPECT_NE(cell(0, 0), cell(0, 1)) << "the accent is drawn";
  EXPECT_EQ(cell(1, 0), cell(1, 1)) << "and takes no cell of its own";
  EXPECT_EQ(cell(0, 2), cell(0, 0)) << "an ESC is not drawn";
  EXPECT_EQ(cell(1, 2), cell(1, 0));
  EXPECT_EQ(cell(2, 2), cell(2, 0)) << "a mark after a space is not drawn";
}

QString historyTestRow(std::mt19937& rng, int serial) {
  std::uniform_int_distribution<int> pick(0, 9);
  const QString body = QStringLiteral("out %1 %2").arg(serial).arg(QString(pick(rng) * 4, QLatin1Char('-')));
  switch (pick(rng)) {
    case 0: return QString();
    case 1: return QStringLiteral("\x1b[33m") + body;  // carried into the next rows
    case 2: return body + QStringLiteral("\x1b[0m");
    case 3: return QString::fromUtf8("\xe2\x94\x82 ") + body;  // a box-drawing bar
    case 4: return QStringLiteral("\x1b[1;32mPASS\x1b[0m ") + body;
    default: return body;
  }
}

// The view's document: an empty history (none, or one empty row) is no history.
QString historyTestJoin(const QString& history, const QString& screen) {
  if (history.isEmpty()) return screen;
  if (screen.isEmpty()) return history;
  return history + QLatin1Char('\n') + screen;
}

// A pane whose output scrolls into its history, with edits, clears, resizes and bursts
// too long to parse in the frame, against a full parse of history and screen.
TEST(AnsiTextViewHistoryTest, RandomScrollingMatchesAFullParse) {
  const AnsiParser parser(0xFFD4D4D4u, 0xFF1E1E1Eu);
  for (unsigned seed = 1; seed <= 16; ++seed) {
    FakeClock clock;
    ScriptedParses parses;
    testing::WidgetHarness harness;
    auto* view = new AnsiTextView;
    view->setDisplaySettings(14, QStringLiteral("JetBrains Mono"), true);
    view->setBackgroundParse(parses.hook());
    harness.mount(view);
    harness.resize(800, 600);
    view->resize(800, 600);

    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> op(0, 9), small(1, 5), coin(0, 1);
    int serial = 0;
    AnsiTextViewInputs in;
    in.cols = 80;
    in.rows = 12;
    // With tail follow on, a glide presents the previous frame's rows for a while:
    // those must be the rows the last step laid out.
    QStringList history, screen, laidOutBefore;
    for (int i = 0; i < 40; ++i) history.append(historyTestRow(rng, serial++));
    for (int i = 0; i < in.rows; ++i) screen.append(historyTestRow(rng, serial++));
    for (int step = 0; step < 50; ++step) {
      const int kind = op(rng);
      std::string what;
      if (kind <= 3) {
        const int k = small(rng);
        for (int i = 0; i < k; ++i) {
          history.append(screen.takeFirst());
          screen.append(historyTestRow(rng, serial++));
        }
        if (coin(rng)) history.erase(history.begin(), history.begin() + std::min<qsizetype>(k, history.size()));
        what = "scroll";
      } else if (kind == 4 && !history.isEmpty()) {
        std::uniform_int_distribution<int> at(0, int(history.size()) - 1);
        history[at(rng)] = historyTestRow(rng, serial++);
        what = "edit history";
      } else if (kind == 5) {
        screen[small(rng) % screen.size()] = historyTestRow(rng, serial++);
        what = "edit screen";
      } else if (kind == 6) {
        history.clear();
        what = "clear";
      } else if (kind == 7) {
        // A resize: other rows and columns, the history wrapped again.
        in.rows = 8 + small(rng);
        in.cols = 40 + 10 * small(rng);
        view->resize(700 + 20 * small(rng), 500);
        while (screen.size() > in.rows) history.append(screen.takeFirst());
        while (screen.size() < in.rows) screen.append(QString());
        const QString all = history.join(QString());
        history.clear();
        for (qsizetype at = 0; at < all.size(); at += in.cols) history.append(all.mid(at, in.cols));
        what = "resize";
      } else if (kind == 8) {
        // A burst too long for one frame's parse.
        for (int i = 0; i < 700; ++i) history.append(QStringLiteral("burst %1 ").arg(serial++).leftJustified(40, u'.'));
        what = "burst";
      } else {
        what = "same rows";
      }
      in.autoFollow = coin(rng) != 0;
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + what +
                                (in.autoFollow ? " (following)" : "");
      in.text = screen.join(QLatin1Char('\n'));
      in.scrollbackHistory = history.isEmpty() ? std::nullopt
                                               : std::optional<QString>(QString(history.join(QLatin1Char('\n'))));
      view->setInputs(in);
      view->prepareVisibleRows();
      while (view->backgroundParsePending()) {
        parses.finish(parses.calls.size() - 1);
        clock.flush();
        view->prepareVisibleRows();
      }

      const QString historyText = history.join(QLatin1Char('\n'));
      const QList<ParsedLine> want = parser.parseLines(historyTestJoin(historyText, in.text));
      const AnsiTextViewLayout& got = view->layout();
      ASSERT_EQ(got.plainLines.size(), want.size()) << where;
      if (got.presentingStagedFrame) {
        for (qsizetype r = 0; r < std::min(got.rows.size(), laidOutBefore.size()); ++r) {
          ASSERT_EQ(got.rows.at(r).plainText(), laidOutBefore.at(r)) << where << " held row " << r;
        }
      }
      for (qsizetype r = 0; r < want.size(); ++r) {
        ASSERT_EQ(got.plainLines.at(r), want.at(r).plainText()) << where << " row " << r;
        if (got.presentingStagedFrame) continue;
        ASSERT_EQ(got.rows.at(r).index(), want.at(r).index()) << where << " row " << r;
        ASSERT_EQ(got.rows.at(r).plainText(), want.at(r).plainText()) << where << " row " << r;
        ASSERT_TRUE(got.rows.at(r).segments() == want.at(r).segments()) << where << " row " << r;
        ASSERT_EQ(got.rows.at(r).endStyle(), want.at(r).endStyle()) << where << " row " << r;
      }
      laidOutBefore.clear();
      for (const ParsedLine& row : got.rows) laidOutBefore.append(row.plainText());
      const int historyRows = historyText.isEmpty() || in.text.isEmpty() ? 0 : int(history.size());
      ASSERT_EQ(got.historyRows, historyRows) << where;
      ASSERT_EQ(got.looksLikeTui, computeContentLooksLikeTui(want)) << where;
    }
  }
}

}  // namespace
}  // namespace wendrake
