/*
 * Checks how a pane's raw summary becomes a short briefing: cut to one sentence, tested for being
 * a mere placeholder, then resolved into a fresh, outdated or empty view. The resolve test builds
 * on the first two steps and alters one projection as it goes, so its order matters. The age text
 * is checked separately against a fake clock.
 */
#include "app/services/briefing/briefing_view.h"

#include <gtest/gtest.h>

#include "app/models/pane_state_projection.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

TEST(BriefingViewTest, OneSentenceAndPlaceholders) {
  struct Case {
    std::optional<QString> text;
    QString sentence;
    bool placeholder;
  };
  // A stop ends the sentence only when space follows it: "2.5" stays whole, and the ideographic
  // stop cuts before U+3000 but not directly before another character.
  const Case cases[] = {
      {QStringLiteral("\u2022  Fixed the build. Then ran the tests."), QStringLiteral("Fixed the build."), false},
      {QStringLiteral("  \n- Bumped to 2.5 and tagged it"), QStringLiteral("Bumped to 2.5 and tagged it"), false},
      {QStringLiteral("Done! Next up"), QStringLiteral("Done!"), false},
      {QStringLiteral("** Done. More"), QStringLiteral("* Done."), false},  // one bullet only
      {QStringLiteral("\u5b8c\u6210\u3002\u6b21"), QStringLiteral("\u5b8c\u6210\u3002\u6b21"), false},
      {QStringLiteral("\u5b8c\u6210\u3002\u3000\u6b21"), QStringLiteral("\u5b8c\u6210\u3002"), false},
      {QStringLiteral("* Working on: the parser"), QStringLiteral("Working on: the parser"), true},
      {QStringLiteral("Codex is working..."), QStringLiteral("Codex is working..."), true},
      {QStringLiteral("  \n \u2022 \n -  "), QString(), false},
      {std::nullopt, QString(), false},
  };
  for (const Case& c : cases) {
    const QString got = oneSentenceSummary(c.text);
    EXPECT_EQ(got, c.sentence) << c.text.value_or(QStringLiteral("none")).toStdString();
    if (!got.isEmpty()) {
      EXPECT_EQ(isPlaceholderSummary(got), c.placeholder) << got.toStdString();
    }
  }
}

TEST(BriefingViewTest, FreshOutdatedAndEmpty) {
  FakeClock clock;
  EXPECT_EQ(BriefingView::resolve(nullptr), BriefingView{});

  PaneStateProjection p;
  p.title = QStringLiteral("Build fixer");
  p.status = QStringLiteral("running");
  p.adapter = QStringLiteral("claude");
  p.summary = QStringLiteral("\u2022 Fixed the build. Then\u2026");
  p.updatedAt = 100;
  const BriefingView fresh = BriefingView::resolve(&p);
  EXPECT_EQ(fresh.freshness, BriefingFreshness::fresh);
  EXPECT_EQ(fresh.headline, QStringLiteral("Fixed the build."));
  EXPECT_EQ(fresh.summary, p.summary);
  EXPECT_EQ(fresh.updatedAt, 100);

  // The placeholder summary sends resolve to the history. The entry at 90 is newest but is a
  // placeholder too, so the two at 50 compete and the one at 10 is too old.
  p.summary = QStringLiteral("Working on: something");
  p.history = {
      {.title = QStringLiteral("h1"), .summary = QStringLiteral("Wrote the docs."), .updatedAt = 50},
      {.summary = QStringLiteral("Codex is working."), .updatedAt = 90},
      {.title = QStringLiteral("h3"), .summary = QStringLiteral("Split the module."), .updatedAt = 50},
      {.summary = QStringLiteral("Older work."), .updatedAt = 10},
  };
  // Without a title of its own, the pane shows that of the chosen history entry. Status still
  // comes from the pane, while the time is the entry's 50, not the pane's 100.
  p.title.reset();
  const BriefingView outdated = BriefingView::resolve(&p);
  EXPECT_EQ(outdated.freshness, BriefingFreshness::outdated);
  EXPECT_EQ(outdated.headline, QStringLiteral("Wrote the docs."));  // the earlier of equal times
  EXPECT_EQ(outdated.title, QStringLiteral("h1"));
  EXPECT_EQ(outdated.status, QStringLiteral("running"));
  EXPECT_EQ(outdated.updatedAt, 50);

  // With a placeholder summary and no history there is nothing to headline, yet the status
  // survives.
  p.history.clear();
  const BriefingView empty = BriefingView::resolve(&p);
  EXPECT_EQ(empty.freshness, BriefingFreshness::empty);
  EXPECT_EQ(empty.status, QStringLiteral("running"));
  EXPECT_EQ(empty.headline, std::nullopt);
}

TEST(BriefingViewTest, TimeAgoRoundsTheAge) {
  FakeClock clock;
  // Keeps the milliseconds, since the cases around 59.5 s depend on fractions.
  const double now = static_cast<double>(clock.wallMillis()) / 1000.0;
  struct Case {
    double agoSeconds;
    const char* text;
  };
  // Seconds are rounded first, then larger units are cut down: 59.6 becomes 60 and reads 1m, while
  // 86399 / 3600 = 23.99 stays 23h. A time in the future reads as now.
  const Case cases[] = {{59.6, "1m ago"}, {59.4, "now"}, {-30, "now"}, {7200, "2h ago"},
                        {86399, "23h ago"}, {90000, "1d ago"}, {3599, "59m ago"}};
  for (const Case& c : cases) EXPECT_EQ(briefingTimeAgo(now - c.agoSeconds), QString::fromLatin1(c.text)) << c.agoSeconds;
  // Zero or a negative timestamp means no known time, so no text results.
  EXPECT_EQ(briefingTimeAgo(0), QString());
  EXPECT_EQ(briefingTimeAgo(-5), QString());
}

}  // namespace
}  // namespace wendrake
