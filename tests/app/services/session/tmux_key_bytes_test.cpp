/*
 * Feeds tmux key names to tmuxKeyToInputBytes and compares each result with the exact bytes a
 * terminal program should receive, or with no value where the name must be refused.
 */
#include <gtest/gtest.h>

#include "app/services/session/tmux_key_bytes.h"

namespace wendrake {
namespace {

TEST(TmuxKeyBytesTest, TranslationTable) {
  struct Case {
    const char* name;
    std::optional<const char*> bytes;
  };
  // In the rows with a modifier number, that number is 1 plus 1 for Shift, 2 for Alt and 4 for
  // Control. C-S-Up gives 1+1+4 = 6 and S-M-C-Left gives 8. S-S-Up gives 2, so a repeated modifier
  // counts once.
  const Case cases[] = {
      {"q", "q"},
      {"Enter", "\r"},
      {"Escape", "\x1b"},
      {"Tab", "\t"},
      {"BTab", "\x1b[Z"},
      {"BSpace", "\x7f"},
      {"Up", "\x1b[A"},
      {"End", "\x1b[F"},
      {"PPage", "\x1b[5~"},
      {"DC", "\x1b[3~"},
      {"F1", "\x1bOP"},
      {"F4", "\x1bOS"},
      {"F5", "\x1b[15~"},
      {"F12", "\x1b[24~"},
      // from the table, not from the modifier rule
      {"S-Enter", "\x1b[27;2;13~"},
      {"C-a", "\x01"},
      {"C-A", "\x01"},
      {"C-z", "\x1a"},
      {"M-BSpace", "\x1b\x7f"},
      {"M-C-a", "\x1b\x01"},
      {"M-Left", "\x1b\x1b[D"},
      {"C-S-Up", "\x1b[1;6A"},
      {"S-M-C-Left", "\x1b[1;8D"},
      {"S-S-Up", "\x1b[1;2A"},
      {"C-End", "\x1b[1;5F"},
      {"S-F5", "\x1b[15;2~"},
      {"C-PPage", "\x1b[5;5~"},
      // "M-" comes before the modifier rule
      {"M-F12", "\x1b\x1b[24~"},
      // modifier rule matches but a is neither a cursor nor a tilde key
      {"C-M-a", std::nullopt},
      {"S-Tab", std::nullopt},
      {"C-F1", std::nullopt},
      {"M-", std::nullopt},
      {"M-Nope", std::nullopt},
      {"enter", std::nullopt},
      {"C-1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<QString> got = tmuxKeyToInputBytes(QString::fromUtf8(c.name));
    if (c.bytes) {
      // Latin-1 turns each byte into the one character with the same number, and an empty got
      // compares unequal, so a missing translation fails here too.
      EXPECT_EQ(got, QString::fromLatin1(*c.bytes)) << c.name;
    } else {
      EXPECT_FALSE(got.has_value()) << c.name;
    }
  }
}

}  // namespace
}  // namespace wendrake
