/*
 * Checks the geometry the two bar painters compute before they draw. The tests build a summary or
 * category detail by hand, pass it to the static layout call with a 400 by 150 box, and compare
 * the returned bars with pixel values worked out from the input bytes. Two numbers recur: a
 * baseline at 132 and a full height of 122 px, so a bar's height is its bytes divided by the
 * scale, times 122. One last test paints into an image to tie the drawing to that layout.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/screens/settings/data_usage_charts.h"
#include "app/screens/settings/data_usage_formats.h"

namespace wendrake {
namespace {

// QColor ignores the alpha byte of a plain RGB number, so this colour is opaque although the
// literal has none.
const QColor kAccent(0x00C0D1);
const QSizeF kBox(400, 150);  // baseline at 132, full scale 122 px tall

// The start time is fixed at 0 because these tests compare sizes and order, not times. A point
// without categories stands for a step where only the OS counted bytes.
UsageSummaryPoint point(qint64 rx, qint64 tx, UsageCategoryTotals categories = {}) {
  return UsageSummaryPoint{0, rx, tx, std::move(categories)};
}

// The pointers refer into `l.bars`, so the layout must outlive the result. Layout order is kept,
// which for a stacked step means bottom segment first.
std::vector<const UsageChartBar*> barsOf(const UsageChartLayout& l, int point) {
  std::vector<const UsageChartBar*> out;
  for (const UsageChartBar& b : l.bars) {
    if (b.point == point) out.push_back(&b);
  }
  return out;
}

TEST(UsageBarsPainter, EmptySummaryWritesItsTextAndNoBars) {
  const UsageChartLayout l = UsageBarsPainter::layout(UsageSummary{}, kBox, kAccent);
  ASSERT_TRUE(l.emptyText);
  EXPECT_EQ(*l.emptyText, QStringLiteral("No usage in this range"));
  EXPECT_TRUE(l.bars.empty());
  // The detail painter has its own text for empty input. `value_or` turns a missing text into a
  // failed comparison, not a read of an empty optional.
  const UsageChartLayout d = CategoryDetailBarsPainter::layout(UsageCategoryDetail{}, kBox, kAccent);
  EXPECT_EQ(d.emptyText.value_or(QString()), QStringLiteral("No usage in this category"));
}

TEST(UsageBarsPainter, TooNarrowABoxKeepsThreePixelBarsAndGaps) {
  UsageSummary s;
  // Sixty bars need 59 gaps of 3 px, 177 px in all, which is already more than the 120 px box. The
  // width left to share is negative, so the 3 px minimum applies and bars start every 6 px, the
  // last one at 354.
  for (int i = 0; i < 60; ++i) s.points.push_back(point(100, 0));
  const UsageChartLayout l = UsageBarsPainter::layout(s, QSizeF(120, 150), kAccent);
  ASSERT_EQ(l.bars.size(), 60u);
  EXPECT_DOUBLE_EQ(l.bars[0].rect.width(), 3);
  EXPECT_DOUBLE_EQ(l.bars[1].rect.left(), 6);
  EXPECT_DOUBLE_EQ(l.bars[59].rect.left(), 59 * 6.0) << "bars run past the right edge";
  // A wide box shares its width: 4 bars in 400 px are (400 - 9) / 4 wide.
  UsageSummary few;
  for (int i = 0; i < 4; ++i) few.points.push_back(point(100, 0));
  EXPECT_DOUBLE_EQ(UsageBarsPainter::layout(few, kBox, kAccent).barWidth, (400 - 9) / 4.0);
}

TEST(UsageBarsPainter, SevenCategoriesShowTheSixLargestStackedFromTheBaseline) {
  UsageSummary s;
  // The categories add up to 280 bytes, below the 700 the OS counted, so 700 is the scale and
  // files gets 70 / 700 * 122 = 12.2 px. They are listed out of order to show that the layout
  // sorts them.
  s.points.push_back(point(700, 0,
                           {{UsageCategory::auth, 10}, {UsageCategory::files, 70}, {UsageCategory::audio, 60},
                            {UsageCategory::hubJog, 50}, {UsageCategory::updates, 40}, {UsageCategory::briefing, 30},
                            {UsageCategory::terminalInput, 20}}));
  const UsageChartLayout l = UsageBarsPainter::layout(s, kBox, kAccent);
  ASSERT_EQ(l.bars.size(), 6u);
  EXPECT_EQ(l.bars[0].category, UsageCategory::files);
  EXPECT_DOUBLE_EQ(l.bars[0].rect.bottom(), 132);
  // Each segment must start exactly where the one below ends, so a gap or overlap anywhere in the
  // stack fails here.
  for (std::size_t i = 1; i < l.bars.size(); ++i) EXPECT_DOUBLE_EQ(l.bars[i].rect.bottom(), l.bars[i - 1].rect.top());
  for (const UsageChartBar& b : l.bars) EXPECT_NE(b.category, UsageCategory::auth) << "the seventh is not drawn";
  EXPECT_EQ(l.bars[0].color, usageCategoryColor(UsageCategory::files));
}

TEST(UsageBarsPainter, HairlineSegmentsTakeNoHeight) {
  UsageSummary s;
  // 1 byte of 1000 is 0.122 px: left out, the next segment sits on the baseline.
  s.points.push_back(point(1000, 0, {{UsageCategory::files, 999}, {UsageCategory::auth, 1}}));
  const UsageChartLayout l = UsageBarsPainter::layout(s, kBox, kAccent);
  ASSERT_EQ(l.bars.size(), 1u);
  EXPECT_EQ(l.bars[0].category, UsageCategory::files);
}

TEST(UsageBarsPainter, OsOnlyStepIsOneRoundedAccentBar) {
  UsageSummary s;
  // The steps total 1000 and 500 bytes. The larger sets the scale and gets the full 122 px, the
  // other half of it, 61 px.
  s.points.push_back(point(600, 400));
  s.points.push_back(point(250, 250));
  const UsageChartLayout l = UsageBarsPainter::layout(s, kBox, kAccent);
  ASSERT_EQ(l.bars.size(), 2u);
  EXPECT_EQ(l.bars[0].color, kAccent);
  EXPECT_DOUBLE_EQ(l.bars[0].radius, 4);
  EXPECT_DOUBLE_EQ(l.bars[0].rect.top(), 10) << "the largest step reaches 10 px below the top";
  EXPECT_DOUBLE_EQ(l.bars[1].rect.height(), 61);
  EXPECT_DOUBLE_EQ(l.baselineY, 132);
}

// Without counters every step's OS bytes are 0: the category bytes set the scale,
// so no bar is clipped at the top and their proportions stay.
TEST(UsageBarsPainter, WithoutOsCountersBarsScaleByTheirCategories) {
  UsageSummary s;
  // This step holds 4000 category bytes and sets the scale: files takes 91.5 px and auth 30.5 px,
  // which together reach the top at 10. The 2000 bytes of the next step give 61 px.
  s.points.push_back(point(0, 0, {{UsageCategory::files, 3000}, {UsageCategory::auth, 1000}}));
  s.points.push_back(point(0, 0, {{UsageCategory::files, 2000}}));
  const UsageChartLayout l = UsageBarsPainter::layout(s, kBox, kAccent);
  EXPECT_DOUBLE_EQ(l.scale, 4000);
  // The small tolerance absorbs floating-point error from adding up segment heights.
  for (const UsageChartBar& b : l.bars) EXPECT_GE(b.rect.top(), 10 - 1e-9);
  const auto first = barsOf(l, 0);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_DOUBLE_EQ(first[1]->rect.top(), 10);
  EXPECT_DOUBLE_EQ(barsOf(l, 1)[0]->rect.height(), 61);
  // A step whose categories exceed its OS count is not clipped either.
  UsageSummary over;
  // A step counts with the larger of its OS bytes and its category bytes: here 800 rather than
  // 200. The next step's 1000 OS bytes are larger still and become the scale.
  over.points.push_back(point(100, 100, {{UsageCategory::files, 800}}));
  over.points.push_back(point(500, 500));
  EXPECT_DOUBLE_EQ(UsageBarsPainter::scaleOf(over), 1000);
}

TEST(CategoryDetailBarsPainter, SentSitsOnReceivedOrOnTheBaseline) {
  UsageCategoryDetail d;
  // The numbers are start, received, sent and events. At a scale of 1000 the first step stacks
  // 73.2 px and 48.8 px; in the second, the 500 sent bytes drop to the baseline because the
  // received part is too thin to draw.
  d.points = {{0, 600, 400, 1}, {0, 4, 500, 0}, {0, 0, 0, 3}};
  const UsageChartLayout l = CategoryDetailBarsPainter::layout(d, kBox, kAccent);
  const auto full = barsOf(l, 0);
  ASSERT_EQ(full.size(), 2u);
  EXPECT_EQ(full[0]->color, kAccent);
  EXPECT_DOUBLE_EQ(full[1]->rect.top(), 10) << "the largest step fills H - 28 exactly";
  EXPECT_DOUBLE_EQ(full[0]->rect.height() + full[1]->rect.height(), 122);
  EXPECT_EQ(full[1]->color, QColor(0xF2994A));
  const auto tiny = barsOf(l, 1);
  ASSERT_EQ(tiny.size(), 1u) << "4 of 1000 bytes is 0.49 px: not drawn";
  EXPECT_DOUBLE_EQ(tiny[0]->rect.bottom(), 132);
  EXPECT_TRUE(barsOf(l, 2).empty()) << "an events-only step draws nothing";
}

// The drawing follows the layout: the accent bar's column is filled from its top to
// the baseline and the box above it stays empty.
TEST(UsageBarsPainter, PaintsTheLayoutOffscreen) {
  UsageSummary s;
  s.points.push_back(point(1000, 0));
  QImage image(kBox.toSize(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so without this fill the transparency checks below
  // would read arbitrary pixels.
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image is read.
    QPainter p(&image);
    UsageBarsPainter::paint(p, s, kBox, kAccent);
  }
  // A single step gets the whole width, so x = 200 is well inside its bar, which runs from y = 10
  // to 132.
  EXPECT_EQ(image.pixelColor(200, 60).rgb(), kAccent.rgb());
  EXPECT_EQ(image.pixelColor(200, 5).alpha(), 0);
  EXPECT_EQ(image.pixelColor(200, 140).alpha(), 0) << "the 18 px under the baseline stay empty";
}

}  // namespace
}  // namespace wendrake
