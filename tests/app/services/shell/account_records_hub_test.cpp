/*
 * Drives the account's settings, privacy and storage encryption providers against a loopback test
 * hub, and checks both the requests the hub received and the state kept locally. The fixture seeds
 * a refresh token, start() builds a container over it and waits for sign-in, and the tests then
 * move a fake clock so that debounces and retries come due. Hub, secure store and preferences
 * belong to the fixture and not to the container, so a test can drop the container and start again
 * on the same data.
 */
#include <gtest/gtest.h>

#include "app/models/app_settings.h"
#include "app/providers/account_settings_sync_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/privacy_prefs_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/storage_encryption_provider.h"
#include "app/services/hub/hub_link_seams.h"
#include "app/services/keychain/secure_storage.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/hub_account_settings.h"
#include "tests/peers/hub_accounts.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// A network that never changes: these tests are about the account calls.
class ShellSteadyNetworkMonitor final : public NetworkMonitor {
 public:
  std::optional<int> epoch() const override { return 1; }
  Stream<NetworkChange>& changes() override { return changes_; }

 private:
  Stream<NetworkChange> changes_;
};

using namespace std::chrono_literals;

const QString kSettingsPath = QStringLiteral("/v1/account/settings");
const QString kPrivacyPath = QStringLiteral("/v1/account/privacy-preferences");

// The account's records against the test hub, over a signed-in account that a
// past sign-in left behind.
class AccountRecordsHub : public ::testing::Test {
 protected:
  void SetUp() override {
    // A result of 0 ends SetUp with a fatal failure, and gtest then skips the test body.
    ASSERT_NE(hub.listen(), 0);
    disk = std::make_shared<MemoryPreferenceBackend::Disk>();
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk)).value());
    accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
    // This goes straight into the fake store, past the service, so it must be encoded as the
    // service would have done it. It has to be there before start(), which expects to reach
    // authenticated from this token alone.
    secure.entries()[QStringLiteral("account_refresh_token")] =
        SecureStorageService::encodeValue(accounts.seedSession(QStringLiteral("ada")));
    // The sink captures the fixture, so it has to be taken out again before lines is destroyed.
    previousSink = setConsoleSink([this](LogLevel, const QString& line) { lines << line; });
  }

  void TearDown() override {
    // The container goes first, while the stores, the monitor and the sink that it may still use
    // are in place.
    container.reset();
    setConsoleSink(std::move(previousSink));
    // This switch belongs to the whole process and the local-only test turns it off, so it is set
    // back for the tests that follow.
    DiagnosticLoggingConfig::instance().setEnabled(true);
  }

  void start() {
    // The stores and the monitor are handed over as raw pointers, so they must outlive the
    // container.
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(hubUrlProvider, hub.wsUrl()),
        overrideWithValue(networkMonitorProvider, static_cast<NetworkMonitor*>(&monitor)),
    });
    ASSERT_TRUE(settle([&] { return container->state(authProvider).status == AuthStatus::authenticated; }));
  }

  // Starts the sync and waits for its first fetch of the account's values.
  void startSync() {
    // The hub's request log outlives a restart. Comparing with the count from before makes a
    // second startSync() wait for a new GET instead of accepting one from the first run.
    const size_t fetchedBefore = gets(kSettingsPath);
    start();
    (void)container->read(accountSettingsSyncProvider);
    ASSERT_TRUE(settle([&] { return gets(kSettingsPath) > fetchedBefore; }));
    // Time for a push that the first fetch might cause, so that it shows up in puts() before the
    // test goes on.
    advance(700ms);
  }

  // Fake time stands still during the wait, since the clock is advanced by zero. Waiting for the
  // hub therefore can't carry a debounce or a retry forward.
  bool settle(const std::function<bool()>& done) {
    return testing::waitFor([&] {
      clock.advance(Millis(0));
      return done();
    });
  }

  // The fake clock in steps, with the loopback I/O each step starts given time to end.
  void advance(Millis total) {
    // Time moves in whole steps of 100 ms, so a total in between is rounded up: 250 ms would
    // advance 300 ms.
    for (Millis t{0}; t < total; t += 100ms) {
      clock.advance(100ms);
      (void)testing::pumpEvents(20);
    }
  }

  size_t gets(const QString& path) const { return count("GET", path); }
  // Fetches and pushes of the settings share one path, so the method has to tell them apart.
  size_t count(const QByteArray& method, const QString& path) const {
    size_t n = 0;
    for (const auto& r : hub.requestsTo(path)) n += r.method == method ? 1 : 0;
    return n;
  }
  std::vector<Json> puts() const {
    std::vector<Json> out;
    for (const auto& r : hub.requestsTo(kSettingsPath)) {
      // A body that is not JSON still takes its place as an empty value, so the number of pushes
      // stays right.
      if (r.method == "PUT") out.push_back(r.json().value_or(Json()));
    }
    return out;
  }
  bool logged(const QString& part) const {
    for (const QString& line : lines) {
      if (line.contains(part)) return true;
    }
    return false;
  }

  // Looked up on each call and not kept, because a restart replaces the container and the
  // notifiers with it.
  SettingsNotifier& settings() { return container->read(settingsProvider); }
  PrivacyPrefsNotifier& privacy() { return container->read(privacyPrefsProvider); }

  FakeClock clock;
  // The order of these members matters. accounts and records are built on hub, and container comes
  // after everything it points to, so it is destroyed before them.
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  peers::HubAccountSettings records{hub};
  FakeSecureStore secure;
  ShellSteadyNetworkMonitor monitor;
  std::shared_ptr<MemoryPreferenceBackend::Disk> disk;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  QStringList lines;
  LogSink previousSink;
};

