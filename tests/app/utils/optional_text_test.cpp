/*
 * Runs trimmedOrNone over absent, blank and padded texts and compares each result with the
 * expected optional.
 */
#include "app/utils/optional_text.h"

#include <gtest/gtest.h>

namespace wendrake {
namespace {

TEST(OptionalText, BlankCountsAsNone) {
  const struct {
    std::optional<QString> text;
    std::optional<QString> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {QString(), std::nullopt},
      {QStringLiteral(" \t\n "), std::nullopt},
      {QStringLiteral("  main  "), QStringLiteral("main")},
      {QStringLiteral("two words"), QStringLiteral("two words")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or(QStringLiteral("<none>")).toStdString());
    // Compared as optionals, so an empty string returned in place of nullopt would fail.
    EXPECT_EQ(trimmedOrNone(c.text), c.expected);
  }
}

}  // namespace
}  // namespace wendrake
