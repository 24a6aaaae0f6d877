// One relative-age text with presets: each caller's wording at the unit boundaries.
#include "app/utils/relative_age.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace wendrake {
namespace {

TEST(RelativeAge, EachPresetKeepsItsWordingAtTheUnitBoundaries) {
  // Milliseconds, the unit of both times passed to formatRelativeAge.
  constexpr qint64 s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
  // The file lists' wording: seconds under a minute, months from 30 days.
  constexpr RelativeAgeFormat files{.agoSuffix = true, .weeks = false, .seconds = true, .months = true};
  // One age with the text each format should give; a negative age is a time in the future.
  struct Row {
    qint64 ago;
    const char* tile;
    const char* terminal;
    const char* work;
    const char* days;
    const char* activity;
    const char* files;
  };
  // Counts are cut, not rounded: 13 days is 1w and 400 days is 57w, or 13mo with a month taken as
  // 30 days. Formats without weeks go on counting days, so 7 days reads 7d there. A time five
  // minutes ahead reads like an age of zero.
  const Row rows[] = {
      {0, "now", "now", "now", "now", "just now", "0s ago"},
      {59 * s, "now", "now", "now", "now", "just now", "59s ago"},
      {60 * s, "1m", "1m ago", "1m", "1m ago", "1m ago", "1m ago"},
      {59 * m, "59m", "59m ago", "59m", "59m ago", "59m ago", "59m ago"},
      {60 * m, "1h", "1h ago", "1h", "1h ago", "1h ago", "1h ago"},
      {23 * h, "23h", "23h ago", "23h", "23h ago", "23h ago", "23h ago"},
      {24 * h, "1d", "1d ago", "1d", "1d ago", "1d ago", "1d ago"},
      {6 * d, "6d", "6d ago", "6d", "6d ago", "6d ago", "6d ago"},
      {7 * d, "1w", "1w ago", "7d", "7d ago", "7d ago", "7d ago"},
      {13 * d, "1w", "1w ago", "13d", "13d ago", "13d ago", "13d ago"},
      {14 * d, "2w", "2w ago", "14d", "14d ago", "14d ago", "14d ago"},
      {29 * d, "4w", "4w ago", "29d", "29d ago", "29d ago", "29d ago"},
      {30 * d, "4w", "4w ago", "30d", "30d ago", "30d ago", "1mo ago"},
      {400 * d, "57w", "57w ago", "400d", "400d ago", "400d ago", "13mo ago"},
      {-5 * m, "now", "now", "now", "now", "just now", "0s ago"},
  };
  // Any fixed instant would do, because the expected texts depend on the age alone.
  const qint64 now = 1'800'000'000'000;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ago);
    EXPECT_EQ(formatRelativeAge(now, now - r.ago, kRelativeAgeTile), QString::fromUtf8(r.tile));
    EXPECT_EQ(formatRelativeAge(now, now - r.ago, kRelativeAgeTerminal), QString::fromUtf8(r.terminal));
    EXPECT_EQ(formatRelativeAge(now, now - r.ago, kRelativeAgeWork), QString::fromUtf8(r.work));
    EXPECT_EQ(formatRelativeAge(now, now - r.ago, kRelativeAgeDays), QString::fromUtf8(r.days));
    EXPECT_EQ(formatRelativeAge(now, now - r.ago, kRelativeAgeActivity), QString::fromUtf8(r.activity));
    EXPECT_EQ(formatRelativeAge(now, now - r.ago, files), QString::fromUtf8(r.files));
    // An age already in seconds reads the same as the two times it came from.
    EXPECT_EQ(formatRelativeAge(r.ago / 1000, kRelativeAgeActivity), QString::fromUtf8(r.activity));
  }
}

TEST(RelativeAge, WorkAgeOfANeverRecordedTimeIsEmpty) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  // The epoch is a valid QDateTime, yet it counts as never recorded, just like the invalid one on
  // the next line.
  EXPECT_EQ(formatWorkAge(QDateTime::fromMSecsSinceEpoch(0), now), QString());
  EXPECT_EQ(formatWorkAge(QDateTime(), now), QString());
  // 90 seconds is one and a half minutes and is cut to 1m.
  EXPECT_EQ(formatWorkAge(now.addSecs(-90), now), QStringLiteral("1m"));
  // Work ages stay in days, with no step to weeks or months.
  EXPECT_EQ(formatWorkAge(now.addDays(-30), now), QStringLiteral("30d"));
}

}  // namespace
}  // namespace wendrake
