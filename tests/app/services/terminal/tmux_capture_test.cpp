// Screens captured from a real tmux 3.3 with `capture-pane -p -e` (styles as tmux
// writes them) beside `capture-pane -p` (the cells it shows): every row parses to
// the text tmux shows, as many cells wide, and the cells named below carry the
// styles tmux gave them.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "app/services/terminal/ansi_parser.h"
#include "app/services/terminal/font_calculator.h"
#include "tests/app/services/terminal/ansi_reference.h"

namespace wendrake {
namespace {

QString captured(const QString& name) {
  // The tests' source folder, which the test library names at build time.
  QFile file(QDir(QStringLiteral(QT_TESTCASE_SOURCEDIR)).filePath(QStringLiteral("app/services/terminal/tmux_captures/") + name));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

const AnsiParser& captureParser() {
  static const AnsiParser parser(0xFFD0D0D0u, 0xFF101010u);
  return parser;
}

const char* const kCaptures[] = {"vim_spell", "underline_colour", "git_log_graph", "ls_color"};

TEST(TmuxCaptureTest, RowsAreTheTextAndCellsTmuxShows) {
  for (const char* name : kCaptures) {
    const QString styled = captured(QString::fromUtf8(name) + ".ansi");
    const QString shown = captured(QString::fromUtf8(name) + ".txt");
    ASSERT_FALSE(styled.isEmpty()) << name;
    const QList<ParsedLine> lines = captureParser().parseLines(styled);
    const QStringList rows = shown.split(u'\n');
    ASSERT_EQ(lines.size(), rows.size()) << name;
    for (qsizetype r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(lines[r].plainText(), rows[r]) << name << " row " << r;
      // These screens are ASCII: tmux's cells are its characters.
      EXPECT_EQ(FontCalculator::getTextDisplayWidth(lines[r].plainText()), rows[r].size()) << name << " row " << r;
    }
    const auto why = ansi_reference::disagreement(captureParser(), styled);
    EXPECT_FALSE(why) << name << ": " << why->toStdString();
  }
}

TEST(TmuxCaptureTest, CellsCarryTheStylesTmuxGaveThem) {
  const AnsiStyle none;
  const AnsiStyle curly = none.withUnderline(TerminalUnderline::curly);
  const AnsiStyle single = none.withUnderline(TerminalUnderline::single);
  const AnsiStyle dashed = none.withUnderline(TerminalUnderline::dashed);
  const AnsiStyle bold = none.withFlag(AnsiStyle::kBold, true);
  constexpr std::uint32_t kRed = 0xFFCD3131, kGreen = 0xFF0DBC79, kYellow = 0xFFE5E510, kBlue = 0xFF2472C8,
                          kCyan = 0xFF11A8CD;
  constexpr std::uint32_t kColour196 = 0xFFFF0000, kColour33 = 0xFF0087FF;
  struct Case {
    const char* capture;
    int row;
    int column;
    AnsiStyle style;
  };
  const Case cases[] = {
      // vim with spell checking: misspelt words curly in red, a capital missing in blue;
      // tmux leaves the underline colour on between them, with no underline to show
      {"vim_spell", 0, 5, curly.withUnderlineColour(kColour196)},
      {"vim_spell", 0, 13, none.withUnderlineColour(kColour196)},
      {"vim_spell", 0, 20, curly.withUnderlineColour(kColour196)},
      {"vim_spell", 0, 27, none.withUnderlineColour(kColour196)},
      {"vim_spell", 1, 0, curly.withUnderlineColour(kColour33)},
      {"vim_spell", 1, 4, curly.withUnderlineColour(kColour196)},
      {"vim_spell", 1, 26, curly.withUnderlineColour(kColour196)},
      {"vim_spell", 3, 0, none.withForeground(0xFF3B8EEA).withUnderlineColour(kColour196)},
      {"vim_spell", 23, 0, none},
      // an underline colour written with ";" and with ":", as an index and direct
      {"underline_colour", 0, 5, single.withUnderlineColour(kColour33)},
      {"underline_colour", 0, 13, single.withUnderlineColour(kColour196)},
      {"underline_colour", 0, 20, none},
      {"underline_colour", 1, 6, single.withUnderlineColour(kColour33)},
      {"underline_colour", 1, 14, curly.withUnderlineColour(kColour196)},
      {"underline_colour", 1, 21, none.withUnderline(TerminalUnderline::doubled).withUnderlineColour(0xFF0080FF)},
      {"underline_colour", 1, 26, none},
      // every shape; tmux writes an application's 21 as a double underline
      {"underline_colour", 2, 7, none},
      {"underline_colour", 2, 11, single},
      {"underline_colour", 2, 14, none.withUnderline(TerminalUnderline::doubled)},
      {"underline_colour", 2, 17, curly},
      {"underline_colour", 2, 22, none.withUnderline(TerminalUnderline::dotted)},
      {"underline_colour", 2, 26, dashed},
      {"underline_colour", 2, 31, none.withUnderline(TerminalUnderline::doubled)},
      {"underline_colour", 2, 41, none},
      {"underline_colour", 3, 6, curly.withFlag(AnsiStyle::kBold, true).withForeground(kRed)},
      {"underline_colour", 3, 10, dashed},
      {"underline_colour", 3, 14, dashed.withForeground(kColour196)},
      {"underline_colour", 3, 17, dashed.withForeground(kColour196).withBackground(0xFF0000FF)},
      {"underline_colour", 3, 21, dashed.withForeground(0xFF0A141E).withBackground(0xFF0000FF)},
      {"underline_colour", 3, 26, none},
      // git log --graph --color
      {"git_log_graph", 0, 0, none},
      {"git_log_graph", 0, 4, none.withForeground(kYellow)},
      {"git_log_graph", 0, 13, bold.withForeground(kCyan)},
      {"git_log_graph", 0, 21, bold.withForeground(kGreen)},
      {"git_log_graph", 0, 25, none.withForeground(kYellow)},
      {"git_log_graph", 0, 27, none},
      {"git_log_graph", 1, 0, none.withForeground(kRed)},
      {"git_log_graph", 1, 1, none.withForeground(kGreen)},
      {"git_log_graph", 4, 1, none.withForeground(kBlue)},
      {"git_log_graph", 3, 19, bold.withForeground(kYellow)},
      // ls --color with the default colours
      {"ls_color", 1, 24, none},
      {"ls_color", 2, 24, bold.withForeground(kRed)},
      {"ls_color", 3, 24, bold.withForeground(kRed).withBackground(0xFF000000)},
      {"ls_color", 3, 31, none},
      {"ls_color", 4, 24, none.withForeground(kBlue).withBackground(kGreen)},
      {"ls_color", 5, 24, bold.withForeground(0xFFBC3FBC)},
      {"ls_color", 10, 4, bold.withForeground(kBlue)},
      {"ls_color", 10, 7, none},
  };
  for (const Case& c : cases) {
    const QList<ParsedLine> lines = captureParser().parseLines(captured(QString::fromUtf8(c.capture) + ".ansi"));
    ASSERT_GT(lines.size(), c.row) << c.capture;
    const ParsedLine& line = lines[c.row];
    const int offset = FontCalculator::columnToCharOffset(line.plainText(), c.column);
    const AnsiSegment* found = nullptr;
    for (const AnsiSegment& s : line.segments()) {
      if (offset >= s.offset && offset < s.offset + s.length) found = &s;
    }
    ASSERT_NE(found, nullptr) << c.capture << " row " << c.row << " column " << c.column;
    EXPECT_EQ(found->style, c.style) << c.capture << " row " << c.row << " column " << c.column;
  }
}

}  // namespace
}  // namespace wendrake
