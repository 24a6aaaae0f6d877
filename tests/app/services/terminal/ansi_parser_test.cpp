#include <memory>
#include <vector>
#include <random>

#include <gtest/gtest.h>

#include "app/services/terminal/ansi_parser.h"
#include "app/services/terminal/ansi_unit_scan.h"
#include "tests/app/services/terminal/ansi_reference.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

constexpr std::uint32_t kFg = 0xFFD0D0D0;
constexpr std::uint32_t kBg = 0xFF101010;

const AnsiParser& testParser() {
  static const AnsiParser parser(kFg, kBg);
  return parser;
}

QString esc(const char* rest) { return QChar(0x1b) + QString::fromUtf8(rest); }

TEST(AnsiParserTest, StylesAndSequences) {
  struct Case {
    QString text;
    int row;  // which row's last segment to look at
    QString plain;  // the last segment's text
    AnsiStyle style;
  };
  const AnsiStyle none;
  const Case cases[] = {
      {esc("[1;31mA\nB"), 1, "B", none.withFlag(AnsiStyle::kBold, true).withForeground(0xFFCD3131)},
      {esc("[1mx") + esc("[mY"), 0, "Y", none},
      {esc("[1mx") + esc("[0mY"), 0, "Y", none},
      {esc("[4mx") + esc("[;1mY"), 0, "Y", none.withFlag(AnsiStyle::kBold, true)},
      {esc("[38;5;196mR"), 0, "R", none.withForeground(0xFFFF0000)},
      {esc("[38;5;244mG"), 0, "G", none.withForeground(0xFF808080)},
      {esc("[48;5;300mB"), 0, "B", none.withBackground(kFg)},
      {esc("[38;2;300;20;10mT"), 0, "T", none.withForeground(0xFFFF140A)},
      {esc("[38;5mN"), 0, "N", none},
      {esc("[1;2mx") + esc("[21mY"), 0, "Y", none},
      {esc("]0;title\x07") + "abc", 0, "abc", none},
      {esc("]8;;http://x\x1b\\") + "link" + esc("]8;;\x1b\\"), 0, "link", none},
      {esc("[2Kabc"), 0, "abc", none},
      {esc("[99999999999999999999;1mO"), 0, "O", none.withFlag(AnsiStyle::kBold, true)},
      {esc("[38;2;1mD"), 0, "D", none.withFlag(AnsiStyle::kDim, true).withFlag(AnsiStyle::kBold, true)},
      {esc("[97;104mW"), 0, "W", none.withForeground(0xFFFFFFFF).withBackground(0xFF3B8EEA)},
      {esc("[38:5:1mS"), 0, "S", none.withForeground(0xFFCD3131)},
  };
  for (const auto& c : cases) {
    const auto lines = testParser().parseLines(c.text);
    ASSERT_GT(lines.size(), c.row);
    const ParsedLine& line = lines[c.row];
    ASSERT_FALSE(line.segments().isEmpty());
    EXPECT_EQ(line.segmentText(line.segments().back()), c.plain) << c.text.toStdString();
    EXPECT_EQ(line.segments().back().style, c.style) << c.text.toStdString();
  }
}

