/*
 * Follows the way from settings and location to the locale targets: rounding coordinates, building
 * request tags, resolving targets and asking for the location. The first tests call plain
 * functions with tables of cases. The fixture then builds a provider container over in-memory
 * stores and a fake location platform. Building it there already triggers the location request, so
 * settings and platform answers have to be set before make() is called.
 */
#include <gtest/gtest.h>

#include "app/models/app_settings.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/locale_providers.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/localization/fake_location_platform.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Ties go away from zero on both sides: 35.65 gives 35.7 and -122.45 gives -122.5. A small
// negative such as -0.04 keeps its sign and reads -0.0, while a true negative zero reads 0.0. The
// bucket is part of the request tag used in the cache file, so another rounding would no longer
// match saved entries.
TEST(LocationBucket, RoundsToATenthHalfAwayFromZero) {
  const struct {
    double lat, lon;
    const char* bucket;
  } cases[] = {
      {35.68, 139.69, "35.7,139.7"}, {-0.04, 0.04, "-0.0,0.0"}, {35.65, -122.45, "35.7,-122.5"},
      {0.0, -0.0, "0.0,0.0"},        {-33.86, 151.21, "-33.9,151.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(locationBucket(c.lat, c.lon), c.bucket) << c.bucket;
}

// A tag is language, dialect flag and bucket, with a dash when there are no coordinates. English
// without dialect is not translatable, nor is automatic mode without coordinates. French counts as
// dynamic where Japanese does not, and so do automatic mode and English with dialect.
TEST(LocaleTarget, DerivedValues) {
  const struct {
    LocaleTarget target;
    const char* tag;
    bool translatable;
    bool dynamic;
  } cases[] = {
      {{"ja", false, {}, {}}, "ja:false:-", true, false},
      {{"en", false, {}, {}}, "en:false:-", false, false},
      {{"en", true, 35.68, 139.69}, "en:true:35.7,139.7", true, true},
      {{"auto", true, 35.7, -122.4}, "auto:true:35.7,-122.4", true, true},
      {{"auto", false, {}, {}}, "auto:false:-", false, true},
      {{"fr", false, {}, {}}, "fr:false:-", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(c.target.requestTag(), c.tag);
    EXPECT_EQ(c.target.contentTranslatable(), c.translatable);
    EXPECT_EQ(c.target.isDynamic(), c.dynamic);
  }
  const LocaleTarget a{"ja", false, 35.68, 139.69};
  // 35.71 and 139.73 round to 35.7 and 139.7, the bucket of the first target. The 35.76 further
  // down rounds to 35.8 and makes a different target.
  const LocaleTarget b{"ja", false, 35.71, 139.73};
  EXPECT_EQ(a, b) << "coordinates count only through their bucket";
  // Equal targets must hash alike, or a hash container would miss an entry it holds.
  EXPECT_EQ(qHash(a), qHash(b));
  EXPECT_NE(a, (LocaleTarget{"ja", false, 35.76, 139.69}));
}

// The dialect flag takes effect only with a settled region; without one it is dropped and the tag
// reads ja:false:-. Automatic mode without a region becomes the device language if that has a
// curated table, as zh does, and otherwise English. A fixed language keeps the coordinates even
// without dialect.
TEST(ResolveLocaleTargets, FromSettingsRegionAndDevice) {
  const SettledRegion tokyo{QStringLiteral("35.7,139.7"), 35.68, 139.69, {}, {}};
  const struct {
    const char* name;
    AppSettings::Changes settings;
    bool settled;
    const char* device;
    const char* primaryTag;
    std::optional<const char*> secondaryTag;
  } cases[] = {
      {"fixed with dialect but no region", {.primaryLanguage = AppLanguage::ja, .primaryDialectEnabled = true}, false,
       "en", "ja:false:-", std::nullopt},
      {"fixed keeps the coordinates", {.primaryLanguage = AppLanguage::ja}, true, "en", "ja:false:35.7,139.7",
       std::nullopt},
      {"auto without region falls back to en", {.primaryLanguageMode = LanguageMode::automatic}, false, "fr",
       "en:false:-", std::nullopt},
      {"auto without region takes a curated device language", {.primaryLanguageMode = LanguageMode::automatic}, false,
       "zh", "zh:false:-", std::nullopt},
      {"auto with region", {.primaryLanguageMode = LanguageMode::automatic, .primaryDialectEnabled = true}, true, "en",
       "auto:true:35.7,139.7", std::nullopt},
      {"secondary language", {.secondaryLanguage = AppLanguage::zh, .secondaryDialectEnabled = true}, true, "en",
       "en:false:35.7,139.7", "zh:true:35.7,139.7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes the default settings, and those give plain English. That is why the
    // secondary case expects en as its primary.
    const LocaleTargets targets = resolveLocaleTargets(AppSettings{}.copyWith(c.settings),
                                                       c.settled ? std::optional(tokyo) : std::nullopt,
                                                       QString::fromLatin1(c.device));
    EXPECT_EQ(targets.primary.requestTag(), c.primaryTag);
    // Fatal on a mismatch, because the tag check below dereferences the secondary target.
    ASSERT_EQ(targets.secondary.has_value(), c.secondaryTag.has_value());
    if (c.secondaryTag) {
      EXPECT_EQ(targets.secondary->requestTag(), *c.secondaryTag);
    }
  }
  const LocaleTargets autoTargets = resolveLocaleTargets(
      AppSettings{}.copyWith({.primaryLanguageMode = LanguageMode::automatic}), tokyo, QStringLiteral("en"));
  EXPECT_TRUE(autoTargets.primary.isDynamic());
  // The fallback from automatic mode is plain English, so there is nothing to translate.
  EXPECT_FALSE(resolveLocaleTargets(AppSettings{}.copyWith({.primaryLanguageMode = LanguageMode::automatic}),
                                    std::nullopt, QStringLiteral("fr"))
                   .primary.contentTranslatable());
}

class LocalePromptTest : public ::testing::Test {
 protected:
  std::unique_ptr<ProviderContainer> make(LocationPromptGate gate, QString deviceLanguage = QStringLiteral("fr")) {
    auto container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, store_.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure_)),
        overrideWithValue(locationPlatformProvider, static_cast<LocationPlatform*>(&platform_)),
        overrideWithValue(deviceLanguageProvider, deviceLanguage),
        overrideWithValue(locationPromptGateProvider, gate),
    });
    // Listening is what brings the prompt provider to life, and the member keeps the subscription
    // after this returns. The flush then lets the location request finish, so the caller sees a
    // settled container.
    prompt_ = container->listenAny(localeLocationPromptProvider, [] {});
    clock_.flush();
    return container;
  }

  FakeClock clock_;
  std::unique_ptr<PreferenceStore> store_ =
      std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  FakeSecureStore secure_;
  testing::FakeLocationPlatform platform_;
  // Lives in the fixture and so outlasts a container held in a local; the tests clear it before
  // that container goes.
  ProviderSubscription prompt_;
};

