#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/services/terminal/font_calculator.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "app/services/terminal/terminal_font_styles.h"

namespace wendrake {
namespace {

TEST(FontCalculatorTest, DisplayWidths) {
  struct Case {
    QString text;
    int cells;
  };
  const Case cases[] = {
      {QString(QChar(0x07)), 0},
      {QString(QChar(0x0301)), 0},
      {QString(QChar(0x200D)), 0},
      {QString(QChar(0x4E2D)), 2},
      {QStringLiteral("a"), 1},
      {QString::fromUcs4(U"\U0001F600"), 2},
      {QString::fromUcs4(U"\U0001F3FB"), 0},
      {QString::fromUcs4(U"\u2764\uFE0F"), 2},
      {QString::fromUcs4(U"\u2764"), 1},
      {QString::fromUcs4(U"#\uFE0F\u20E3"), 2},
      {QString::fromUcs4(U"e\u0301x"), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(FontCalculator::getTextDisplayWidth(c.text), c.cells) << c.text.toStdString();
}

TEST(FontCalculatorTest, ColumnToOffset) {
  EXPECT_EQ(FontCalculator::columnToCharOffset(QString::fromUcs4(U"e\u0301x"), 1), 2);
  EXPECT_EQ(FontCalculator::columnToCharOffset(QStringLiteral("abc"), 9), 3);
  EXPECT_EQ(FontCalculator::columnToCharOffset(QString::fromUcs4(U"\U0001F600b"), 2), 2);
  EXPECT_EQ(FontCalculator::columnToCharOffset(QString::fromUcs4(U"\u0301a"), 0), 1);
}

TEST(FontCalculatorTest, DefaultFontSize) {
  EXPECT_EQ(FontCalculator::defaultFontSizeFor(800, 1), 17);
  EXPECT_EQ(FontCalculator::defaultFontSizeFor(0, 1), 14);
  EXPECT_EQ(FontCalculator::defaultFontSizeFor(300, 2), 24);
  EXPECT_EQ(FontCalculator::defaultFontSizeFor(0, 0), 14);
  EXPECT_EQ(FontCalculator::defaultFontSizeFor(1000, 3), 28);
}

TEST(TerminalCellMetricsTest, RatiosAndCacheKeys) {
  const auto one = TerminalCellMetrics::of(QStringLiteral("JetBrains Mono"), 14, 1.0);
  EXPECT_GT(one.cellWidth, 0);
  for (double bad : {0.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    const auto m = TerminalCellMetrics::of(QStringLiteral("JetBrains Mono"), 14, bad);
    EXPECT_EQ(m, one);
  }
  const auto a = TerminalCellMetrics::of(QStringLiteral("JetBrains Mono"), 14.0001, 2.0);
  const auto b = TerminalCellMetrics::of(QStringLiteral("JetBrains Mono"), 14.0004, 2.0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.key(), QStringLiteral("JetBrains Mono|14.000|2.0000"));
  EXPECT_DOUBLE_EQ(a.rowHeight * 2, std::round(a.rowHeight * 2));
}

TEST(TerminalCellMetricsTest, ResolveRowHeight) {
  // Ascent plus descent above 1.4 x size: the row grows to the glyph, rounded up,
  // or to nearest when it is a hair above a whole pixel.
  const auto tall = TerminalCellMetrics::resolve(QStringLiteral("F"), {8, 14, 7}, 1, 10);
  EXPECT_DOUBLE_EQ(tall.rowHeight, 21);
  const auto hair = TerminalCellMetrics::resolve(QStringLiteral("F"), {8, 14.0005, 7}, 1, 10);
  EXPECT_DOUBLE_EQ(hair.rowHeight, 21);
  const auto bit = TerminalCellMetrics::resolve(QStringLiteral("F"), {8, 14.2, 7}, 1, 10);
  EXPECT_DOUBLE_EQ(bit.rowHeight, 22);
  const auto normal = TerminalCellMetrics::resolve(QStringLiteral("F"), {8.4, 11, 3}, 2, 14);
  EXPECT_DOUBLE_EQ(normal.rowHeight, 19.5);  // round(39.2) / 2
  EXPECT_DOUBLE_EQ(normal.cellWidth, 8.4);
  EXPECT_DOUBLE_EQ(normal.baseline, 14);  // round((39 - 28) / 2 + 22) / 2
}

TEST(TerminalCellMetricsTest, HitTest) {
  TerminalCellMetrics m{QStringLiteral("F"), 14, 1, 10, 10, 20, 15};
  const QString wide = QString::fromUcs4(U"a\u4E2Db");
  auto lookup = [&](int) -> std::optional<QString> { return wide; };
  EXPECT_EQ(terminalCellHitTest(10, 0, 0, m, 24, 80, 0, 0, {25, 5}, lookup), (TerminalCellHit{2, 1}));
  EXPECT_EQ(terminalCellHitTest(10, 0, 0, m, 24, 80, 0, 0, {15, 5}, lookup), (TerminalCellHit{2, 1}));
  EXPECT_EQ(terminalCellHitTest(10, 0, 0, m, 24, 80, 0, 0, {35, 5}, lookup), (TerminalCellHit{4, 1}));
  EXPECT_EQ(terminalCellHitTest(10, 0, 0, m, 24, 80, 0, 10, {5, 5}), std::nullopt);
  EXPECT_EQ(terminalCellHitTest(10, 0, 0, m, 24, 80, 0, 0, {5, 200}), std::nullopt);
  EXPECT_EQ(terminalCellHitTest(10, 0, 0, m, 24, 80, 0, 0, {800, 5}), std::nullopt);
  // Lines above the pane's screen report row 1.
  EXPECT_EQ(terminalCellHitTest(10, 0, 5, m, 24, 80, 0, 0, {5, 45}), (TerminalCellHit{1, 1}));
  EXPECT_EQ(terminalCellHitTest(10, 0, 5, m, 24, 80, 0, 0, {5, 125}), (TerminalCellHit{1, 2}));
}

TEST(TerminalFontStylesTest, FamiliesMapToInstalledFonts) {
  EXPECT_EQ(TerminalFontStyles::resolvedFamily(QStringLiteral("No Such Font")), QStringLiteral("JetBrains Mono"));
  EXPECT_EQ(TerminalFontStyles::resolvedFamily(QStringLiteral("Fira Code")), QStringLiteral("Fira Code"));
  EXPECT_EQ(TerminalFontStyles::resolvedFamily(QStringLiteral("Roboto Mono")), QStringLiteral("JetBrains Mono"));
  const auto style = TerminalFontStyles::getTextStyle(QStringLiteral("Inconsolata"), 14);
  EXPECT_EQ(style.font.families().front(), QStringLiteral("Inconsolata"));
  EXPECT_TRUE(style.font.families().contains(QStringLiteral("Noto Sans Symbols2")));
}

}  // namespace
}  // namespace wendrake