// Sub-parameters after ":" as tmux writes them (underline shapes, colours), the
// underline colour, and CSI sequences that are not SGR: none stays in the text,
// and no colour number is read again as a code of its own.
TEST(AnsiParserTest, SubParametersUnderlinesAndOtherCsiSequences) {
  struct Case {
    QString text;
    QString plain;  // the row's text
    int at;         // a unit of it whose style is checked
    AnsiStyle style;
  };
  const AnsiStyle none;
  const AnsiStyle curly = none.withUnderline(TerminalUnderline::curly);
  const AnsiStyle single = none.withUnderline(TerminalUnderline::single);
  const Case cases[] = {
      // vim's spell highlighting through tmux: the word underlined, the row as wide as its text
      {"a" + esc("[4:3mcurly") + esc("[4:0m b"), "acurly b", 1, curly},
      {"a" + esc("[4:3mcurly") + esc("[4:0m b"), "acurly b", 7, none},
      {esc("[4:1mx"), "x", 0, single},
      {esc("[4:2mx"), "x", 0, none.withUnderline(TerminalUnderline::doubled)},
      {esc("[4:4mx"), "x", 0, none.withUnderline(TerminalUnderline::dotted)},
      {esc("[4:5mx"), "x", 0, none.withUnderline(TerminalUnderline::dashed)},
      {esc("[4:3mx") + esc("[4my"), "xy", 1, single},
      {esc("[4:3mx") + esc("[24my"), "xy", 1, none},
      {esc("[4:3mx") + esc("[4:my"), "xy", 1, none},  // an empty sub-parameter is 0
      {esc("[0;4:5mx"), "x", 0, none.withUnderline(TerminalUnderline::dashed)},
      {esc("[1;4:3;31mx"), "x", 0, curly.withFlag(AnsiStyle::kBold, true).withForeground(0xFFCD3131)},
      // colours written with ":"; the colour space of "2" may be given or left out
      {esc("[38:5:196mx"), "x", 0, none.withForeground(0xFFFF0000)},
      {esc("[48:2::1:2:3mx"), "x", 0, none.withBackground(0xFF010203)},
      {esc("[38:2:1:2:3mx"), "x", 0, none.withForeground(0xFF010203)},
      {esc("[38:2:9:1:2:300mx"), "x", 0, none.withForeground(0xFF0102FF)},
      {esc("[38:5:300mx"), "x", 0, none.withForeground(kFg)},
      // groups of unknown form are ignored whole, and what follows still applies
      {esc("[5:3mz"), "z", 0, none},
      {esc("[4:9mz"), "z", 0, none},
      {esc("[4:3:1mz"), "z", 0, none},
      {esc("[38:5mz"), "z", 0, none},
      {esc("[38:2:1:2mz"), "z", 0, none},
      {esc("[38:3:1:2:3mz"), "z", 0, none},
      {esc("[1;7:1;3mz"), "z", 0, none.withFlag(AnsiStyle::kBold, true).withFlag(AnsiStyle::kItalic, true)},
      {esc("[38;5:1mz"), "z", 0, none},
      {esc("[38:2:1:2:3:4:5mz"), "z", 0, none},
      // the underline colour: 58 takes its parts as 38 does, 59 takes it away
      {esc("[58;5;33mU"), "U", 0, none.withUnderlineColour(0xFF0087FF)},
      {esc("[4;58;2;255;0;0mV"), "V", 0, single.withUnderlineColour(0xFFFF0000)},
      {esc("[58:5:33;4mW"), "W", 0, single.withUnderlineColour(0xFF0087FF)},
      {esc("[58:2::255:0:0;1mX"), "X", 0, none.withUnderlineColour(0xFFFF0000).withFlag(AnsiStyle::kBold, true)},
      {esc("[4;58;5;1mx") + esc("[59my"), "xy", 1, single},
      {esc("[4;58;5;1mx") + esc("[0my"), "xy", 1, none},
      {esc("[58;5mY"), "Y", 0, none},
      // other CSI sequences leave the text unread; private and spaced ones are no SGR
      {esc("[2Kab") + esc("[Hc"), "abc", 2, none},
      {esc("[?25lx") + esc("[?1049h"), "x", 0, none},
      {esc("[>4;2mx"), "x", 0, none},
      {esc("[1 qx"), "x", 0, none},
      {esc("[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31;32;33;34;35;Hx"), "x", 0,
       none},
      // not complete sequences: they stay as text
      {esc("[1 2mx"), esc("[1 2mx"), 5, none},
      {esc("[1") + QChar(0x0131) + "mx", esc("[1") + QChar(0x0131) + "mx", 4, none},
      {"x" + esc("[4:"), "x" + esc("[4:"), 0, none},
  };
  for (const auto& c : cases) {
    const QString shown = QString(c.text).replace(QChar(0x1b), u'^');
    const auto lines = testParser().parseLines(c.text);
    ASSERT_EQ(lines.size(), 1) << shown.toStdString();
    const ParsedLine& line = lines[0];
    EXPECT_EQ(line.plainText(), c.plain) << shown.toStdString();
    for (const AnsiSegment& s : line.segments()) {
      if (c.at >= s.offset && c.at < s.offset + s.length) {
        EXPECT_EQ(s.style, c.style) << shown.toStdString();
      }
    }
    const auto why = ansi_reference::disagreement(testParser(), c.text);
    EXPECT_FALSE(why) << why->toStdString() << ": " << shown.toStdString();
  }
}

