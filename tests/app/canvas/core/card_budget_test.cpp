#include <gtest/gtest.h>

#include <random>

#include "app/canvas/core/card_budget.h"
#include "runtime/ui/fonts.h"

namespace wendrake {
namespace {

// One fixed font, so that every line break (and so every budget number) is the same
// on every machine that has the Debian package.
const QStringList kFixedFont{QStringLiteral("DejaVu Sans")};

CardTextMeasure fixedMeasure(double scale = 1.0, CardMeasureMemo* memo = nullptr) {
  return CardTextMeasure(scale, kFixedFont, memo);
}

CanvasItem itemWith(const QString& title) {
  CanvasItem item;
  item.id = QStringLiteral("m/%1");
  item.project = QStringLiteral("api");
  item.title = title;
  item.englishTitle = title;
  item.status = CellStatus::running;
  item.ageText = QStringLiteral("5m");
  return item;
}

// A title that wraps to exactly `lines` lines at the plain title width `width`.
QString titleOfLines(const CardTextMeasure& m, int lines, double width) {
  QString text;
  for (int words = 1; words < 400; ++words) {
    text += (words > 1 ? QStringLiteral(" ") : QString()) + QStringLiteral("word%1").arg(words % 10);
    if (m.lineCount(text, CardBudget::titleStyle(false), width, 8) == lines) {
      // Grow to the last text still of `lines` lines, so the fixture is not borderline short.
      return text;
    }
  }
  return text;
}

class CardBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Fonts::isInstalled(kFixedFont.first())) GTEST_SKIP() << "DejaVu Sans is not installed";
  }
};

TEST_F(CardBudgetTest, MeasurementsWithoutWidthAnswerAtOnce) {
  CardMeasureMemo memo;
  const CardTextMeasure m = fixedMeasure(1.0, &memo);
  EXPECT_EQ(CardBudget::_titleLineCost(m, QStringLiteral("a title"), CardBudget::titleStyle(false), 0),
            QList<double>{0.0});
  EXPECT_EQ(CardBudget::_titleLineCost(m, QStringLiteral("a title"), CardBudget::titleStyle(false), -4),
            QList<double>{0.0});
  EXPECT_EQ(memo.size(), 0) << "no layout for no width";
  EXPECT_EQ(CardBudget::_gistLines(m, QStringLiteral("a gist"), 2, 0), 1);
  // Cumulative heights of 1.2 x 14.5 per line, at most 8.
  const QList<double> cost = CardBudget::_titleLineCost(m, QStringLiteral("one"), CardBudget::titleStyle(false), 200);
  ASSERT_EQ(cost.size(), 1);
  EXPECT_DOUBLE_EQ(cost[0], 14.5 * 1.2);
  QString longText;
  for (int i = 0; i < 200; ++i) longText += QStringLiteral("long ");
  EXPECT_EQ(CardBudget::_titleLineCost(m, longText, CardBudget::titleStyle(false), 100).size(), 8);
  EXPECT_DOUBLE_EQ(CardBudget::_titleLineCost(m, longText, CardBudget::titleStyle(true), 100).last(), 8 * 19 * 1.2);
}

TEST_F(CardBudgetTest, TitleIndentAndSecondaryRules) {
  const TextStyle plain = CardBudget::titleStyle(false);
  EXPECT_DOUBLE_EQ(CardBudget::indentFor(std::nullopt, plain), 0);
  EXPECT_DOUBLE_EQ(CardBudget::indentFor(QStringLiteral("   "), plain), 0) << "an emoji of blanks is ignored";
  EXPECT_DOUBLE_EQ(CardBudget::indentFor(QStringLiteral("🚀"), plain), 14.5 * 1.55 + 6);
  EXPECT_DOUBLE_EQ(CardBudget::indentFor(QStringLiteral("🚀"), TextStyle{}), 14 * 1.55 + 6);
  EXPECT_FALSE(CardBudget::showsSecondary(QStringLiteral("Fix"), std::nullopt));
  EXPECT_FALSE(CardBudget::showsSecondary(QStringLiteral("Fix"), QStringLiteral("  ")));
  EXPECT_FALSE(CardBudget::showsSecondary(QStringLiteral(" Fix "), QStringLiteral("Fix")));
  EXPECT_TRUE(CardBudget::showsSecondary(QStringLiteral("修正"), QStringLiteral("Fix")));
}