TEST_F(LocalePromptTest, AsksForTheLocationOnlyWhenNeededSignedInAndPastThePrivacyPanel) {
  const LocationPromptGate ready{true, true, QStringLiteral("acct-1"), false, std::nullopt};
  // Each variant departs from the ready gate in one field, so a changed result points at one
  // condition.
  LocationPromptGate panelOpen = ready;
  panelOpen.privacyPanelNeeded = true;
  // The panel is still marked as needed here. The acknowledgement for the same account id is what
  // lets the request through.
  LocationPromptGate panelDone = panelOpen;
  panelDone.privacyPanelAcknowledgedFor = QStringLiteral("acct-1");
  LocationPromptGate signedOut = ready;
  signedOut.signedIn = false;
  LocationPromptGate accountLoading = ready;
  accountLoading.accountLoaded = false;

  const struct {
    const char* name;
    LocationPromptGate gate;
    bool needsLocation;
    int expectedRequests;
  } cases[] = {
      {"ready", ready, true, 1},
      {"settings need no location", ready, false, 0},
      {"signed out", signedOut, true, 0},
      {"account record loading", accountLoading, true, 0},
      {"privacy panel still open", panelOpen, true, 0},
      {"privacy panel acknowledged", panelDone, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The platform is shared by all cases, so the count has to start again.
    platform_.currentCalls = 0;
    // Keeps the automatic mode saved by one case from reaching the next. The earlier container,
    // which held a raw pointer to the old store, has ended with its loop round.
    store_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    // Automatic mode is what needs a location here; the default settings do not.
    if (c.needsLocation) (void)store_->setString(QString::fromLatin1(settings_keys::kPrimaryLanguageMode), QStringLiteral("auto"));
    prompt_ = {};
    auto container = make(c.gate);
    EXPECT_EQ(platform_.currentCalls, c.expectedRequests);
    EXPECT_EQ(container->state(locationProvider).requested, c.expectedRequests > 0);
    prompt_ = {};
  }
}

TEST_F(LocalePromptTest, TargetsFollowTheSettledRegionAndTheIntentCarriesTheDevice) {
  (void)store_->setString(QString::fromLatin1(settings_keys::kPrimaryLanguageMode), QStringLiteral("auto"));
  (void)store_->setBool(QString::fromLatin1(settings_keys::kPrimaryDialect), true);
  // Has to be set before make(), which already runs the request.
  platform_.current = std::optional(GeoPosition{35.68, 139.69, 500});
  auto container = make({true, true, QStringLiteral("acct-1"), false, std::nullopt});
  const LocaleTargets& targets = container->read(localeTargetsProvider);
  // The tag carries the rounded bucket, while the intent below sends the coordinates as the
  // platform gave them, 35.68 and 139.69.
  EXPECT_EQ(targets.primary.requestTag(), "auto:true:35.7,139.7");

  const Json payload = localeIntentPayload(*container);
  // Compared as text, so the order of the members counts as well.
  EXPECT_EQ(json::dump(payload),
            R"({"language":"auto","policy":"adaptive","dialect":true,"lat":35.68,"lon":139.69,"deviceLang":"fr"})");

  // The subscription goes first, then the container, then the store, because the container holds a
  // raw pointer to the store.
  prompt_ = {};
  container.reset();
  store_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  auto plain = make({}, QStringLiteral("fr"));
  // With default settings and an empty gate there is no region, and lat and lon are left out
  // rather than sent as null.
  EXPECT_EQ(json::dump(localeIntentPayload(*plain)),
            R"({"language":"en","policy":"adaptive","dialect":false,"deviceLang":"fr"})");
  // Ends the subscription while its container still exists.
  prompt_ = {};
}

}  // namespace
}  // namespace wendrake
