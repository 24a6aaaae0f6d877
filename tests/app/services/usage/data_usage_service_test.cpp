/*
 * Drives the usage service on a fake clock, with scripted traffic counters and a settable network
 * kind, and checks the table of minute buckets it keeps, saves and publishes. Bytes enter through
 * recordBytes, counter samples or a refresh from a hub, and land in a bucket keyed by client id,
 * minute and network. The service must have run init before it records, and tests then move the
 * clock to fire its timers for publishing, saving and sampling. Refresh tests talk to a local hub
 * over real sockets, so they also wait in real time. The last test covers reading the counters
 * over a messenger channel.
 */
#include "app/services/usage/data_usage_service.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslSocket>
#include <QTcpServer>
#include <QUrlQuery>

#include "runtime/channels/messenger.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/net/http_client.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using peers::HubRequest;
using peers::HubResponse;
using testing::start;
using testing::waitFor;

// Hands out one scripted sample per read, front first. An empty queue answers like a host without
// counters, so a test that scripts nothing gets no baseline and no traffic from the periodic
// samples.
class ScriptedCounters final : public UsageTrafficCounters {
 public:
  QCoro::Task<std::optional<UsageTrafficSample>> read() override {
    ++reads;
    if (next.empty()) co_return std::nullopt;
    auto sample = next.front();
    next.pop_front();
    co_return sample;
  }
  std::deque<std::optional<UsageTrafficSample>> next;
  int reads = 0;
};

class FixedNetwork final : public UsageNetworkProbe {
 public:
  UsageNetwork current() override {
    ++lookups;
    return network;
  }
  // A change here reaches the buckets only after the service's cached network kind has aged out,
  // so tests move the clock by 15 seconds after setting it.
  UsageNetwork network = UsageNetwork::wifi;
  int lookups = 0;
};

// 2026-01-01T00:00:10Z: ten seconds into a minute.
constexpr qint64 kStart = FakeClock::kDefaultWallStart + 10'000;

