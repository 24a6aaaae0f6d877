// The work list's shared vocabulary: display status, strength, age, snippet, context
// line and section labels.
#include "app/components/work_list/work_list_tokens.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "app/components/work_status_glyph.h"

namespace wendrake {
namespace {

// Pins down the pure functions and tokens that turn a work list item into what a row shows, using
// tables of inputs and expected results. No widget, clock or provider container is created: ages
// are measured against a fixed time and section labels get a null container. `item` builds the
// smallest row the status test needs, with just the three fields that decide the status and an id.
// The expected numbers are exact, so a changed strength, padding or age format has to be changed
// here too.
WorkListItem item(WorkLifecycle lifecycle, WorkAttention attention, bool closing) {
  WorkListItem row;
  row.id = QStringLiteral("r");
  row.lifecycle = lifecycle;
  row.attention = attention;
  row.closing = closing;
  return row;
}

TEST(WorkListTokensTest, StatusOfEveryLifecycleAttentionAndClosing) {
  using S = WorkRowStatus;
  // Rows by lifecycle (live, captured, unreachable, closed), columns by attention
  // (needsYou, running, idle), for a row that is not closing.
  const S open[4][3] = {{S::needsYou, S::running, S::idle},
                        {S::captured, S::captured, S::captured},
                        {S::needsYou, S::running, S::unreachable},
                        {S::needsYou, S::running, S::closed}};
  // The indices are cast straight to the enums, so the table relies on their declaration order;
  // reordering either enum would compare the wrong cells. Attention wins over an unreachable or
  // closed lifecycle: unreachable with running shows running, and only idle lets "unreachable"
  // through. Captured ignores attention.
  for (int l = 0; l < 4; ++l) {
    for (int a = 0; a < 3; ++a) {
      const auto lifecycle = WorkLifecycle(l);
      const auto attention = WorkAttention(a);
      EXPECT_EQ(workRowStatusOf(item(lifecycle, attention, false)), open[l][a])
          << toString(lifecycle).toStdString() << " " << toString(attention).toStdString();
      // Closing overrides all twelve combinations, captured included.
      EXPECT_EQ(workRowStatusOf(item(lifecycle, attention, true)), S::closing)
          << toString(lifecycle).toStdString() << " " << toString(attention).toStdString();
    }
  }
}

TEST(WorkListTokensTest, StrengthFollowsTheCardOfTheSameStatus) {
  const std::pair<WorkRowStatus, double> table[] = {
      {WorkRowStatus::needsYou, 1.0}, {WorkRowStatus::running, 0.72},    {WorkRowStatus::idle, 0.34},
      {WorkRowStatus::closed, 0.18},  {WorkRowStatus::unreachable, 0.22}, {WorkRowStatus::captured, 0.5},
      {WorkRowStatus::neutral, 0.26}, {WorkRowStatus::closing, 0.2}};
  for (const auto& [status, strength] : table) EXPECT_DOUBLE_EQ(workRowStatusStrength(status), strength);
}

TEST(WorkListTokensTest, AgeIsShortAndNeverAHugeNumberForNoTime) {
  // A fixed present makes the ages independent of the machine's clock.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'767'225'600'000);
  // Units are rounded down: 59 seconds is still "now", and 23 hours 59 minutes is "23h", not a
  // day. Days are the largest unit, so 400 days stays "400d". A negative value is a time in the
  // future and also reads "now".
  const struct {
    qint64 agoSeconds;
    const char* text;
  } table[] = {
      {-30, "now"},         {0, "now"},           {59, "now"},          {60, "1m"},           {5 * 60, "5m"},
      {59 * 60, "59m"},     {60 * 60, "1h"},      {3 * 3600, "3h"},     {23 * 3600 + 59 * 60, "23h"},
      {24 * 3600, "1d"},    {2 * 86400, "2d"},    {8 * 86400, "8d"},    {30 * 86400, "30d"},  {400 * 86400, "400d"},
  };
  for (const auto& r : table) {
    // The sign is flipped to go back in time: 60 becomes one minute earlier, and -30 becomes 30
    // seconds ahead.
    EXPECT_EQ(formatWorkAge(now.addSecs(-r.agoSeconds), now), QString::fromLatin1(r.text)) << r.agoSeconds;
  }
  // Zero and negative epoch times mean that no time was recorded. Treated as real times, zero
  // would show as "20454d" against this `now`.
  EXPECT_EQ(formatWorkAge(QDateTime::fromMSecsSinceEpoch(0), now), QString());
  EXPECT_EQ(formatWorkAge(QDateTime::fromMSecsSinceEpoch(-5000), now), QString());
}

TEST(WorkListTokensTest, SnippetAndContextLine) {
  // The snippet is the trimmed summary, or the repo when the summary is absent or blank. The
  // context line puts the machine in front and drops the separator when either side is missing. In
  // the sixth row an empty machine counts as no machine, so "Summary" stands alone.
  const struct {
    std::optional<QString> machine, summary, repo;
    const char* snippet;
    const char* context;
  } table[] = {
      {QStringLiteral("studio"), QStringLiteral("  Fixing the build  "), QStringLiteral("api"), "Fixing the build",
       "studio \u00B7 Fixing the build"},
      {QStringLiteral("studio"), std::nullopt, QStringLiteral("api"), "api", "studio \u00B7 api"},
      {QStringLiteral("studio"), QStringLiteral("   "), std::nullopt, "", "studio"},
      {std::nullopt, QStringLiteral("   "), std::nullopt, "", ""},
      {QString(), QStringLiteral(" Summary "), QStringLiteral("api"), "Summary", "Summary"},
      {std::nullopt, std::nullopt, QString(), "", ""},
  };
  for (const auto& r : table) {
    WorkListItem row;
    row.machine = r.machine;
    row.summary = r.summary;
    row.repo = r.repo;
    EXPECT_EQ(workRowSnippet(row), QString::fromUtf8(r.snippet));
    EXPECT_EQ(workRowContextLine(row), QString::fromUtf8(r.context));
  }
}

TEST(WorkListTokensTest, SectionLabelWithoutKeyIsTheLabelItself) {
  // The cast gives the null its pointer type; it stands for a caller without a container.
  EXPECT_EQ(sectionLabelText(static_cast<ProviderContainer*>(nullptr), QStringLiteral("studio"), std::nullopt),
            QStringLiteral("studio"));
  // Without a provider scope a key falls back to the English label.
  EXPECT_EQ(sectionLabelText(static_cast<ProviderContainer*>(nullptr), QStringLiteral("Recently handled"),
                             QStringLiteral("workGroupRecentlyHandled")),
            QStringLiteral("Recently handled"));
}

TEST(WorkListTokensTest, PaddingsAndTitlesByDensity) {
  const ThemeData theme = AppTheme::dark();
  EXPECT_EQ(WorkListTokens::rowPadding(WorkListDensity::comfortable), QMargins(16, 8, 16, 8));
  EXPECT_EQ(WorkListTokens::rowPadding(WorkListDensity::compact), QMargins(16, 4, 16, 4));
  // Nesting widens the left side alone, from 16 to 34; the other three sides stay the same so that
  // headers line up vertically.
  EXPECT_EQ(WorkListTokens::sectionPadding(true), QMargins(34, 16, 16, 4));
  EXPECT_EQ(WorkListTokens::sectionPadding(false), QMargins(16, 16, 16, 4));
  EXPECT_EQ(WorkListTokens::title(theme, WorkListDensity::comfortable).size, theme.text.bodyLarge.size);
  // Compact takes its size from a different text style than comfortable, and its weight is set to
  // 600.
  EXPECT_EQ(WorkListTokens::title(theme, WorkListDensity::compact).size, theme.text.bodyMedium.size);
  EXPECT_EQ(WorkListTokens::title(theme, WorkListDensity::compact).weight, 600);
  // The tolerance leaves room for alpha kept in 8 bits, where one step is 1/255, about 0.0039:
  // 0.05 stored as 13/255 reads back as 0.051.
  EXPECT_NEAR(WorkListTokens::identityWash(theme, Qt::red).alphaF(), 0.05, 0.004);
  EXPECT_NEAR(WorkListTokens::identityWash(AppTheme::light(), Qt::red).alphaF(), 0.045, 0.004);
}

}  // namespace
}  // namespace wendrake