// A style with an underline shape or colour is drawn with it, and rows that
// differ only in those do not share a cached span.
TEST(AnsiParserTest, UnderlineShapesAndColoursReachTheSpanAndTheSignature) {
  const AnsiParser& p = testParser();
  const auto line = p.parseLines(esc("[4:3;58;5;196mab") + esc("[4:2;59mcd") + esc("[24mef"))[0];
  const auto span = p.lineToTextSpan(line, QStringLiteral("JetBrains Mono"), false, 14, 0);
  ASSERT_EQ(span.runs.size(), 3);
  EXPECT_TRUE(span.runs[0].style.hasDecoration(TerminalTextDecoration::underline));
  EXPECT_EQ(span.runs[0].style.underlineShape, TerminalUnderline::curly);
  EXPECT_EQ(span.runs[0].style.underlineColor, QColor::fromRgba(0xFFFF0000));
  EXPECT_EQ(span.runs[1].style.underlineShape, TerminalUnderline::doubled);
  EXPECT_FALSE(span.runs[1].style.underlineColor);
  EXPECT_FALSE(span.runs[2].style.hasDecoration(TerminalTextDecoration::underline));
  EXPECT_EQ(span.runs[2].style.underlineShape, TerminalUnderline::none);

  const QString texts[] = {esc("[4mx"), esc("[4:3mx"), esc("[4:2mx"), esc("[4;58;5;1mx"), esc("[4;58;5;2mx"),
                           esc("[58;5;1mx")};
  QList<std::size_t> signatures;
  for (const QString& text : texts) signatures << p.parseLines(text)[0].renderSignature();
  for (qsizetype i = 0; i < signatures.size(); ++i) {
    for (qsizetype j = i + 1; j < signatures.size(); ++j) EXPECT_NE(signatures[i], signatures[j]) << i << " " << j;
  }
}

// The scans for ESC and "\n" give the plain loop's answer at every place around
// the eight units they compare at a time.
TEST(AnsiParserTest, UnitScansAgreeWithThePlainLoop) {
  for (int length = 0; length < 40; ++length) {
    for (int at = -1; at < length; ++at) {
      for (char16_t found : {char16_t(0x1b), char16_t(u'\n')}) {
        std::vector<char16_t> units(std::size_t(length), u'a');
        if (at >= 0) units[std::size_t(at)] = found;
        if (at + 3 < length) units[std::size_t(at + 3)] = char16_t(0x1b + 0x100);  // high byte differs only
        const char16_t* begin = units.data();
        const char16_t* end = begin + length;
        EXPECT_EQ(ansi_parser_impl::findEitherUnit(begin, end, 0x1b, u'\n'),
                  ansi_parser_impl::findEitherUnitPlain(begin, end, 0x1b, u'\n'))
            << length << " " << at;
        EXPECT_EQ(ansi_parser_impl::findUnit(begin, end, found), ansi_parser_impl::findEitherUnitPlain(begin, end, found, found))
            << length << " " << at;
      }
    }
  }
}

TEST(AnsiParserTest, RowsAndEmptyText) {
  const auto empty = testParser().parseLines(QString());
  ASSERT_EQ(empty.size(), 1);
  EXPECT_EQ(empty[0].index(), 0);
  EXPECT_TRUE(empty[0].segments().isEmpty());
  EXPECT_TRUE(empty[0].endStyle().isDefault());
  EXPECT_EQ(empty[0].plainText(), QString());

  const auto rows = testParser().parseLines(QStringLiteral("a\r\nb\n"));
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].plainText(), QStringLiteral("a\r"));
  EXPECT_EQ(rows[2].index(), 2);
  // Equal segments give equal signatures.
  EXPECT_EQ(testParser().parseLines(esc("[1mx"))[0].renderSignature(),
            testParser().parseLines(esc("[1mx"))[0].renderSignature());
  EXPECT_NE(testParser().parseLines(esc("[1mx"))[0].renderSignature(),
            testParser().parseLines(esc("[2mx"))[0].renderSignature());
}

// Rows built from pieces that stress the sequence boundaries: unterminated and
// nested OSC, ESC before an OSC, broken CSI, long parameter lists.
QString generatedAnsiText(std::mt19937& rng, int pieces) {
  static const char* const kPieces[] = {
      "\x1b[", "m", ";", "1", "38", "48", "5", "2", "255", "300", "0", "99999999999999999999", "\x1b]", "\x07",
      "\x1b\\", "\x1b", "]", "[", "abc", " ", "\n", "\r", "x\xe4\xb8\xad", "\xf0\x9f\x98\x80", "7", "21", "9", ":",
      "\x1b[0m", "\x1b[38;5;", "\x1b[48;2;", "\x1b]8;;", "K", "4", "58", "59", "\x1b[4:", "38:2::", "\x1b[58:5:",
      "?", ">", " ", "\x1b[?", "A", "\x7f",
  };
  // Lone surrogates and split pairs, which UTF-8 cannot carry.
  static const char16_t kSurrogates[] = {0xD83D, 0xDE00, 0xDC00};
  std::uniform_int_distribution<int> pick(0, int(std::size(kPieces) + std::size(kSurrogates)) - 1);
  QString out;
  for (int i = 0; i < pieces; ++i) {
    const int k = pick(rng);
    if (k < int(std::size(kPieces))) out += QString::fromUtf8(kPieces[k]);
    else out += QChar(kSurrogates[k - int(std::size(kPieces))]);
  }
  return out;
}

