/*
 * Checks how minute buckets of network usage become summaries, category details and overhead
 * estimates. The fixture writes hand-made buckets to a file, lets a service load them and queries
 * it at a fixed wall time, so expected points and totals can be worked out by hand. A plain second
 * implementation of the summary is compared with the service on seeded random tables. The last two
 * tests call the overhead functions directly on buckets, with neither service nor clock.
 */
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include <QFile>

#include "app/services/usage/data_usage_models.h"
#include "app/services/usage/data_usage_service.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using C = UsageCategory;

// Counters that always answer, so the note stays off unless a test wants it.
class SummaryCounters final : public UsageTrafficCounters {
 public:
  explicit SummaryCounters(bool available) : available_(available) {}
  QCoro::Task<std::optional<UsageTrafficSample>> read() override {
    if (!available_) co_return std::nullopt;
    // The totals never move, so the difference between two readings is zero.
    co_return UsageTrafficSample{0, 0};
  }

 private:
  bool available_;
};

class SummaryNetwork final : public UsageNetworkProbe {
 public:
  UsageNetwork current() override { return UsageNetwork::wifi; }
};

// Each tuple holds category, received bytes, sent bytes and record count. The OS totals are given
// apart from them, because what the OS counted beyond the categories becomes the unattributed
// share.
UsageMinuteBucket summaryBucket(qint64 minuteStartMs, UsageNetwork network,
                                std::vector<std::tuple<C, qint64, qint64, qint64>> categories, qint64 osRx = 0,
                                qint64 osTx = 0) {
  UsageMinuteBucket b = UsageMinuteBucket::empty(QStringLiteral("me"), minuteStartMs, network);
  b.osRxBytes = osRx;
  b.osTxBytes = osTx;
  // Entries are appended as given, so a category listed twice stays twice in the bucket.
  for (auto& [c, rx, tx, n] : categories) b.categories.emplace_back(c, UsageCategoryBytes{rx, tx, n});
  return b;
}

class DataUsageSummariesTest : public ::testing::Test {
 protected:
  // The clock stands on a whole minute plus 10 s; buckets are loaded from a file.
  std::unique_ptr<DataUsageService> serviceWith(const std::vector<UsageMinuteBucket>& buckets, bool counters = true) {
    const QString path = testing::freshFolder(QStringLiteral("usage")) + QStringLiteral("/minute_buckets.jsonl");
    QFile file(path);
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot stand
    // in a function that returns one.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    for (const auto& b : buckets) file.write(b.toLine() + '\n');
    // Closing writes out what QFile still buffers; the service opens the same path by itself and
    // would otherwise miss lines.
    file.close();
    auto service = std::make_unique<DataUsageService>(path, std::make_unique<SummaryCounters>(counters),
                                                      std::make_unique<SummaryNetwork>());
    // The service goes in as a parameter, not a capture: the lambda object is a temporary that
    // dies after this statement, while parameters are copied into the coroutine's frame and
    // survive a suspension.
    auto done = testing::start(
        [](DataUsageService* s) -> QCoro::Task<void> { (void)co_await s->init(); }(service.get()));
    clock.flush();
    // Loading must be over when flush returns, or the tests would query a table that is not filled
    // yet.
    EXPECT_TRUE(*done);
    return service;
  }

