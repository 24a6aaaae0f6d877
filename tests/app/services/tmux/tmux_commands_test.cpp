/*
 * Holds the tmux command builders, the path quoting and the mouse reports to their exact output;
 * nothing is run in a shell or in tmux. In both tables a null expected text stands for input that
 * must be turned down, so the loops either compare the built string or require that there is none.
 */
#include <gtest/gtest.h>

#include "app/services/tmux/tmux_commands.h"

namespace wendrake {
namespace {

TEST(TmuxCommandsTest, QuotesEveryArgument) {
  struct Case {
    std::optional<QString> built;
    const char* expected;  // null: refused
  };
  // Inside single quotes the shell expands nothing, so *, ~ and $(...) arrive as typed. A single
  // quote in the name closes the quoting, is escaped and opens it again: it's becomes 'it'\''s'.
  // Control characters are refused, not quoted, including 0x85 beyond ASCII.
  const Case cases[] = {
      {TmuxCommands::selectWindow(QStringLiteral("my proj"), 2), "tmux select-window -t 'my proj':2"},
      {TmuxCommands::selectWindow(QStringLiteral("plain"), 0), "tmux select-window -t 'plain':0"},
      {TmuxCommands::newSession(QStringLiteral("it's")), "tmux new-session -d -s 'it'\\''s'"},
      {TmuxCommands::newSession(QStringLiteral("a*")), "tmux new-session -d -s 'a*'"},
      {TmuxCommands::newSession(QStringLiteral("#x")), "tmux new-session -d -s '#x'"},
      {TmuxCommands::newSession(QStringLiteral("~foo")), "tmux new-session -d -s '~foo'"},
      {TmuxCommands::newSession(QString()), "tmux new-session -d -s ''"},
      {TmuxCommands::newSession(QStringLiteral("$(rm -rf ~)\"\\")), "tmux new-session -d -s '$(rm -rf ~)\"\\'"},
      {TmuxCommands::cancelCopyMode(QStringLiteral("%3")), "tmux send-keys -t '%3' -X cancel"},
      {TmuxCommands::enterCopyMode(QStringLiteral("%3")), "tmux copy-mode -t '%3'"},
      {TmuxCommands::getPaneCurrentPath(QStringLiteral("%3")),
       "tmux display-message -p -t '%3' \"#{pane_current_path}\""},
      {TmuxCommands::newSession(QStringLiteral("a\nb")), nullptr},
      {TmuxCommands::selectWindow(QStringLiteral("a\tb"), 1), nullptr},
      {TmuxCommands::enterCopyMode(QStringLiteral("%3\x1b")), nullptr},
      {TmuxCommands::cancelCopyMode(QString(QChar(0x85))), nullptr},
  };
  for (const Case& c : cases) {
    if (c.expected) {
      EXPECT_EQ(c.built, QString::fromUtf8(c.expected));
    } else {
      // The message is evaluated only when the check fails, that is when built holds a value, so
      // the dereference never meets an empty optional.
      EXPECT_FALSE(c.built) << c.built->toStdString();
    }
  }
}

TEST(TmuxCommandsTest, ShellQuotedPaths) {
  struct Case {
    const char* path;
    const char* expected;  // null: dropped
  };
  // The first path shows the punctuation that may stay bare. An empty path still becomes '' so
  // that it remains an argument.
  const Case cases[] = {
      {"/home/u/proj/a_b-1.2,x=y+z:@%", "/home/u/proj/a_b-1.2,x=y+z:@%"},
      {"/tmp/my file.txt", "'/tmp/my file.txt'"},
      {"/tmp/a;rm -rf ~", "'/tmp/a;rm -rf ~'"},
      {"/tmp/$(id)", "'/tmp/$(id)'"},
      {"/tmp/it's", "'/tmp/it'\\''s'"},
      {"~/x", "'~/x'"},
      {"", "''"},
      {"/tmp/a\rb", nullptr},
      {"/tmp/a\nb", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<QString> quoted = shellQuotePath(QString::fromUtf8(c.path));
    if (c.expected) {
      EXPECT_EQ(quoted, QString::fromUtf8(c.expected)) << c.path;
    } else {
      EXPECT_FALSE(quoted) << c.path;
    }
  }
}

TEST(TmuxCommandsTest, MouseReports) {
  // The sign picks the button, 64 for positive and 65 for negative, and the size is the number of
  // repeats. Coordinates below 1 are raised to 1.
  EXPECT_EQ(TmuxCommands::mouseWheelBytes(0, 4, 4), QString());
  EXPECT_EQ(TmuxCommands::mouseWheelBytes(-2, 0, 5), QStringLiteral("\x1b[<65;1;5M\x1b[<65;1;5M"));
  EXPECT_EQ(TmuxCommands::mouseWheelBytes(1, 7, -3), QStringLiteral("\x1b[<64;7;1M"));
  EXPECT_EQ(TmuxCommands::mouseClickBytes(10, 3), QStringLiteral("\x1b[<0;10;3M\x1b[<0;10;3m"));
}

}  // namespace
}  // namespace wendrake
