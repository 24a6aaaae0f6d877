/*
 * Covers the per-machine daemon switches and the latest daemon build, first as plain parsing of
 * JSON, then end to end against a test hub with a logged-in account. Each switch list is read from
 * the account record; setEnabled changes the shown list at once when there is one, sends the
 * change to the hub, and answers true when the hub confirms the value asked for. After a refusal,
 * or when the first load was still running, the list is read from the hub again.
 */
#include "app/providers/daemon_auto_update_provider.h"
#include "app/providers/daemon_manage_agent_hooks_provider.h"
#include "app/providers/daemon_manifest_provider.h"

#include <gtest/gtest.h>

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/hub_accounts.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Turns each entry into one line such as "m2 off" or "zeta/owner off", so one comparison checks
// ids, order, ownership and flag, and a failure prints them readably.
QStringList flagRows(const QList<DaemonMachineFlagEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out << e.machineId + (e.isOwner ? "/owner" : "") + (e.enabled ? " on" : " off");
  return out;
}

// Owner and flag need real JSON booleans: the text "yes" gives alpha no owner mark, and the text
// "true" leaves mid off. Entries that are no object are dropped.
TEST(DaemonMachineFlagsTest, ReadsTheAccountMachines) {
  const Json me = testing::parseJson(R"({"machines":[
      {"machine_id":"zeta","is_owner":true,"auto_update_enabled":false},
      {"machine_id":42},
      {"machine_id":"  ","auto_update_enabled":true},
      {"machine_id":"alpha","is_owner":"yes","auto_update_enabled":null},
      "not an object",
      {"machine_id":"mid","auto_update_enabled":"true"}]})");
  // Missing or null flag is on; a numeric id is its text; blank ids go; id order.
  EXPECT_EQ(flagRows(DaemonMachineFlagNotifier::entriesFrom(me, "auto_update_enabled")),
            (QStringList{"42 on", "alpha on", "mid off", "zeta/owner off"}));
  EXPECT_TRUE(DaemonMachineFlagNotifier::entriesFrom(testing::parseJson(R"({"machines":{}})"), "x").isEmpty());
}

// A fraction is cut off, so 42.9 gives 42. A number in quotes, a missing build and text that is no
// JSON each give no value.
TEST(DaemonMachineFlagsTest, ManifestBuildNumber) {
  EXPECT_EQ(latestDaemonBuildFrom(R"({"payload":{"build":42}})"), 42);
  EXPECT_EQ(latestDaemonBuildFrom(R"({"payload":{"build":42.9}})"), 42);
  EXPECT_EQ(latestDaemonBuildFrom(R"({"version":"1"})"), std::nullopt);
  EXPECT_EQ(latestDaemonBuildFrom(R"({"payload":null})"), std::nullopt);
  EXPECT_EQ(latestDaemonBuildFrom(R"({"payload":{"build":"42"}})"), std::nullopt);
  EXPECT_EQ(latestDaemonBuildFrom("<html>"), std::nullopt);
}

class DaemonMachineFlagsHubTest : public ::testing::Test {
 protected:
  // Login comes last because it needs the hub, its URL and the account in place; the tests then
  // start with an account whose machines can be read. A fatal failure here makes GoogleTest skip
  // the test body.
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(
                                                std::make_shared<MemoryPreferenceBackend::Disk>()))
                          .value());
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(hubUrlProvider, hub.wsUrl())});
    account = accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
    // The slash and the space make this id a test of path encoding: sent raw, "m/1 x" would read
    // as two path segments.
    accounts.addMachine(account, QStringLiteral("m/1 x"));
    accounts.setMachineAccess(account, QStringLiteral("m/1 x"), QStringLiteral("owner"), true);
    accounts.addMachine(account, QStringLiteral("m2"));
    accounts.setMachineKey(account, QStringLiteral("m2"), "manage_agent_hooks", false);
    auto done = testing::start(container->read(authProvider).login(QStringLiteral("ada"), QStringLiteral("pw")));
    ASSERT_TRUE(testing::waitFor([&] { return done->has_value(); }));
  }

  template <class N>
  QStringList rowsOf(const NotifierProvider<N>& provider) {
    const auto* data = container->state(provider).dataOrNull();
    return data ? flagRows(*data) : QStringList{QStringLiteral("(no data)")};
  }

  FakeClock clock;
  // Members are destroyed from the last to the first, so the container goes before prefs and
  // secure, to which it was given plain pointers, and accounts goes before the hub it was built
  // on.
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  QString account;
};

