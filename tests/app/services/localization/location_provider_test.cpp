/*
 * Runs LocationNotifier against a scripted location platform and an in-memory preference store,
 * under a fake clock. A test first prepares the platform's answers or an earlier fix in the store,
 * then creates the notifier, starts ensure() and flushes the clock so that waiting work can go on.
 * It then reads the published state, the platform's call counts or the stored values. A stored fix
 * has to be in place before creation, because that is when it is taken up.
 */
#include <gtest/gtest.h>

#include "app/providers/locale_providers.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/localization/fake_location_platform.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::FakeLocationPlatform;
using Disk = MemoryPreferenceBackend::Disk;

constexpr qint64 kMinute = 60 * 1000;

class LocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk_)).value());
  }

  LocationNotifier& create() {
    holder_ = std::make_unique<LocationNotifier>(platform_, *store_);
    return *holder_;
  }

  // The handle from start() is dropped, so this suits runs that can end within one flush. Tests
  // that hold the platform's answer keep the handle and flush by themselves.
  void ensure() {
    (void)testing::start(holder_->ensure());
    clock_.flush();
  }

  void storeFix(double lat, double lon, std::optional<qint64> at) {
    (void)store_->setDouble(QString::fromLatin1(LocationNotifier::kLatKey), lat);
    (void)store_->setDouble(QString::fromLatin1(LocationNotifier::kLonKey), lon);
    if (at) (void)store_->setInt(QString::fromLatin1(LocationNotifier::kFixAtKey), *at);
  }

  const LocationState& state() const { return holder_->state(); }

  FakeClock clock_;
  std::shared_ptr<Disk> disk_ = std::make_shared<Disk>();
  std::unique_ptr<PreferenceStore> store_;
  FakeLocationPlatform platform_;
  // Declared last and so destroyed first, before the platform and the store it was built on.
  std::unique_ptr<LocationNotifier> holder_;
};

TEST_F(LocationTest, TakesTheStoredFixAtCreationWithoutAsking) {
  storeFix(35.68, 139.69, clock_.wallMillis() - 5 * kMinute);
  create();
  EXPECT_EQ(state().latitude, 35.68);
  EXPECT_EQ(state().longitude, 139.69);
  EXPECT_EQ(state().lastFixAtMs, clock_.wallMillis() - 5 * kMinute);
  EXPECT_FALSE(state().requested);
  EXPECT_EQ(platform_.currentCalls, 0);
}

TEST_F(LocationTest, AFixIsPublishedAndStored) {
  platform_.current = std::optional(GeoPosition{48.85, 2.35, 1200.4});
  create();
  ensure();
  EXPECT_EQ(state(), (LocationState{48.85, 2.35, clock_.wallMillis(), false, true}));
  EXPECT_EQ(store_->getDouble(QString::fromLatin1(LocationNotifier::kLatKey)), 48.85);
  EXPECT_EQ(store_->getDouble(QString::fromLatin1(LocationNotifier::kLonKey)), 2.35);
  EXPECT_EQ(store_->getInt(QString::fromLatin1(LocationNotifier::kFixAtKey)), clock_.wallMillis());
}

