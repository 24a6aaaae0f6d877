/*
 * Checks the value types behind usage accounting: the wire names of categories and network kinds,
 * the lenient reading of integers, and the minute bucket with its one-line JSON form. A bucket
 * starts empty, grows through addCategory, which returns a new bucket, and is written by toLine
 * and read back by tryFromLine. The names and the field order pinned here are part of that line
 * format, so a change that breaks these checks also changes what a written line looks like or
 * means.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "app/services/usage/data_usage_models.h"

namespace wendrake {
namespace {

TEST(UsageCategory, WireNamesFollowDeclarationOrderAndReadBack) {
  // Two categories sharing a name would leave the set smaller than kUsageCategoryCount, which the
  // size check after the loop catches.
  QSet<QString> names;
  for (int i = 0; i < kUsageCategoryCount; ++i) {
    const auto category = static_cast<UsageCategory>(i);
    const QString name = usageCategoryWireName(category);
    names.insert(name);
    EXPECT_EQ(usageCategoryFromName(name), category) << name.toStdString();
  }
  EXPECT_EQ(names.size(), kUsageCategoryCount);
  EXPECT_EQ(usageCategoryWireName(UsageCategory::terminalStream), "terminal_stream");
  EXPECT_EQ(usageCategoryWireName(UsageCategory::terminalVtBytes), "terminal_vt_bytes");
  EXPECT_EQ(usageCategoryWireName(UsageCategory::hubKeepalive), "hub_keepalive");
  EXPECT_EQ(usageCategoryWireName(UsageCategory::attachRecovery), "attach_recovery");
  // Pins the numeric position as well as the name: a category inserted ahead of this one would
  // shift it from 27.
  EXPECT_EQ(static_cast<int>(UsageCategory::attachRecovery), 27);
  EXPECT_EQ(usageCategoryWireName(UsageCategory::provisioning), "provisioning");
  EXPECT_EQ(usageCategoryWireName(UsageCategory::unattributed), "unattributed");
  // Matching is exact, so a capital letter or a hyphen in place of an underscore already misses,
  // and a miss gives other, not an error.
  for (const char* unknown : {"", "Terminal_Stream", "hub-keepalive", "nope"}) {
    EXPECT_EQ(usageCategoryFromName(QString::fromLatin1(unknown)), UsageCategory::other) << unknown;
  }
}

TEST(UsageNetwork, NamesAndUnknowns) {
  // Names are case-sensitive here too: "WiFi" does not match "wifi" and falls back to unknown, as
  // the empty name does.
  const struct {
    const char* name;
    UsageNetwork network;
  } cases[] = {{"mobile", UsageNetwork::mobile},   {"wifi", UsageNetwork::wifi},  {"ethernet", UsageNetwork::ethernet},
               {"vpn", UsageNetwork::vpn},         {"unknown", UsageNetwork::unknown}, {"", UsageNetwork::unknown},
               {"WiFi", UsageNetwork::unknown}};
  for (const auto& c : cases) EXPECT_EQ(usageNetworkFromName(QString::fromLatin1(c.name)), c.network) << c.name;
  EXPECT_EQ(usageNetworkWireName(UsageNetwork::ethernet), "ethernet");
}

TEST(UsageInt, ReadingRule) {
  // Fractions are cut toward zero, so -3.9 gives -3 and not -4. Strings are trimmed and then read
  // by the same rule. Other JSON types give 0, and a number above the qint64 range is clamped to
  // its maximum.
  const struct {
    const char* json;
    qint64 expected;
  } cases[] = {{"42", 42},       {"-7", -7},     {"3.9", 3},         {"-3.9", -3},  {"\"12\"", 12},
               {"\" 12 \"", 12}, {"\"4.8\"", 4}, {"\"x\"", 0},        {"null", 0},   {"true", 0},
               {"[1]", 0},       {"18446744073709551615", std::numeric_limits<qint64>::max()}};
  for (const auto& c : cases) {
    const Json value = Json::parse(c.json);
    EXPECT_EQ(readUsageInt(&value), c.expected) << c.json;
  }
  EXPECT_EQ(readUsageInt(nullptr), 0);
}

TEST(UsageMinuteBucket, LineFormatKeepsKeyAndCategoryOrder) {
  UsageMinuteBucket bucket = UsageMinuteBucket::empty(QStringLiteral("c-1"), 120000, UsageNetwork::wifi);
  bucket = bucket.addCategory(UsageCategory::hubKeepalive, 0, 40).addCategory(UsageCategory::auth, 10, 5);
  // Adds to the entry made two calls earlier, which keeps its place ahead of auth: 0 + 30
  // received, 40 + 0 sent, two events. The three calls together make revision 3.
  bucket = bucket.addCategory(UsageCategory::hubKeepalive, 30, 0);
  EXPECT_EQ(bucket.toLine(),
            R"({"client_id":"c-1","bucket_start_ms":120000,"network_type":"wifi","os_rx_bytes":0,"os_tx_bytes":0,)"
            R"("categories":{"hub_keepalive":{"rx_bytes":30,"tx_bytes":40,"event_count":2},)"
            R"("auth":{"rx_bytes":10,"tx_bytes":5,"event_count":1}},"revision":3,"sample_seq_start":0,)"
            R"("sample_seq_end":0,"uploaded_revision":0,"source":"local"})");
  EXPECT_EQ(bucket.key(), "c-1|120000|wifi");
  EXPECT_EQ(UsageMinuteBucket::tryFromLine(bucket.toLine()), bucket);
}

TEST(UsageMinuteBucket, ReadsLooseLinesAndDerivesUnattributedBytes) {
  // The numeric client id becomes text and the quoted start time a number. The entry "files":5 is
  // dropped because it is not an object, and a missing event_count reads as 0.
  const auto read = UsageMinuteBucket::tryFromLine(
      R"({"client_id":7,"bucket_start_ms":"60000","network_type":"lte","os_rx_bytes":500.7,"os_tx_bytes":10,)"
      R"("categories":{"auth":{"rx_bytes":100,"tx_bytes":"20"},"bogus":{"rx_bytes":1},"junk":{"rx_bytes":2},)"
      R"("files":5},"source":"hub"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->ownerClientId, "7");
  EXPECT_EQ(read->minuteStartMs, 60000);
  EXPECT_EQ(read->network, UsageNetwork::unknown);
  EXPECT_EQ(read->source, "hub");
  // Two unknown names both read as "other": the later one's counts, the first one's place.
  ASSERT_EQ(read->categories.size(), 2u);
  EXPECT_EQ(read->categories[0].first, UsageCategory::auth);
  EXPECT_EQ(read->categories[0].second, (UsageCategoryBytes{100, 20, 0}));
  EXPECT_EQ(read->categories[1].first, UsageCategory::other);
  EXPECT_EQ(read->categories[1].second.rxBytes, 2);
  EXPECT_EQ(read->attributedRxBytes(), 102);
  // 500.7 is read as 500, and the categories account for 100 + 2 of it, which leaves 398.
  EXPECT_EQ(read->unattributedRxBytes(), 398);
  EXPECT_EQ(read->unattributedTxBytes(), 0);  // 10 - 20 would be negative
  EXPECT_EQ(read->unattributedBytes(), 398);

  // An empty object is still a bucket, with defaults for its fields. Text that is not a complete
  // JSON object gives none.
  EXPECT_EQ(UsageMinuteBucket::tryFromLine(R"({})")->source, "local");
  for (const char* bad : {"", "not json", "[1,2]", "\"text\"", "{\"client_id\":"}) {
    EXPECT_FALSE(UsageMinuteBucket::tryFromLine(bad)) << bad;
  }
}

TEST(UsageMinuteBucket, AddingToAHubBucketMakesItLocalAndKeepsItsCounts) {
  UsageMinuteBucket hub = UsageMinuteBucket::empty(QStringLiteral("c"), 0, UsageNetwork::unknown)
                              .addCategory(UsageCategory::audio, 7, 0);
  hub.source = kUsageSourceHub;
  const UsageMinuteBucket local = hub.addCategory(UsageCategory::audio, 3, 1);
  EXPECT_EQ(local.source, "local");
  // The hub's 7 received bytes and one event stay in the sum: 7 + 3, 0 + 1, and two events.
  EXPECT_EQ(*local.find(UsageCategory::audio), (UsageCategoryBytes{10, 1, 2}));
  EXPECT_EQ(local.revision, hub.revision + 1);
}

}  // namespace
}  // namespace wendrake