TEST_F(CardBudgetTest, FeaturesOfferedByContentHeight) {
  const CardTextMeasure m = fixedMeasure();
  CanvasItem item = itemWith(QStringLiteral("修正"));
  item.englishTitle = QStringLiteral("Fix the build");
  item.summary = QStringLiteral("Short gist");
  item.machine = QStringLiteral("mac");
  // Stacked, L = 120 (box 136 high less 2 x 8): state line and English title only.
  const CardPlan stacked = CardBudget::plan(m, item, false, 300, 141);
  EXPECT_FALSE(stacked.geometry.wide);
  EXPECT_DOUBLE_EQ(stacked.geometry.contentHeight, 120);
  EXPECT_TRUE(stacked.stateLine);
  EXPECT_TRUE(stacked.englishTitle);
  EXPECT_FALSE(stacked.metaChips);
  EXPECT_EQ(stacked.gistLines, 0);
  const auto need = CardBudget::_cardNeed(m, item, false, 300, 141);
  ASSERT_TRUE(need);
  EXPECT_EQ(need->flags, unsigned(kCardStateLine | kCardEnglishTitle));

  // Wide, L = 110 at text scale 1.2 (box 480 x 148): the gist, never meta chips or a mini-map.
  const CardTextMeasure scaled = fixedMeasure(1.2);
  item.panes = {PaneBox{QStringLiteral("%1"), 0, 0, 80, 24}};
  const CardPlan wide = CardBudget::plan(scaled, item, false, 485, 153);
  EXPECT_TRUE(wide.geometry.wide);
  EXPECT_NEAR(wide.geometry.contentHeight, 110, 1e-9);
  EXPECT_EQ(wide.gistLines, 1);
  EXPECT_FALSE(wide.metaChips);
  EXPECT_FALSE(wide.miniMap);
  const auto wideNeed = CardBudget::_cardNeed(scaled, item, false, 485, 153);
  ASSERT_TRUE(wideNeed);
  EXPECT_TRUE(wideNeed->has(kCardGist));
  EXPECT_FALSE(wideNeed->has(kCardMetaChips));

  // A title that fits with every feature sheds nothing.
  const CardPlan roomy = CardBudget::plan(m, item, false, 300, 400);
  EXPECT_TRUE(roomy.stateLine && roomy.englishTitle && roomy.metaChips && roomy.miniMap);
  EXPECT_EQ(roomy.gistLines, 1);
  EXPECT_EQ(roomy.titleLines, roomy.titleLinesTotal);
}

