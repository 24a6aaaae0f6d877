#include <gtest/gtest.h>

#include "app/providers/device_layout_provider.h"
#include "app/providers/masonry_settings_provider.h"
#include "app/services/deep_link/deep_link_service.h"
#include "app/services/keychain/secure_storage.h"
#include "app/services/prefs/prefs_migrator.h"
#include "app/services/settings/settings_scope.h"
#include "app/services/version_info.h"
#include "app/models/app_settings.h"
#include "runtime/async/microtask.h"
#include "runtime/channels/messenger.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

std::unique_ptr<PreferenceStore> shellPrefs() {
  return std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
}

TEST(ShellVersionInfo, HostWithoutUpdaterChannelGivesUnknown) {
  FakeClock clock;
  Messenger messenger;
  auto prefs = shellPrefs();
  (void)prefs->setString("version_changelog", "notes");
  auto done = testing::start(VersionInfo::init(&messenger, prefs.get()));
  clock.flush();
  ASSERT_TRUE(testing::waitFor([&] { return *done; }));
  EXPECT_EQ(VersionInfo::version(), "UNKNOWN");
  EXPECT_FALSE(VersionInfo::buildNumber());
  EXPECT_EQ(VersionInfo::versionWithBuild(), "UNKNOWN");
  EXPECT_EQ(VersionInfo::changelog(), QString("notes"));

  messenger.setMethodHandler(kUpdaterChannel, [](MethodCall call) -> QCoro::Task<MethodResult> {
    if (call.method == "getBuildNumber") co_return MethodResult::success(qint64(57));
    co_return MethodResult::success(QString("1.4.2"));
  });
  done = testing::start(VersionInfo::init(&messenger, prefs.get()));
  ASSERT_TRUE(testing::waitFor([&] { clock.flush(); return *done; }));
  EXPECT_EQ(VersionInfo::versionWithBuild(), QString("1.4.2 \u00B7 build 57"));
  VersionInfo::reset();
}

TEST(ShellDeepLinks, ParseUriTable) {
  struct Case {
    const char* uri;
    bool actionable;
    std::function<bool(const DeepLinkData&)> check;
  };
  const Case cases[] = {
      {"wendrake://oauth?code=abc&provider=github", true,
       [](const DeepLinkData& d) { return d.oauthCode == QString("abc") && d.oauthProvider == QString("github"); }},
      {"lurvo://pair?code=XY12&hub_url=https%3A%2F%2Fhub.example%2Fws", true,
       [](const DeepLinkData& d) { return d.pairCode == QString("XY12") && d.hubUrl == QString("https://hub.example/ws"); }},
      {"wendrake://open?server=Box&session=main&window=w1&pane=2", true,
       [](const DeepLinkData& d) { return d.server == QString("Box") && d.pane == 2 && d.window == QString("w1"); }},
      {"wendrake://open?server=Box&pane=x", true, [](const DeepLinkData& d) { return !d.pane; }},
      {"wendrake://chaos?profile=slow", true, [](const DeepLinkData& d) { return d.profile == QString("slow"); }},
      {"wendrake://open?profile=slow", false, [](const DeepLinkData& d) { return !d.profile; }},
      {"wendrake://open?gateway_url=https%3A%2F%2Fg", false, [](const DeepLinkData&) { return true; }},
      {"wendrake://open?session=a&window=b&pane=1", false, [](const DeepLinkData&) { return true; }},
      {"https://open?server=Box", false, [](const DeepLinkData&) { return true; }},
      {"wendrake://work-items?server=Box", true, [](const DeepLinkData& d) { return d.workItems; }},
      {"wendrake://unread", true, [](const DeepLinkData& d) { return d.unread; }},
      {"wendrake://open?server=a+b&server=last", true, [](const DeepLinkData& d) { return d.server == QString("last"); }},
      {"wendrake://open?server=a+b", true, [](const DeepLinkData& d) { return d.server == QString("a b"); }},
      // Location links open a pane or a session; other places are not for start-up links.
      {"wdloc:/terminal/pane?connection=c1&session=demo&window=0&pane=%250", true,
       [](const DeepLinkData& d) { return d.location && d.location->startsWith("wdloc:/terminal/pane"); }},
      {"wdloc:/settings", false, [](const DeepLinkData& d) { return !d.location; }},
  };
  for (const Case& c : cases) {
    const DeepLinkData d = DeepLinkService::parseUri(c.uri);
    EXPECT_EQ(d.isActionable(), c.actionable) << c.uri;
    EXPECT_TRUE(c.check(d)) << c.uri;
  }
  const DeepLinkData secret =
      DeepLinkService::parseUri("wendrake://open?gateway_url=https%3A%2F%2Fg.example&gateway_token=TOPSECRET");
  EXPECT_FALSE(secret.toString().contains("TOPSECRET"));
  EXPECT_FALSE(secret.toString().contains("g.example"));
  EXPECT_TRUE(secret.toString().contains("gatewayToken: set"));
  EXPECT_EQ(DeepLinkService::firstLinkArgument({"Wendrake", "--x", "wdloc:/terminal/pane?connection=c1&session=s&window=0&pane=%251"}),
            QString("wdloc:/terminal/pane?connection=c1&session=s&window=0&pane=%251"));
}