TEST(AnsiParserTest, AgreesWithTheRegexAlgorithmOnGeneratedRows) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 3000; ++i) {
    const QString text = generatedAnsiText(rng, 1 + i % 40);
    const auto why = ansi_reference::disagreement(testParser(), text);
    ASSERT_FALSE(why) << why->toStdString() << ": " << QString(text).replace(QChar(0x1b), u'^').toStdString();
  }
}

// Texts at the edges of what a sequence can be (long parameter lists, parts of
// many digits, rows without any ESC, sequences near the end of the text): each
// must give what the regex algorithm gives, row by row as well as whole, with the
// signature a rebuilt row gets.
TEST(AnsiParserTest, ShortcutEdgesAgreeWithTheRegexAlgorithm) {
  auto repeat = [](const QString& piece, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const QString cases[] = {
      esc("[38;2;25;25;25mA"),                             // 14 units of parameters
      esc("[38;2;255;255;25mA"),                           // 15
      esc("[38;2;255;255;255mA") + "tail",                 // 16: the run passes the first block
      esc("[38;2;255;255;255;1mB") + "tail",               // 18
      esc("[") + repeat("1;", 15) + "4mC" + repeat("x", 20),  // 31
      esc("[") + repeat("1;", 16) + "mD" + repeat("x", 20),   // 32: all of both blocks
      esc("[") + repeat("1;", 16) + "4mE" + repeat("x", 20),  // 33
      esc("[") + repeat("1;", 40) + "38;5;196mF",          // more parts than the fixed array holds
      esc("[0255;38;5;0196mG"),                            // leading zeros: four-digit parts
      esc("[38;5;1000mH") + "tail",                        // index past 255, three digits and more
      esc("[38;2;256;999;1000mI"),
      esc("[38;5;9223372036854775807mJ"),                  // INT64_MAX still reads as itself
      esc("[1;9223372036854775808mK"),                     // one more reads 0: a reset
      esc("[38;5;9223372036854775808mL"),
      esc("[0000000000000000000000000031mM"),
      esc("[mN") + esc("[;mO") + esc("[;;;1mP"),
      esc("[38mQ") + esc("[38;5mR") + esc("[48;2;1;2mS") + esc("[38;7;1mT"),
      esc("[31\nm") + "U",                                 // the row ends inside the parameters
      "x" + esc("[31m"),                                   // near the end of the text
      "x" + esc("[3"),
      esc("[3") + QChar(0x0131) + "mV" + esc("[3") + QChar(0x013B) + "1mW" + esc("[1") + QChar(0) + "mX",
      esc("[3") + esc("]0;t\x07") + "1mY",                 // an OSC inside an SGR
      esc("[1mbold\nplain row\n\n") + esc("[0m\nZ"),      // style carried through rows without ESC
      repeat("ab" + esc("[1m") + "cd" + esc("[38;5;12m"), 300),  // a row longer than the first buffer
      repeat("x" + esc("[4m"), 20000) + "\nafter",              // one long enough that the buffers are let go
      repeat(esc("[7m") + "\n", 5),
      // Short texts remembered as what they do: colour codes with missing, empty or
      // extra parts, codes past the table, resets among other codes.
      esc("[38;2;1;2mA") + esc("[48;2;1;2;3;4mB") + esc("[38;5;1;2;3mC") + esc("[1;38;2;1;2;3mD"),
      esc("[38;38;5;1mE") + esc("[48;48;2;9;9;9mF") + esc("[;38;;5;1mG") + esc("[38;5;;mH") + esc("[5;38mI"),
      esc("[48;5;300mJ") + esc("[38;5;999mK") + esc("[38;2;999;256;255mL") + esc("[48;2;0;0;0;49mM"),
      esc("[107;108;999mN") + esc("[39;49;22;23;24mO") + esc("[2;5;7;27;29mP") + esc("[28;38;5;255mQ"),
      esc("[;;;;mR") + esc("[;;;;;mS") + esc("[0;0;0;0;1mT") + esc("[1;2;3;4;7;9mU"),
      // 24-bit colours are read apart from the other texts: near misses of their form.
      esc("[38;2;;;mA") + esc("[48;2;1000;0;0mB") + esc("[38;2;01;002;3mC") + esc("[28;2;1;2;3mD"),
      esc("[38;3;1;2;3mE") + esc("[39;2;1;2;3mF") + esc("[58;2;1;2;3mG") + esc("[38;2;1;2;3;4mH") + esc("[4;2;1;2;3mI"),
      esc("[48;2;255;255;255mJ") + esc("[38;2;999;0;256mK") + esc("[38;2;12;;mL") + esc("[338;2;1;2;3mM"),
      esc("[08;2;1;2;3mN") + esc("[78;2;1;2;3mO") + esc("[38;2;1;2;3;mP") + esc("[38;22;1;2;3mQ") + esc("[38;2;1;2mR"),
      esc("[3") + QChar(0x0138) + ";2;1;2;3mS" + esc("[") + QChar(0x0133) + "8;2;1;2;3mT" + esc("[48;2;1;2;3") + QChar(0x016D) + "U",
      // A sequence cut by the row's end, at each of its first units.
      QString("ab") + QChar(0x1b) + "\n[1mA" + esc("[\n1mB") + esc("[1;\nmC") + esc("[38;2;1;2;3\nmD"),
      // Parameters longer than the 16 units a sequence is remembered by, or at the limit.
      esc("[") + repeat("1", 3) + repeat(";", 28) + "mV" + repeat("x", 40),
      esc("[") + repeat(";", 29) + "1mW" + repeat("x", 40),
      esc("[") + repeat(";", 30) + "mX" + repeat("x", 40),
      esc("[") + repeat(";", 31) + "mY" + repeat("x", 40),
      esc("[1;7mab") + esc("[38;5;12m") + esc("[0m") + esc("[4m") + "c",  // sequences with no text between
      // Short sequences close to the end of the text, where fewer than 16 units follow.
      "ab" + esc("[1;7mc") + esc("[38;2;1;2;3m"),
      "ab" + esc("[1;7m"),
      "ab" + esc("["),
      QString("ab") + QChar(0x1b),
      QString(QChar(0x1b)),
      QString(QChar(0x1b)) + QChar(0x1b) + "[1mZ" + QChar(0x1b),
      // C1 units and surrogate pairs are text.
      QChar(0x9b) + QString("31mA") + QChar(0x9d) + "0;t" + QChar(0x9c) + esc("[1m") + QChar(0x85) + "B",
      QString::fromUtf8("\xf0\x9f\x98\x80") + esc("[31m") + QString::fromUtf8("\xf0\x9f\x98\x80") + esc("[0m") +
          QString::fromUtf8("\xf0\x9f\x98\x80"),
      // An OSC without its terminator keeps its text, and what follows still parses.
      esc("]0;title") + esc("[31mred") + "\n" + esc("]8;;x") + "\x07" + esc("[1mB"),
      esc("]0;a") + esc("[1m") + esc("]1;b\x07") + "c" + esc("\\d"),
      // Many styled runs in one row, past the first segment buffer.
      repeat("a" + esc("[1m") + "b" + esc("[38;2;1;2;3m") + "c" + esc("[0m"), 200),
  };
  for (const QString& text : cases) {
    const QString shown = QString(text).replace(QChar(0x1b), u'^');
    const auto lines = testParser().parseLines(text);
    ASSERT_EQ(ansi_reference::runsOf(lines), ansi_reference::referenceParse(testParser(), text)) << shown.toStdString();
    AnsiStyle style;
    int index = 0;
    for (QStringView row : QStringView(text).tokenize(u'\n')) {
      const ParsedLine line = testParser().parseLineWithStyle(index, row, style);
      EXPECT_EQ(ansi_reference::runsOf({line}), ansi_reference::runsOf({lines[index]})) << shown.toStdString();
      EXPECT_EQ(line.renderSignature(), lines[index].renderSignature()) << shown.toStdString();
      const ParsedLine rebuilt(line.index(), line.plainText(), line.segments(), line.endStyle());
      EXPECT_EQ(rebuilt.renderSignature(), line.renderSignature()) << shown.toStdString();
      EXPECT_EQ(ParsedLine::computeRenderSignature(line.plainText(), line.segments().toList()), line.renderSignature())
          << shown.toStdString();
      ++index;
    }
  }
}

// ESCs and row ends at every place around the blocks of units the rows are
// scanned in.
TEST(AnsiParserTest, SequencesAndRowEndsAtEveryBlockPlaceAgreeWithTheRegexAlgorithm) {
  for (int before = 0; before < 70; ++before) {
    for (int gap : {0, 1, 15, 16, 17, 31, 32, 33}) {
      const QString text = QString(before, u'a') + esc("[1mb") + QString(gap, u'c') + esc("[31m") + "\n" +
                           QString(gap, u'd') + esc("[0m") + QString(before % 5, u'e');
      ASSERT_EQ(ansi_reference::runsOf(testParser().parseLines(text)), ansi_reference::referenceParse(testParser(), text))
          << before << " " << gap;
    }
  }
}

// A row given as a view of memory that ends with it: sequences that reach its last
// unit are read without looking past it (the sanitizer build sees any such read).
TEST(AnsiParserTest, RowsEndingWhereTheirMemoryEndsAreReadWithinIt) {
  const QString cases[] = {
      esc("[") + QString(16, u'1') + "m",
      esc("[") + QString(16, u'1'),
      "ab" + esc("[") + QString(15, u'2') + "m",
      esc("[1mx") + esc("[38;2;1;2;3m"),
      esc("[1;7mab") + esc("[") + QString(16, u';') + "m",
  };
  for (const QString& text : cases) {
    auto units = std::make_unique<char16_t[]>(std::size_t(text.size()));
    std::copy(text.utf16(), text.utf16() + text.size(), units.get());
    AnsiStyle style;
    const ParsedLine line = testParser().parseLineWithStyle(0, QStringView(units.get(), text.size()), style);
    EXPECT_EQ(ansi_reference::runsOf({line}), ansi_reference::referenceParse(testParser(), text))
        << QString(text).replace(QChar(0x1b), u'^').toStdString();
  }
}

// Thousands of distinct sequence texts, each seen several times in turn: every row
// still gives what the regex algorithm gives.
TEST(AnsiParserTest, ManyDistinctSequencesAgreeWithTheRegexAlgorithm) {
  QString text;
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < 6000; ++n) {
      const QString params = n % 3 == 0   ? QStringLiteral("38;5;%1").arg(n % 1000)
                             : n % 3 == 1 ? QStringLiteral("%1;%2").arg(n % 110).arg((n / 7) % 110)
                                          : QStringLiteral("48;5;%1;%2").arg(n % 300).arg(n % 10);
      text += esc("[") + params + "m" + QChar(u'a' + n % 26);
      if (n % 50 == 49) text += u'\n';
    }
  }
  ASSERT_EQ(ansi_reference::runsOf(testParser().parseLines(text)), ansi_reference::referenceParse(testParser(), text));
}