TEST_F(CardBudgetTest, ShedsInOrderAndBringsBackWhatCostsNoLine) {
  const CardTextMeasure m = fixedMeasure();
  // Plain card 300 wide: title width 295 - 2 - 4 - 16 - 2 = 271; a line is 17.4.
  const QString three = titleOfLines(m, 3, 271);
  ASSERT_EQ(m.lineCount(three, CardBudget::titleStyle(false), 271, 8), 3);
  CanvasItem item = itemWith(three);
  item.englishTitle = QStringLiteral("English");
  item.summary = QStringLiteral("first gist line ") + QString(QStringLiteral("more words ")).repeated(40);
  struct Case {
    double height;  // H; the room before features is H - 5 - 16 - 2 - 20 - 5
    bool metaChips, englishTitle;
    int gist;
    bool stateLine;
    int titleLines;
  };
  const std::vector<Case> cases{
      {188, false, true, 2, true, 3},   // room 140: meta chips go first, and that suffices
      {163, false, false, 2, true, 3},  // room 115: then the English title
      {154, false, false, 1, true, 3},  // room 106: then one gist line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const CardPlan plan = CardBudget::plan(m, item, false, 300, c.height);
    EXPECT_EQ(plan.metaChips, c.metaChips);
    EXPECT_EQ(plan.englishTitle, c.englishTitle);
    EXPECT_EQ(plan.gistLines, c.gist);
    EXPECT_EQ(plan.stateLine, c.stateLine);
    EXPECT_EQ(plan.titleLines, c.titleLines);
  }
  // A hero title that never fits: everything goes, then the state line (21, less than
  // a hero title line of 22.8) comes back, as the room over 4 lines (112.7 - 91.2)
  // holds it; the English line with it would cost a line and stays away.
  CanvasItem longer = itemWith(titleOfLines(m, 8, 271) + QString(QStringLiteral(" more")).repeated(30));
  longer.englishTitle = QStringLiteral("English");
  const CardPlan back = CardBudget::plan(m, longer, true, 300, 165.7);
  EXPECT_FALSE(back.metaChips);
  EXPECT_FALSE(back.englishTitle);
  EXPECT_TRUE(back.stateLine);
  EXPECT_EQ(back.titleLines, 4);
}

TEST_F(CardBudgetTest, HeroNeedIsTheFloorOfItsActions) {
  const CardTextMeasure m = fixedMeasure();
  CanvasItem item = itemWith(QStringLiteral("Short"));
  item.englishTitle = item.title;
  item.agent.clear();
  const auto need = CardBudget::_cardNeed(m, item, true, 300, 400);
  ASSERT_TRUE(need);
  EXPECT_DOUBLE_EQ(need->height, 185.5);
  EXPECT_EQ(need->flags, unsigned(kCardStateLine | kCardMetaChips | kCardHeroActions));
  EXPECT_DOUBLE_EQ(CardBudget::cellFitHeight(m, true, item, 300, 400), 185.5);
  EXPECT_FALSE(CardBudget::_cardNeed(m, item, false, 4, 400)) << "no content width";
  EXPECT_FALSE(CardBudget::_cardNeed(m, item, false, 300, 0));
}

TEST_F(CardBudgetTest, FitHeightFallsBackTo137) {
  const CardTextMeasure m = fixedMeasure();
  // Wide with a gist: the need (126.5, the gist floor) would make the card tiny and
  // stacked, which has no gist; 137 keeps it wide with its gist.
  CanvasItem item = itemWith(QStringLiteral("Short"));
  item.summary = QStringLiteral("gist");
  const auto need = CardBudget::_cardNeed(m, item, false, 600, 300);
  ASSERT_TRUE(need);
  EXPECT_DOUBLE_EQ(need->height, 126.5);
  EXPECT_FALSE(CardBudget::_cardNeed(m, item, false, 600, 126.5)->has(kCardGist));
  EXPECT_DOUBLE_EQ(CardBudget::cellFitHeight(m, false, item, 600, 300), 137);
  // Offered exactly 137 or less, the card keeps its height.
  EXPECT_DOUBLE_EQ(CardBudget::cellFitHeight(m, false, item, 600, 137), 137);
}

