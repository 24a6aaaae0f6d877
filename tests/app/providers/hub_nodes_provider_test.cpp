/*
 * Exercises the node list, the update state and the build number lookup. The fixture points a
 * provider container at a listening test hub and gives it in-memory stores and a scripted network
 * monitor; a test then signs in, scripts what the hub answers and reads the provider states. The
 * build number test uses no hub and asks a Messenger whose handler it sets itself.
 */
#include "app/providers/hub_nodes_provider.h"

#include <gtest/gtest.h>

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/update_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/hub/hub_link_seams.h"
#include "app/services/updater/app_updater.h"
#include "app/services/version_info.h"
#include "runtime/channels/messenger.h"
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

// Lets a test decide when the network changes, in place of the platform's own monitor.
class NodesScriptedNetworkMonitor final : public NetworkMonitor {
 public:
  std::optional<int> epoch() const override { return epoch_; }
  Stream<NetworkChange>& changes() override { return changes_; }
  void change() {
    // The epoch is raised before the event is added, so a listener that reads epoch() on the first
    // change gets 2, not 1.
    ++epoch_;
    changes_.add({});
  }

 private:
  int epoch_ = 1;
  Stream<NetworkChange> changes_;
};

class HubNodesProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hub is started first because its address goes into the container below; a result of 0
    // ends the set-up.
    ASSERT_NE(hub.listen(), 0);
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(
                                                std::make_shared<MemoryPreferenceBackend::Disk>()))
                          .value());
    // The container gets plain pointers to prefs, secure and monitor, and the fixture keeps
    // ownership. The casts give the overrides the interface type instead of the fake's own type.
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(hubUrlProvider, hub.wsUrl()),
        overrideWithValue(networkMonitorProvider, static_cast<NetworkMonitor*>(&monitor))});
  }

  // True means that the login ended with some result. The result itself is not inspected, so a
  // refused login could also count.
  bool signIn() {
    auto done = testing::start(container->read(authProvider).login(QStringLiteral("ada"), QStringLiteral("pw")));
    return testing::waitFor([&] { return done->has_value(); });
  }
  size_t nodeRequests() const { return hub.requestsTo(QStringLiteral("/nodes")).size(); }
  // The list after a fresh fetch (none when the fetch did not end).
  std::optional<std::vector<HubNode>> refetch() {
    // nullopt also stands for a provider without data after the refresh. An empty vector means
    // that the fetch ended and gave no nodes, and the failure cases below depend on this
    // difference.
    auto done = testing::start(container->read(hubNodesProvider).refresh());
    if (!testing::waitFor([&] { return *done; })) return std::nullopt;
    const auto* list = container->state(hubNodesProvider).dataOrNull();
    if (!list) return std::nullopt;
    return *list;
  }

  // Members are destroyed in reverse order, so the container goes first, while the stores, monitor
  // and hub it uses still exist. Keep it last when adding members.
  FakeClock clock;
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  FakeSecureStore secure;
  NodesScriptedNetworkMonitor monitor;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(HubNodesProviderTest, ListsTheAccountsNodesAndIsEmptySignedOutOrOnAnyFailure) {
  const QString account = accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
  // The string and the number 7 are not objects and must be skipped without spoiling the rest of
  // the list. A null ip must read the same as one that was not given.
  accounts.setNodes(account, testing::parseJson(
                                 R"([{"name":"lab","ip":"10.0.0.5","user":"ada","port":22},
                                     {"name":"bare","ip":null},"not a node",7])"));
  auto nodes = container->listen(hubNodesProvider, [](const auto&) {});
  // The state is asked anew at each use, so no pointer to an older list is kept. Null means no
  // data yet, unlike a list that is present but empty.
  auto list = [&] { return container->state(hubNodesProvider).dataOrNull(); };

  ASSERT_TRUE(testing::waitFor([&] { return list() != nullptr; }));
  EXPECT_TRUE(list()->empty());
  EXPECT_EQ(nodeRequests(), 0u) << "signed out: nothing asked";

  ASSERT_TRUE(signIn());
  // The signed-out phase already left an empty list, so a wait for non-null would end at once;
  // only a non-empty list shows that the fetch after sign-in arrived.
  ASSERT_TRUE(testing::waitFor([&] { return list() && !list()->empty(); }));
  const std::vector<HubNode> expected = {
      {.name = QStringLiteral("lab"), .ip = QStringLiteral("10.0.0.5"), .user = QStringLiteral("ada")},
      {.name = QStringLiteral("bare")},
  };
  EXPECT_EQ(*list(), expected);
  const auto sent = hub.requestsTo(QStringLiteral("/nodes"));
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(sent.back().header("Authorization").startsWith("Bearer "));

  struct Case {
    const char* what;
    peers::HubResponse answer;
  } cases[] = {
      {"500", peers::HubResponse::error(500, QStringLiteral("boom"))},
      {"not JSON", peers::HubResponse::raw("<html>", "text/html")},
      {"no list", peers::HubResponse::json(testing::parseJson(R"({"nodes":{"name":"x"}})"))},
  };
  // Each failure must end as an empty list and not as an error state. The nodes were loaded before
  // the first case, so this also shows that a failed fetch does not keep the old ones.
  for (const Case& c : cases) {
    accounts.scriptAlways(QStringLiteral("/nodes"), c.answer);
    const auto fetched = refetch();
    ASSERT_TRUE(fetched) << c.what;
    EXPECT_TRUE(fetched->empty()) << c.what;
    EXPECT_FALSE(container->state(hubNodesProvider).hasError()) << c.what;
  }
  // Taking the script away lets the hub answer with the account's nodes again, which shows that
  // the provider recovers after failures.
  accounts.scriptAlways(QStringLiteral("/nodes"), std::nullopt);
  EXPECT_EQ(refetch(), expected);
}