// A colour out of the palette takes each parser's own default foreground, also
// when parsers take turns.
TEST(AnsiParserTest, ParsersWithOtherDefaultsTakeTurns) {
  const AnsiParser other(0xFF00FF00u, kBg);
  const QString text = esc("[38;5;300mA") + esc("[48;5;999;1mB");
  for (int turn = 0; turn < 3; ++turn) {
    for (const AnsiParser* parser : {&testParser(), &other}) {
      const auto lines = parser->parseLines(text);
      ASSERT_EQ(ansi_reference::runsOf(lines), ansi_reference::referenceParse(*parser, text));
      ASSERT_EQ(lines[0].segments().size(), 2);
      EXPECT_EQ(lines[0].segments()[0].style.foreground(), parser->defaultForegroundArgb());
      EXPECT_EQ(lines[0].segments()[1].style.background(), parser->defaultForegroundArgb());
    }
  }
}

// The regex algorithm matches nothing in invalid UTF-16, so a lone surrogate is
// checked here: it is text like any unit, and the sequences around it still apply.
TEST(AnsiParserTest, LoneSurrogatesAreTextBetweenSequences) {
  const QString text = QChar(0xd83d) + esc("[1m") + QChar(0xde00) + esc("[38;2;1;2;3m") + QChar(0xdc00) + "x";
  const auto lines = testParser().parseLines(text);
  ASSERT_EQ(lines.size(), 1);
  const ParsedLine& line = lines[0];
  EXPECT_EQ(line.plainText(), QString(QChar(0xd83d)) + QChar(0xde00) + QChar(0xdc00) + "x");
  ASSERT_EQ(line.segments().size(), 3);
  const AnsiStyle bold = AnsiStyle().withFlag(AnsiStyle::kBold, true);
  EXPECT_EQ(line.segments()[0], (AnsiSegment{0, 1, AnsiStyle()}));
  EXPECT_EQ(line.segments()[1], (AnsiSegment{1, 1, bold}));
  EXPECT_EQ(line.segments()[2], (AnsiSegment{2, 2, bold.withForeground(0xFF010203)}));
}