TEST(ShellPrefsMigrator, MigrationsRunOnceAndLoseNothingOnFailure) {
  FakeClock clock;
  struct Case {
    const char* what;
    std::optional<qint64> stored;
    std::optional<QString> legacy;
    std::optional<QString> secureBefore;
    bool failWrite;
    QList<int> ran;
    qint64 versionAfter;
    std::optional<QString> secureAfter;
    bool legacyKept;
  };
  const Case cases[] = {
      {"fresh", std::nullopt, std::nullopt, std::nullopt, false, {1, 2}, 2, std::nullopt, false},
      {"at 2", 2, QString("old"), std::nullopt, false, {}, 2, std::nullopt, true},
      {"above", 5, std::nullopt, std::nullopt, false, {}, 5, std::nullopt, false},
      {"legacy moves", 1, QString("old"), std::nullopt, false, {2}, 2, QString("old"), false},
      {"secure wins", 1, QString("old"), QString("kept"), false, {2}, 2, QString("kept"), false},
      {"failing write", std::nullopt, QString("old"), std::nullopt, true, {1}, 1, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto prefs = shellPrefs();
    FakeSecureStore bridge;
    SecureStorageService secure(bridge, false);
    if (c.stored) (void)prefs->setInt(kPrefsSchemaVersionKey, *c.stored);
    if (c.legacy) (void)prefs->setString(kLegacyGatewayTokenKey, *c.legacy);
    if (c.secureBefore) {
      auto saved = testing::start(secure.saveGatewayToken(*c.secureBefore));
      ASSERT_TRUE(testing::waitFor([&] { clock.flush(); return saved->has_value(); }));
    }
    if (c.failWrite) bridge.failAll(SecureStoreError::Kind::other);
    auto ran = testing::start(PrefsMigrator::run(*prefs, secure));
    ASSERT_TRUE(testing::waitFor([&] { clock.flush(); return ran->has_value(); }));
    EXPECT_EQ(**ran, c.ran);
    EXPECT_EQ(prefs->getInt(kPrefsSchemaVersionKey).value_or(0), c.versionAfter);
    EXPECT_EQ(prefs->contains(kLegacyGatewayTokenKey), c.legacyKept);
    bridge.failAll(std::nullopt);
    auto token = testing::start(secure.getGatewayToken());
    ASSERT_TRUE(testing::waitFor([&] { clock.flush(); return token->has_value(); }));
    EXPECT_EQ((*token)->value(), c.secureAfter);
  }
  EXPECT_EQ(PrefsMigrator::formatVersions({1, 2}), "[1, 2]");
}

TEST(ShellSyncedSettings, WriteRulesByKind) {
  struct Case {
    const char* key;
    Json value;
    std::optional<PreferenceValue> before;
    std::optional<PreferenceValue> after;
  };
  const Case cases[] = {
      {"settings_dark_mode", nullptr, PreferenceValue(false), PreferenceValue(false)},
      {"settings_secondary_language", nullptr, PreferenceValue(QString("ja")), std::nullopt},
      {"settings_accent_color", nullptr, PreferenceValue(qint64(5)), std::nullopt},
      {"settings_terminal_cols", 80.7, std::nullopt, PreferenceValue(qint64(80))},
      {"settings_terminal_cols", "80", std::nullopt, std::nullopt},
      {"settings_quindle_volume", 1, std::nullopt, PreferenceValue(1.0)},
      {"settings_quindle_channels", testing::parseJson(R"(["a", 3, "b"])"), std::nullopt,
       PreferenceValue(QString(R"(["a","b"])"))},
  };
  for (const Case& c : cases) {
    auto prefs = shellPrefs();
    if (c.before) (void)prefs->setValue(c.key, *c.before);
    const SyncedSetting* s = findSyncedSetting(c.key);
    ASSERT_NE(s, nullptr) << c.key;
    s->write(*prefs, c.value);
    EXPECT_EQ(prefs->value(c.key), c.after) << c.key;
  }
  EXPECT_EQ(accountSyncedSettings().size(), 22u);
  EXPECT_TRUE(findSyncedSetting("settings_accent_color")->read(AppSettings{}).is_null());
  EXPECT_NE(syncedValueText(Json(1)), syncedValueText(Json(1.0)));
}

TEST(ShellLayoutSettings, LoadCasesAndEarlySetSlotKeepsStoredLayout) {
  FakeClock clock;
  auto prefs = shellPrefs();
  (void)prefs->setString("layout.tablet", R"({"slots":[{},{},{},{},{},{}]})");
  (void)prefs->setString("layout.desktop", R"({"slots":[3,{"paneId":"%1"}]})");
  (void)prefs->setString("layout.phone_landscape", "not json");
  DeviceLayoutNotifier layouts(*prefs);
  // Made before the load ran: it waits for the load, then keeps both.
  auto done = testing::start(layouts.setSlot(DeviceClass::desktop, 2, LayoutSlot{.connectionId = QString("c1")}));
  runPendingMicrotasks();
  clock.flush();
  ASSERT_TRUE(testing::waitFor([&] { runPendingMicrotasks(); return *done; }));
  EXPECT_EQ(layouts.layoutFor(DeviceClass::tablet).slotList.size(), 6u);
  const DeviceLayout desktop = layouts.layoutFor(DeviceClass::desktop);
  ASSERT_EQ(desktop.slotList.size(), 4u);
  EXPECT_EQ(desktop.slotList[0].paneId, QString("%1"));
  EXPECT_EQ(desktop.slotList[2].connectionId, QString("c1"));
  EXPECT_EQ(layouts.layoutFor(DeviceClass::phoneLandscape).slotList.size(), 1u);
  EXPECT_EQ(prefs->getString("layout.phone_landscape"), QString("not json"));
  EXPECT_TRUE(prefs->getString("layout.desktop")->contains("%1"));

  MasonrySettingsNotifier masonry(*prefs);
  runPendingMicrotasks();
  auto m = testing::start(masonry.setColumns(9));
  ASSERT_TRUE(testing::waitFor([&] { return *m; }));
  EXPECT_EQ(prefs->getInt(MasonrySettingsNotifier::kColumnsKey), 6);
}

}  // namespace
}  // namespace wendrake
