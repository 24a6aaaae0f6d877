/*
 * Drives the data usage page and its category sheet as a user would, against a real usage service
 * and a test hub. Traffic enters either through recordBytes or as buckets the hub hands out on a
 * refresh; the tests then pick a network or range, press sync or tap a row, and read the labels
 * back from the widgets. Time moves through the fixture's clock, so delayed answers and delayed
 * publishing happen when a test advances it. The last test mixes all of this at random and
 * compares the page with the service after each step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <QLabel>

#include "app/components/themed_text.h"
#include "app/screens/settings/data_usage_charts.h"
#include "app/screens/settings/data_usage_detail_sheet.h"
#include "app/screens/settings/data_usage_formats.h"
#include "app/screens/settings/data_usage_parts.h"
#include "runtime/async/spawn.h"
#include "tests/app/screens/data_usage/data_usage_fixture.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;
using peers::HubResponse;
using peers::UsageBucketSpec;

// One category row as it appears on the page. The shares are compared exactly, which works because
// the expected ones come from the same share function on the same numbers.
struct ShownRow {
  QString label;
  QString bytes;
  double share;
  bool operator==(const ShownRow&) const = default;
};

class DataUsagePageTest : public ::testing::Test, public testing::UsagePagesFixture {
 protected:
  // Buckets and scripted answers meant for the opening refresh must be set before this call. The
  // page starts on the week range and the mobile network.
  DataUsageScreen* open() {
    page = new DataUsageScreen;
    mountPage(page);
    // The opening sample and refresh.
    EXPECT_TRUE(settleUntil([&] { return !usage.requests().empty(); }));
    settle(4);
    return page;
  }
  // Reads the widgets, not the page's data, so a row that was not rebuilt shows up as a
  // difference.
  std::vector<ShownRow> rows() const {
    std::vector<ShownRow> out;
    for (QWidget* r : all(QString::fromLatin1(kUsageCategoryRowName))) {
      out.push_back({r->findChild<QLabel*>(QStringLiteral("usageCategoryLabel"))->text(),
                     r->findChild<QLabel*>(QStringLiteral("usageCategoryBytes"))->text(),
                     testing::shareBarIn(r)->share()});
    }
    return out;
  }
  QStringList labels() const {
    QStringList out;
    for (const ShownRow& r : rows()) out << r.label;
    return out;
  }
  // The order on the page is total, received, sent.
  QStringList totals() const {
    QStringList out;
    for (auto* card : harness_->find(QString::fromLatin1(kUsageTotalsName))->findChildren<QLabel*>(QStringLiteral("usageMetricValue"))) out << card->text();
    return out;
  }
  // Gives nullopt when the page shows no line at all, which differs from an empty text.
  std::optional<QString> note() const {
    auto* line = harness_->find<QLabel>(QStringLiteral("dataUsageNoteText"));
    return line ? std::optional<QString>(line->text()) : std::nullopt;
  }
  QAbstractButton* syncButton() const { return harness_->find<QAbstractButton>(QString::fromLatin1(kUsageSyncButtonName)); }
  UsageChartBox* chart() const { return harness_->find<UsageChartBox>(QString::fromLatin1(kUsageChartName)); }
  void choose(const char* segment) { tap(harness_->find(QString::fromLatin1(segment))); }
  // The expected rows, straight from the service.
  std::vector<ShownRow> expectedRows() {
    const UsageSummary s = service().summarize(page->network(), page->range());
    UsageCategoryTotals sorted = s.bytesByCategory;
    // Largest first. The stable sort leaves categories with equal bytes in the summary's order, so
    // ties have one expected result.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<ShownRow> out;
    for (const auto& [c, bytes] : sorted) {
      // The share is taken of the OS total, not of the sum of the categories, so it is 0 without
      // counters and held at 1 when a category exceeds that total.
      out.push_back({usageCategoryLabel(c), _formatBytes(bytes), usageShare(double(bytes), double(s.osRxBytes + s.osTxBytes))});
    }
    return out;
  }
  // The age is turned into the start of a whole minute, so buckets given different ages get
  // different start times.
  UsageBucketSpec bucket(qint64 minutesAgo, const QString& network, qint64 osRx, qint64 osTx,
                         std::vector<UsageBucketSpec::Category> categories) {
    return UsageBucketSpec{minute(minutesAgo), network, osRx, osTx, std::move(categories)};
  }

  DataUsageScreen* page = nullptr;
};

TEST_F(DataUsagePageTest, WithoutCountersTotalsReadZeroAndRowsKeepTheirBytes) {
  open();
  EXPECT_EQ(page->range(), UsageRange::week);
  EXPECT_EQ(page->network(), UsageNetwork::mobile);
  service().recordBytes(UsageCategory::terminalStream, 3000, 200);
  service().recordBytes(UsageCategory::auth, 100, 24);
  // The fixture's service records on Wi-Fi while the page opens on mobile, so the rows appear only
  // after this choice.
  choose("dataUsageNetwork-dataUsageWiFi");
  EXPECT_EQ(totals(), (QStringList{"0 B", "0 B", "0 B"}));
  EXPECT_EQ(note(), QStringLiteral("Android traffic counters unavailable on this device."));
  // 3200 bytes are 3.125 KB, shown as 3.1. Both shares are 0 because the OS total they are
  // measured against is 0.
  const std::vector<ShownRow> expected{{"Terminal stream", "3.1 KB", 0}, {"Auth", "124 B", 0}};
  EXPECT_EQ(rows(), expected);
  // Zero totals must not make the chart claim an empty range: the category bytes are still there
  // to draw.
  EXPECT_FALSE(UsageBarsPainter::layout(*chart()->summary(), QSizeF(500, 158), QColor(Qt::cyan)).emptyText);
}

TEST_F(DataUsagePageTest, NetworkFilterStartsOnMobileAndEthernetShowsOnlyUnderAll) {
  // The Wi-Fi bucket names a category for 3500 of its 5000 OS bytes, which is why an unattributed
  // row is expected next to it. Neither bucket is on mobile, the network the page starts with.
  usage.setBuckets(QString::fromLatin1(kClientId),
                   {bucket(90, "wifi", 4000, 1000, {{"terminal_stream", 3000, 500, 2}}),
                    bucket(80, "ethernet", 9000, 0, {{"files", 8000, 0, 1}})});
  open();
  ASSERT_TRUE(chart()->summary());
  EXPECT_EQ(UsageBarsPainter::layout(*chart()->summary(), QSizeF(500, 158), Qt::cyan).emptyText,
            QStringLiteral("No usage in this range"));
  EXPECT_TRUE(rows().empty());
  choose("dataUsageNetwork-dataUsageWiFi");
  EXPECT_EQ(totals(), (QStringList{"4.9 KB", "3.9 KB", "1000 B"}));
  // The hub's bucket, and the refresh's own bytes recorded on this Wi-Fi.
  EXPECT_EQ(rows(), expectedRows());
  EXPECT_EQ(labels(), (QStringList{"Terminal stream", "Unattributed / overhead", "Usage refresh"}));
  choose("dataUsageNetwork-dataUsageVpn");
  EXPECT_TRUE(rows().empty());
  choose("dataUsageNetwork-dataUsageAll");
  // "All" brings in the Ethernet bucket, which has no segment of its own here, and its 8000 bytes
  // of files move to the front.
  EXPECT_EQ(rows(), expectedRows());
  EXPECT_EQ(labels().front(), QStringLiteral("Files"));
  EXPECT_EQ(usage.requests().size(), 1u) << "choosing a network fetches nothing";
}

TEST_F(DataUsagePageTest, ACategoryAboveTheOsTotalFillsItsBar) {
  // 500 category bytes against 100 OS bytes would be a share of 5, which is held at 1.
  usage.setBuckets(QString::fromLatin1(kClientId), {bucket(30, "wifi", 100, 0, {{"files", 500, 0, 1}})});
  open();
  choose("dataUsageNetwork-dataUsageWiFi");
  const auto shown = rows();
  // The row is looked up by label because others, such as the refresh's own traffic, may be listed
  // too.
  const auto files = std::find_if(shown.begin(), shown.end(), [](const ShownRow& r) { return r.label == QStringLiteral("Files"); });
  ASSERT_NE(files, shown.end());
  EXPECT_EQ(files->bytes, QStringLiteral("500 B"));
  EXPECT_DOUBLE_EQ(files->share, 1.0);
}

TEST_F(DataUsagePageTest, SyncReportsWhatItMergedAndKeepsTheLineUntilClosed) {
  open();
  // An empty body is a valid answer with no buckets, so nothing is merged.
  usage.scriptNext(HubResponse::raw("", "application/x-ndjson"));
  tap(syncButton());
  ASSERT_TRUE(settleUntil([&] { return !page->syncing(); }));
  EXPECT_EQ(note(), QStringLiteral("Usage is up to date.")) << "the status line hides the summary's note";

  usage.scriptNext(HubResponse::error(500, QStringLiteral("boom")));
  tap(syncButton());
  ASSERT_TRUE(settleUntil([&] { return !page->syncing(); }));
  EXPECT_EQ(note(), QStringLiteral("Usage is up to date.")) << "a failure reads the same";

  std::vector<UsageBucketSpec> twelve;
  // The twelve buckets start at twelve different minutes, 200 to 211 minutes ago, so none replaces
  // another and the count is 12.
  for (int i = 0; i < 12; ++i) twelve.push_back(bucket(200 + i, "wifi", 10, 10, {}));
  usage.setBuckets(QString::fromLatin1(kClientId), twelve);
  tap(syncButton());
  ASSERT_TRUE(settleUntil([&] { return !page->syncing(); }));
  EXPECT_EQ(note(), QStringLiteral("Refreshed 12 saved buckets."));
  service().recordBytes(UsageCategory::auth, 5, 5);
  // Recorded bytes are published with a delay of up to a second; two seconds make sure the page
  // has been told before the line is read.
  clock_.advance(2s);
  settle();
  // Choosing a range rebuilds the page and asks the hub again, and neither may replace the line
  // left by the sync.
  choose("dataUsageRange-dataUsageDay");
  EXPECT_EQ(note(), QStringLiteral("Refreshed 12 saved buckets.")) << "stays through rebuilds";
}

TEST_F(DataUsagePageTest, TheSyncButtonIsDisabledWhileASyncRunsAndARangeChangeStillRefreshes) {
  open();
  // The opening refresh has already been counted, so the checks below are relative to this number.
  const std::size_t before = usage.requests().size();
  // The sync takes the scripted answer and stays in flight until the clock has moved 3 seconds.
  usage.scriptNext(HubResponse::raw("", "application/x-ndjson").delayed(3s));
  tap(syncButton());
  ASSERT_TRUE(settleUntil([&] { return usage.requests().size() == before + 1; }));
  EXPECT_TRUE(page->syncing());
  EXPECT_FALSE(syncButton()->isEnabled());
  EXPECT_EQ(note(), QStringLiteral("Refreshing saved usage..."));
  // Calls the method directly because the disabled button would swallow a click. This shows that
  // the method itself refuses to start twice.
  spawn(page->_sync(), "second sync");
  settle();
  choose("dataUsageRange-dataUsageHour");
  ASSERT_TRUE(settleUntil([&] { return usage.requests().size() == before + 2; })) << "the range change asked the hub";
  // More rounds give a wrongly started second sync the chance to reach the hub before the count is
  // checked.
  settle(3);
  EXPECT_EQ(usage.requests().size(), before + 2) << "a second sync did not start";
  // The answer to the range change must not end the sync that is still waiting.
  EXPECT_TRUE(page->syncing());
  clock_.advance(3s);
  ASSERT_TRUE(settleUntil([&] { return !page->syncing(); }));
  EXPECT_TRUE(syncButton()->isEnabled());
}

// The page goes while its opening refresh waits on the hub: what follows touches nothing
// of it (the sanitizers would see a page used after it was deleted).
TEST_F(DataUsagePageTest, ClosingDuringARefreshRebuildsNothing) {
  // Scripted before the page exists, since its opening refresh is the request that must be held
  // back.
  usage.scriptNext(HubResponse::raw("", "application/x-ndjson").delayed(5s));
  auto* root = new QLabel(QStringLiteral("root"));
  mountPage(root);
  // QPointer turns null when the page is deleted, which is how the wait below notices it.
  QPointer<DataUsageScreen> shown = new DataUsageScreen;
  (void)nav->push(shown, QStringLiteral("data-usage"));
  ASSERT_TRUE(settleUntil([&] { return usage.requests().size() == 1; }));
  const int builds = shown->buildCount();
  EXPECT_GE(builds, 1);
  nav->back();
  // Going back is not enough: the test needs the page deleted while its request is still open.
  ASSERT_TRUE(settleUntil([&] { return shown.isNull(); }));
  service().recordBytes(UsageCategory::files, 10, 10);
  // Six seconds pass both the publish delay and the 5 second answer, so both notifications arrive
  // after the page is gone.
  clock_.advance(6s);
  settle(5);
  EXPECT_EQ(nav->currentPage(), root);
}

TEST_F(DataUsagePageTest, UnattributedSheetListsLikelySourcesAndKeepsTheNumbersOfTheTap) {
  // The first bucket has 53,000 OS bytes and 21,000 with a category, leaving 32,000; the second
  // leaves 900,900 of 901,000. Both remainders count as unattributed.
  usage.setBuckets(QString::fromLatin1(kClientId),
                   {bucket(2 * 24 * 60, "wifi", 50'000, 3000, {{"terminal_stream", 20'000, 1000, 3}}),
                    bucket(60, "wifi", 900'000, 1000, {{"hub_messages", 100, 0, 1}})});
  open();
  choose("dataUsageNetwork-dataUsageWiFi");
  QWidget* unattributed = nullptr;
  for (QWidget* r : all(QString::fromLatin1(kUsageCategoryRowName))) {
    if (r->findChild<QLabel*>(QStringLiteral("usageCategoryLabel"))->text() == QStringLiteral("Unattributed / overhead")) unattributed = r;
  }
  ASSERT_TRUE(unattributed);
  tap(unattributed);
  auto* sheet = harness_->find<CategoryDetailSheet>(QStringLiteral("usageCategorySheet"));
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(sheet->findChild<QWidget*>(QString::fromLatin1(kUsageLikelySourcesName)));
  QStringList kinds;
  for (auto* l : sheet->findChildren<QLabel*>(QStringLiteral("usageOverheadLabel"))) kinds << l->text();
  EXPECT_EQ(kinds, (QStringList{"Untracked app traffic", "Terminal transport gap"}));
  QStringList metrics;
  for (auto* card : sheet->findChildren<QLabel*>(QStringLiteral("usageMetricValue"))) metrics << card->text();
  // Stops the test before index 3 is read from a shorter list.
  ASSERT_EQ(metrics.size(), 4);
  EXPECT_EQ(metrics[3], QStringLiteral("0")) << "unattributed bytes carry no events";
  QStringList pills;
  for (auto* l : sheet->findChildren<QWidget*>(QString::fromLatin1(kUsageSheetPillName))) pills << l->findChild<QLabel*>()->text();
  EXPECT_EQ(pills, (QStringList{"Week", "Wi-Fi", "2 buckets"}));
  // Rows run newest first; the chart oldest first.
  QStringList times;
  for (auto* l : sheet->findChildren<QLabel*>(QStringLiteral("usageBucketTime"))) times << l->text();
  ASSERT_EQ(times.size(), 2);
  // Taken as a copy, to be compared with the sheet after the service's numbers have changed.
  const UsageCategoryDetail kept = sheet->detail();
  EXPECT_EQ(times[0], _formatPointTime(kept.points.back().startMs, UsageRange::week));
  EXPECT_LT(kept.points.front().startMs, kept.points.back().startMs);
  // A replacement bucket of 7,000,000 bytes would change the figures clearly if the sheet followed
  // the service instead of keeping its own detail.
  usage.setBuckets(QString::fromLatin1(kClientId), {bucket(5, "wifi", 7'000'000, 0, {})});
  (void)testing::start(service().refreshFromHub(UsageRange::week));
  ASSERT_TRUE(settleUntil([&] { return usage.requests().size() == 2; }));
  settle(3);
  EXPECT_EQ(sheet->detail(), kept);
  tap(sheet->findChild<QAbstractButton*>(QString::fromLatin1(kUsageSheetCloseName)));
  ASSERT_TRUE(settleUntil([&] { return !harness_->find(QStringLiteral("usageCategorySheet")); }));
}

TEST_F(DataUsagePageTest, OtherCategoriesHaveNoLikelySources) {
  service().recordBytes(UsageCategory::files, 300, 0);
  open();
  choose("dataUsageNetwork-dataUsageAll");
  // Rows are sorted by bytes, so the 300 bytes of files must be the largest category for this to
  // tap the right one.
  tap(all(QString::fromLatin1(kUsageCategoryRowName)).front());
  auto* sheet = harness_->find<CategoryDetailSheet>(QStringLiteral("usageCategorySheet"));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->detail().category, UsageCategory::files);
  EXPECT_FALSE(sheet->findChild<QWidget*>(QString::fromLatin1(kUsageLikelySourcesName)));
}

// The sheet alone, over details made by hand.
TEST_F(DataUsagePageTest, SheetEdgeCases) {
  mountPage(new QLabel(QStringLiteral("host")));
  // The sheets below are local objects in inner blocks, so each is destroyed before the consumer
  // it was given.
  Consumer consumer(&harness_->window(), container());
  {
    // No points at all: the metrics read zero, the pill counts 0 buckets and a placeholder takes
    // the place of the rows.
    CategoryDetailSheet sheet(consumer, UsageCategoryDetail{.category = UsageCategory::files}, UsageRange::day, std::nullopt);
    QStringList pills;
    for (auto* l : sheet.findChildren<QWidget*>(QString::fromLatin1(kUsageSheetPillName))) pills << l->findChild<QLabel*>()->text();
    EXPECT_EQ(pills, (QStringList{"Day", "All networks", "0 buckets"}));
    QStringList metrics;
    for (auto* card : sheet.findChildren<QLabel*>(QStringLiteral("usageMetricValue"))) metrics << card->text();
    EXPECT_EQ(metrics, (QStringList{"0 B", "0 B", "0 B", "0"}));
    EXPECT_TRUE(sheet.findChild<QWidget*>(QString::fromLatin1(kUsageNoBucketsName)));
  }
  {
    UsageCategoryDetail d{.category = UsageCategory::auth, .rxBytes = 1000, .txBytes = 0, .recordCount = 3};
    // Points are given oldest first and listed newest first, so the events-only point comes out on
    // top. Its line names the 3 events, while the other point has none and leaves that part out.
    d.points = {{minute(120), 1000, 0, 0}, {minute(60), 0, 0, 3}};
    CategoryDetailSheet sheet(consumer, d, UsageRange::day, UsageNetwork::wifi);
    QStringList lines;
    for (auto* l : sheet.findChildren<QLabel*>(QStringLiteral("usageBucketLine"))) lines << l->text();
    EXPECT_EQ(lines, (QStringList{"0 B down  |  0 B up  |  3 events", "1000 B down  |  0 B up"}));
    std::vector<double> shares;
    for (auto* row : sheet.findChildren<QWidget*>(QString::fromLatin1(kUsageBucketRowName))) {
      shares.push_back(testing::shareBarIn(row)->share());
    }
    EXPECT_EQ(shares, (std::vector<double>{0.0, 1.0})) << "the largest point fills its bar";
  }
  {
    UsageCategoryDetail d{.category = UsageCategory::unattributed};
    // The source has 30 bytes but the detail's own totals were left at 0, so the share has nothing
    // to be measured against and must come out as 0.
    d.overhead = {{UsageOverheadKind::keepAlive, 10, 20, 2}};
    CategoryDetailSheet sheet(consumer, d, UsageRange::week, std::nullopt);
    auto* row = sheet.findChild<QWidget*>(QString::fromLatin1(kUsageOverheadRowName));
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ(testing::shareBarIn(row)->share(), 0.0) << "a zero total leaves every bar empty";
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("usageOverheadDetail"))->text(),
              QStringLiteral("Medium confidence  |  2 buckets  |  10 B down, 20 B up"));
  }
}

// Random schedules of what can interleave on the page: traffic, selections, syncs
// answered late, failing or with garbage, merges and time passing. After each step
// the page shows the service's current numbers for its selection, and its sync state
// and status line agree with the syncs in flight.
TEST_F(DataUsagePageTest, RandomSchedulesKeepThePageOnTheServicesNumbers) {
  // Fixed seeds make a failure repeatable, and the trace names the seed. The hub and service live
  // for the whole test, so later seeds start with the traffic of earlier ones.
  for (int seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(static_cast<unsigned>(seed));
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    open();
    const char* networks[] = {"dataUsageNetwork-dataUsageMobile", "dataUsageNetwork-dataUsageWiFi",
                              "dataUsageNetwork-dataUsageVpn", "dataUsageNetwork-dataUsageAll"};
    // The page rebuilds on changes, not as time passes: the ranges and bucket ages stay
    // clear of the window edges that the few minutes of a schedule could cross.
    const char* ranges[] = {"dataUsageRange-dataUsageHour", "dataUsageRange-dataUsageDay", "dataUsageRange-dataUsageWeek",
                            "dataUsageRange-dataUsageMonth"};
    // Ages in minutes: 20 minutes, 5, 30 and 50 hours, and 4 days. They fall on different sides of
    // the hour, day and week ranges, for example 5 hours inside a day and 30 outside.
    const qint64 ages[] = {20, 5 * 60, 30 * 60, 50 * 60, 4 * 24 * 60};
    // Set per seed because each seed opens a new page, which has no status line until its first
    // sync.
    bool synced = false;
    for (int step = 0; step < 40; ++step) {
      switch (pick(7)) {
        case 0:
          // `pick(n)` gives 0 to n - 1, so with the count less one the last category value is
          // never recorded.
          service().recordBytes(static_cast<UsageCategory>(pick(kUsageCategoryCount - 1)), pick(5000), pick(500));
          break;
        case 1:
          choose(networks[pick(4)]);
          break;
        case 2:
          choose(ranges[pick(4)]);
          break;
        case 3: {
          // The value 3 scripts nothing and leaves the normal answer. A fault is queued even when
          // the button is disabled, so it can also hit a later request, such as one from a range
          // change.
          const int fault = pick(4);
          if (fault == 0) usage.scriptNext(HubResponse::error(500, QStringLiteral("boom")));
          if (fault == 1) usage.scriptNext(HubResponse::raw("garbage\n{", "text/plain"));
          if (fault == 2) usage.scriptNext(HubResponse::raw("", "application/x-ndjson").delayed(Millis(500 + pick(3000))));
          if (syncButton()->isEnabled()) {
            tap(syncButton());
            synced = true;
          }
          break;
        }
        case 4: {
          std::vector<UsageBucketSpec> buckets;
          const QString kinds[] = {"wifi", "vpn", "ethernet", "mobile"};
          // Zero to three buckets replace what the hub had. The service learns of them only at its
          // next refresh.
          for (int i = pick(4); i > 0; --i) {
            buckets.push_back(bucket(ages[pick(5)], kinds[pick(4)], pick(90'000), pick(9000), {{"hub_messages", pick(2000), 0, 1}}));
          }
          usage.setBuckets(QString::fromLatin1(kClientId), buckets);
          break;
        }
        default:
          clock_.advance(Millis(200 + pick(4000)));
          break;
      }
      // Recorded traffic is published at most once a second.
      clock_.advance(DataUsageService::kPublishDelay);
      settle(3);
      if (!page->syncing()) {
        // A merge that lands rebuilds on a later turn: the rows follow once it has.
        ASSERT_TRUE(settleUntil([&] { return rows() == expectedRows(); })) << "step " << step;
        ASSERT_TRUE(syncButton()->isEnabled());
        // After the first sync its line stays, so from then on the note must be one of the two
        // finished texts. The number of buckets depends on the schedule and is not checked.
        if (synced) {
          const QString line = note().value_or(QString());
          ASSERT_TRUE(line == QStringLiteral("Usage is up to date.") ||
                      (line.startsWith(QStringLiteral("Refreshed ")) && line.endsWith(QStringLiteral(" saved buckets."))))
              << line.toStdString();
        }
      } else {
        // While a sync is in flight the button and the line must both say so, whichever other step
        // was just taken.
        ASSERT_FALSE(syncButton()->isEnabled());
        ASSERT_EQ(note(), QStringLiteral("Refreshing saved usage..."));
      }
    }
    // The longest scripted delay is just under 3.5 seconds, so ten seconds let a held answer
    // through.
    clock_.advance(10s);
    settleUntil([&] { return !page->syncing(); });
    // Takes down this seed's window and page before the next `open()` builds new ones.
    harness_.reset();
  }
}

}  // namespace
}  // namespace wendrake