// A row keeps its segments in its text's allocation: copies of the row and of its
// text, changed or outliving it, leave both sides as they were.
TEST(AnsiParserTest, RowsKeepTheirSegmentsWhateverHappensToTheirTextOrCopies) {
  const QString text = esc("[1mab") + esc("[38;5;12mcd") + esc("[0me") + "\nplain";
  const auto expected = ansi_reference::referenceParse(testParser(), text);
  QString keptText;
  ParsedLine keptRow;
  {
    QList<ParsedLine> lines = testParser().parseLines(text);
    QString changed = lines[0].plainText();
    changed.append(QString(64, u'z'));  // shared, so it detaches
    changed[0] = u'Q';
    EXPECT_EQ(ansi_reference::runsOf(lines), expected);
    keptText = lines[0].plainText();
    keptRow = lines[1];
    ParsedLine moved = std::move(lines[0]);
    EXPECT_TRUE(lines[0].segments().isEmpty());
    EXPECT_TRUE(lines[0].plainText().isEmpty());
    EXPECT_EQ(ansi_reference::runsOf({moved}), QList<ansi_reference::Line>{expected[0]});
  }
  // The only owner now: growing it may reuse the room the segments had.
  keptText.append(QString(300, u'y'));
  EXPECT_EQ(keptText, QStringLiteral("abcde") + QString(300, u'y'));
  EXPECT_EQ(ansi_reference::runsOf({keptRow}), QList<ansi_reference::Line>{expected[1]});

  // Rows built by other code keep their own copies the same way.
  QList<AnsiSegment> segments{AnsiSegment{0, 2, AnsiStyle()}, AnsiSegment{2, 1, AnsiStyle().withFlag(AnsiStyle::kBold, true)}};
  QString source = QStringLiteral("xyz");
  const ParsedLine built(3, source, segments, AnsiStyle());
  source[0] = u'-';
  segments[1].length = 7;
  EXPECT_EQ(built.plainText(), QStringLiteral("xyz"));
  ASSERT_EQ(built.segments().size(), 2);
  EXPECT_EQ(built.segments()[1], (AnsiSegment{2, 1, AnsiStyle().withFlag(AnsiStyle::kBold, true)}));
  EXPECT_EQ(built.renderSignature(), testParser().parseLines(QStringLiteral("xy") + esc("[1mz"))[0].renderSignature());
}