TEST_F(LocationTest, OutcomesWithoutAFix) {
  const struct {
    const char* name;
    bool storedFix;
    std::function<void(FakeLocationPlatform&)> script;
    // Denial is reported only where there is nothing to show: with services off it is true without
    // a fix, but false when stored coordinates exist. A platform failure does not count as a
    // denial either.
    bool permissionDenied;
    bool hasCoordinates;
  } cases[] = {
      {"services off, no fix", false, [](auto& p) { p.enabled = false; }, true, false},
      {"services off, stored fix", true, [](auto& p) { p.enabled = false; }, false, true},
      {"refused after asking", false,
       [](auto& p) {
         p.permission = LocationPermission::denied;
         p.afterRequest = LocationPermission::deniedForever;
       },
       true, false},
      {"refused for ever, stored fix", true, [](auto& p) { p.permission = LocationPermission::deniedForever; }, false,
       true},
      {"no position anywhere", false, [](auto&) {}, false, false},
      {"current fails, none last known", false,
       [](auto& p) { p.current = fail(LocationPlatformError{QStringLiteral("UpdateTimeoutError")}); }, false, false},
      {"platform error", false,
       [](auto& p) { p.permission = fail(LocationPlatformError{QStringLiteral("PlatformException")}); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The notifier goes before SetUp() replaces the store under it. Clearing the shared disk
    // matters because the new store opens on the same disk_ and could otherwise begin with the
    // previous case's fix.
    holder_.reset();
    disk_->entries.clear();
    SetUp();
    platform_ = FakeLocationPlatform();
    // Thirty minutes is past the age at which ensure() keeps a fix, so the run gets as far as the
    // scripted refusal instead of stopping early.
    if (c.storedFix) storeFix(1.0, 2.0, clock_.wallMillis() - 30 * kMinute);
    c.script(platform_);
    create();
    ensure();
    EXPECT_TRUE(state().requested);
    EXPECT_EQ(state().permissionDenied, c.permissionDenied);
    EXPECT_EQ(state().hasCoordinates(), c.hasCoordinates);
  }
}

TEST_F(LocationTest, ALastKnownPositionStandsInForAFailedCurrentOne) {
  platform_.current = fail(LocationPlatformError{QStringLiteral("UpdateTimeoutError")});
  platform_.lastKnown = std::optional(GeoPosition{10.0, 20.0, 50});
  create();
  ensure();
  EXPECT_EQ(state().latitude, 10.0);
  EXPECT_TRUE(state().requested);
}

TEST_F(LocationTest, PermissionIsAskedOnlyWhenDenied) {
  platform_.permission = LocationPermission::denied;
  platform_.afterRequest = LocationPermission::whileInUse;
  platform_.current = std::optional(GeoPosition{1, 1, 1});
  create();
  ensure();
  EXPECT_EQ(platform_.requestCalls, 1);
  EXPECT_TRUE(state().hasCoordinates());
}

TEST_F(LocationTest, ASecondEnsureWhileOneRunsReturnsAtOnce) {
  platform_.holdCurrent = true;
  platform_.current = std::optional(GeoPosition{1, 1, 1});
  create();
  auto first = testing::start(holder_->ensure());
  clock_.flush();
  auto second = testing::start(holder_->ensure());
  clock_.flush();
  EXPECT_TRUE(*second);
  // The handle reads true once its run has ended: the second call ends without a platform request
  // of its own, while the first still waits on the held answer.
  EXPECT_FALSE(*first);
  EXPECT_EQ(platform_.currentCalls, 1);
  platform_.release();
  clock_.flush();
  EXPECT_TRUE(*first);
  EXPECT_TRUE(state().hasCoordinates());
}

TEST_F(LocationTest, AFreshFixIsKeptAndAStaleOneRenewed) {
  platform_.current = std::optional(GeoPosition{1, 1, 1});
  create();
  ensure();
  EXPECT_EQ(platform_.currentCalls, 1);
  clock_.advance(Millis(10 * kMinute));
  ensure();
  EXPECT_EQ(platform_.currentCalls, 1);
  // The skipped ensure() did not renew the fix time, so the fix is now 10 + 6 = 16 minutes old;
  // the limit lies above 10 and is at most 16.
  clock_.advance(Millis(6 * kMinute));
  ensure();
  EXPECT_EQ(platform_.currentCalls, 2);
}

TEST_F(LocationTest, AHolderGoneWhileWaitingIsLeftAlone) {
  platform_.holdCurrent = true;
  platform_.current = std::optional(GeoPosition{1, 1, 1});
  create();
  auto pending = testing::start(holder_->ensure());
  clock_.flush();
  // Destroyed while ensure() waits on the platform. The run must still end when the answer
  // arrives, without storing the position.
  holder_.reset();
  platform_.release();
  clock_.flush();
  EXPECT_TRUE(*pending);
  EXPECT_FALSE(store_->contains(QString::fromLatin1(LocationNotifier::kLatKey)));
}

}  // namespace
}  // namespace wendrake
