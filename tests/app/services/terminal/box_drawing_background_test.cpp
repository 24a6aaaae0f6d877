/*
 * Checks the two steps that turn a parsed terminal row into shapes: box-drawing characters become
 * lines and fills with blanks left in the text, and cell backgrounds become coloured regions that
 * stacked rows can share. The helpers build rows from plain runs, so an expected x coordinate
 * follows from a column times the cell width. The background tests go from one row's raw regions
 * to the normalizer, which takes the whole list of rows, and then to the painter, whose output is
 * read back as pixels.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/services/terminal/box_drawing_lines.h"
#include "app/services/terminal/terminal_line_background.h"

namespace wendrake {
namespace {

constexpr std::uint32_t kBoxFg = 0xFFD0D0D0;
constexpr std::uint32_t kBoxBg = 0xFF101010;
constexpr std::uint32_t kBlue = 0xFF2472C8;

ParsedLine lineOf(const QString& text, AnsiStyle style = {}) { return ParsedLine::fromRuns(0, {{text, style}}, style); }

TEST(BoxDrawingTest, FrameCornersAndDoubleLines) {
  const auto frame = computeBoxDrawingForLine(lineOf(QString::fromUcs4(U"┌──┐")), kBoxBg, kBoxFg, 8, 14, 20);
  EXPECT_EQ(frame.strippedLine.plainText(), QStringLiteral("    "));
  // A corner gives two lines and each ─ gives one: 2 + 1 + 1 + 2 = 6. They come in column order,
  // so index 4 is the first line of ┐, whose cell starts at 3 x 8 = 24.
  ASSERT_EQ(frame.lines.size(), 6);
  const QColor fg = QColor::fromRgba(kBoxFg);
  // The centre of the first 8 by 20 cell is (4, 10); ┌ runs from there to the right edge and to
  // the bottom edge. The stroke width 1.12 is 0.08 x 14.
  EXPECT_EQ(frame.lines[0], (BoxDrawingLine{4, 10, 8, 10, fg, 1.12}));
  EXPECT_EQ(frame.lines[1], (BoxDrawingLine{4, 10, 4, 20, fg, 1.12}));
  EXPECT_DOUBLE_EQ(frame.lines[4].x1, 24);
  EXPECT_NE(frame.strippedLine.renderSignature(), lineOf(QString::fromUcs4(U"┌──┐")).renderSignature());

  const auto dbl = computeBoxDrawingForLine(lineOf(QString::fromUcs4(U"ab═")), kBoxBg, kBoxFg, 8, 14, 20);
  ASSERT_EQ(dbl.lines.size(), 2);
  EXPECT_DOUBLE_EQ(dbl.lines[0].x1, 16);
  EXPECT_DOUBLE_EQ(dbl.lines[0].x2, 24);
  // The two strokes lie one stroke width either side of the middle: 10 - 1.12 and 10 + 1.12.
  EXPECT_DOUBLE_EQ(dbl.lines[0].y1, 8.88);
  EXPECT_DOUBLE_EQ(dbl.lines[1].y1, 11.12);
}

TEST(BoxDrawingTest, BlocksColoursAndWidths) {
  const auto plain = lineOf(QStringLiteral("hello"));
  const auto none = computeBoxDrawingForLine(plain, kBoxBg, kBoxFg, 8, 14, 20);
  EXPECT_TRUE(none.lines.isEmpty());
  EXPECT_TRUE(none.fills.isEmpty());
  EXPECT_EQ(none.strippedLine.segments(), plain.segments());

  const auto full = computeBoxDrawingForLine(lineOf(QString::fromUcs4(U"█▀")), kBoxBg, kBoxFg, 8, 14, 20);
  ASSERT_EQ(full.fills.size(), 2);
  // The full block reaches 0.75 past the row height of 20, while the upper half ends exactly at
  // the middle.
  EXPECT_DOUBLE_EQ(full.fills[0].y2, 20.75);
  EXPECT_DOUBLE_EQ(full.fills[1].y2, 10);

  const auto shade = computeBoxDrawingForLine(lineOf(QString::fromUcs4(U"░")), kBoxBg, kBoxFg, 8, 14, 20);
  EXPECT_NEAR(shade.fills[0].color.alphaF(), 0.25, 0.01);

  // A wide character moves the glyph two cells; a dashed line stays as text.
  const auto wide = computeBoxDrawingForLine(lineOf(QString::fromUcs4(U"中│┄│")), kBoxBg, kBoxFg, 8, 14, 20);
  ASSERT_EQ(wide.lines.size(), 2);
  EXPECT_DOUBLE_EQ(wide.lines[0].x1, 2 * 8 + 4);
  EXPECT_DOUBLE_EQ(wide.lines[1].x1, 4 * 8 + 4);
  // Each glyph that is drawn leaves one space behind, so the text after it keeps its column.
  EXPECT_EQ(wide.strippedLine.plainText(), QString::fromUcs4(U"中 ┄ "));
  // A joined family is one wide cell, as tmux has it: the line after it starts at 2.
  const auto family = computeBoxDrawingForLine(lineOf(QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467─")),
                                               kBoxBg, kBoxFg, 8, 14, 20);
  ASSERT_EQ(family.lines.size(), 1);
  EXPECT_DOUBLE_EQ(family.lines[0].x1, 2 * 8);

  const auto inverse = computeBoxDrawingForLine(lineOf(QString::fromUcs4(U"─"), AnsiStyle().withFlag(AnsiStyle::kInverse, true)),
                                                kBoxBg, kBoxFg, 8, 14, 20);
  // With no colours of its own, an inverse glyph is stroked in the default background colour.
  EXPECT_EQ(inverse.lines[0].color, QColor::fromRgba(kBoxBg));
  const auto dim = computeBoxDrawingForLine(lineOf(QString::fromUcs4(U"─"), AnsiStyle().withFlag(AnsiStyle::kDim, true)),
                                            kBoxBg, kBoxFg, 8, 14, 20);
  EXPECT_NEAR(dim.lines[0].color.alphaF(), 0.5, 0.01);
  // 0.08 x 50 would be 4 and 0.08 x 6 would be 0.48, so these sizes meet the upper limit of 3 and
  // the lower limit of 1.
  EXPECT_DOUBLE_EQ(boxDrawingStrokeWidth(50), 3.0);
  EXPECT_DOUBLE_EQ(boxDrawingStrokeWidth(6), 1.0);
}

// A row with a blue run over [from, to) columns.
ParsedLine blueRow(int index, int from, int to, std::uint32_t colour = kBlue) {
  const AnsiStyle bg = AnsiStyle().withBackground(colour);
  // With `from` at 0 the first run is empty and the coloured one starts at column 0.
  return ParsedLine::fromRuns(index, {{QString(from, u' '), AnsiStyle()}, {QString(to - from, u'x'), bg}}, AnsiStyle());
}

TEST(LineBackgroundTest, RawRegions) {
  const TerminalCellMetrics m{QStringLiteral("F"), 14, 1, 10, 10, 20, 15};
  EXPECT_TRUE(computeBackgroundRegions(lineOf(QStringLiteral("abc")), kBoxBg, kBoxFg, m).isEmpty());
  const auto inv = computeBackgroundRegions(lineOf(QStringLiteral("ab"), AnsiStyle().withFlag(AnsiStyle::kInverse, true)),
                                            kBoxBg, kBoxFg, m);
  ASSERT_EQ(inv.size(), 1);
  // Inverse text gets a region without an explicit background, filled with the default foreground.
  EXPECT_EQ(inv[0].color, QColor::fromRgba(kBoxFg));
  const auto wide = computeBackgroundRegions(lineOf(QString::fromUcs4(U"中中"), AnsiStyle().withBackground(0xFFCD3131)),
                                             kBoxBg, kBoxFg, m);
  // Two characters of two cells, each cell 10 wide: 2 x 2 x 10.
  EXPECT_DOUBLE_EQ(wide[0].width, 40);
}

TEST(LineBackgroundTest, StackedRegionsJoinAndPaint) {
  const TerminalCellMetrics m{QStringLiteral("F"), 14, 1, 10, 10, 20, 15};
  TerminalBackgroundRegionNormalizer normalizer({blueRow(0, 2, 10), blueRow(1, 2, 7), blueRow(2, 4, 13)}, kBoxBg,
                                                kBoxFg, m);
  // On their own the rows span 20 to 100, 20 to 70 and 40 to 130; joined, each gets the union, 20
  // to 130. The mixed order, with row 1 asked twice, shows that the answer does not depend on
  // earlier calls.
  for (int row : {1, 0, 2, 1}) {
    const auto regions = normalizer.regionsForLine(row);
    ASSERT_EQ(regions.size(), 1) << row;
    EXPECT_DOUBLE_EQ(regions[0].left, 20);
    EXPECT_DOUBLE_EQ(regions[0].right(), 130);
  }
  EXPECT_TRUE(normalizer.regionsForLine(3).isEmpty());

  QImage image(200, 60, QImage::Format_ARGB32);
  // A new QImage has uninitialised pixels, and the checks outside the region expect white.
  image.fill(Qt::white);
  QPainter painter(&image);
  for (int row = 0; row < 3; ++row) {
    painter.save();
    // The painter draws from the row's own top, so the row offset is applied here; save and
    // restore keep the offsets from adding up.
    painter.translate(0, row * 20);
    TerminalLineBackgroundPainter(normalizer.regionsForLine(row), {}, {}, 20).paint(painter, QSizeF(200, 20));
    painter.restore();
  }
  painter.end();
  for (int row = 0; row < 3; ++row) {
    const int y = row * 20 + 10;
    EXPECT_EQ(image.pixel(15, y), qRgb(255, 255, 255)) << row;
    EXPECT_EQ(image.pixel(25, y), QColor::fromRgba(kBlue).rgb()) << row;
    // Row 1's own cells end at 70, so blue at 125 there can only come from the join.
    EXPECT_EQ(image.pixel(125, y), QColor::fromRgba(kBlue).rgb()) << row;
    EXPECT_EQ(image.pixel(135, y), qRgb(255, 255, 255)) << row;
  }
}

TEST(LineBackgroundTest, RegionsThatDoNotJoin) {
  const TerminalCellMetrics m{QStringLiteral("F"), 14, 1, 10, 10, 20, 15};
  struct Case {
    QList<ParsedLine> rows;
    const char* what;
  };
  // Touching at an edge, overlapping by under a quarter cell (not expressible in
  // whole cells, so touching twice), different colours, and rows 0 and 2 without red on 1.
  const Case cases[] = {
      {{blueRow(0, 0, 4), blueRow(1, 4, 8)}, "touching"},
      {{blueRow(0, 0, 4), blueRow(1, 2, 8, 0xFF0DBC79)}, "other colour"},
      {{blueRow(0, 0, 4, 0xFFCD3131), lineOf(QStringLiteral("plain")), blueRow(2, 2, 8, 0xFFCD3131)}, "gap row"},
  };
  for (const auto& c : cases) {
    TerminalBackgroundRegionNormalizer normalizer(c.rows, kBoxBg, kBoxFg, m);
    // The first row of each case starts at column 0, so a join would pull the last row's left edge
    // from 40 or 20 to 0. Equality with its raw regions shows that none took place.
    const auto last = normalizer.regionsForLine(int(c.rows.size()) - 1);
    const auto raw = computeBackgroundRegions(c.rows.back(), kBoxBg, kBoxFg, m);
    EXPECT_EQ(last, raw) << c.what;
  }
}

TEST(LineBackgroundTest, ShouldRepaint) {
  const TerminalBgRegion r{0, 10, QColor(Qt::blue)};
  const BoxDrawingLine l{0, 0, 1, 1, QColor(Qt::red), 1};
  const TerminalLineBackgroundPainter a({r}, {l}, {}, 20);
  // A change in the last argument alone does not ask for a repaint; a change in the regions or
  // lines does.
  EXPECT_FALSE(TerminalLineBackgroundPainter({r}, {l}, {}, 30).shouldRepaint(a));
  EXPECT_TRUE(TerminalLineBackgroundPainter({r.copyWith(1, 10)}, {l}, {}, 20).shouldRepaint(a));
  EXPECT_TRUE(TerminalLineBackgroundPainter({r}, {}, {}, 20).shouldRepaint(a));
  const TerminalBgRegion nan{std::nan(""), 10, QColor(Qt::blue)};
  // NaN is not equal to itself, so two painters built from the same values still count as
  // different.
  EXPECT_TRUE(TerminalLineBackgroundPainter({nan}, {l}, {}, 20).shouldRepaint(TerminalLineBackgroundPainter({nan}, {l}, {}, 20)));
}

}  // namespace
}  // namespace wendrake