TEST_F(HubNodesProviderTest, UpdateStateNeverChangesWithAnAnnouncementOrANetworkChange) {
  accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
  ASSERT_TRUE(signIn());
  int published = 0;
  auto update = container->listen(updateProvider, [&](const UpdateState&) { ++published; });
  const UpdateState initial = container->state(updateProvider);
  EXPECT_EQ(initial, UpdateState{});

  // Advancing by zero at each poll lets clock-driven work that is already due run, without moving
  // the fake time.
  ASSERT_TRUE(testing::waitFor([&] {
    clock.advance(Millis(0));
    return container->state(hubProvider).phase == HubPhase::protocolHealthy;
  }));
  // The number is sent as 312.0 and must be read as the integer 312. The wait for appVersion makes
  // sure that the announcement was handled; without it, an unchanged update state would prove
  // nothing.
  hub.push(testing::parseJson(R"({"type":"app_update","buildNumber":312.0,"version":"2.4.0"})"));
  ASSERT_TRUE(testing::waitFor([&] { return container->state(hubProvider).appVersion.has_value(); }));
  EXPECT_EQ(container->state(hubProvider).appVersion->buildNumber, 312);
  monitor.change();
  monitor.change();
  (void)testing::pumpEvents(50);
  EXPECT_EQ(container->state(updateProvider), initial);
  EXPECT_EQ(published, 0);
}

TEST(AppUpdaterTest, BuildNumberIsTheHostsIntegerElseZero) {
  FakeClock clock;
  Messenger messenger;
  // Runs one lookup to its end. -1 marks a lookup that gave no result, so a timeout cannot pass
  // for the 0 expected from a bad answer.
  auto ask = [&] {
    auto done = testing::start(AppUpdater::getCurrentBuildNumber(&messenger));
    EXPECT_TRUE(testing::waitFor([&] {
      clock.flush();
      return done->has_value();
    }));
    return done->value_or(-1);
  };
  EXPECT_EQ(ask(), 0) << "a host that does not answer the channel";

  std::optional<ChannelValue> answer;
  // The handler holds answer by reference, so the assignments below change the reply without a new
  // registration. It dereferences the optional unchecked, so answer must be set before ask() is
  // called.
  messenger.setMethodHandler(kUpdaterChannel, [&](MethodCall call) -> QCoro::Task<MethodResult> {
    if (call.method != "getBuildNumber") co_return MethodResult::notImplemented();
    co_return MethodResult::success(*answer);
  });
  answer = ChannelValue(qint64(312));
  EXPECT_EQ(ask(), 312);
  // Digits in a string are not converted: the text "312" gives 0, where the integer gave 312.
  answer = ChannelValue(QString("312"));
  EXPECT_EQ(ask(), 0);
  answer = ChannelValue(nullptr);
  EXPECT_EQ(ask(), 0);

  // A null messenger must also end with 0 and not leave the task waiting.
  auto none = testing::start(AppUpdater::getCurrentBuildNumber(nullptr));
  ASSERT_TRUE(testing::waitFor([&] { return none->has_value(); }));
  EXPECT_EQ(**none, 0);
}

}  // namespace
}  // namespace wendrake