// Each segment carries the cells of its own text, measured when the row is made:
// rows of printable ASCII take the short way, the rest the width walk, and rows
// other code builds (segments reaching past the text included) get them too.
TEST(AnsiParserTest, SegmentsCarryTheCellsOfTheirText) {
  struct Case {
    const char* name;
    ParsedLine row;
    QList<int> cells;
  };
  const AnsiStyle bold = AnsiStyle().withFlag(AnsiStyle::kBold, true);
  const QList<AnsiSegment> pastTheEnd{AnsiSegment{0, 2, AnsiStyle()}, AnsiSegment{2, 9, bold}};
  const Case cases[] = {
      {"ascii", testParser().parseLines(esc("[1mab") + esc("[31mcde") + esc("[0mf"))[0], {2, 3, 1}},
      {"ascii, then a carriage return", testParser().parseLines(esc("[1mab") + esc("[0mc\r\nx"))[0], {2, 1}},
      {"wide and joined",
       testParser().parseLines(esc("[1ma中") + esc("[0mé✅") + esc("[4m❤️"))[0], {3, 3, 1}},
      // Measured on its own, as the view lays out each run: the joiner opens no cell
      // across the style change.
      {"joiner at a style change",
       testParser().parseLines(QString::fromUtf8("ð¨") + esc("[1m‍") + QString::fromUtf8("ð©"))[0],
       {2, 2}},
      {"built by other code", ParsedLine(0, QString::fromUcs4(U"x中y"), QList<AnsiSegment>{{0, 2, AnsiStyle()}, {2, 1, bold}}, bold),
       {3, 1}},
      {"from runs", ParsedLine::fromRuns(0, {{QStringLiteral("ab"), AnsiStyle()}, {QString::fromUcs4(U"가"), bold}}, bold),
       {2, 2}},
      {"past the text's end", ParsedLine(0, QStringLiteral("abc"), pastTheEnd, bold), {2, 1}},
  };
  for (const Case& c : cases) {
    QList<int> cells;
    for (qsizetype k = 0; k < c.row.segments().size(); ++k) cells << c.row.segmentCells(k);
    EXPECT_EQ(cells, c.cells) << c.name;
  }
}

TEST(AnsiParserTest, ParseLinesAsyncAgrees) {
  const QString text = esc("[1;31mred\n") + esc("]0;t\x07") + "plain" + esc("[0m\nend");
  auto outcome = testing::start([](QString t) -> QCoro::Task<QList<ParsedLine>> {
    co_return co_await AnsiParser::parseLinesAsync(t, QColor::fromRgba(kFg), QColor::fromRgba(kBg));
  }(text));
  ASSERT_TRUE(testing::waitFor([&] { return outcome->has_value(); }));
  EXPECT_EQ(ansi_reference::runsOf(**outcome), ansi_reference::runsOf(testParser().parseLines(text)));
}

