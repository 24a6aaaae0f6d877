// Pictures of the view. vim's spell checking as tmux 3.3 showed it (a checked-in
// capture-pane -e screen): the misspelt words get a curly underline in their
// underline colour, the others none, and no sequence is left in the text. Emoji
// draw in colour on the cells tmux gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QSet>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/services/terminal/font_calculator.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

QString vimSpellCapture() {
  // The tests' source folder, which the test library names at build time.
  QFile file(QDir(QStringLiteral(QT_TESTCASE_SOURCEDIR)).filePath(QStringLiteral("app/services/terminal/tmux_captures/vim_spell.ansi")));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  // A screen's rows joined by "\n", as a pane's text is: no row after the last.
  QString text = QString::fromUtf8(file.readAll());
  if (text.endsWith(u'\n')) text.chop(1);
  return text;
}

// A view of `cols` x `rows` cells of JetBrains Mono 14 showing `text`, laid out.
AnsiTextView* shownView(testing::WidgetHarness& harness, int cols, int rows, const QString& text) {
  auto* view = new AnsiTextView;
  view->setDisplaySettings(14, QStringLiteral("JetBrains Mono"), true);
  harness.mount(view);
  const TerminalCellMetrics cells = TerminalCellMetrics::of(QStringLiteral("JetBrains Mono"), 14);
  const int width = int(std::ceil(cols * cells.cellWidth)), height = int(std::ceil(rows * cells.rowHeight));
  harness.resize(width + 40, height + 40);
  view->setFixedSize(width, height);
  AnsiTextViewInputs in;
  in.cols = cols;
  in.rows = rows;
  in.text = text;
  view->setInputs(std::move(in));
  view->prepareVisibleRows();
  harness.settle();
  return view;
}

TEST(AnsiTextViewUnderlineTest, VimSpellCheckingIsDrawnWithCurlyUnderlines) {
  const QString capture = vimSpellCapture();
  ASSERT_FALSE(capture.isEmpty());
  testing::WidgetHarness harness;
  AnsiTextView* view = shownView(harness, 100, 24, capture);
  const QString path = harness.renderToPng(QStringLiteral("ansi_text_view_vim_spell"), view);
  ASSERT_FALSE(path.isEmpty());

  ASSERT_GE(view->layout().rows.size(), 2);
  EXPECT_EQ(view->layout().rows[0].plainText(), QStringLiteral("This sentense has a mispelt word or two."));
  EXPECT_EQ(view->layout().rows[1].plainText(), QStringLiteral("the qwick brown fox jumps ovr the lazy dog."));

  const QImage image = view->grab().toImage();
  const TerminalCellMetrics& m = view->cellMetrics();
  const double h = view->rowHeight();
  const double baseline = m.baseline > 0 ? m.baseline : h * 0.8;
  // Pixels close to the underline colour (index 196, pure red; blue for index 33)
  // between the baseline and the row's foot.
  auto nearColour = [](QColor c, QColor want) {
    return std::abs(c.red() - want.red()) < 90 && std::abs(c.green() - want.green()) < 90 &&
           std::abs(c.blue() - want.blue()) < 90 && (c.red() > 120 || c.blue() > 120);
  };
  struct Word {
    int row, first, last;
    QColor colour;
    bool underlined;
  };
  const Word words[] = {
      {0, 5, 12, QColor(255, 0, 0), true},    // "sentense"
      {0, 20, 26, QColor(255, 0, 0), true},   // "mispelt"
      {1, 0, 2, QColor(0, 135, 255), true},   // "the": a capital missing
      {1, 4, 8, QColor(255, 0, 0), true},     // "qwick"
      {0, 14, 16, QColor(255, 0, 0), false},  // "has"
      {1, 10, 14, QColor(255, 0, 0), false},  // "brown"
  };
  for (const Word& w : words) {
    const int left = int(w.first * m.cellWidth), right = int((w.last + 1) * m.cellWidth);
    int hits = 0;
    QSet<int> tops;  // per pixel column, the highest pixel of the underline
    for (int x = left; x < right; ++x) {
      bool seen = false;
      for (int y = int(w.row * h + baseline); y < int((w.row + 1) * h); ++y) {
        if (!nearColour(image.pixelColor(x, y), w.colour)) continue;
        ++hits;
        if (!seen) tops.insert(y);
        seen = true;
      }
    }
    if (w.underlined) {
      EXPECT_GE(hits, (right - left) / 2) << "row " << w.row << " column " << w.first;
      // A wave rises and falls: its top is not on one pixel row, as a straight stroke's is.
      EXPECT_GE(tops.size(), 2) << "row " << w.row << " column " << w.first;
    } else {
      EXPECT_EQ(hits, 0) << "row " << w.row << " column " << w.first;
    }
  }
}

// Emoji with emoji presentation (their own, or asked for by U+FE0F) are drawn from
// the colour emoji font, on the columns the width table gives; a heart without
// U+FE0F is text, in the text colour. The font draws the watch and the family in
// greys, so those are only checked to be drawn where their cells are.
TEST(AnsiTextViewUnderlineTest, EmojiAreDrawnInColourOnTheirCells) {
  if (!QFontDatabase::hasFamily(QStringLiteral("Noto Color Emoji"))) GTEST_SKIP() << "no Noto Color Emoji";
  enum Shown { coloured, text, drawn };
  struct Piece {
    QString text;
    Shown shown;
  };
  const Piece pieces[] = {
      {QString::fromUcs4(U"\u2705"), coloured},
      {QString::fromUcs4(U"\u231A"), drawn},
      {QString::fromUcs4(U"\u2B50"), coloured},
      {QString::fromUcs4(U"\u2764\uFE0F"), coloured},
      {QString::fromUcs4(U"\U0001F44D\U0001F3FD"), coloured},
      {QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467"), drawn},
      {QString::fromUcs4(U"\u2764"), text},
      {QStringLiteral("x"), text},
  };
  QString row;
  struct Cells {
    int first, last;
    Shown shown;
  };
  QList<Cells> cells;
  for (const Piece& p : pieces) {
    const int at = FontCalculator::getTextDisplayWidth(row);
    row += p.text;
    cells.append({at, FontCalculator::getTextDisplayWidth(row) - 1, p.shown});
    row += QStringLiteral("  ");
  }
  testing::WidgetHarness harness;
  AnsiTextView* view = shownView(harness, 40, 2, row);
  ASSERT_FALSE(harness.renderToPng(QStringLiteral("ansi_text_view_emoji"), view).isEmpty());

  const QImage image = view->grab().toImage();
  const TerminalCellMetrics& m = view->cellMetrics();
  for (const Cells& c : cells) {
    int colourful = 0, inked = 0;
    for (int x = int(c.first * m.cellWidth); x < int((c.last + 1) * m.cellWidth); ++x) {
      for (int y = 0; y < int(view->rowHeight()); ++y) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel.hsvSaturation() > 100 && pixel.value() > 80) ++colourful;
        if (pixel.value() > 100) ++inked;
      }
    }
    EXPECT_GT(inked, 0) << "column " << c.first;
    if (c.shown == coloured) {
      EXPECT_GT(colourful, 10) << "column " << c.first;
    } else if (c.shown == text) {
      EXPECT_EQ(colourful, 0) << "column " << c.first;
    }
  }
}

}  // namespace
}  // namespace wendrake