TEST_F(CardBudgetTest, FitHeightRoundsOverScriptedNeeds) {
  struct Case {
    const char* name;
    std::function<std::optional<CardNeed>(double)> need;
    double offered;
    double expected;
    int expectedCalls;
  };
  int calls = 0;
  const auto counted = [&calls](std::function<std::optional<CardNeed>(double)> fn) {
    return [&calls, fn](double h) {
      ++calls;
      return fn(h);
    };
  };
  const std::vector<Case> cases{
      // Each round's need is 10 below the height asked: shrinks four times, then stops.
      {"four rounds", counted([](double h) { return CardNeed{h - 10, 3}; }), 300, 260, 5},
      {"no need", counted([](double) { return std::nullopt; }), 200, 200, 1},
      {"settled", counted([](double h) { return CardNeed{h - 0.5, 1}; }), 200, 200, 1},
      // The need at c loses a flag; 137 keeps them.
      {"fallback", counted([](double h) { return h < 137 ? CardNeed{100, 1} : CardNeed{120, 3}; }), 300, 137, 4},
      // The need at c and at 137 both lose a flag: the offered height stays.
      {"fallback lost", counted([](double h) { return h < 250 ? CardNeed{100, 1} : CardNeed{120, 3}; }), 300, 300, 3},
      // c above 137: no fallback.
      {"above 137", counted([](double h) { return h < 250 ? CardNeed{100, 1} : CardNeed{200, 3}; }), 300, 300, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls = 0;
    EXPECT_DOUBLE_EQ(CardBudget::fitHeightOver(c.need, c.offered), c.expected);
    EXPECT_EQ(calls, c.expectedCalls);
  }
}

TEST_F(CardBudgetTest, TitleFloor) {
  const CardTextMeasure m = fixedMeasure();
  EXPECT_DOUBLE_EQ(CardBudget::cellTitleFloor(m, std::nullopt, true, QStringLiteral("Title"), 200, 0), 0);
  EXPECT_DOUBLE_EQ(CardBudget::cellTitleFloor(m, std::nullopt, true, QStringLiteral("Title"), 4, 300), 0);
  // 16 + 5 + 2 + 20 + 5 + 4 + 20.25 (machine row) + 17.4 (one line) = 89.65.
  EXPECT_DOUBLE_EQ(CardBudget::cellTitleFloor(m, std::nullopt, true, QStringLiteral("Title"), 200, 300), 90);
  EXPECT_DOUBLE_EQ(CardBudget::cellTitleFloor(m, std::nullopt, false, QStringLiteral("Title"), 200, 300), 88);
  const QString three = titleOfLines(m, 3, 271);
  EXPECT_DOUBLE_EQ(CardBudget::cellTitleFloor(m, std::nullopt, false, three, 200, 300), std::ceil(70 + 3 * 17.4));
}

// The memo answers what a fresh layout answers, across random texts, styles, widths,
// scales and clears.
TEST_F(CardBudgetTest, MemoAgreesWithFreshLayoutsUnderRandomSchedules) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  const QStringList words{QStringLiteral("build"), QStringLiteral("fix"), QStringLiteral("a"),
                          QStringLiteral("longerword"), QStringLiteral("テスト"), QStringLiteral("🚀")};
  CardMeasureMemo memo;
  double scale = 1.0;
  for (int step = 0; step < 300; ++step) {
    const int op = static_cast<int>(rng() % 10);
    if (op == 0) {
      memo.clear();
      ASSERT_EQ(memo.size(), 0);
      continue;
    }
    if (op == 1) {
      scale = 0.8 + (rng() % 6) * 0.1;
      continue;
    }
    QString text;
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) text += words[static_cast<int>(rng() % words.size())] + QLatin1Char(' ');
    const bool hero = rng() % 2;
    const double width = static_cast<double>(rng() % 300) - 10;
    const CardTextMeasure cached = fixedMeasure(scale, &memo);
    const CardTextMeasure fresh = fixedMeasure(scale);
    ASSERT_EQ(CardBudget::_titleLineCost(cached, text, CardBudget::titleStyle(hero), width),
              CardBudget::_titleLineCost(fresh, text, CardBudget::titleStyle(hero), width))
        << "step " << step;
    ASSERT_EQ(CardBudget::_gistLines(cached, text, 8, width), CardBudget::_gistLines(fresh, text, 8, width));
    ASSERT_DOUBLE_EQ(CardBudget::_badgeTextWidth(cached, text), CardBudget::_badgeTextWidth(fresh, text));
  }
}

}  // namespace
}  // namespace wendrake
