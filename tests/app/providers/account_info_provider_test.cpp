/*
 * Runs the account, session history and workspace providers in a real ProviderContainer against a
 * TestHub, with preferences and secrets held in memory. Signing in through authProvider is what
 * sets off the account fetch; the tests then look at the resulting AsyncValue and at the admin and
 * full capture flags that depend on it. Network work is awaited with waitFor, while time limits
 * are crossed by advancing FakeClock. Subscriptions are kept in local variables so that the
 * watched providers stay listened to until the test ends.
 */
#include "app/providers/account_info_provider.h"

#include <gtest/gtest.h>

#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/full_capture_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_session_history_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/hub_accounts.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

class AccountInfoProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hub has to be listening first, because its address goes into the overrides below.
    ASSERT_NE(hub.listen(), 0);
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(
                                                std::make_shared<MemoryPreferenceBackend::Disk>()))
                          .value());
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(hubUrlProvider, hub.wsUrl())});
  }

  size_t meRequests() const { return hub.requestsTo(QStringLiteral("/v1/auth/me")).size(); }
  // Absence has two levels: a null pointer means the state holds no data, while an empty optional
  // is data saying there is no account record.
  const std::optional<AccountInfo>* record() { return container->state(accountInfoProvider).dataOrNull(); }
  // Waits for login to finish without looking at its result, so callers go on to check the state
  // that follows from it.
  bool signIn() {
    auto done = testing::start(container->read(authProvider).login(QStringLiteral("ada"), QStringLiteral("pw")));
    return testing::waitFor([&] { return done->has_value(); });
  }

  // Declaration order matters: members are destroyed in reverse, so the container goes first,
  // while the stores it holds raw pointers to still exist.
  FakeClock clock;
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(AccountInfoProviderTest, FetchedWhenSignedInAndAgainAfterARefreshReconcilingMachines) {
  const QString account = accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
  accounts.addMachine(account, QStringLiteral("m1"));
  accounts.setRole(account, QStringLiteral("owner"));
  accounts.setFullCapture(account, true);
  std::vector<AuthStatus> statusesAtFetch;
  auto info = container->listen(accountInfoProvider, [](const AsyncValue<std::optional<AccountInfo>>&) {});
  auto admin = container->listen(accountIsAdminOrAboveProvider, [](const bool&) {});
  auto full = container->listen(fullCaptureEnabledProvider, [](const bool&) {});
  auto connections = container->listen(connectionsProvider, [](const ConnectionsState&) {});

  ASSERT_TRUE(testing::waitFor([&] { return record() != nullptr; }));
  EXPECT_FALSE(record()->has_value()) << "signed out: null and nothing asked";
  EXPECT_FALSE(container->read(accountIsAdminOrAboveProvider));
  EXPECT_FALSE(container->read(fullCaptureEnabledProvider));

  ASSERT_TRUE(signIn());
  ASSERT_TRUE(testing::waitFor([&] { return record() && record()->has_value(); }));
  // The count runs from the start of the test, so a single request also shows that none was sent
  // while signed out.
  EXPECT_EQ(meRequests(), 1u) << "no request while signing in";
  EXPECT_EQ((*record())->role, QStringLiteral("owner"));
  EXPECT_TRUE(container->read(accountIsAdminOrAboveProvider));
  EXPECT_TRUE(container->read(fullCaptureEnabledProvider));
  // m1 was added only on the hub, so finding one connection here means the machine reached the
  // local list after sign-in.
  ASSERT_TRUE(testing::waitFor([&] { return container->state(connectionsProvider).connections.size() == 1; }));

  // A new session of the same account: a new authentication state, so a new fetch.
  ASSERT_TRUE(signIn());
  ASSERT_TRUE(testing::waitFor([&] { return meRequests() == 2u && record() && record()->has_value(); }));
  // The second fetch meets a list that already holds m1, and the size must stay at 1 rather than
  // grow with a duplicate.
  EXPECT_EQ(container->state(connectionsProvider).connections.size(), 1u);
}

