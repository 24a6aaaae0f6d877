/*
 * Checks which hub address a container uses and how a saved session is picked up when it starts.
 * Each test fills the in-memory stores first and builds its own ProviderContainer afterwards,
 * since the behaviour of interest happens when the providers are first read. The address comes
 * from hubUrlProvider, and authProvider exchanges the stored refresh token at that hub.
 */
#include "app/providers/auth_provider.h"

#include <gtest/gtest.h>

#include "app/config/hub_endpoints.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/keychain/secure_storage.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/hub_accounts.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

class AuthProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(
                                                std::make_shared<MemoryPreferenceBackend::Disk>()))
                          .value());
  }

  // Leaves hubUrlProvider out, so a test can either exercise the real address lookup or append its
  // own override. The pointers stay valid because the containers are locals, gone before the
  // fixture's members.
  std::vector<Override> storeOverrides() {
    return {overrideWithValue(preferenceStoreProvider, prefs.get()),
            overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure))};
  }

  FakeClock clock;
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
};

TEST_F(AuthProviderTest, HubAddressFollowsTheOverrideSetting) {
  ProviderContainer container(storeOverrides());
  std::vector<QString> seen;
  // The final true also delivers the current value, which is why seen begins with the default
  // address.
  auto sub = container.listen(hubUrlProvider, [&](const QString& url) { seen.push_back(url); }, true);
  clock.flush();
  EXPECT_EQ(container.read(hubUrlProvider), defaultHubUrl());
  (void)testing::start(container.read(settingsProvider).setHubUrlOverride(hub.wsUrl()));
  // Flushing runs what is queued on the clock, so this change has reached the listener before the
  // next one is made.
  clock.flush();
  EXPECT_EQ(container.read(hubUrlProvider), hub.wsUrl());
  (void)testing::start(container.read(settingsProvider).setHubUrlOverride(QString()));
  clock.flush();
  EXPECT_EQ(container.read(hubUrlProvider), defaultHubUrl());
  // An exact match checks the order and also rules out a repeated notification for an unchanged
  // address.
  EXPECT_EQ(seen, (std::vector<QString>{defaultHubUrl(), hub.wsUrl(), defaultHubUrl()}));
}

TEST_F(AuthProviderTest, SavedSessionIsRestoredAtStart) {
  const QString accountId = accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
  // The entry is written directly into the store, so it has to be encoded here the way
  // SecureStorageService expects to read it.
  secure.entries()[QStringLiteral("account_refresh_token")] =
      SecureStorageService::encodeValue(accounts.seedSession(QStringLiteral("ada")));
  std::vector<Override> overrides = storeOverrides();
  overrides.push_back(overrideWithValue(hubUrlProvider, hub.wsUrl()));
  ProviderContainer container(overrides);

  // Reading the state creates the provider, and restoring is visible immediately, before the hub
  // has answered.
  EXPECT_EQ(container.state(authProvider).status, AuthStatus::restoring);
  ASSERT_TRUE(testing::waitFor([&] { return container.state(authProvider).status == AuthStatus::authenticated; }));
  EXPECT_EQ(container.state(authProvider).accountId, accountId);
  EXPECT_EQ(container.state(authProvider).username, QStringLiteral("ada"));
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/auth/refresh")).size(), 1u);
}

// Before the stored override is read the address is the built-in one; a start that
// dialled then told another server who this user is, token and all.
TEST_F(AuthProviderTest, NothingReachesTheBuiltInHubBeforeTheStoredOverrideIsRead) {
  peers::TestHub builtIn;
  ASSERT_NE(builtIn.listen(), 0);
  // This replacement outlives the container, so it is undone at the end of the test. The session
  // and the stored override belong to the other hub.
  setDefaultHubUrlForTesting(builtIn.wsUrl());
  (void)accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
  secure.entries()[QStringLiteral("account_refresh_token")] =
      SecureStorageService::encodeValue(accounts.seedSession(QStringLiteral("ada")));
  ASSERT_TRUE(prefs->setString(QString::fromLatin1(settings_keys::kHubUrlOverride), hub.wsUrl()).ok());
  {
    // The inner scope destroys the container before the final checks, so contact made during its
    // teardown would be caught as well.
    ProviderContainer container(storeOverrides());
    // What the root component brings up first: the link and the session.
    (void)container.read(hubProvider);
    (void)container.read(authProvider);
    ASSERT_TRUE(testing::waitFor([&] { return !hub.messagesOfType(QStringLiteral("client_register")).empty(); }));
    EXPECT_EQ(container.state(authProvider).status, AuthStatus::authenticated);
    EXPECT_EQ(hub.connections().size(), 1u);
    EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/auth/refresh")).size(), 1u);
  }
  setDefaultHubUrlForTesting(std::nullopt);
  // Connections and requests are checked separately, as a link that was opened but carried no
  // request would already be contact.
  EXPECT_TRUE(builtIn.connections().empty());
  EXPECT_TRUE(builtIn.requests().empty());
}

}  // namespace
}  // namespace wendrake