TEST_F(AccountRecordsHub, ChangesWithinTheDebounceGoOutAsOnePutOfTheLastValue) {
  startSync();
  EXPECT_TRUE(puts().empty()) << "nothing differs from the defaults, so nothing is seeded";
  for (const double size : {15.0, 16.0, 17.0}) {
    (void)testing::start(settings().setFontSize(size));
    advance(200ms);
  }
  // The sizes are set at 0, 200 and 400 ms and the loop ends at 600 ms. Another 600 ms puts the
  // last change 800 ms back, past the debounce.
  advance(600ms);
  ASSERT_TRUE(settle([&] { return puts().size() == 1; }));
  // One more second would bring out a late second PUT.
  advance(1000ms);
  ASSERT_EQ(puts().size(), 1u);
  EXPECT_EQ(json::dump(puts()[0]), R"({"changes":{"settings_font_size":17.0}})");
}

TEST_F(AccountRecordsHub, AFailedPushIsRetriedAfterTwentySecondsWithTheSameKeysAlsoAfterARestart) {
  startSync();
  // Scripted after startSync(), because the answer is tied to the path alone and the first GET
  // would otherwise use it up.
  records.scriptNext(kSettingsPath, peers::HubResponse::error(500, QStringLiteral("boom")));
  (void)testing::start(settings().setFontSize(18.0));
  advance(700ms);
  ASSERT_TRUE(settle([&] { return puts().size() == 1 && logged(QStringLiteral("[settings-sync] flush http 500")); }));
  // The push failed no earlier than the start of the 700 ms above, so at most 19.7 s have passed
  // here and the retry is not due. The next 1.1 s bring it to at least 20.1 s.
  advance(19'000ms);
  EXPECT_EQ(puts().size(), 1u);
  records.scriptNext(kSettingsPath, peers::HubResponse::error(500, QStringLiteral("boom")));
  advance(1'100ms);
  ASSERT_TRUE(settle([&] { return puts().size() == 2; }));
  EXPECT_EQ(puts()[1], puts()[0]);

  // The pending key outlives the process.
  container.reset();
  // The second PUT failed as well, so the key is still pending in prefs, which the new container
  // shares. The third PUT comes without another wait of 20 s.
  startSync();
  ASSERT_TRUE(settle([&] { return puts().size() == 3; }));
  EXPECT_EQ(puts()[2], puts()[0]);
  EXPECT_EQ(json::dump(puts()[2]), R"({"changes":{"settings_font_size":18.0}})");
}

TEST_F(AccountRecordsHub, OnlyAnotherDevicesAnnouncementFetchesAndAnIntegerIsAChange) {
  records.settings()["settings_font_size"] = Json{{"value", 14}};
  startSync();
  // The hub's 14 against the local 14.0 is adopted, so the local store now holds it.
  EXPECT_TRUE(prefs->contains(QStringLiteral("settings_font_size")));
  // Announcements travel over the hub connection, so it has to be up before one is pushed.
  ASSERT_TRUE(settle([&] { return container->state(hubProvider).phase == HubPhase::protocolHealthy; }));
  const size_t before = gets(kSettingsPath);
  // An announcement with this device's own id must cause no fetch. There is nothing to wait for in
  // that case, so a fixed 500 ms passes before the counts are compared.
  records.pushSettingsChanged(*container->state(authProvider).deviceId);
  advance(500ms);
  EXPECT_EQ(gets(kSettingsPath), before);
  records.pushSettingsChanged(QStringLiteral("dev_other"));
  ASSERT_TRUE(settle([&] { return gets(kSettingsPath) == before + 1; }));
}

TEST_F(AccountRecordsHub, LocalOnlyTurnsDiagnosticsOffAtOnceAndAFailedWriteTurnsThemBack) {
  start();
  (void)privacy();
  ASSERT_TRUE(settle([&] { return gets(kPrivacyPath) == 1; }));
  advance(200ms);
  ASSERT_TRUE(DiagnosticLoggingConfig::instance().enabled());
  // Holding the 500 back for 1000 ms leaves time to see the change applied before the hub has
  // answered.
  records.scriptNext(kPrivacyPath, peers::HubResponse::error(500, QStringLiteral("boom")).delayed(1000ms));
  auto done = testing::start(privacy().setLocalOnly(true));
  advance(100ms);
  EXPECT_TRUE(privacy().state().localOnlyMode);
  EXPECT_FALSE(DiagnosticLoggingConfig::instance().enabled());
  advance(1000ms);
  ASSERT_TRUE(settle([&] { return *done; }));
  advance(100ms);
  EXPECT_FALSE(privacy().state().localOnlyMode);
  EXPECT_TRUE(DiagnosticLoggingConfig::instance().enabled());
}

TEST_F(AccountRecordsHub, AnEmptySuccessKeepsTheChangeAndOneFailingSetterKeepsAnothers) {
  start();
  (void)privacy();
  ASSERT_TRUE(settle([&] { return gets(kPrivacyPath) == 1; }));
  // An empty body brings no record to take over, so the value that was set has to stay.
  records.scriptNext(kPrivacyPath, peers::HubResponse::raw(QByteArray(), "application/json", 200));
  auto done = testing::start(privacy().setAdaptiveChipsTraining(false));
  ASSERT_TRUE(settle([&] { return *done; }));
  EXPECT_FALSE(privacy().state().adaptiveChipsTraining);

  // The write started first takes this delayed 500, and the second one succeeds while it is
  // pending. The rollback may touch its own field only: putting back a copy of the whole record
  // would also undo voiceAudioRetention.
  records.scriptNext(kPrivacyPath, peers::HubResponse::error(500, QStringLiteral("boom")).delayed(1000ms));
  auto failing = testing::start(privacy().setAiContextOnHub(false));
  auto passing = testing::start(privacy().setVoiceAudioRetention(false));
  ASSERT_TRUE(settle([&] { return *passing; }));
  advance(1100ms);
  ASSERT_TRUE(settle([&] { return *failing; }));
  EXPECT_TRUE(privacy().state().aiContextOnHub);
  EXPECT_FALSE(privacy().state().voiceAudioRetention);
  EXPECT_FALSE(privacy().state().adaptiveChipsTraining);
}

TEST_F(AccountRecordsHub, EncryptionDisabledByTheHubThenStartedAndRefreshed) {
  start();
  StorageEncryptionNotifier& encryption = container->read(storageEncryptionProvider);
  // The first load has to end before any GET is counted.
  ASSERT_TRUE(settle([&] { return !encryption.state().loading; }));
  records.scriptNext(QStringLiteral("/v1/account/storage/encrypt"),
                     peers::HubResponse::error(403, QStringLiteral("self_encrypt_disabled")));
  auto refused = testing::start(encryption.encryptMyData());
  ASSERT_TRUE(settle([&] { return refused->has_value(); }));
  EXPECT_EQ(**refused, EncryptTriggerResult::disabled);

  const size_t fetched = gets(QStringLiteral("/v1/account/storage"));
  auto started = testing::start(encryption.encryptMyData());
  ASSERT_TRUE(settle([&] { return started->has_value(); }));
  EXPECT_EQ(**started, EncryptTriggerResult::started);
  // encryptMyData() fetches the status once more before it returns, so the state already says
  // running when the caller gets started.
  EXPECT_EQ(gets(QStringLiteral("/v1/account/storage")), fetched + 1) << "the status was fetched before the answer";
  ASSERT_TRUE(encryption.state().status.has_value());
  EXPECT_EQ(encryption.state().status->migrationState, QStringLiteral("running"));
}

}  // namespace
}  // namespace wendrake