TEST_F(AccountInfoProviderTest, AMemberOrAFailedRecordGrantsNothing) {
  const QString account = accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
  // The route keeps answering 500 until the script is cleared further down, so sign-in succeeds
  // while the account fetch fails.
  accounts.scriptAlways(QStringLiteral("/v1/auth/me"), peers::HubResponse{.status = 500});
  auto info = container->listen(accountInfoProvider, [](const AsyncValue<std::optional<AccountInfo>>&) {});
  auto admin = container->listen(accountIsAdminOrAboveProvider, [](const bool&) {});
  ASSERT_TRUE(signIn());
  ASSERT_TRUE(testing::waitFor([&] { return container->state(accountInfoProvider).hasError(); }));
  // A failed fetch leaves no role to judge by, and both flags must then read false.
  EXPECT_FALSE(container->read(accountIsAdminOrAboveProvider));
  EXPECT_FALSE(container->read(fullCaptureEnabledProvider));

  // Clearing the script lets the hub answer from its own account data again. No role was set for
  // this user, and the record comes back as a member.
  accounts.scriptAlways(QStringLiteral("/v1/auth/me"), std::nullopt);
  // The session is unchanged, so nothing would start a new fetch by itself; refresh asks for one.
  auto again = testing::start(container->read(accountInfoProvider).refresh());
  ASSERT_TRUE(testing::waitFor([&] { return *again; }));
  ASSERT_TRUE(record() && record()->has_value());
  EXPECT_EQ((*record())->role, QStringLiteral("member"));
  EXPECT_FALSE(container->read(accountIsAdminOrAboveProvider));
}

TEST_F(AccountInfoProviderTest, SessionHistoryLoadsFromTheHubAndASilentHubEndsEmptyAfterThirtySeconds) {
  accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
  ASSERT_TRUE(signIn());
  bool silent = false;
  // The handler captures the flag by reference, so setting it later changes the answer to the next
  // request without a new route.
  hub.route("GET", QStringLiteral("/v1/mesh/session-history"), [&](const peers::HubRequest&) {
    if (silent) return peers::HubResponse::silence();
    return peers::HubResponse::json(testing::parseJson(
        R"({"entries":[{"node":"lab","sessionName":"main","paneCount":2},{"node":" ","sessionName":"x"},"bad"]})"));
  });
  auto history = container->listen(meshSessionHistoryProvider, [](const auto&) {});
  auto list = [&] { return container->state(meshSessionHistoryProvider).dataOrNull(); };
  ASSERT_TRUE(testing::waitFor([&] { return list() != nullptr; }));
  // One of the three entries survives: the second has a blank node and no paneCount, and the third
  // is a string instead of an object.
  ASSERT_EQ(list()->size(), 1u);
  EXPECT_EQ((*list())[0].sessionName, QStringLiteral("main"));
  const auto requests = hub.requestsTo(QStringLiteral("/v1/mesh/session-history"));
  ASSERT_EQ(requests.size(), 1u);

  silent = true;
  auto refreshing = testing::start(container->read(meshSessionHistoryProvider).refresh());
  ASSERT_TRUE(testing::waitFor([&] { return hub.requestsTo(QStringLiteral("/v1/mesh/session-history")).size() == 2u; }));
  EXPECT_TRUE(container->state(meshSessionHistoryProvider).isLoading());
  // The request must be out before the clock moves, so that the advanced time counts against its
  // limit.
  ASSERT_TRUE(testing::waitRequestsSent());
  // 29,000 ms is still inside the thirty seconds; the further 1,500 ms brings the total to 30,500
  // and ends the wait.
  clock.advance(Millis(29'000));
  EXPECT_FALSE(*refreshing);
  clock.advance(Millis(1'500));
  ASSERT_TRUE(testing::waitFor([&] { return *refreshing; }));
  ASSERT_NE(list(), nullptr);
  // The time-out yields an empty list as data, so the entry loaded earlier does not linger.
  EXPECT_TRUE(list()->empty());
}

TEST_F(AccountInfoProviderTest, WorkspaceIsNullUntilSelected) {
  EXPECT_EQ(container->state(selectedWorkspaceIdProvider), std::nullopt);
  // The selection takes effect at once: it is read back with no wait or clock step between.
  container->read(selectedWorkspaceIdProvider).select(QStringLiteral("ws1"));
  EXPECT_EQ(container->state(selectedWorkspaceIdProvider), QStringLiteral("ws1"));
}

}  // namespace
}  // namespace wendrake