TEST_F(DaemonMachineFlagsHubTest, SwitchesThroughTheHubAndReloadsWhenRefused) {
  auto hooks = container->listen(daemonManageHooksProvider, [](const auto&) {});
  auto updates = container->listen(daemonAutoUpdateProvider, [](const auto&) {});
  ASSERT_TRUE(testing::waitFor([&] { return container->state(daemonManageHooksProvider).hasData(); }));
  EXPECT_EQ(rowsOf(daemonManageHooksProvider), (QStringList{"m/1 x/owner on", "m2 off"}));

  // The id is one encoded path segment; the hub confirms, and the list keeps the change.
  auto on = testing::start(container->read(daemonManageHooksProvider).setEnabled(QStringLiteral("m2"), true));
  EXPECT_EQ(rowsOf(daemonManageHooksProvider), (QStringList{"m/1 x/owner on", "m2 on"})) << "optimistic";
  ASSERT_TRUE(testing::waitFor([&] { return on->has_value(); }));
  EXPECT_TRUE(**on);
  auto off = testing::start(container->read(daemonAutoUpdateProvider).setEnabled(QStringLiteral("m/1 x"), false));
  ASSERT_TRUE(testing::waitFor([&] { return off->has_value(); }));
  EXPECT_TRUE(**off);
  // The request is looked up under the decoded path, so the id shows up here with its slash and
  // space, and exactly one request was sent.
  const auto puts = hub.requestsTo(QStringLiteral("/v1/auth/daemons/m/1 x/auto-update"));
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].method, "PUT");

  // An answer with another flag value is a refusal: false, and the list comes back from the hub.
  accounts.scriptNext(QStringLiteral("/v1/auth/daemons/m2/auto-update"),
                      peers::HubResponse::json(Json{{"auto_update_enabled", true}}));
  auto refused = testing::start(container->read(daemonAutoUpdateProvider).setEnabled(QStringLiteral("m2"), false));
  ASSERT_TRUE(testing::waitFor([&] { return refused->has_value(); }));
  EXPECT_FALSE(**refused);
  // The refusal makes the list load again, so its data has to be awaited before the rows are read.
  ASSERT_TRUE(testing::waitFor([&] { return container->state(daemonAutoUpdateProvider).hasData(); }));
  EXPECT_EQ(rowsOf(daemonAutoUpdateProvider), (QStringList{"m/1 x/owner off", "m2 on"}));
}

TEST_F(DaemonMachineFlagsHubTest, NoOptimisticChangeWhileTheListLoads) {
  // The account record answers 5 s late: the list is still loading when the switch is used.
  accounts.delayNext(QStringLiteral("/v1/auth/me"), Millis(5000));
  // The login may already have read the account, so requests are counted from here: the first load
  // makes asked + 1, the read after the switch asked + 2.
  const std::size_t asked = hub.requestsTo(QStringLiteral("/v1/auth/me")).size();
  auto hooks = container->listen(daemonManageHooksProvider, [](const auto&) {});
  ASSERT_TRUE(testing::waitFor([&] { return hub.requestsTo(QStringLiteral("/v1/auth/me")).size() == asked + 1; }));
  ASSERT_TRUE(container->state(daemonManageHooksProvider).isLoading());

  auto on = testing::start(container->read(daemonManageHooksProvider).setEnabled(QStringLiteral("m2"), true));
  EXPECT_TRUE(container->state(daemonManageHooksProvider).isLoading()) << "no list is made up from nothing";
  ASSERT_TRUE(testing::waitFor([&] { return !hub.requestsTo(QStringLiteral("/v1/auth/daemons/m2/manage-agent-hooks")).empty(); }));
  EXPECT_TRUE(container->state(daemonManageHooksProvider).isLoading()) << "nor from the switch";
  ASSERT_TRUE(testing::waitFor([&] { return on->has_value(); }));
  EXPECT_TRUE(**on) << "the switch itself still reaches the hub";
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/auth/daemons/m2/manage-agent-hooks")).size(), 1u);

  // The load that was running answers from before the switch; the list is read
  // again after it, and the late answer changes nothing.
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/auth/me")).size(), asked + 2);
  // These rows come from the second read: the delay covers one request only, and the test has not
  // yet advanced the clock by the 5 s that the first answer needs.
  EXPECT_EQ(rowsOf(daemonManageHooksProvider), (QStringList{"m/1 x/owner on", "m2 on"}));
  clock.advance(Millis(5000));
  (void)testing::pumpEvents(100);
  EXPECT_EQ(rowsOf(daemonManageHooksProvider), (QStringList{"m/1 x/owner on", "m2 on"}));
}

TEST_F(DaemonMachineFlagsHubTest, LatestBuildFollowsTheManifest) {
  // The check runs inside the handler, so it looks at the request as the hub received it. SetUp
  // has logged in, so there is a token that could have been sent.
  hub.route("GET", QStringLiteral("/update/daemon/manifest"),
            [](const peers::HubRequest& r) {
              EXPECT_TRUE(r.header("authorization").isEmpty()) << "no token to the public manifest";
              return peers::HubResponse::json(Json{{"payload", Json{{"build", 312}}}});
            });
  auto sub = container->listen(latestDaemonBuildProvider, [](const auto&) {});
  ASSERT_TRUE(testing::waitFor([&] { return container->state(latestDaemonBuildProvider).hasData(); }));
  EXPECT_EQ(*container->state(latestDaemonBuildProvider).dataOrNull(), 312);
}

}  // namespace
}  // namespace wendrake
