/*
 * Checks how position fixes settle into a named cell without jumping between neighbours at small
 * moves. The table test calls settleFix directly with a current region, a time and a fix. The
 * fixture tests send fixes through SettledRegionNotifier::apply and compare the state in memory
 * with what reaches the store, which is written less often. The last test joins the location and
 * region providers in one container and follows a fix from ensure() to the region.
 */
#include <gtest/gtest.h>

#include "app/providers/preferences_provider.h"
#include "app/providers/locale_providers.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/localization/fake_location_platform.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

constexpr qint64 kRegionMinute = 60 * 1000;
constexpr qint64 kNow = 1'767'225'600'000;

// Tokyo's cell and points around it; 0.1 degree of latitude is about 11 km.
const SettledRegion kTokyo{QStringLiteral("35.7,139.7"), 35.68, 139.69, {}, {}};

TEST(SettleFix, FollowsTheRulesOfTheCell) {
  // A cell is named by its coordinates rounded to one decimal. From 35.68, a fix at 35.751 rounds
  // to 35.8 but lies only 0.001 past the edge at 35.75, so nothing changes; 35.78 lies 0.03 past
  // it and becomes the candidate. A candidate keeps the time it was first seen: 10 minutes later
  // is too soon, 12 is enough, and a start time in the future gives a negative wait, which does
  // not confirm.
  const struct {
    const char* name;
    std::optional<SettledRegion> current;
    qint64 now;
    double lat, lon;
    SettledRegion expected;
  } cases[] = {
      {"first fix settles at once", std::nullopt, kNow, 35.68, 139.69, kTokyo},
      {"inside the cell moves the anchor and clears the candidate",
       kTokyo.withCandidate(QStringLiteral("35.8,139.7"), kNow), kNow, 35.70, 139.71,
       {QStringLiteral("35.7,139.7"), 35.70, 139.71, {}, {}}},
      {"60 km away replaces it at once", kTokyo, kNow, 36.22, 139.69,
       {QStringLiteral("36.2,139.7"), 36.22, 139.69, {}, {}}},
      {"just over the edge is not enough", kTokyo, kNow, 35.751, 139.69, kTokyo},
      {"well inside a neighbour becomes the candidate", kTokyo, kNow, 35.78, 139.69,
       kTokyo.withCandidate(QStringLiteral("35.8,139.7"), kNow)},
      {"confirmed too soon", kTokyo.withCandidate(QStringLiteral("35.8,139.7"), kNow), kNow + 10 * kRegionMinute, 35.79,
       139.69, kTokyo.withCandidate(QStringLiteral("35.8,139.7"), kNow)},
      {"confirmed 12 minutes later", kTokyo.withCandidate(QStringLiteral("35.8,139.7"), kNow), kNow + 12 * kRegionMinute,
       35.79, 139.69, {QStringLiteral("35.8,139.7"), 35.79, 139.69, {}, {}}},
      {"a candidate from the future never confirms", kTokyo.withCandidate(QStringLiteral("35.8,139.7"), kNow + kRegionMinute),
       kNow, 35.79, 139.69, kTokyo.withCandidate(QStringLiteral("35.8,139.7"), kNow + kRegionMinute)},
      {"another cell replaces the candidate", kTokyo.withCandidate(QStringLiteral("35.8,139.7"), kNow),
       kNow + 20 * kRegionMinute, 35.58, 139.69, kTokyo.withCandidate(QStringLiteral("35.6,139.7"), kNow + 20 * kRegionMinute)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settleFix(c.current, c.now, c.lat, c.lon), c.expected);
  }
}

class SettledRegionTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value()); }

  std::optional<QString> storedCell() const {
    return store_->getString(QString::fromLatin1(SettledRegionNotifier::kCellKey));
  }

  // The notifier is not handed this clock, yet advancing it decides when a candidate is confirmed,
  // so the clock has to live as long as the test's notifiers.
  FakeClock clock_{kNow};
  std::unique_ptr<PreferenceStore> store_;
};

TEST_F(SettledRegionTest, StoresOnlyANewCell) {
  SettledRegionNotifier region(*store_);
  EXPECT_FALSE(region.state());
  region.apply(35.68, 139.69);
  EXPECT_EQ(region.state(), kTokyo);
  EXPECT_EQ(storedCell(), QStringLiteral("35.7,139.7"));

  region.apply(35.78, 139.69);  // candidate only
  EXPECT_EQ(region.state()->candidateCell, QStringLiteral("35.8,139.7"));
  region.apply(35.71, 139.70);  // anchor move inside the cell
  EXPECT_EQ(region.state()->anchorLat, 35.71);
  // The anchor in memory is now 35.71, but the store keeps the latitude written when the cell was
  // settled. A notifier built from the store would start from the older 35.68.
  EXPECT_EQ(store_->getDouble(QString::fromLatin1(SettledRegionNotifier::kLatKey)), 35.68);

  clock_.advance(Millis(13 * kRegionMinute));
  region.apply(36.22, 139.69);
  EXPECT_EQ(storedCell(), QStringLiteral("36.2,139.7"));
}

TEST_F(SettledRegionTest, CandidateConfirmationFollowsTheClock) {
  SettledRegionNotifier region(*store_);
  region.apply(35.68, 139.69);
  region.apply(35.78, 139.69);
  clock_.advance(Millis(10 * kRegionMinute));
  region.apply(35.78, 139.69);
  EXPECT_EQ(region.state()->cell, "35.7,139.7");
  // The candidate is now 13 minutes old. Had the fix at 10 minutes restarted its time, only 3
  // would have passed and the old cell would stay.
  clock_.advance(Millis(3 * kRegionMinute));
  region.apply(35.78, 139.69);
  EXPECT_EQ(region.state()->cell, "35.8,139.7");
  EXPECT_EQ(storedCell(), QStringLiteral("35.8,139.7"));
}

TEST_F(SettledRegionTest, FollowsTheLocationFromTheStoredRegion) {
  (void)store_->setString(QString::fromLatin1(SettledRegionNotifier::kCellKey), QStringLiteral("35.7,139.7"));
  (void)store_->setDouble(QString::fromLatin1(SettledRegionNotifier::kLatKey), 35.68);
  (void)store_->setDouble(QString::fromLatin1(SettledRegionNotifier::kLonKey), 139.69);
  testing::FakeLocationPlatform platform;
  platform.current = std::optional(GeoPosition{35.78, 139.69, 100});
  // Both overrides are bare pointers, so the container is declared after the platform and is
  // destroyed before it.
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, store_.get()),
                               overrideWithValue(locationPlatformProvider, static_cast<LocationPlatform*>(&platform))});
  EXPECT_EQ(container.state(settledRegionProvider), kTokyo);

  (void)testing::start(container.read(locationProvider).ensure());
  clock_.flush();
  // Without the stored region this would be a first fix and would settle at once on 35.8,139.7.
  EXPECT_EQ(container.state(settledRegionProvider), kTokyo.withCandidate(QStringLiteral("35.8,139.7"), kNow))
      << "a nearby fix is only a candidate against the stored region";
}

}  // namespace
}  // namespace wendrake
