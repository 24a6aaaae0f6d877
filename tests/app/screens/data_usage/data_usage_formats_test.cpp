/*
 * Pins the text that the usage and cost pages show for numbers, times, networks and categories.
 * Most tests walk a table of inputs and expected strings, with values picked on both sides of the
 * points where the unit or the number of decimals changes. The formatters choose unit and decimals
 * from the unrounded value, so results such as "1024 KB" are expected.
 */
#include <gtest/gtest.h>

#include <set>

#include <QDateTime>

#include "app/screens/settings/data_usage_formats.h"
#include "app/screens/settings/llm_cost_screen.h"

namespace wendrake {
namespace {

TEST(DataUsageFormats, BytesChooseTheirDecimalsBeforeRounding) {
  const qint64 gib = 1073741824;
  // 10239 bytes is 9.999 KB, still below 10, so it keeps one decimal and rounds to "10.0 KB";
  // 10240 reaches 10 and drops it. 1048575 stays in KB because it is below the next unit. GB
  // carries one decimal more, and a negative count is written as plain bytes.
  const std::pair<qint64, const char*> cases[] = {
      {0, "0 B"},           {1023, "1023 B"},         {1024, "1.0 KB"},   {1536, "1.5 KB"},
      {10239, "10.0 KB"},   {10240, "10 KB"},         {1048575, "1024 KB"}, {1048576, "1.0 MB"},
      {gib, "1.00 GB"},     {gib * 10, "10.0 GB"},    {-5, "-5 B"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(_formatBytes(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(DataUsageFormats, CountsInThousands) {
  // The same order of choices in steps of 1000: 9999 is 9.999K and prints as "10.0K", while 10000
  // prints as "10K".
  const std::pair<qint64, const char*> cases[] = {{999, "999"},       {1000, "1.0K"},    {9999, "10.0K"},
                                                  {10000, "10K"},     {999999, "1000K"}, {1000000, "1.0M"},
                                                  {10000000, "10M"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(_formatCount(count), QString::fromLatin1(text)) << count;
}

TEST(DataUsageFormats, PointTimeByRangeInLocalTime) {
  // The time is built in local time and formatted back in it, so the expected text holds in
  // whatever zone the test runs.
  const qint64 at = QDateTime(QDate(2026, 3, 7), QTime(9, 5)).toMSecsSinceEpoch();
  // The day range prints the hour with fixed zero minutes, so 09:05 becomes "09:00". Week and
  // month print month and day without padding.
  const std::pair<UsageRange, const char*> cases[] = {{UsageRange::oneMinute, "09:05"}, {UsageRange::tenMinutes, "09:05"},
                                                      {UsageRange::hour, "09:05"},      {UsageRange::day, "09:00"},
                                                      {UsageRange::week, "3/7"},        {UsageRange::month, "3/7"}};
  for (const auto& [range, text] : cases) EXPECT_EQ(_formatPointTime(at, range), QString::fromLatin1(text));
  EXPECT_EQ(_pad2(0), QStringLiteral("00"));
  // Two is a minimum width: longer numbers are not cut.
  EXPECT_EQ(_pad2(123), QStringLiteral("123"));
}

TEST(DataUsageFormats, NetworkAndRangeLabels) {
  EXPECT_EQ(_networkLabel(std::nullopt), QStringLiteral("All networks"));
  EXPECT_EQ(_networkLabel(UsageNetwork::wifi), QStringLiteral("Wi-Fi"));
  EXPECT_EQ(_networkLabel(UsageNetwork::ethernet), QStringLiteral("Ethernet"));
  EXPECT_EQ(_rangePillLabel(UsageRange::tenMinutes), QStringLiteral("10 minutes"));
}

// Labels go by value: a table shifted by one row would still have 48 entries.
TEST(DataUsageFormats, EveryCategoryHasItsOwnLabel) {
  // The set drops duplicates, so two categories sharing a label would leave it smaller than the
  // category count.
  std::set<QString> labels;
  for (int i = 0; i < kUsageCategoryCount; ++i) labels.insert(usageCategoryLabel(static_cast<UsageCategory>(i)));
  EXPECT_EQ(labels.size(), static_cast<std::size_t>(kUsageCategoryCount));
  EXPECT_EQ(usageCategoryLabel(UsageCategory::terminalStream), QStringLiteral("Terminal stream"));
  EXPECT_EQ(usageCategoryColor(UsageCategory::terminalVtBytes), QColor(0x00B8A9));
  EXPECT_EQ(usageCategoryLabel(UsageCategory::attachRecovery), QStringLiteral("Attach / recovery"));
  EXPECT_EQ(usageCategoryLabel(UsageCategory::files), QStringLiteral("Files"));
  EXPECT_EQ(usageCategoryColor(UsageCategory::usageRefresh), QColor(0x80CBC4));
  EXPECT_EQ(usageCategoryLabel(UsageCategory::unattributed), QStringLiteral("Unattributed / overhead"));
  // Using std::string here compares the text, not the addresses of two literals.
  EXPECT_EQ(usageOverheadLook(UsageOverheadKind::keepAlive).label, std::string("Keepalives / push"));
  EXPECT_EQ(usageOverheadLook(UsageOverheadKind::other).confidence, std::string("Low confidence"));
}

TEST(LlmCostFormats, TokensAndYuan) {
  // Unlike the counts above, tokens use a lower-case k and keep one decimal at 10 and over. 999950
  // is still below a million, so it rounds up to "1000.0k".
  const std::pair<qint64, const char*> tokens[] = {
      {999, "999"}, {1000, "1.0k"}, {12345, "12.3k"}, {999950, "1000.0k"}, {1000000, "1.0M"}, {2500000, "2.5M"}};
  for (const auto& [n, text] : tokens) EXPECT_EQ(_formatTokens(n), QString::fromLatin1(text)) << n;
  // Below 100 the amount has two decimals, from 100 on none. 99.999 is judged before rounding and
  // so reads "¥100.00".
  const std::pair<double, const char*> yuan[] = {{0, "¥0.00"}, {99.999, "¥100.00"}, {100.4, "¥100"}, {12.5, "¥12.50"}};
  for (const auto& [amount, text] : yuan) EXPECT_EQ(_formatCny(amount), QString::fromUtf8(text)) << amount;
  EXPECT_EQ(llmCostUsageLine(3, 12345, 999), QString::fromUtf8("3 calls · 12.3k in · 999 out"));
}

}  // namespace
}  // namespace wendrake