// Each service made here owns its fakes, while counters_ and network_ point into the service made
// last. After a second make() they no longer reach the first service's fakes, and they dangle once
// their service is destroyed. A service held in a test body goes before the clock, which is a
// member of the fixture.
class DataUsageServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = testing::freshFolder(QStringLiteral("usage")) + QStringLiteral("/usage/minute_buckets.jsonl"); }

  std::unique_ptr<DataUsageService> make() {
    auto counters = std::make_unique<ScriptedCounters>();
    auto network = std::make_unique<FixedNetwork>();
    // The raw pointers must be taken before the moves below, which leave the local unique_ptrs
    // null.
    counters_ = counters.get();
    network_ = network.get();
    return std::make_unique<DataUsageService>(path_, std::move(counters), std::move(network));
  }

  // A service that has run init with the client id "me".
  std::unique_ptr<DataUsageService> started(const char* clientId = "me") {
    auto service = make();
    // Set before init so that all the service records falls under this id and not under an
    // anonymous one.
    service->setClientIdOverride(QString::fromLatin1(clientId));
    auto init = start(service->init());
    // init is a coroutine; flushing the clock runs what it has queued, so its result can be read
    // on the next line without waiting.
    clock.flush();
    EXPECT_TRUE(init->has_value() && (*init)->ok());
    return service;
  }

  void writeFile(const QByteArray& content) {
    QFile file(path_);
    QDir().mkpath(QFileInfo(path_).absolutePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
  }

  QList<QByteArray> fileLines() {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // The newline that ends the last line yields one empty piece, which is not a line. Blank lines
    // in the middle are kept, so a test would see them.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }

  // Rounds down to the start of the minute, for times that are not negative. For kStart that is
  // ten seconds earlier.
  static qint64 minuteOf(qint64 ms) { return ms - ms % kUsageMinuteMs; }

  FakeClock clock{kStart};
  QString path_;
  ScriptedCounters* counters_ = nullptr;
  FixedNetwork* network_ = nullptr;
};

TEST_F(DataUsageServiceTest, RecordsIntoTheMinuteBucketOfClientAndNetwork) {
  auto early = make();
  early->recordBytes(UsageCategory::auth, 10, 10);
  EXPECT_TRUE(early->buckets().empty()) << "nothing before init";

  // From here network_ belongs to this second service, so the network change below does not touch
  // the early one.
  auto service = make();
  auto init = start(service->init());
  clock.flush();
  ASSERT_TRUE(init->has_value() && (*init)->ok());
  const QString anonymous = service->effectiveClientId();
  EXPECT_TRUE(anonymous.startsWith(u"anonymous:")) << anonymous.toStdString();

  service->recordBytes(UsageCategory::hubKeepalive, 0, 0);
  service->recordBytes(UsageCategory::hubKeepalive, -5, 0);
  EXPECT_TRUE(service->buckets().empty()) << "no positive count, no change";

  service->recordBytes(UsageCategory::hubKeepalive, 0, 40);
  service->recordBytes(UsageCategory::hubKeepalive, 30, 0);
  network_->network = UsageNetwork::ethernet;
  // The wall clock goes from 10 to 25 seconds into the minute, so the next record falls in the
  // same minute and its bucket differs by network alone.
  clock.advance(Millis(15'000));  // the cached network kind ages out
  service->recordBytes(UsageCategory::hubKeepalive, 1, 0);
  service->setClientIdOverride(QStringLiteral("client-a"));
  service->recordBytes(UsageCategory::auth, 0, 9);

  const qint64 minute = minuteOf(kStart);
  const auto wifi = service->bucket(usageBucketKey(anonymous, minute, UsageNetwork::wifi));
  ASSERT_TRUE(wifi);
  // The ignored calls left no trace: two counted calls give two events and revision 2.
  EXPECT_EQ(*wifi->find(UsageCategory::hubKeepalive), (UsageCategoryBytes{30, 40, 2}));
  EXPECT_EQ(wifi->revision, 2);
  const auto ethernet = service->bucket(usageBucketKey(anonymous, minute, UsageNetwork::ethernet));
  ASSERT_TRUE(ethernet);
  EXPECT_EQ(ethernet->find(UsageCategory::hubKeepalive)->rxBytes, 1);
  const auto identified = service->bucket(usageBucketKey(QStringLiteral("client-a"), minute, UsageNetwork::ethernet));
  ASSERT_TRUE(identified);
  EXPECT_EQ(identified->find(UsageCategory::auth)->txBytes, 9);
  // One minute, three buckets: anonymous on wifi, anonymous on ethernet, and client-a on ethernet.
  EXPECT_EQ(service->buckets().size(), 3u);
}

TEST_F(DataUsageServiceTest, BucketsAreSavedAfterFiveSecondsAndSurviveARestart) {
  {
    auto service = started();
    int events = 0;
    auto sub = service->changes().listen([&](const DataUsageChange&) { ++events; });
    for (int i = 0; i < 5; ++i) service->recordBytes(UsageCategory::terminalInput, 3, 7);
    // Publishing is due 1000 ms after the first record and saving 5000 ms after it. The four steps
    // stop one millisecond short of each and then reach it: 999 + 1 + 3999 + 1 = 5000.
    clock.advance(Millis(999));
    EXPECT_EQ(events, 0);
    clock.advance(Millis(1));
    EXPECT_EQ(events, 1) << "a burst publishes once";
    clock.advance(Millis(3'999));
    EXPECT_TRUE(fileLines().isEmpty());
    clock.advance(Millis(1));
    EXPECT_EQ(fileLines().size(), 1);
    service->recordBytes(UsageCategory::audio, 100, 0);
    // The audio bytes came after the timed save, so without this explicit save the restart below
    // would depend on another timer. The braces end the first service before the second one reads
    // the file.
    ASSERT_TRUE(service->save().ok());
  }
  auto reopened = started();
  const auto bucket = reopened->bucket(usageBucketKey(QStringLiteral("me"), minuteOf(kStart), UsageNetwork::wifi));
  ASSERT_TRUE(bucket);
  // Five calls of 3 received and 7 sent bytes: 15, 35 and five events.
  EXPECT_EQ(*bucket->find(UsageCategory::terminalInput), (UsageCategoryBytes{15, 35, 5}));
  EXPECT_EQ(bucket->find(UsageCategory::audio)->rxBytes, 100);
}

TEST_F(DataUsageServiceTest, StartUpSkipsBadLinesKeepsTheLastLineOfAKeyAndPrunesOldBuckets) {
  UsageMinuteBucket kept = UsageMinuteBucket::empty(QStringLiteral("me"), minuteOf(kStart) - 60'000, UsageNetwork::wifi)
                               .addCategory(UsageCategory::auth, 1, 0);
  // Same key as kept but one revision on, with 1 + 5 = 6 received bytes. It is written last in the
  // file, and the last line of a key wins.
  const UsageMinuteBucket newer = kept.addCategory(UsageCategory::auth, 5, 0);
  const UsageMinuteBucket old =
      UsageMinuteBucket::empty(QStringLiteral("me"), minuteOf(kStart) - DataUsageService::kRetentionMs - 60'000,
                               UsageNetwork::wifi)
          .addCategory(UsageCategory::auth, 9, 9);
  // Mixes in the kinds of line that must be skipped without losing the good ones around them:
  // broken JSON, a blank line, bytes that are not UTF-8, and an array.
  writeFile(kept.toLine() + "\n{not json\n\n" + old.toLine() + "\n\xff\xfe garbage\n" + newer.toLine() + "\n[1]\n");

  auto service = started();
  const auto buckets = service->buckets();
  ASSERT_EQ(buckets.size(), 1u);
  EXPECT_EQ(buckets[0], newer);
  // The pruned start-up rewrote the file in compact form.
  EXPECT_EQ(fileLines(), QList<QByteArray>{newer.toLine()});
}

TEST_F(DataUsageServiceTest, AppendsChangedBucketsUntilAThousandLinesThenRewrites) {
  const struct {
    int again;
    qsizetype lines;
  } cases[] = {{10, 991 + 10}, {11, 991}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.again);
    // Both cases use the same path, so the first one's buckets would otherwise be loaded into the
    // second one's count.
    QFile::remove(path_);
    auto service = started("seed");
    service->recordBytes(UsageCategory::auth, 1, 0);
    ASSERT_TRUE(service->save().ok());  // the first save of a launch rewrites
    ASSERT_EQ(fileLines().size(), 1);
    for (int i = 0; i < 990; ++i) {
      // A new client id gives a new bucket within the same minute, so the table grows without
      // moving the clock, and no timed save disturbs the line count.
      service->setClientIdOverride(QStringLiteral("c%1").arg(i));
      service->recordBytes(UsageCategory::auth, 1, 0);
    }
    ASSERT_TRUE(service->save().ok());
    ASSERT_EQ(fileLines().size(), 991);
    // Reuses the first ids, so these records change existing buckets: the file gets more lines
    // while the table stays at 991.
    for (int i = 0; i < c.again; ++i) {
      service->setClientIdOverride(QStringLiteral("c%1").arg(i));
      service->recordBytes(UsageCategory::auth, 1, 0);
    }
    ASSERT_TRUE(service->save().ok());
    EXPECT_EQ(fileLines().size(), c.lines);
  }
}

TEST_F(DataUsageServiceTest, CounterSamplesAreSpreadOverTheMinutesTheyCover) {
  // Previous sample at 10:00:50, the next at 10:02:10 (relative to the fake clock's minute).
  const qint64 base = minuteOf(kStart);
  // jumpWall takes a distance, not a target, hence the subtraction. It is done before init because
  // init reads the first sample, whose time is where the spread begins.
  clock.jumpWall(Millis(base + 50'000 - clock.wallMillis()));
  auto service = make();
  service->setClientIdOverride(QStringLiteral("me"));
  counters_->next = {UsageTrafficSample{1000, 50}, UsageTrafficSample{1800, 50}, UsageTrafficSample{100, 10},
                     UsageTrafficSample{100, 10}, std::nullopt};
  auto init = start(service->init());
  clock.flush();
  ASSERT_TRUE(init->has_value() && (*init)->ok());
  EXPECT_TRUE(service->countersAvailable());
  EXPECT_TRUE(service->buckets().empty()) << "the first sample is only a baseline";

  int events = 0;
  auto sub = service->changes().listen([&](const DataUsageChange&) { ++events; });
  // Jumps most of the 80 seconds, then lets the 15-second sampling timer cover the rest, so a
  // single sample spans the whole gap.
  clock.jumpWall(Millis(80'000 - 15'000));
  clock.advance(Millis(15'000));  // the periodic sample: 800 more received bytes
  ASSERT_EQ(counters_->reads, 2);
  // A missing bucket gives -1, to tell it apart from one that exists with 0 bytes.
  const auto share = [&](qint64 minute) {
    auto b = service->bucket(usageBucketKey(QStringLiteral("me"), base + minute * 60'000, UsageNetwork::wifi));
    return b ? b->osRxBytes : -1;
  };
  // 800 bytes over 80 seconds is 10 a second. The gap covers 10 seconds of the first minute, 60 of
  // the second and 10 of the third, which gives 100, 600 and 100.
  EXPECT_EQ(share(0), 100);
  EXPECT_EQ(share(1), 600);
  EXPECT_EQ(share(2), 100);
  EXPECT_EQ(service->bucket(usageBucketKey(QStringLiteral("me"), base, UsageNetwork::wifi))->sampleSeqEnd, 1);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(fileLines().size(), 3) << "a sample with traffic saves at once";

  // Received bytes fall from 1800 to 100. Taken as a difference that would be negative, so nothing
  // is counted, and 100 is what the next sample is compared with.
  clock.advance(Millis(15'000));  // lower than before: a reset, only the baseline moves
  clock.advance(Millis(15'000));  // equal: nothing
  EXPECT_EQ(events, 1);
  EXPECT_EQ(service->buckets().size(), 3u);

  clock.advance(Millis(15'000));  // the host stopped answering
  EXPECT_FALSE(service->countersAvailable());
  EXPECT_EQ(events, 2) << "a sample without counters still publishes";
}

TEST_F(DataUsageServiceTest, ShareOfTheLastMinuteTakesTheRemainder) {
  const qint64 base = minuteOf(kStart);
  // One millisecond before the minute ends. The next sample comes 120,002 ms later, so it covers 1
  // ms, two full minutes and 1 ms: four buckets.
  clock.jumpWall(Millis(base + 59'999 - clock.wallMillis()));
  auto service = make();
  service->setClientIdOverride(QStringLiteral("me"));
  counters_->next = {UsageTrafficSample{0, 0}, UsageTrafficSample{1001, 7}};
  auto init = start(service->init());
  clock.flush();
  clock.jumpWall(Millis(120'002 - 15'000));
  clock.advance(Millis(15'000));
  qint64 rx = 0;
  qint64 tx = 0;
  for (const auto& b : service->buckets()) {
    rx += b.osRxBytes;
    tx += b.osTxBytes;
  }
  EXPECT_EQ(service->buckets().size(), 4u);
  // In proportion, the first three minutes get 0, 500 and 500 whole bytes, which leaves 1 for the
  // last. The 7 sent bytes split into 0, 3, 3 and 1. Rounding each share alone would lose the
  // remainder.
  EXPECT_EQ(rx, 1001);
  EXPECT_EQ(tx, 7);
}

// A random schedule of recording, clock jumps over minutes and days, network
// changes, counter samples (which prune) and restarts, against a model of the table:
// after every step each bucket is found under its own key, keys are unique, the order
// is insertion order (a restart's is the file's), a bucket that went was past the
// retention, none is left past it after a sample, and every category's counts match.
TEST_F(DataUsageServiceTest, TheTableFollowsAModelOverRandomSchedules) {
  using C = UsageCategory;
  const C categories[] = {C::terminalStream, C::auth, C::files};
  const UsageNetwork networks[] = {UsageNetwork::wifi, UsageNetwork::mobile};
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    QFile::remove(path_);
    std::mt19937 rng(seed);
    // Gives 0 to n - 1, so n must be positive. Taking the remainder of the generator's output, and
    // not a library distribution, keeps the schedule of a seed the same on every platform.
    const auto pick = [&rng](qint64 n) { return qint64(rng() % std::uint64_t(n)); };
    auto service = started();
    std::vector<QString> order;  // model keys in insertion order
    std::map<QString, std::vector<std::pair<C, UsageCategoryBytes>>> counts;
    std::optional<UsageNetwork> cached;  // the network the service holds; none: looks it up next
    // True once the running service has a sample to compare with. Until then a sample adds no
    // traffic, and the model expects neither new minutes nor pruning from it.
    bool baseline = false;
    // Used for both directions and only ever raised, so that no sample looks like a counter reset.
    qint64 totals = 0;

    // What a step may do to the table besides the model's own changes.
    enum class Takes { nothing, newMinutes, fileOrder };
    // Compares in a fixed order: first the model forgets keys that are gone, then it takes over
    // what this step allows, and then order and counts must match exactly. Any other new key in
    // the service fails the order check.
    const auto check = [&](int step, Takes takes, bool pruned) {
      const std::vector<UsageMinuteBucket> rows = service->buckets();
      const qint64 cutoff = clock.wallMillis() - DataUsageService::kRetentionMs;
      std::vector<QString> keys;
      std::set<QString> present;
      for (const UsageMinuteBucket& row : rows) {
        keys.push_back(row.key());
        ASSERT_TRUE(present.insert(row.key()).second) << "step " << step << ": a key twice";
        ASSERT_EQ(service->bucket(row.key()), row) << "step " << step << ": found under its key";
        if (pruned) {
          ASSERT_GE(row.minuteStartMs, cutoff) << "step " << step << ": past the retention";
        }
      }
      std::erase_if(order, [&](const QString& key) {
        if (present.contains(key)) return false;
        // The middle part of a key is the start of its minute. EXPECT is used because ASSERT
        // returns without a value, which does not compile in a predicate returning bool.
        EXPECT_LT(key.section(u'|', 1, 1).toLongLong(), cutoff) << "step " << step << ": lost " << key.toStdString();
        counts.erase(key);
        return true;
      });
      if (takes == Takes::fileOrder) order = keys;
      if (takes == Takes::newMinutes) {
        for (const QString& key : keys) {
          if (!counts.contains(key)) order.push_back(key);
        }
      }
      for (const UsageMinuteBucket& row : rows) {
        // try_emplace leaves known keys alone, so only rows new to the model take their counts
        // from the service. After a restart, the counts read from the file are therefore still
        // checked against the model.
        if (takes != Takes::nothing) counts.try_emplace(row.key(), row.categories);
      }
      ASSERT_EQ(keys, order) << "step " << step << ": insertion order";
      for (const UsageMinuteBucket& row : rows) {
        ASSERT_EQ(row.categories, counts[row.key()]) << "step " << step << " " << row.key().toStdString();
      }
    };

    for (int step = 0; step < 400; ++step) {
      Takes takes = Takes::nothing;
      bool pruned = false;
      // Cases 0 to 3 come up in one step of ten each, and the other six record bytes. Only a third
      // of case 3 restarts, about one step in thirty.
      switch (pick(10)) {
        case 0: {  // days pass; an unchanged sample moves the counters' baseline past them
          clock.jumpWall(Millis((1 + pick(20)) * 86'400'000));
          counters_->next.push_back(UsageTrafficSample{totals, totals});
          auto sampled = start(service->sampleNow());
          clock.flush();
          ASSERT_TRUE(*sampled);
          baseline = true;
          break;
        }
        case 1:  // another network; the cached kind ages out (timers run: saves, empty samples)
          network_->network = networks[pick(2)];
          clock.advance(Millis(15'000));
          cached.reset();
          break;
        case 2: {  // a sample with traffic: spread, prune, save
          totals += 1 + pick(5000);
          counters_->next.push_back(UsageTrafficSample{totals, totals});
          auto sampled = start(service->sampleNow());
          clock.flush();
          ASSERT_TRUE(*sampled);
          // The first sample after a start only sets the baseline. A later one is spread over the
          // minutes since the previous sample, which looks up the network, may add buckets and
          // prunes old ones.
          if (baseline) {
            // Holds whether or not a kind was already cached: the network changes only in case 1
            // or with a restart, and both clear cached.
            cached = network_->network;
            takes = Takes::newMinutes;
            pruned = true;
          }
          baseline = true;
          break;
        }
        case 3:  // a restart from the file
          if (pick(3) == 0) {
            // Without this save, records newer than the last timed save would be missing from the
            // file and the model would report them as lost.
            ASSERT_TRUE(service->save().ok());
            service.reset();
            // started() also replaces both fakes: the new probe is back on wifi and the new
            // counter queue is empty.
            service = started();
            cached.reset();
            baseline = false;
            takes = Takes::fileOrder;
          }
          break;
        default: {  // bytes now, a little later
          clock.jumpWall(Millis(pick(3) * 60'000 + pick(1000)));
          const C category = categories[pick(3)];
          const qint64 rx = pick(900);
          // Never lets both counts be zero: tx may be 0 only when rx is positive. The service
          // ignores a record without a positive count, while the model below would add a bucket
          // for it.
          const qint64 tx = rx > 0 && pick(3) == 0 ? 0 : 1 + pick(900);
          service->recordBytes(category, rx, tx);
          if (!cached) cached = network_->network;
          const QString key = usageBucketKey(QStringLiteral("me"), clock.wallMillis() / kUsageMinuteMs * kUsageMinuteMs, *cached);
          // Must come before counts[key], which inserts the key and would make it look known.
          if (!counts.contains(key)) order.push_back(key);
          auto& parts = counts[key];
          auto it = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == category; });
          // New categories go to the end, since the service keeps them in order of first use and
          // the vectors are compared element by element.
          if (it == parts.end()) it = parts.insert(parts.end(), {category, UsageCategoryBytes{}});
          it->second = it->second.add(rx, tx);
          break;
        }
      }
      check(step, takes, pruned);
      // A failed ASSERT inside check only leaves the lambda, so the test has to stop here itself.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST_F(DataUsageServiceTest, WithoutAFileRecordingGoesOnInMemory) {
  // A plain file stands where the service needs a folder, so the path below it cannot be created
  // and init reports failure.
  const QString blocker = testing::freshFolder(QStringLiteral("usage-blocked")) + QStringLiteral("/file");
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  DataUsageService service(blocker + QStringLiteral("/usage/minute_buckets.jsonl"), std::make_unique<ScriptedCounters>(),
                           std::make_unique<FixedNetwork>());
  auto init = start(service.init());
  clock.flush();
  ASSERT_TRUE(init->has_value());
  EXPECT_FALSE((*init)->ok());
  service.recordBytes(UsageCategory::files, 5, 0);
  EXPECT_EQ(service.buckets().size(), 1u);
  EXPECT_EQ(clock.pendingTimers(), 2u) << "save and publish, no sampling";
}

TEST_F(DataUsageServiceTest, NormalizesTheHubAddress) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"wss://hub.example.com/ws", "https://hub.example.com"},
               {"ws://127.0.0.1:8080/", "http://127.0.0.1:8080"},
               {"wss://hub.example.com/api/ws/", "https://hub.example.com/api/ws"},
               {"https://hub.example.com//", "https://hub.example.com/"}};
  for (const auto& c : cases) {
    EXPECT_EQ(DataUsageService::normalizeToHttp(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
  }
}

// Adds a local hub reached over real sockets. The base SetUp has to run first because it sets the
// path that make() uses.
class DataUsageRefreshTest : public DataUsageServiceTest {
 protected:
  void SetUp() override {
    DataUsageServiceTest::SetUp();
    ASSERT_NE(hub.listen(), 0);
  }

  int refresh(DataUsageService& service, UsageRange range) {
    auto outcome = start(service.refreshFromHub(range));
    EXPECT_TRUE(waitFor([&] { return outcome->has_value(); }));
    // Gives the number of buckets taken from the hub, or -1 if the refresh did not finish, which
    // keeps a hang distinct from the 0 of a failed refresh.
    return outcome->value_or(-1);
  }

  peers::TestHub hub;
};

TEST_F(DataUsageRefreshTest, MergesTheHubsBucketsButTheDevicesOwnWin) {
  auto service = started();
  service->setHubUrlResolver([&] { return std::optional<QString>(hub.wsUrl()); });
  service->setAccessTokenReader([] { return QStringLiteral("tok-1"); });
  service->recordBytes(UsageCategory::auth, 1, 1);
  const qint64 minute = minuteOf(kStart);

  // Has the same key as the bucket recorded above but other content, so whichever version survives
  // shows in its categories.
  UsageMinuteBucket local = UsageMinuteBucket::empty(QStringLiteral("me"), minute, UsageNetwork::wifi)
                                .addCategory(UsageCategory::audio, 999, 0);
  UsageMinuteBucket earlier = UsageMinuteBucket::empty(QStringLiteral("me"), minute - 60'000, UsageNetwork::wifi)
                                  .addCategory(UsageCategory::briefing, 50, 0);
  const QByteArray body = local.toLine() + "\n\nnot a bucket\n" + earlier.toLine() + "\n";
  hub.route("GET", "/usage/recent", [&](const HubRequest&) { return HubResponse::raw(body, "application/x-ndjson"); });

  EXPECT_EQ(refresh(*service, UsageRange::hour), 1);
  ASSERT_EQ(hub.requests().size(), 1u);
  const HubRequest& request = hub.requests().front();
  EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(request.queryItem(QStringLiteral("client_id")), "me");
  // The requested hour reaches back one extra minute.
  EXPECT_EQ(request.queryItem(QStringLiteral("since")), QString::number(kStart - 3'600'000 - 60'000));
  EXPECT_EQ(request.queryItem(QStringLiteral("limit")), "5000");

  const auto mine = service->bucket(local.key());
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->find(UsageCategory::audio), nullptr) << "the device's own bucket is kept";
  // The refresh counts its own answer as usage, in the device's current bucket. The body is plain
  // ASCII, so its byte size equals its text length.
  EXPECT_EQ(mine->find(UsageCategory::usageRefresh)->rxBytes, body.size());
  const auto merged = service->bucket(earlier.key());
  ASSERT_TRUE(merged);
  // The line itself said "local"; merging marks the bucket as the hub's.
  EXPECT_EQ(merged->source, "hub");
  EXPECT_EQ(merged->find(UsageCategory::briefing)->rxBytes, 50);

  // A hub bucket is replaced by a later refresh until something is recorded into it.
  earlier = earlier.addCategory(UsageCategory::briefing, 10, 0);
  hub.route("GET", "/usage/recent", [&](const HubRequest&) { return HubResponse::raw(earlier.toLine() + "\n"); });
  EXPECT_EQ(refresh(*service, UsageRange::hour), 1);
  // 60 is the hub's new total of 50 + 10. Adding the answer to the stored bucket would have given
  // 110.
  EXPECT_EQ(service->bucket(earlier.key())->find(UsageCategory::briefing)->rxBytes, 60);
}

TEST_F(DataUsageRefreshTest, FailuresGiveZero) {
  auto service = started();
  EXPECT_EQ(refresh(*service, UsageRange::day), 0) << "no hub address, no request";
  service->setHubUrlResolver([&] { return std::optional<QString>(hub.wsUrl()); });

  hub.route("GET", "/usage/recent", [](const HubRequest&) { return HubResponse::raw("\xff\xfe\n"); });
  EXPECT_EQ(refresh(*service, UsageRange::day), 0);
  // One request in all, which also shows that the first refresh, without an address, sent none.
  EXPECT_EQ(hub.requests().size(), 1u);
  EXPECT_TRUE(service->buckets().empty()) << "a body that is not UTF-8 is not counted";
}

// The answer is counted as the length of its decoded text, whatever its status: an
// error answer too, and never its bytes on the wire.
TEST_F(DataUsageRefreshTest, ErrorAnswersCountTheirDecodedText) {
  auto service = started();
  service->setHubUrlResolver([&] { return std::optional<QString>(hub.wsUrl()); });
  // 14 characters but 17 bytes in UTF-8, since three letters take two bytes each. The count must
  // therefore be 14.
  const QString missing = QStringLiteral("fehlt: Größe ü");
  hub.route("GET", "/usage/recent",
            [&](const HubRequest&) { return HubResponse::raw(missing.toUtf8(), "text/plain; charset=utf-8", 404); });
  EXPECT_EQ(refresh(*service, UsageRange::day), 0);
  const QString key = usageBucketKey(QStringLiteral("me"), minuteOf(kStart), UsageNetwork::wifi);
  const auto bucket = service->bucket(key);
  ASSERT_TRUE(bucket);
  const UsageCategoryBytes* counted = bucket->find(UsageCategory::usageRefresh);
  ASSERT_NE(counted, nullptr);
  EXPECT_EQ(counted->rxBytes, missing.size());
  EXPECT_EQ(counted->txBytes, 0);

  hub.route("GET", "/usage/recent", [](const HubRequest&) { return HubResponse::raw("\xff\n", "text/plain", 500); });
  EXPECT_EQ(refresh(*service, UsageRange::day), 0);
  // The one event comes from the 404 answer above; the 500 answer added none.
  EXPECT_EQ(service->bucket(key)->find(UsageCategory::usageRefresh)->recordCount, 1)
      << "an error body that is not UTF-8 is a failure, not counted";
}

// A hub that takes the connection and never finishes the TLS handshake.
TEST_F(DataUsageRefreshTest, GivesUpOnAConnectionAfterFiveSeconds) {
  if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  int accepted = 0;
  // The accepted sockets are kept open by the server but nothing is ever written to them, so the
  // client's handshake stays unanswered.
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (silent.nextPendingConnection()) ++accepted;
  });
  auto service = started();
  service->setHubUrlResolver(
      [&] { return std::optional<QString>(QStringLiteral("wss://127.0.0.1:%1/ws").arg(silent.serverPort())); });
  auto outcome = start(service->refreshFromHub(UsageRange::day));
  // The connection is made in real time while the limit runs on the fake clock, so the clock may
  // move only once the server has accepted.
  ASSERT_TRUE(waitFor([&] { return accepted == 1; }));
  clock.advance(Millis(4999));
  EXPECT_FALSE(outcome->has_value());
  clock.advance(Millis(1));
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
  EXPECT_EQ(**outcome, 0);
}

TEST_F(DataUsageRefreshTest, TakesAnswersAboveTheDefaultBodyLimit) {
  auto service = started();
  service->setHubUrlResolver([&] { return std::optional<QString>(hub.wsUrl()); });
  // A line that is no bucket is skipped, however long; it makes the answer large cheaply.
  QByteArray body = QByteArray(kDefaultHttpMaxBodyBytes + 1, '#') + "\n";
  constexpr int kLines = 10;
  for (int i = 0; i < kLines; ++i) {
    // Ten different minutes give ten keys. All lie before the current minute, where the refresh
    // counts its own bytes and a bucket of the device would win over the hub's.
    UsageMinuteBucket bucket = UsageMinuteBucket::empty(QStringLiteral("me"), minuteOf(kStart) - (i + 1) * kUsageMinuteMs,
                                                        UsageNetwork::wifi)
                                   .addCategory(UsageCategory::briefing, 10, 0);
    body += bucket.toLine() + "\n";
  }
  hub.route("GET", "/usage/recent", [&](const HubRequest&) { return HubResponse::raw(body, "application/x-ndjson"); });
  EXPECT_EQ(refresh(*service, UsageRange::day), kLines);
}

TEST(ChannelTrafficCounters, ReadsTheHostsAnswer) {
  Messenger messenger;
  const QString channel = QString::fromLatin1(ChannelTrafficCounters::kChannel);
  ChannelTrafficCounters counters(&messenger);
  const auto read = [&] {
    auto outcome = start(counters.read());
    EXPECT_TRUE(waitFor([&] { return outcome->has_value(); }));
    // Joins two levels of optional: an unfinished read and an answer without counters both come
    // out empty, but the check above has already failed for the first.
    return outcome->value_or(std::nullopt);
  };
  EXPECT_FALSE(read()) << "no handler: no counters";

  // Captured by reference, so each assignment below changes what the same handler answers.
  ChannelValue answer;
  messenger.setMethodHandler(channel, [&](MethodCall call) -> QCoro::Task<MethodResult> {
    EXPECT_EQ(call.method, "getUidTraffic");
    co_return MethodResult::success(answer);
  });
  // An unsupported host gives no sample even though a count is present.
  answer = ChannelValue::Map{{"supported", false}, {"rx_bytes", 5}};
  EXPECT_FALSE(read());
  // Counts may arrive as integers or as numeric text; "42" is read as 42.
  answer = ChannelValue::Map{{"supported", true}, {"rx_bytes", qint64(5000)}, {"tx_bytes", "42"}};
  const auto sample = read();
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->rxBytes, 5000);
  EXPECT_EQ(sample->txBytes, 42);
  // An answer that is not a map gives no counters, as a missing handler does.
  answer = ChannelValue();
  EXPECT_FALSE(read());
}

}  // namespace
}  // namespace wendrake
