/*
 * Tests the store of measured transfer rates, kept per device, route and network. The tests pass
 * every timestamp in themselves, so no clock is needed and expiry can be hit to the millisecond.
 * They cover the smoothing, the saved JSON, the two ways samples leave the store (age and number),
 * and how saved samples are read back and merged.
 */
#include <gtest/gtest.h>

#include <limits>

#include "mesh_route/route_throughput_store.h"
#include "tests/support/test_support.h"

namespace wendrake::mesh_route {
namespace {

constexpr qint64 kT0 = 1'700'000'000'000;

TEST(RouteThroughputStoreTest, SmoothsMeasurementsAndSavesTwoDecimals) {
  RouteThroughputStore store;
  // 1048576 bytes in 1000 ms are 1024 KB per second; the first sample is taken as it is.
  store.record(1048576, 1000, "wifi", kT0, "direct", "dev-7");
  EXPECT_EQ(store.kbPerSec("wifi", kT0, "direct", "dev-7"), 1024.0);
  store.record(524288, 1000, "wifi", kT0 + 5, "direct", "dev-7");
  ASSERT_TRUE(store.kbPerSec("wifi", kT0 + 5, "direct", "dev-7"));
  // The new rate of 512 weighs 0.35: 1024 * 0.65 + 512 * 0.35 = 844.8. The comparison is
  // approximate because of binary fractions.
  EXPECT_NEAR(*store.kbPerSec("wifi", kT0 + 5, "direct", "dev-7"), 844.8, 1e-9);
  EXPECT_EQ(store.debugSamples().front().second.n, 2);
  EXPECT_EQ(store.encode().toStdString(), R"({"dev-7|direct|wifi":{"kbps":844.8,"n":2,"at":1700000000005}})");

  // Ignored inputs; an empty network signature is accepted.
  store.record(0, 10, "wifi", kT0, "direct", "x");
  store.record(10, 0, "wifi", kT0, "direct", "x");
  store.record(10, 10, "wifi", kT0, "", "x");
  store.record(10, 10, "wifi", kT0, "direct", "");
  store.record(1024, 1000, "", kT0, "direct", "x");
  // Only the sample without a network was added to the first one; zero bytes, zero time, an empty
  // route and an empty device leave no trace.
  EXPECT_EQ(store.debugSamples().size(), 2u);

  RouteThroughputStore third({{"k", RouteThroughputSample{1.0 / 3.0, 1, 5}}});
  EXPECT_EQ(third.encode().toStdString(), R"({"k":{"kbps":0.33,"n":1,"at":5}})");
}

TEST(RouteThroughputStoreTest, SamplesExpireAfterSevenDaysAndTheOldestKeyGoesPast64) {
  RouteThroughputStore store;
  store.record(2048, 1000, "wifi", kT0, "direct", "dev-7");
  const qint64 week = RouteThroughputStore::kMaxAgeMs;
  // A sample exactly seven days old still counts; one millisecond later it is gone and the score
  // falls back to 64.
  EXPECT_EQ(store.scoreFor("wifi", kT0 + week, "direct", "dev-7"), 2.0);
  EXPECT_TRUE(store.hasAnySampleFor("wifi", kT0 + week, "dev-7"));
  EXPECT_EQ(store.scoreFor("wifi", kT0 + week + 1, "direct", "dev-7"), 64.0);
  EXPECT_FALSE(store.hasAnySampleFor("wifi", kT0 + week + 1, "dev-7"));
  store.record(2048, 1000, "wifi", kT0 + week + 1, "hub_proxy", "dev-7");
  // Reading merely ignores an expired sample; recording, even under another route, removes it.
  EXPECT_EQ(store.debugSamples().size(), 1u);  // pruned by the record

  RouteThroughputStore full;
  // Number 10 gets the oldest time though it is neither first nor last to be inserted, which
  // proves that the 65th key pushes out the oldest by time and not by insertion.
  for (int i = 0; i < 65; ++i) full.record(1024, 1000, "wifi", kT0 + (i == 10 ? -1 : i), "direct", QString::number(i));
  EXPECT_EQ(full.debugSamples().size(), 64u);
  EXPECT_FALSE(full.kbPerSec("wifi", kT0, "direct", "10"));
  EXPECT_TRUE(full.kbPerSec("wifi", kT0, "direct", "0"));

  // The network signature is compared whole, so "wifi" must not match "wifi,vpn".
  RouteThroughputStore vpn({{RouteThroughputStore::keyFor("dev-7", "direct", "wifi,vpn"), {5, 1, kT0}}});
  EXPECT_FALSE(vpn.hasAnySampleFor("wifi", kT0, "dev-7"));
  EXPECT_TRUE(vpn.hasAnySampleFor("wifi,vpn", kT0, "dev-7"));
}

TEST(RouteThroughputStoreTest, DecodeSkipsBadEntriesAndAdoptKeepsTheNewer) {
  struct Case {
    const char* json;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {R"({"kbps": 0, "at": 1})", false},   {R"({"kbps": -2, "at": 1})", false},
      {R"({"kbps": "9", "at": 1})", false}, {R"({"kbps": 9})", false},
      {R"([1])", false},                    {R"({"kbps": 9.5, "at": 1.9})", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RouteThroughputSample::tryFromJson(testing::parseJson(c.json)).has_value(), c.accepted) << c.json;
  }
  // Built in code because JSON text has no way to write infinity.
  EXPECT_FALSE(RouteThroughputSample::tryFromJson(Json{{"kbps", std::numeric_limits<double>::infinity()}, {"at", 1}}));
  const auto read = RouteThroughputSample::tryFromJson(testing::parseJson(R"({"kbps": 9.5, "at": 1.9})"));
  // The fraction of the time is cut off, and a missing count is read as 1.
  EXPECT_EQ(read, (RouteThroughputSample{9.5, 1, 1}));

  // A bad entry is dropped by itself and its neighbour survives.
  const RouteThroughputStore decoded =
      RouteThroughputStore::decode(QStringLiteral(R"({"a|direct|wifi":{"kbps":3,"n":2,"at":10},"b":{"kbps":0,"at":1}})"));
  ASSERT_EQ(decoded.debugSamples().size(), 1u);
  EXPECT_EQ(decoded.debugSamples().front().first, "a|direct|wifi");
  // No text, empty text, an array and broken JSON all give an empty store instead of an error.
  for (const std::optional<QString>& bad : {std::optional<QString>(), std::optional<QString>(""),
                                            std::optional<QString>("[1]"), std::optional<QString>("{")}) {
    EXPECT_TRUE(RouteThroughputStore::decode(bad).debugSamples().empty());
  }

  RouteThroughputStore store;
  store.record(1024, 1000, "wifi", 50, "direct", "a");
  store.adopt("a|direct|wifi", {99, 1, 10});  // older saved sample: kept out
  EXPECT_EQ(store.kbPerSec("wifi", 60, "direct", "a"), 1.0);
  // A newer saved sample replaces the measured one outright, without smoothing: 99, not a value
  // between 1 and 99.
  store.adopt("a|direct|wifi", {99, 1, 70});
  EXPECT_EQ(store.kbPerSec("wifi", 80, "direct", "a"), 99.0);
  store.adopt("new", {7, 1, 1});
  EXPECT_EQ(store.debugSamples().size(), 2u);
}

}  // namespace
}  // namespace wendrake::mesh_route
