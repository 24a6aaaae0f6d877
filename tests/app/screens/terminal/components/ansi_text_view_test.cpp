/*
 * Drives an AnsiTextView with a fake clock and a background parser completed by hand, so each step
 * of its parsing, layout, cursor and key handling can be checked at an exact moment. Inputs go in
 * through setInputs, prepareVisibleRows builds the rows, and the tests then read layout() or the
 * generation counters. Short texts are parsed during that build, while long ones go to the
 * scripted worker and show up only after finish, a clock flush and another build. One test paints
 * the widget and compares pixels of the picture.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "app/screens/terminal/components/ansi_text_view.h"
#include "app/services/terminal/font_calculator.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/scroll_model.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// A background worker the test completes by hand.
struct ScriptedParses {
  struct Call {
    // The requested text is kept so that finish can parse exactly what this call was given, even
    // after the view has moved on to another text.
    QString text;
    Completer<QList<ParsedLine>> done;
  };
  // Calls stay in request order and are never removed, so the size counts the parses started and
  // an index names one of them. The unique_ptr keeps each Call at a fixed address while the vector
  // grows.
  std::vector<std::unique_ptr<Call>> calls;
  // The returned function captures this, so the ScriptedParses object must stay alive for as long
  // as the view may start a parse. The two colours are ignored, because finish uses its own fixed
  // pair.
  AnsiTextView::BackgroundParse hook() {
    return [this](const QString& text, const QColor&, const QColor&) {
      calls.push_back(std::make_unique<Call>(Call{text, {}}));
      return calls.back()->done.future();
    };
  }
  void finish(std::size_t i) {
    // The real parser runs here, so the view receives the same kind of lines a worker would give
    // it. A call that was never made throws from at() instead of reading past the end.
    calls.at(i)->done.complete(AnsiParser(0xFFD4D4D4u, 0xFF1E1E1Eu).parseLines(calls.at(i)->text));
  }
};

// Rows are joined without a trailing newline, so count rows give exactly count lines: 3 gives "row
// 0", "row 1" and "row 2".
QString viewTestRows(int count, const QString& stem = QStringLiteral("row ")) {
  QStringList rows;
  for (int i = 0; i < count; ++i) rows.append(stem + QString::number(i));
  return rows.join(QLatin1Char('\n'));
}

// A text of exactly `units` UTF-16 units in 80-column rows.
QString viewTestTextOfLength(int units, QChar fill) {
  QString text;
  // While more than 80 units are missing, a pass adds 79 characters and a newline; the last pass
  // adds the rest without one. For 19999 that is 249 passes (19920 units) and a last row of 79;
  // for 20000 the last row has 80. Both texts therefore have 250 lines and differ only in length.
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

// Mounts one view of 800 by 600 pixels for each test. Members are destroyed in reverse order, so
// the harness goes before the parses and the clock.
class AnsiTextViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = new AnsiTextView;
    view->setDisplaySettings(14, QStringLiteral("JetBrains Mono"), true);
    // The hook must be in place before the first long text arrives, or that text would not reach
    // the scripted parses.
    view->setBackgroundParse(parses.hook());
    harness.mount(view);
    harness.resize(800, 600);
    view->resize(800, 600);
  }
  // Builds the rows at once instead of waiting for a paint, so layout() can be read straight after
  // the call.
  void show(AnsiTextViewInputs in) {
    view->setInputs(std::move(in));
    view->prepareVisibleRows();
  }
  // A pane of 80 by 24 cells. The row count matters to the layout tests, where the last 24 lines
  // form the screen that cursorY counts in.
  AnsiTextViewInputs base() {
    AnsiTextViewInputs in;
    in.cols = 80;
    in.rows = 24;
    return in;
  }

  // The clock is not handed to the view, yet advancing it moves the view's time-outs and blink; it
  // is declared first so that it exists before the view and outlives it.
  FakeClock clock;
  ScriptedParses parses;
  testing::WidgetHarness harness;
  AnsiTextView* view = nullptr;
};

TEST_F(AnsiTextViewTest, ParsePipelineSyncLimitStaleParsesAndGenerations) {
  auto in = base();
  // One unit below the limit: 19999 is parsed during the build and 20000 goes to the worker. The
  // three fills a, b and c tell later which text the rows came from.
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
  // One second in, a changed text starts no second parse, so fast output cannot pile up work.
  show(in);
  EXPECT_EQ(parses.calls.size(), 1u);

  // Past 2 s (before the 2.1 s time-out) the pending parse is forgotten and a new one starts.
  clock.advance(Millis(1050));
  // The clock now stands at 1000 + 1050 = 2050 ms after the first request, between the two limits.
  view->setInputs(in);
  view->prepareVisibleRows();
  ASSERT_EQ(parses.calls.size(), 2u);

  // The first result comes late: its generation is gone.
  parses.finish(0);
  clock.flush();
  view->prepareVisibleRows();
  // Call 0 carried the b text. Rows that still begin with a show that its result was dropped and
  // not merely replaced later.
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
  // 2099 ms is past the 2 s of the previous test, but here no new inputs came and the pending
  // parse is for the very text that is wanted, so it is left to run. One millisecond more reaches
  // the 2100 ms limit, and the next build asks again for the same text.
  clock.advance(Millis(2099));
  view->prepareVisibleRows();
  EXPECT_EQ(parses.calls.size(), 2u);
  clock.advance(Millis(1));
  view->prepareVisibleRows();
  EXPECT_EQ(parses.calls.size(), 3u);
}

TEST_F(AnsiTextViewTest, DocumentLayoutTable) {
  // cursorRow counts from the first row laid out, offsetRows says how many lines were cut off
  // above it. On the alternate screen 30 lines in a pane of 24 lose 30 - 24 = 6, and cursorY 5
  // stays row 5. With history nothing is cut: 10 old lines put cursorY 2 at row 12, and 30 old
  // lines with no text put cursorY 0 at 30 - 24 = 6.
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
    // A null history leaves the input unset, which is how the first two cases run without any
    // scrollback.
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
  // Three rows do not fill the 600 pixels, so all the free height goes above them.
  EXPECT_DOUBLE_EQ(view->layout().topPadding, view->height() - 3 * view->rowHeight());
}

// The first screen ends with a reset, but the second must begin in red, the style the history
// ended in. Continuing from the end of the previous screen would lose the colour.
TEST_F(AnsiTextViewTest, HistoryIsParsedOnceAndContinuesItsStyle) {
  const QString history = QStringLiteral("plain\n\x1b[31mred starts\nstill red");
  auto in = base();
  in.scrollbackHistory = history;
  in.text = QStringLiteral("screen one\n\x1b[0mreset");
  show(in);
  in.text = QStringLiteral("screen two continues red\n\x1b[1mbold");
  show(in);

  // One parse of history and screen together is the reference: parsing them apart has to give the
  // same text, styles and running line indexes.
  const QList<ParsedLine> joined =
      AnsiParser(in.foregroundColor, in.backgroundColor).parseLines(history + QLatin1Char('\n') + in.text);
  const auto& rows = view->layout().rows;
  // The layout may hold more rows than were parsed, so only the first joined.size() rows are
  // compared.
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
  // Three drawing characters are enough, even when spread over three lines, while two are not. The
  // interrupt phrase counts without any of them and in capitals too.
  const Row rows[] = {
      {QStringLiteral("\u2500 a\nb \u2502\n\u2510"), true},
      {QStringLiteral("\u2500\u2500 plain"), false},
      {QStringLiteral("working\n(ESC TO INTERRUPT)"), true},
      {QStringLiteral("block \u2588\u2588\u2588"), true},
      {QStringLiteral("nothing here"), false},
  };
  for (const Row& r : rows) EXPECT_EQ(computeContentLooksLikeTui(parser.parseLines(r.text)), r.expected) << r.text.toStdString();

  const QList<ParsedLine> lines = parser.parseLines(viewTestRows(5));
  // No rows asked for, or a start at the end of the five lines, gives nothing. A negative start
  // still yields the two rows asked for, and a start at 3 with 10 wanted stops after the 5 - 3 = 2
  // lines left.
  EXPECT_TRUE(liveScreenRegion(lines, 2, 0).isEmpty());
  EXPECT_TRUE(liveScreenRegion(lines, 5, 2).isEmpty());
  EXPECT_EQ(liveScreenRegion(lines, -3, 2).size(), 2);
  EXPECT_EQ(liveScreenRegion(lines, 3, 10).size(), 2);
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
  // An odd number of blink phases: a cursor still blinking from lit would be dark after three
  // flips, so this tells a steady cursor from a blinking one.
  clock.advance(Millis(530 * 3));
  EXPECT_TRUE(view->cursorLit());

  view->requestFocus();
  // keyPress without a release leaves Ctrl held for the focus test below. The single event shows
  // that pressing the modifier sends nothing by itself.
  QTest::keyPress(view, Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.last().data, QString(QChar(0x03)));
  EXPECT_TRUE(view->keyMapper().ctrl());

  // Focus goes elsewhere while Ctrl is down; its key-up never arrives.
  QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(view, &out);
  EXPECT_FALSE(view->keyMapper().ctrl());
  // If Ctrl were still taken as held, this key would go out as 0x03 again and not as a plain c.
  QTest::keyClick(view, Qt::Key_C, Qt::NoModifier, 'c');
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent.last().data, QStringLiteral("c"));

  // Tab stays in the terminal.
  QTest::keyClick(view, Qt::Key_Tab);
  ASSERT_EQ(sent.size(), 3);
  // Qt would normally use Tab to move the focus on. Here it arrives as a key name in tmuxKey, not
  // as data.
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
  // The reset happens inside setInputs, before any row is built, so images and spans of the old
  // pane are gone at once. The list belongs to the caller and the view empties it through the
  // holder.
  EXPECT_TRUE(images.value().isEmpty());
  EXPECT_EQ(view->spanCacheSize(), 0);
  EXPECT_GT(view->contentGeneration(), generation);
  const int parseGeneration = view->parseGeneration();
  view->prepareVisibleRows();
  // The text is the same in both panes, so the build after the switch reuses the parse; only
  // clearCache gives it up.
  EXPECT_EQ(view->parseGeneration(), parseGeneration);
  view->clearCache();
  EXPECT_GT(view->parseGeneration(), parseGeneration);
}

TEST_F(AnsiTextViewTest, RendersColoursBoxDrawingAndCursor) {
  harness.resize(900, 520);
  view->resize(900, 520);
  const QString esc = QStringLiteral("\x1b[");
  QStringList rows;
  // The frame is 30 cells wide: 1 + 7 + 10 + 11 + 1 here, and 1 + 28 + 1 at the bottom.
  rows << esc + "1;36m\u250c" + QString(7, QChar(0x2500)) + " Wendrake " + QString(11, QChar(0x2500)) + "\u2510" + esc + "0m";
  rows << esc + "1;36m\u2502" + esc + "0m " + esc + "31mred " + esc + "32mgreen " + esc + "34mblue " + esc + "93mbright" +
              esc + "0m  " + esc + "1;36m\u2502" + esc + "0m";
  rows << esc + "1;36m\u2502" + esc + "0m " + esc + "38;5;208m256-orange " + esc + "38;2;255;105;180m24-bit pink" + esc +
              "0m" + esc + "1;36m\u2502" + esc + "0m";
  rows << esc + "1;36m\u2502" + esc + "0m " + esc + "1mbold" + esc + "0m " + esc + "7minverse" + esc + "0m " + esc +
              "44;97m on blue " + esc + "0m " + esc + "1;36m\u2502" + esc + "0m";
  rows << esc + "1;36m\u2502" + esc + "0m \u4e2d\u6587\u5b57 wide \U0001F600 " + esc + "1;36m\u2502" + esc + "0m";
  rows << esc + "1;36m\u2514" + QString(28, QChar(0x2500)) + "\u2518" + esc + "0m";
  rows << esc + "4;34mhttps://example.com/docs" + esc + "0m";
  rows << "$ ls -la";
  // Pad the framed rows so their right edges line up.
  const AnsiParser plain(0xFFFFFFFFu, 0xFF000000u);
  for (int i = 1; i <= 4; ++i) {
    // Width is measured in cells after the escape sequences are parsed away, because wide
    // characters take two cells. The colour row measures 26 and gets 4 spaces.
    const int cells = FontCalculator::getTextDisplayWidth(plain.parseLines(rows[i]).first().plainText());
    // The last cyan sequence opens the closing bar, so the padding lands before it, in the reset
    // style.
    const qsizetype bar = rows[i].lastIndexOf(esc + "1;36m");
    rows[i].insert(bar, QString(std::max(0, 30 - cells), QLatin1Char(' ')));
  }
  // Filling up to 24 lines makes the text as tall as the pane, so cursorY 7 is the prompt line;
  // cursorX 8 is the cell just after its eight characters.
  for (int i = rows.size(); i < 24; ++i) rows << QString();
  auto in = base();
  in.text = rows.join(QLatin1Char('\n'));
  in.cursorVisible = true;
  in.cursorX = 8;
  in.cursorY = 7;
  show(in);
  const QString path = harness.renderToPng(QStringLiteral("ansi_text_view"), view);
  const QImage image = view->grab().toImage();
  image.save(QStringLiteral("/tmp/ansi_text_view.png"));
  ASSERT_FALSE(path.isEmpty());

  // The inverse run's background is the default foreground; the cursor is the accent.
  const TerminalCellMetrics& m = view->cellMetrics();
  const double top = view->layout().topPadding;
  // Centred across the cell but only 2 pixels below its top edge, where the small letters sampled
  // here leave the background visible.
  auto cellCentre = [&](int col, int row) {
    return QPoint(int(col * m.cellWidth + m.cellWidth / 2), int(top + row * view->rowHeight() + 2));
  };
  // In row 3, "inverse" covers columns 7 to 13 and the blue run 15 to 23, so columns 8 and 16 fall
  // on an n and an o.
  const QColor inverse = image.pixelColor(cellCentre(8, 3));
  EXPECT_EQ(inverse.rgb(), QColor::fromRgba(0xFFD4D4D4).rgb());
  const QColor blueBg = image.pixelColor(cellCentre(16, 3));
  // Code 44 selects background 4, since 40 to 47 map to palette entries 0 to 7.
  EXPECT_EQ(blueBg.rgb(), QColor::fromRgba(AnsiParser::kNormalPalette[4]).rgb());
}

}  // namespace
}  // namespace wendrake