TEST(AnsiParserTest, SegmentSpans) {
  const AnsiParser& p = testParser();
  const AnsiStyle inverse = AnsiStyle().withFlag(AnsiStyle::kInverse, true);
  auto run = p.segmentToTextSpan(u"a b", inverse, QStringLiteral("JetBrains Mono"), false, 14, 0);
  EXPECT_EQ(run.text, QString::fromUtf16(u"a\u00A0b"));
  EXPECT_EQ(run.style.color, QColor::fromRgba(kBg));
  EXPECT_EQ(run.style.backgroundColor, QColor::fromRgba(kFg));
  EXPECT_FALSE(p.segmentToTextSpan(u"a b", inverse, QStringLiteral("JetBrains Mono"), true, 14, 0)
                   .style.backgroundColor);
  EXPECT_FALSE(p.segmentToTextSpan(u"x", AnsiStyle().withBackground(kBg), QString(), false, 14, 0).style.backgroundColor);

  const AnsiStyle dimRed = AnsiStyle().withFlag(AnsiStyle::kDim, true).withForeground(0xFFCD3131);
  const auto dim = p.segmentToTextSpan(u"x", dimRed, QString(), false, 14, 0).style.color;
  EXPECT_EQ(dim->rgb(), QColor::fromRgba(0xFFCD3131).rgb());
  EXPECT_NEAR(dim->alphaF(), 0.5, 0.01);
  const auto dimInverse = p.segmentToTextSpan(u"x", dimRed.withFlag(AnsiStyle::kInverse, true), QString(), false, 14, 0);
  EXPECT_EQ(dimInverse.style.color->rgb(), QColor::fromRgba(kBg).rgb());
  EXPECT_NEAR(dimInverse.style.color->alphaF(), 0.5, 0.01);

  const auto bold = p.segmentToTextSpan(
      u"x", AnsiStyle().withFlag(AnsiStyle::kBold, true).withFlag(AnsiStyle::kUnderline, true), QString(), false, 14, 1.5);
  EXPECT_EQ(bold.style.font.weight(), QFont::Bold);
  EXPECT_TRUE(bold.style.hasDecoration(TerminalTextDecoration::underline));
  EXPECT_DOUBLE_EQ(bold.style.letterSpacing, 1.5);

  const auto line = p.parseLines(esc("[31mab") + esc("[0mcd"))[0];
  const auto span = p.lineToTextSpan(line, QStringLiteral("JetBrains Mono"), false, 14, 0);
  ASSERT_EQ(span.runs.size(), 2);
  EXPECT_EQ(span.text(), QStringLiteral("abcd"));
  EXPECT_EQ(span.runs[0].style.color, QColor::fromRgba(0xFFCD3131));
}

// Rows parsed over reused storage equal rows parsed afresh, and recycling takes no
// storage from rows something else still holds: random texts of plain, styled, wide
// and long rows, each parse recycling an earlier result or keeping it alive.
TEST(AnsiParserTest, RowsParsedWithARecycledPoolEqualFreshRows) {
  const QStringList pieces = {QStringLiteral("plain text "), esc("[1;31mred") + esc("[0m"), esc("[38;5;33mblue "),
                              esc("[4:3mcurly") + esc("[24m"), QStringLiteral("\u2705 \u1100\u1161 "),
                              QString(300, QLatin1Char('x')), QString()};
  const auto sameRows = [](const QList<ParsedLine>& a, const QList<ParsedLine>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
      if (a[i].plainText() != b[i].plainText() || !(a[i].segments() == b[i].segments()) ||
          !(a[i].endStyle() == b[i].endStyle()) || a[i].renderSignature() != b[i].renderSignature() ||
          a[i].index() != b[i].index())
        return false;
      for (qsizetype k = 0; k < a[i].segments().size(); ++k) {
        if (a[i].segmentCells(k) != b[i].segmentCells(k)) return false;
      }
    }
    return true;
  };
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    ParsedRowPool pool;
    std::vector<std::pair<QList<ParsedLine>, QList<ParsedLine>>> kept;  // pooled rows, their fresh twin
    for (int step = 0; step < 60; ++step) {
      QStringList rows;
      const int count = int(random() % 40);
      for (int r = 0; r < count; ++r) {
        QString row;
        for (unsigned k = random() % 4; k > 0; --k) row += pieces[random() % pieces.size()];
        rows << row;
      }
      const QString text = rows.join(QLatin1Char('\n'));
      QList<ParsedLine> pooled = testParser().parseLines(text, &pool);
      const QList<ParsedLine> fresh = testParser().parseLines(text);
      ASSERT_TRUE(sameRows(pooled, fresh)) << "seed " << seed << " step " << step;
      kept.emplace_back(std::move(pooled), fresh);
      if (random() % 3 != 0) {
        const std::size_t which = random() % kept.size();
        // Rows copied out one by one (the list itself unshared) stay whole through the recycle.
        QList<ParsedLine> holder;
        if (random() % 2) {
          for (const ParsedLine& row : kept[which].first) holder.append(row);
        }
        pool.recycle(std::move(kept[which].first));
        if (!holder.isEmpty()) {
          ASSERT_TRUE(sameRows(holder, kept[which].second)) << "seed " << seed << " step " << step;
        }
        kept.erase(kept.begin() + std::ptrdiff_t(which));
      }
      for (const auto& [rowsKept, twin] : kept) ASSERT_TRUE(sameRows(rowsKept, twin)) << "seed " << seed << " step " << step;
    }
  }
}

}  // namespace
}  // namespace wendrake
