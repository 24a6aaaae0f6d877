// One relative-age text with presets: each caller's wording at the unit boundaries.
#include "app/utils/relative_age.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace wendrake {
namespace {

TEST(RelativeAge, EachPresetKeepsItsWordingAtTheUnitBoundaries) {
  constexpr qint64 s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
  struct Row {
    qint64 ago;
    const char* tile;
    const char* terminal;
    const char* work;
  };
  const Row rows[] = {
      {59 * s, "now", "now", "now"},           {60 * s, "1m", "1m ago", "1m"},
      {59 * m, "59m", "59m ago", "59m"},       {60 * m, "1h", "1h ago", "1h"},
      {23 * h, "23h", "23h ago", "23h"},       {24 * h, "1d", "1d ago", "1d"},
      {6 * d, "6d", "6d ago", "6d"},           {7 * d, "1w", "1w ago", "7d"},
      {13 * d, "1w", "1w ago", "13d"},         {14 * d, "2w", "2w ago", "14d"},
      {400 * d, "57w", "57w ago", "400d"},     {-5 * m, "now", "now", "now"},
  };
  const qint64 now = 1'800'000'000'000;
  for (const Row& r : rows) {
    EXPECT_EQ(formatRelativeAge(now, now - r.ago, kRelativeAgeTile), QString::fromUtf8(r.tile)) << r.ago;
    EXPECT_EQ(formatRelativeAge(now, now - r.ago, kRelativeAgeTerminal), QString::fromUtf8(r.terminal)) << r.ago;
    EXPECT_EQ(formatRelativeAge(now, now - r.ago, kRelativeAgeWork), QString::fromUtf8(r.work)) << r.ago;
  }
  RelativeAgeFormat justNow;
  justNow.justNow = true;
  EXPECT_EQ(formatRelativeAge(now, now - 10 * s, justNow), QStringLiteral("just now"));
}

TEST(RelativeAge, WorkAgeOfANeverRecordedTimeIsEmpty) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  EXPECT_EQ(formatWorkAge(QDateTime::fromMSecsSinceEpoch(0), now), QString());
  EXPECT_EQ(formatWorkAge(QDateTime(), now), QString());
  EXPECT_EQ(formatWorkAge(now.addSecs(-90), now), QStringLiteral("1m"));
  EXPECT_EQ(formatWorkAge(now.addDays(-30), now), QStringLiteral("30d"));
}

}  // namespace
}  // namespace wendrake
