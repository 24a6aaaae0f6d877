#include <clocale>
#include <cmath>
#include <cwchar>
#include <limits>
#include <random>
#include <string>

#include <locale.h>

#include <gtest/gtest.h>

#include "app/services/terminal/font_calculator.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "app/services/terminal/terminal_font_styles.h"

namespace wendrake {
namespace {

// Widths as the pane's tmux 3.3 gives them (cursor_x after printing each); the
// live check against a real tmux is in tests/app/peers/tmux_test_daemon_test.cpp.
TEST(FontCalculatorTest, DisplayWidths) {
  struct Case {
    const char* name;
    std::u32string text;
    int cells;
  };
  const Case cases[] = {
      {"a control", U"\u0007", 0},
      {"a lone accent", U"\u0301", 0},
      {"a lone joiner", U"\u200D", 0},
      {"ideograph", U"\u4E2D", 2},
      {"ASCII", U"a", 1},
      {"emoji", U"\U0001F600", 2},
      {"accent on e", U"e\u0301x", 2},
      {"wide by Unicode: check mark, watch, star", U"\u2705\u231A\u2B50", 6},
      {"heart alone", U"\u2764", 1},
      // tmux 3.3 joins the variation selector to the cell and keeps its width.
      {"heart, sun and suit with VS16", U"\u2764\uFE0F \u2600\uFE0F \u2665\uFE0F", 5},
      {"keycap", U"#\uFE0F\u20E3", 1},
      {"emoji with VS15", U"\U0001F600\uFE0E", 2},
      // A skin-tone modifier is a wide character of its own.
      {"thumbs up, medium skin", U"\U0001F44D\U0001F3FD", 4},
      {"skin tone alone", U"\U0001F3FB", 2},
      {"family joined", U"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},
      {"joiner then ASCII", U"a\u200Db", 2},
      {"joiner then ideograph into a narrow cell", U"a\u200D\u4E2D", 1},
      {"joiner consumed by an accent", U"\U0001F600\u200D\u0301\u4E2D", 4},
      // A cell holds 21 UTF-8 bytes: the family's joiner fills it, the next emoji
      // (after tmux dropped the boy) has a cell of its own.
      {"full cell", U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F44D", 4},
      {"flag as two regional indicators", U"\U0001F1E9\U0001F1EA", 2},
      // Vowel and final jamo have no cell of their own.
      {"jamo syllable", U"\u1100\u1161", 2},
      {"jamo with final", U"\u1100\u1161\u11A8", 2},
      {"vowel jamo after ASCII", U"a\u1161", 1},
      {"Hangul filler", U"\u3164", 2},
      {"unassigned", U"a\u0378b", 2},
      {"C1 control", U"a\u0080b", 2},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUcs4(c.text.data(), qsizetype(c.text.size()));
    EXPECT_EQ(FontCalculator::getTextDisplayWidth(text), c.cells) << c.name;
  }
  EXPECT_EQ(FontCalculator::getCharDisplayWidth(0x1161), 0);
  EXPECT_EQ(FontCalculator::getCharDisplayWidth(0x1100), 2);
  EXPECT_EQ(FontCalculator::getCharDisplayWidth(0x0378), 0);
  EXPECT_EQ(FontCalculator::getCharDisplayWidth(0x2705), 2);
}

TEST(FontCalculatorTest, ColumnToOffset) {
  EXPECT_EQ(FontCalculator::columnToCharOffset(QString::fromUcs4(U"e\u0301x"), 1), 2);
  EXPECT_EQ(FontCalculator::columnToCharOffset(QStringLiteral("abc"), 9), 3);
  EXPECT_EQ(FontCalculator::columnToCharOffset(QString::fromUcs4(U"\U0001F600b"), 2), 2);
  EXPECT_EQ(FontCalculator::columnToCharOffset(QString::fromUcs4(U"\u0301a"), 0), 1);
  // The joined family is one wide cell: the column after it is the "x".
  EXPECT_EQ(FontCalculator::columnToCharOffset(QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467x"), 2), 8);
  EXPECT_EQ(FontCalculator::columnToCharOffset(QString::fromUcs4(U"\U0001F44D\U0001F3FDx"), 2), 2);
  EXPECT_EQ(FontCalculator::columnToCharOffset(QString::fromUcs4(U"\u1100\u1161x"), 2), 2);
}

// The text width takes ASCII runs without the table; the code-point walk is the
// plain form. Both must agree on any mix, runs of every length around a non-ASCII
// code point included.
TEST(FontCalculatorTest, TextWidthAgreesWithTheCodePointWalk) {
  const std::u32string alphabet = U"aZ ~\u0007\u001B\u007F\u00E9\u0301\u200D\uFE0F\uFE0E\u2764\u2705"
                                  U"\u4E2D\u1100\u1161\u0378\uD7B0\U0001F600\U0001F3FD\U0001F468\U0001F1E9";
  const auto walked = [](const QString& text) {
    DisplayCellWalker walker(text);
    int offset = 0, units = 0, cells = 0, total = 0;
    while (walker.next(offset, units, cells)) total += cells;
    return total;
  };
  const quint32 seed = 5081;
  std::mt19937 random(seed);
  for (int round = 0; round < 3000; ++round) {
    std::u32string text;
    const int length = int(random() % 40);
    for (int i = 0; i < length; ++i) {
      // Mostly ASCII, as rows are, with runs broken at random points.
      text += random() % 3 ? char32_t(u'a' + random() % 26) : alphabet[random() % alphabet.size()];
    }
    const QString q = QString::fromUcs4(text.data(), qsizetype(text.size()));
    ASSERT_EQ(FontCalculator::getTextDisplayWidth(q), walked(q)) << "seed " << seed << " round " << round;
  }
  for (int before = 0; before < 40; ++before) {
    for (char32_t c : {char32_t(0x4E2D), char32_t(0x1F600), char32_t(0x0301), char32_t(0x200D)}) {
      std::u32string text(std::size_t(before), U'x');
      text += c;
      text += U"\u4E2D";
      const QString q = QString::fromUcs4(text.data(), qsizetype(text.size()));
      EXPECT_EQ(FontCalculator::getTextDisplayWidth(q), walked(q)) << before;
    }
  }
}

// The ASCII prefix is read in blocks of 16 and 8 units with a plain loop after them:
// a unit outside 0x20..0x7E at every place of rows of every length around those
// blocks must end it there.
TEST(FontCalculatorTest, PrintableAsciiPrefixEndsAtTheFirstOtherUnit) {
  const QString printable = QStringLiteral(" ~Az");  // both ends of the range among them
  for (int length = 0; length <= 40; ++length) {
    QString row;
    for (int i = 0; i < length; ++i) row += printable[i % printable.size()];
    EXPECT_EQ(FontCalculator::printableAsciiPrefix(row), length);
    for (const char16_t other : {u'\0', u'\x1f', u'\x7f', u'\x80', u'\u00e9', char16_t(0xD83D), char16_t(0xFFFF)}) {
      for (int at = 0; at < length; ++at) {
        QString text = row;
        text[at] = QChar(other);
        ASSERT_EQ(FontCalculator::printableAsciiPrefix(text), at) << length << " " << int(other);
      }
    }
  }
}

// The generated table is the C library's wcwidth() in C.UTF-8, which the panes' tmux
// measures with; a table left behind by a changed C library fails here.
TEST(FontCalculatorTest, TheWidthTableIsTheCLibrarysWcwidth) {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (utf8 == locale_t(0)) GTEST_SKIP() << "no C.UTF-8 locale";
  const locale_t previous = uselocale(utf8);
  int mismatches = 0;
  for (char32_t c = 0x80; c <= 0x10FFFF && mismatches < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const int w = ::wcwidth(wchar_t(c));
    const int expected = w < 0 ? 0 : w;
    if (FontCalculator::getCharDisplayWidth(c) != expected) {
      ++mismatches;
      ADD_FAILURE() << std::hex << "U+" << unsigned(c) << ": wcwidth " << w << ", table "
                    << FontCalculator::getCharDisplayWidth(c);
    }
  }
  uselocale(previous);
  freelocale(utf8);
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

TEST(TerminalFontStylesTest, PickerOrderAndWhichFamiliesAreInstalled) {
  EXPECT_EQ(TerminalFontStyles::families(),
            (QStringList{"JetBrains Mono", "Fira Code", "Source Code Pro", "Roboto Mono", "Ubuntu Mono", "Inconsolata",
                         "HackGen Console", "UDEV Gothic NF"}));
  // The families the install script brings draw as themselves.
  for (const char* installed : {"JetBrains Mono", "Fira Code", "Inconsolata"})
    EXPECT_TRUE(TerminalFontStyles::isInstalled(QString::fromLatin1(installed))) << installed;
  // A family said to be installed is the one that draws; any other draws as JetBrains Mono.
  for (const QString& family : TerminalFontStyles::families()) {
    EXPECT_EQ(TerminalFontStyles::resolvedFamily(family),
              TerminalFontStyles::isInstalled(family) ? family : QStringLiteral("JetBrains Mono"))
        << family.toStdString();
  }
  EXPECT_FALSE(TerminalFontStyles::isInstalled(QStringLiteral("DejaVu Sans Mono"))) << "not one the picker offers";
}

}  // namespace
}  // namespace wendrake
