// Rows with emoji and Hangul jamo as a real tmux 3.3a pane keeps them: each text is
// the row of `capture-pane -p -e` after printing it on a cleared pane, `cursorX` the
// pane's `cursor_x` right after. Parsed as a frame's row is, the row's cells, the
// cells of its styled runs and the column of its last character are tmux's.

#include <string>

#include <gtest/gtest.h>

#include "app/services/terminal/ansi_parser.h"
#include "app/services/terminal/font_calculator.h"

namespace wendrake {
namespace {

struct CapturedRow {
  const char* name;
  std::u32string captured;  // capture-pane -p -e, escapes as tmux wrote them
  int cursorX;              // cursor_x after the row was printed
  int segments;             // styled runs of the row
};

const CapturedRow kCapturedRows[] = {
    {"wide by Unicode",
     U"\x1b[32m\u2705\x1b[39m done \x1b[33m\u231A\x1b[39m 12:00 \x1b[1m\u2B50\x1b[0m\x1b[39m\x1b[49m star|", 25, 6},
    {"VS16 keeps one cell", U"\x1b[31m\u2764\uFE0F\x1b[39m \u2600\uFE0F \u2665\uFE0F|", 6, 2},
    {"skin tone", U"\U0001F44D\U0001F3FD \x1b[4mok\x1b[0m\x1b[39m\x1b[49m|", 8, 3},
    {"family", U"\x1b[36m\U0001F468\u200D\U0001F469\u200D\U0001F467\x1b[39m family|", 10, 2},
    {"jamo", U"\u1100\u1161 \x1b[7mjamo\x1b[0m\x1b[39m\x1b[49m \u1100\u1161\u11A8|", 11, 3},
    // Printed with a boy after the girl; tmux dropped him, the cell being full.
    {"family of four, then a thumb", U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F44D four|", 10, 1},
};

TEST(WideCharacterCaptureTest, CellsAreWhereTheTmuxPanePutsThem) {
  const AnsiParser parser(0xFFD0D0D0, 0xFF101010);
  for (const CapturedRow& row : kCapturedRows) {
    const QString text = QString::fromUcs4(row.captured.data(), qsizetype(row.captured.size()));
    const QList<ParsedLine> lines = parser.parseLines(text);
    ASSERT_EQ(lines.size(), 1) << row.name;
    const ParsedLine& line = lines.front();
    const QString plain = line.plainText();
    ASSERT_FALSE(plain.contains(QChar(0x1b))) << row.name;
    EXPECT_EQ(line.segments().size(), row.segments) << row.name;
    EXPECT_EQ(FontCalculator::getTextDisplayWidth(plain), row.cursorX) << row.name;
    // Runs are measured one by one (backgrounds, box drawing): they add up the same.
    int runCells = 0;
    for (const AnsiSegment& s : line.segments()) runCells += FontCalculator::getTextDisplayWidth(line.segmentText(s));
    EXPECT_EQ(runCells, row.cursorX) << row.name;
    // The "|" is in the column just left of the cursor.
    EXPECT_EQ(FontCalculator::columnToCharOffset(plain, row.cursorX - 1), plain.size() - 1) << row.name;
  }
}

}  // namespace
}  // namespace wendrake
