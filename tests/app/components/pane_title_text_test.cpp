// Pane titles: the primary and secondary language lines, the disambiguator, the
// emoji square, and what a title shows without a projection.
#include "app/components/pane_title_text.h"

#include <gtest/gtest.h>

#include "app/models/pane_state_projection.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

LocaleTarget titleTarget(const char* language) { return LocaleTarget{QString::fromUtf8(language)}; }

// Builds a projection whose short title is its English entry. The title is read from the stored
// map, not from the parameter, which has been moved from by then. Without an "en" entry the short
// title is an empty string.
std::shared_ptr<const PaneStateProjection> titleProjection(QMap<QString, QString> titles, std::optional<QString> emoji = {}) {
  auto p = std::make_shared<PaneStateProjection>();
  p->titles = std::move(titles);
  p->title = p->titles.value(QStringLiteral("en"));
  p->titleEmoji = std::move(emoji);
  return p;
}

// Translation table: only "ja" translates content.
QString titleTranslate(const QString& text, const LocaleTarget& t) {
  // Other text comes back unchanged, so a pane's own text such as "vim" stays as it is even with a
  // Japanese target.
  if (t.language == u"ja" && text == u"Fix login bug") return QStringLiteral("ログイン修正");
  return text;
}

TEST(PaneTitleText, DisambiguatorGoesInFrontUnlessTheTitleAlreadyStartsWithIt) {
  struct Row {
    const char* line;
    std::optional<QString> d;
    const char* shown;
  };
  // The prefix is left out when the line equals it or continues with a space. "w2build" merely
  // shares its first letters, so it becomes "w2 / w2build". The disambiguator is trimmed first,
  // and one made of spaces counts as none.
  const Row rows[] = {
      {"w2 build", QStringLiteral("w2"), "w2 build"},
      {"build", QStringLiteral("w2"), "w2 / build"},
      {"w2", QStringLiteral("w2"), "w2"},
      {"w2build", QStringLiteral("w2"), "w2 / w2build"},
      {"build", QStringLiteral("  "), "build"},
      {"build", std::nullopt, "build"},
      {"build", QStringLiteral(" w3 "), "w3 / build"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(withTitleDisambiguator(QString::fromUtf8(r.line), r.d), QString::fromUtf8(r.shown)) << r.line;
}

TEST(PaneTitleText, LinesFollowTheTargetsAndTheProjection) {
  // The spaces around the emoji are deliberate input: the expected lines hold it trimmed, and the
  // last row's emoji of spaces alone comes out as none.
  const auto fix = titleProjection({{QStringLiteral("en"), QStringLiteral("Fix login bug")}}, QStringLiteral(" 🔧 "));
  struct Row {
    const char* name;
    PaneTitleInputs in;
    PaneTitleLines out;
  };
  // Duplicates are found before the disambiguator counts: "w2 / Fix login bug" differs from "Fix
  // login bug" as a string, yet the second line is still dropped. In the last row the title "zsh"
  // is a bare shell name, so the pane's text "bash" is shown instead.
  const Row rows[] = {
      {"no projection: the text, whatever the locale",
       {QStringLiteral("vim"), nullptr, {titleTarget("ja"), titleTarget("en")}, titleTranslate, {}, true, QStringLiteral("w1")},
       {QStringLiteral("w1 / vim"), std::nullopt, {}}},
      {"english primary: the projection's short title",
       {QStringLiteral("bash"), fix, {titleTarget("en"), std::nullopt}, titleTranslate, {}, true, {}},
       {QStringLiteral("Fix login bug"), std::nullopt, QStringLiteral("🔧")}},
      {"japanese primary, english secondary",
       {QStringLiteral("bash"), fix, {titleTarget("ja"), titleTarget("en")}, titleTranslate, {}, true, {}},
       {QStringLiteral("ログイン修正"), QStringLiteral("Fix login bug"), QStringLiteral("🔧")}},
      {"second line off",
       {QStringLiteral("bash"), fix, {titleTarget("ja"), titleTarget("en")}, titleTranslate, {}, false, {}},
       {QStringLiteral("ログイン修正"), std::nullopt, QStringLiteral("🔧")}},
      {"secondary equal to the primary is not shown",
       {QStringLiteral("bash"), fix, {titleTarget("en"), titleTarget("en")}, titleTranslate, {}, true, {}},
       {QStringLiteral("Fix login bug"), std::nullopt, QStringLiteral("🔧")}},
      {"secondary equal to the primary without its disambiguator is not shown",
       {QStringLiteral("bash"), fix, {titleTarget("en"), titleTarget("en")}, titleTranslate, {}, true, QStringLiteral("w2")},
       {QStringLiteral("w2 / Fix login bug"), std::nullopt, QStringLiteral("🔧")}},
      {"a meaningless title falls back to the text",
       {QStringLiteral("bash"), titleProjection({{QStringLiteral("en"), QStringLiteral("zsh")}}, QStringLiteral("   ")),
        {titleTarget("en"), std::nullopt}, titleTranslate, {}, false, {}},
       {QStringLiteral("bash"), std::nullopt, {}}},
  };
  for (const Row& r : rows) EXPECT_EQ(resolvePaneTitleLines(r.in), r.out) << r.name;
}

TEST(PaneTitleText, TheWidgetGrowsForTheSecondLineAndTheEmojiSquare) {
  testing::WidgetHarness harness;
  auto* title = harness.mount(new PaneTitleText);
  TextStyle style;
  style.size = 13;
  title->setStyle(style, Qt::white);
  title->setLines({QStringLiteral("build"), std::nullopt, {}});
  // Height of a single line at width 300. The later calls use the same width, so a difference
  // comes from the content and not from wrapping at another width.
  const int one = title->heightForWidth(300);
  title->setLines({QStringLiteral("build"), QStringLiteral("ビルド"), {}});
  EXPECT_GT(title->heightForWidth(300), one);
  title->setLines({QStringLiteral("build"), std::nullopt, QStringLiteral("🔧")});
  // The square scales with the font: its factor times the size of 13, rounded up, is the least
  // height a title with an emoji may have, even with one line of text.
  EXPECT_GE(title->heightForWidth(300), qCeil(kPaneTitleEmojiSquare * 13));
  // Strictly wider than the square and its gap together, which proves that the hint also leaves
  // room for the text beside them.
  EXPECT_GT(title->sizeHint().width(), qCeil(kPaneTitleEmojiSquare * 13) + kPaneTitleEmojiGap);
}

}  // namespace
}  // namespace wendrake