  FakeClock clock{FakeClock::kDefaultWallStart + 10'000};
  // Must equal the clock's start above, as the tests compute window edges from it; it does not
  // follow the clock if time is advanced.
  const qint64 now = FakeClock::kDefaultWallStart + 10'000;
};

// A bucket belongs to the window when part of its minute does, and then it counts in full. The one
// at minute - 60,000 ends at minute, after the start, so it is kept; the one at minute - 120,000
// ends no later than the start, so its 100 bytes appear nowhere.
TEST_F(DataUsageSummariesTest, PointsAreAlignedToTheWindowsStart) {
  const qint64 start = now - 86'400'000;
  const qint64 minute = (start / 60'000 + 1) * 60'000;  // the first whole minute inside the window
  auto service = serviceWith({
      summaryBucket(minute - 60'000, UsageNetwork::wifi, {{C::files, 1, 2, 1}}),        // began 50 s before: first point
      summaryBucket(minute - 120'000, UsageNetwork::wifi, {{C::files, 100, 0, 1}}),     // ended before the window
      summaryBucket(minute + 3'600'000, UsageNetwork::wifi, {{C::hubMessages, 0, 0, 1}}, 7, 8),
      summaryBucket(minute + 3'600'000, UsageNetwork::mobile, {{C::files, 4, 0, 1}}),
  });
  const UsageSummary all = service->summarize(std::nullopt, UsageRange::day);
  ASSERT_EQ(all.points.size(), 2u);
  // The point carries the window's start, although its only bucket began earlier.
  EXPECT_EQ(all.points[0].startMs, start);
  EXPECT_EQ(all.points[1].startMs, start + 3'600'000);
  EXPECT_EQ(all.osRxBytes, 7);
  EXPECT_EQ(all.osTxBytes, 8);
  // Files are 1 + 2 from wifi and 4 from mobile. A category with records but no bytes keeps its
  // zero entry, and the 7 + 8 OS bytes that no category explains become 15 unattributed.
  EXPECT_EQ(all.bytesByCategory, (UsageCategoryTotals{{C::files, 7}, {C::hubMessages, 0}, {C::unattributed, 15}}));
  EXPECT_EQ(all.note, std::nullopt);
  const UsageSummary wifi = service->summarize(UsageNetwork::wifi, UsageRange::day);
  // Only the 4 mobile bytes drop out; the bucket with the unexplained OS bytes is a wifi one.
  EXPECT_EQ(wifi.bytesByCategory, (UsageCategoryTotals{{C::files, 3}, {C::hubMessages, 0}, {C::unattributed, 15}}));
}

// The note depends on the counters being unavailable, not on the table being empty: the test above
// has counters and expects no note.
TEST_F(DataUsageSummariesTest, AnEmptyTableGivesZerosAndTheNoteWithoutCounters) {
  auto service = serviceWith({}, false);
  const UsageSummary s = service->summarize(std::nullopt, UsageRange::hour);
  EXPECT_EQ(s.osRxBytes, 0);
  EXPECT_TRUE(s.bytesByCategory.empty());
  EXPECT_TRUE(s.points.empty());
  EXPECT_EQ(s.note, kUsageCountersUnavailableNote);
  const UsageCategoryDetail d = service->categoryDetail(C::unattributed, std::nullopt, UsageRange::hour);
  EXPECT_TRUE(d.points.empty());
  EXPECT_TRUE(d.overhead.empty());
}

// Unattributed bytes are the OS totals less the categories, per direction: 10,000 - 1000 = 9000
// received and 3000 - 1000 = 2000 sent, 11,000 together. The terminal category in the same bucket
// makes the estimate terminal transport, and its last field counts the one bucket.
TEST_F(DataUsageSummariesTest, UnattributedBytesAreSummarisedAndEstimated) {
  const qint64 minute = (now / 60'000 - 2) * 60'000;
  auto service = serviceWith({
      summaryBucket(minute, UsageNetwork::wifi, {{C::terminalStream, 1000, 1000, 3}}, 10'000, 3000),
  });
  const UsageSummary s = service->summarize(std::nullopt, UsageRange::hour);
  EXPECT_EQ(s.bytesByCategory, (UsageCategoryTotals{{C::terminalStream, 2000}, {C::unattributed, 11'000}}));
  const UsageCategoryDetail d = service->categoryDetail(C::unattributed, std::nullopt, UsageRange::hour);
  EXPECT_EQ(d.rxBytes, 9000);
  EXPECT_EQ(d.txBytes, 2000);
  EXPECT_EQ(d.overhead, (std::vector<UsageOverheadEstimate>{{UsageOverheadKind::terminalTransport, 9000, 2000, 1}}));
  const UsageCategoryDetail files = service->categoryDetail(C::terminalStream, std::nullopt, UsageRange::hour);
  // The count is the bucket's record number, 3, not the number of buckets; overhead is estimated
  // for the unattributed category alone here.
  EXPECT_EQ(files.recordCount, 3);
  EXPECT_TRUE(files.overhead.empty());
}

// The summary as its definition reads, one bucket at a time in table order.
UsageSummary summaryByDefinition(const std::vector<UsageMinuteBucket>& buckets, std::optional<UsageNetwork> network,
                                 UsageRange range, qint64 now) {
  const qint64 start = now - usageRangeWindow(range).count();
  const qint64 step = usageRangeStep(range).count();
  // One more than the whole steps in the window, so a bucket starting exactly at now has a place:
  // 24 hours in one-hour steps would give indexes 0 to 24.
  const std::size_t points = std::size_t((now - start) / step) + 1;
  // Keeps categories in the order they were first met. That order is part of the result, since the
  // totals are compared as sequences.
  const auto add = [](UsageCategoryTotals& totals, UsageCategory c, qint64 bytes) {
    auto it = std::find_if(totals.begin(), totals.end(), [c](const auto& e) { return e.first == c; });
    if (it == totals.end()) totals.emplace_back(c, bytes);
    else it->second += bytes;
  };
  UsageSummary out;
  std::vector<std::optional<UsageSummaryPoint>> byIndex(points);
  for (const UsageMinuteBucket& b : buckets) {
    if (b.minuteStartMs > now || b.minuteStartMs + kUsageMinuteMs <= start || (network && b.network != *network)) continue;
    // The clamp to 0 comes before the cast: a bucket that began before the window can give a
    // negative quotient, which as an unsigned number would be huge and land in the last point.
    const std::size_t i = std::min(std::size_t(std::max<qint64>((b.minuteStartMs - start) / step, 0)), points - 1);
    // A point exists once a bucket falls into it, even one without traffic; steps with no bucket
    // leave no point.
    if (!byIndex[i]) byIndex[i] = UsageSummaryPoint{start + step * qint64(i), 0, 0, {}};
    UsageSummaryPoint& point = *byIndex[i];
    out.osRxBytes += b.osRxBytes;
    out.osTxBytes += b.osTxBytes;
    point.rxBytes += b.osRxBytes;
    point.txBytes += b.osTxBytes;
    for (const auto& [c, bytes] : b.categories) {
      add(out.bytesByCategory, c, bytes.rxBytes + bytes.txBytes);
      add(point.bytesByCategory, c, bytes.rxBytes + bytes.txBytes);
    }
    // Unlike a listed category, a zero unattributed share adds no entry.
    if (b.unattributedBytes() > 0) {
      add(out.bytesByCategory, UsageCategory::unattributed, b.unattributedBytes());
      add(point.bytesByCategory, UsageCategory::unattributed, b.unattributedBytes());
    }
  }
  for (auto& point : byIndex) {
    if (point) out.points.push_back(std::move(*point));
  }
  return out;
}

TEST_F(DataUsageSummariesTest, SummariesMatchTheDefinitionOnRandomTables) {
  const UsageRange ranges[] = {UsageRange::oneMinute, UsageRange::tenMinutes, UsageRange::hour,
                               UsageRange::day,       UsageRange::week,       UsageRange::month};
  const C categories[] = {C::terminalStream, C::files, C::hubMessages, C::hubKeepalive, C::unattributed};
  const UsageNetwork networks[] = {UsageNetwork::wifi, UsageNetwork::mobile, UsageNetwork::vpn};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    // The standard fixes the engine's output for a seed, and pick avoids the library
    // distributions, whose results differ between implementations.
    std::mt19937 rng(seed);
    const auto pick = [&rng](qint64 n) { return qint64(rng() % std::uint64_t(n)); };
    // Minutes over 40 days and a little ahead of the clock, out of order, so buckets
    // fall on both sides of every window's edges.
    std::vector<UsageMinuteBucket> buckets;
    const qint64 lastMinute = now / kUsageMinuteMs * kUsageMinuteMs;
    for (int i = 20 + int(pick(180)); i > 0; --i) {
      // About one bucket in four falls within the last 90 minutes, so the short ranges are not
      // left nearly empty. With the shift by 2 below, back 0 is two minutes ahead of the current
      // minute and back 89 is 87 minutes behind it.
      const qint64 back = pick(4) == 0 ? pick(90) : pick(40LL * 24 * 60);
      std::vector<std::tuple<C, qint64, qint64, qint64>> parts;
      // Zero to three entries, with repeats possible, so merging a category within one bucket is
      // covered too.
      for (int k = int(pick(4)); k > 0; --k) parts.emplace_back(categories[pick(5)], pick(5000), pick(5000), pick(3));
      buckets.push_back(summaryBucket(lastMinute - (back - 2) * kUsageMinuteMs, networks[pick(3)], parts,
                                      pick(20000), pick(20000)));
    }
    auto service = serviceWith(buckets);
    // The reference works on the table as the service holds it, so both sides see the same buckets
    // in the same order whatever loading does to the lines.
    const std::vector<UsageMinuteBucket> table = service->buckets();
    for (UsageRange range : ranges) {
      for (std::optional<UsageNetwork> network : {std::optional<UsageNetwork>(), std::optional(UsageNetwork::wifi)}) {
        ASSERT_EQ(service->summarize(network, range), summaryByDefinition(table, network, range, now))
            << "seed " << seed << " range " << int(range);
      }
    }
  }
}

// The vpn case is far above the keep-alive sizes and still counts as tunnel. Keep-alive holds at
// 4096 received and 61,440 sent, 65,536 in all, and ends one byte later in either direction. The
// last three have the same files bytes: 20 records give connection setup, none give other at
// 400,000 OS bytes and untracked at 600,000.
TEST(UsageOverhead, ClassificationFollowsTheFirstRuleThatHolds) {
  struct Case {
    const char* what;
    UsageMinuteBucket bucket;
    UsageOverheadKind kind;
  };
  const Case cases[] = {
      {"vpn", summaryBucket(0, UsageNetwork::vpn, {}, 10'000'000, 0), UsageOverheadKind::vpnTunnel},
      {"keep-alive edge", summaryBucket(0, UsageNetwork::wifi, {}, 4096, 61'440), UsageOverheadKind::keepAlive},
      {"one byte more", summaryBucket(0, UsageNetwork::wifi, {}, 4096, 61'441), UsageOverheadKind::untrackedAppTraffic},
      {"received above 4 KiB", summaryBucket(0, UsageNetwork::wifi, {}, 4097, 100), UsageOverheadKind::untrackedAppTraffic},
      {"terminal", summaryBucket(0, UsageNetwork::wifi, {{C::daemonAttach, 10, 10, 1}}, 300'000, 0),
       UsageOverheadKind::terminalTransport},
      {"setup", summaryBucket(0, UsageNetwork::wifi, {{C::files, 10, 10, 20}}, 300'000, 100'000),
       UsageOverheadKind::connectionSetup},
      {"other", summaryBucket(0, UsageNetwork::wifi, {{C::files, 10, 10, 0}}, 400'000, 0), UsageOverheadKind::other},
      {"untracked", summaryBucket(0, UsageNetwork::wifi, {{C::files, 10, 10, 0}}, 600'000, 0),
       UsageOverheadKind::untrackedAppTraffic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(_classifyUsageOverhead(c.bucket), c.kind);
  }
  EXPECT_TRUE(_isTerminalTransportCategory(C::attachRecovery));
  EXPECT_FALSE(_isTerminalTransportCategory(C::files));
}

// The two vpn buckets merge into one estimate of 100 + 50 = 150 bytes over 2 buckets, which puts
// it ahead of the 100 bytes of keep-alive. The bucket without bytes yields no estimate, so two
// remain.
TEST(UsageOverhead, EstimatesAreSortedByShareAndKeepFirstMetOrderOnTies) {
  const auto estimates = estimateUsageOverhead({
      summaryBucket(0, UsageNetwork::vpn, {}, 100, 0),
      summaryBucket(0, UsageNetwork::wifi, {}, 0, 100),  // keep-alive, as large
      summaryBucket(0, UsageNetwork::vpn, {}, 50, 0),
      summaryBucket(0, UsageNetwork::wifi, {}, 0, 0),  // nothing unattributed
  });
  ASSERT_EQ(estimates.size(), 2u);
  EXPECT_EQ(estimates[0], (UsageOverheadEstimate{UsageOverheadKind::vpnTunnel, 150, 0, 2}));
  EXPECT_EQ(estimates[1].kind, UsageOverheadKind::keepAlive);
}

}  // namespace
}  // namespace wendrake
