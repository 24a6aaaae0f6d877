#include "app/providers/pane_asset_ledger_provider.h"
#include "app/services/auth/account_data_purge.h"
#include "app/providers/account_purge_registry_provider.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/providers/asset_suggestions_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_topology_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/models/tmux_cursor.h"
#include "app/providers/direct_daemon_url_cache_provider.h"
#include "app/providers/download_manager_provider.h"
#include "app/providers/transfers_provider.h"
#include "app/providers/work_items_provider.h"
#include "app/services/adaptive/pane_asset_ledger.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/daemon/daemon_screen_cache_store.h"
#include "app/services/keychain/resilient_secret_store.h"
#include "app/services/route/daemon_route_history.h"
#include "app/services/route/daemon_topology_state.h"
#include "app/services/route/direct_daemon_url_cache.h"
#include "app/services/terminal/terminal_link_candidate.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/platform/app_folders.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/providers/mesh_state_test_support.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_work_routes.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

void writePurgeFixtureFile(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
}

class AccountDataPurgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousRoot_ = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(testing::freshFolder(QStringLiteral("account_purge")));
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(
                                                std::make_shared<MemoryPreferenceBackend::Disk>()))
                          .value());
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure))});
  }
  void TearDown() override {
    container.reset();
    AppFolders::overrideRoot(previousRoot_);
  }

  // The account's data as a session leaves it, next to what must survive.
  void seedAccountData() {
    const QString connections = QStringLiteral(
        R"([{"id":"c1","name":"Lab","createdAt":"2025-03-07T09:07:00.000","lastConnectedAt":null}])");
    for (const auto& [key, value] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("connections"), connections},
             {QStringLiteral("mesh_state_v2"), QStringLiteral("{}")},
             {QStringLiteral("command_drafts:c1:%1"), QStringLiteral("ls")},
             {QStringLiteral("input_queue:s1"), QStringLiteral("[]")},
             {QStringLiteral("files_path"), QStringLiteral("/home")},
             {QStringLiteral("files_path:c1"), QStringLiteral("/tmp")},
             {QStringLiteral("daemon_terminal_cache:c1::%1"), QStringLiteral("{}")},
             {QStringLiteral("terminal_command_history_v1"), QStringLiteral("[]")},
             {QStringLiteral("hub_url_override"), QStringLiteral("wss://hub.example/ws")},
             {QStringLiteral("wendrake_pane_assets_v1"), QStringLiteral("{}")},
             {QStringLiteral("wd_asset_curation_cache_v1"), QStringLiteral("{}")},
             {QStringLiteral("wd_asset_votes_v1"), QStringLiteral("{}")},
         }) {
      ASSERT_TRUE(prefs->setString(key, value).ok());
    }
    ASSERT_TRUE(prefs->setDouble(QStringLiteral("font_size"), 14.0).ok());
    {
      // Through the store, so its key index lists them as the app leaves them.
      ResilientSecretStore writer(secure, false);
      for (const char* k : {"password_c1", "privatekey_c1", "account_refresh_token", "account_client_device_id"}) {
        auto written = testing::start(writer.write(QString::fromLatin1(k), QStringLiteral("b64:eA==")));
        ASSERT_TRUE(testing::waitFor([&] { return written->has_value(); }));
      }
    }
    secure.entries()[QStringLiteral("wendrake_offline_direct_grants_v1")] = QStringLiteral("{}");
    const QString support = AppFolders::applicationSupport();
    writePurgeFixtureFile(support + QStringLiteral("/sessions/s1/log.txt"));
    writePurgeFixtureFile(support + QStringLiteral("/downloads/file.bin"));
    writePurgeFixtureFile(DaemonScreenCacheStore::defaultFolder() + QStringLiteral("/YzE6OiUz"));
    writePurgeFixtureFile(AppFolders::documents() + QStringLiteral("/mine.txt"));
  }

  void purge() {
    auto done = testing::start(runAccountDataPurge(*container));
    ASSERT_TRUE(testing::waitFor([&] { return *done; }));
    clock.flush();
  }

  void expectPurged() {
    QStringList keys = prefs->keys();
    // A rebuilt connections holder may store its empty list again.
    if (keys.removeAll(QStringLiteral("connections")) > 0) {
      EXPECT_EQ(prefs->getString(QStringLiteral("connections")), QStringLiteral("[]"));
    }
    EXPECT_EQ(keys, (QStringList{QStringLiteral("font_size"), QStringLiteral("hub_url_override")}));
    EXPECT_FALSE(secure.entries().count(QStringLiteral("password_c1")));
    EXPECT_FALSE(secure.entries().count(QStringLiteral("privatekey_c1")));
    EXPECT_TRUE(secure.entries().count(QStringLiteral("account_refresh_token")));
    EXPECT_TRUE(secure.entries().count(QStringLiteral("account_client_device_id")));
    EXPECT_TRUE(secure.entries().count(QStringLiteral("wendrake_offline_direct_grants_v1")));
    const QString support = AppFolders::applicationSupport();
    EXPECT_FALSE(QDir(support + QStringLiteral("/sessions")).exists());
    EXPECT_FALSE(QDir(support + QStringLiteral("/downloads")).exists());
    EXPECT_FALSE(QDir(DaemonScreenCacheStore::defaultFolder()).exists());
    EXPECT_TRUE(QFile::exists(AppFolders::documents() + QStringLiteral("/mine.txt")));
  }

  FakeClock clock;
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  QString previousRoot_;
};

TEST_F(AccountDataPurgeTest, RemovesAccountDataKeepsTheRestAndRebuildsHoldersEmpty) {
  seedAccountData();
  auto watch = container->listen(connectionsProvider, [](const ConnectionsState&) {});
  ASSERT_TRUE(testing::waitFor([&] { return container->state(connectionsProvider).connections.size() == 1; }));
  purge();
  expectPurged();
  EXPECT_TRUE(container->state(connectionsProvider).connections.isEmpty());
}

TEST_F(AccountDataPurgeTest, RunningTwiceDoesWhatOnceDoes) {
  seedAccountData();
  auto first = testing::start(runAccountDataPurge(*container));
  auto second = testing::start(runAccountDataPurge(*container));
  ASSERT_TRUE(testing::waitFor([&] { return *first && *second; }));
  expectPurged();
  purge();
  expectPurged();
}

TEST_F(AccountDataPurgeTest, WritesToPurgedKeysFailWhileItRunsAndPassAfter) {
  seedAccountData();
  std::vector<std::pair<QString, bool>> raced;
  container->read(accountPurgeRegistryProvider)
      ->add({.label = QStringLiteral("racer"),
             .keys = {QStringLiteral("racer_v1")},
             .quiesce =
                 [&](ProviderContainer&) {
                   for (const char* key : {"mesh_state_v2", "command_drafts:c9", "racer_v1", "theme"}) {
                     raced.emplace_back(QString::fromLatin1(key),
                                        prefs->setString(QString::fromLatin1(key), QStringLiteral("late")).ok());
                   }
                 }});
  purge();
  EXPECT_EQ(raced, (std::vector<std::pair<QString, bool>>{{QStringLiteral("mesh_state_v2"), false},
                                                           {QStringLiteral("command_drafts:c9"), false},
                                                           {QStringLiteral("racer_v1"), false},
                                                           {QStringLiteral("theme"), true}}));
  EXPECT_FALSE(prefs->contains(QStringLiteral("mesh_state_v2")));
  EXPECT_FALSE(prefs->contains(QStringLiteral("command_drafts:c9")));
  EXPECT_TRUE(prefs->setString(QStringLiteral("mesh_state_v2"), QStringLiteral("{}")).ok());
}

TEST_F(AccountDataPurgeTest, LearnedDirectUrlsAndRouteHistoryRebuildEmpty) {
  container = std::make_unique<ProviderContainer>(std::vector<Override>{
      overrideWithValue(preferenceStoreProvider, prefs.get()),
      overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
      overrideWithValue(daemonTopologyProvider, DaemonTopologyState{})});
  ASSERT_TRUE(prefs->setString(QString::fromLatin1(kDirectDaemonUrlCacheKey), QStringLiteral(R"({"d1":"ws://10.0.0.1:8787"})")).ok());
  ASSERT_TRUE(prefs->setString(QString::fromLatin1(kDaemonRouteHistoryKey),
                               QStringLiteral(R"({"version":1,"connections":{"c1":[{"connectionId":"c1","route":"direct",
                                   "selectedAt":"2026-01-02T10:00:00Z","target":"ws://10.0.0.1:8787"}]}})"))
                  .ok());
  auto urls = container->listen(directDaemonUrlCacheProvider, [](const DirectDaemonUrlCacheState&) {});
  auto history = container->listen(daemonRouteHistoryProvider, [](const DaemonRouteHistoryState&) {});
  auto historyOf = [&] { return container->state(daemonRouteHistoryProvider).entriesFor(QStringLiteral("c1")).size(); };
  ASSERT_TRUE(testing::waitFor([&] { return historyOf() == 1u; }));
  ASSERT_EQ(container->read(directDaemonUrlCacheProvider).urlFor(QStringLiteral("d1")), QStringLiteral("ws://10.0.0.1:8787"));

  purge();
  (void)testing::pumpEvents(20);  // lets a rebuilt history restore
  EXPECT_EQ(container->read(directDaemonUrlCacheProvider).urlFor(QStringLiteral("d1")), std::nullopt);
  EXPECT_EQ(historyOf(), 0u);
  EXPECT_FALSE(prefs->getString(QString::fromLatin1(kDirectDaemonUrlCacheKey)));
  EXPECT_FALSE(prefs->getString(QString::fromLatin1(kDaemonRouteHistoryKey)));
}

TEST_F(AccountDataPurgeTest, PaneAssetsAndTheirSuggestionsAreForgotten) {
  PaneAssetLedger& ledger = container->read(paneAssetLedgerProvider);
  const QString pane = QStringLiteral("c1") + QChar(u'\0') + QStringLiteral("%1");
  ledger.recordTerminalLinks(pane, QList<TerminalLinkCandidate>{{.target = QStringLiteral("/home/ada/secret-plan.md")}});
  ASSERT_EQ(ledger.state().assetsOf(pane).size(), 1);
  // A save still pending from before the purge must not write the assets back.
  purge();
  EXPECT_TRUE(ledger.state().panes.empty());
  EXPECT_TRUE(container->state(assetSuggestionsProvider).panes.empty());
  clock.advance(Millis(1500));
  EXPECT_FALSE(prefs->contains(QStringLiteral("wendrake_pane_assets_v1")));
}

TEST_F(AccountDataPurgeTest, ResetsInTableOrderAndSkipsLabelsWithoutAParticipant) {
  std::vector<QString> order;
  auto registry = container->read(accountPurgeRegistryProvider);
  for (const char* label : {"extra", "snippets", "workItems"}) {
    registry->add({.label = QString::fromLatin1(label),
                   .reset = [&order, label](ProviderContainer&) { order.push_back(QString::fromLatin1(label)); }});
  }
  registry->add({.label = QStringLiteral("searchHistory"),
                 .reset = [](ProviderContainer&) { throw std::runtime_error("broken"); }});
  purge();
  EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("workItems"), QStringLiteral("snippets"),
                                         QStringLiteral("extra")}));
}

// A store that is missing or fails to open skips its own step only: the folders still
// go and every participant is still quieted and reset, and the run completes.
TEST_F(AccountDataPurgeTest, AMissingOrFailingStoreSkipsOnlyItsOwnStep) {
  const auto none = [] { return static_cast<PreferenceStore*>(nullptr); };
  const auto failing = []() -> PreferenceStore* { throw std::runtime_error("store closed"); };
  const auto noSecrets = [] { return static_cast<SecureStoreBridge*>(nullptr); };
  const auto failingSecrets = []() -> SecureStoreBridge* { throw std::runtime_error("keychain locked"); };
  struct Case {
    const char* name;
    PurgeStores stores;
  };
  const std::vector<Case> cases = {
      {"no stores given", {}},
      {"both give none", {.preferences = none, .secrets = noSecrets}},
      {"both throw", {.preferences = failing, .secrets = failingSecrets}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString sessions = AppFolders::applicationSupport() + QStringLiteral("/sessions");
    writePurgeFixtureFile(sessions + QStringLiteral("/s1/log.txt"));
    auto registry = std::make_shared<AccountPurgeRegistry>(c.stores);
    QStringList steps;
    registry->add({.label = QStringLiteral("mesh"),
                   .quiesce = [&steps](ProviderContainer&) { steps << QStringLiteral("quiesce"); },
                   .reset = [&steps](ProviderContainer&) { steps << QStringLiteral("reset"); }});
    auto done = testing::start(AccountDataPurge::run(registry, *container));
    ASSERT_TRUE(testing::waitFor([&] { return *done; }));
    EXPECT_EQ(steps, (QStringList{QStringLiteral("quiesce"), QStringLiteral("reset")}));
    EXPECT_FALSE(QDir(sessions).exists());
    EXPECT_FALSE(registry->running());
  }
}

// One user signs out and another signs in, against the test hub, through the real
// sign-out and sign-in: the first user's data must be gone for the second, and what
// belongs to the device stays.
class AccountSwitchRoad : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    previousRoot_ = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(testing::freshFolder(QStringLiteral("account-switch")));
    HubPeripheryTest::SetUp();
  }
  void TearDown() override {
    subs.clear();
    container.reset();
    AppFolders::overrideRoot(previousRoot_);
  }

  AuthNotifier& auth() { return container->read(authProvider); }
  bool signOut() {
    auto done = testing::start(auth().logout());
    return settle([&] { return done->has_value(); }) && (*done)->ok();
  }
  bool signIn(const QString& username, const QString& password) {
    auto done = testing::start(auth().login(username, password));
    return settle([&] { return done->has_value(); }) && (*done)->ok() &&
           container->state(authProvider).status == AuthStatus::authenticated;
  }

  std::vector<ProviderSubscription> subs;

 private:
  QString previousRoot_;
};

TEST_F(AccountSwitchRoad, TheFirstUsersDataIsGoneForTheSecondAndTheDevicesStays) {
  accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
  const QString bob = accounts.addUser(QStringLiteral("bob"), QStringLiteral("pw2"));
  const QString connections = QStringLiteral(
      R"([{"id":"c1","name":"Lab","createdAt":"2025-03-07T09:07:00.000","lastConnectedAt":null}])");
  for (const auto& [key, value] : std::vector<std::pair<QString, QString>>{
           {QStringLiteral("connections"), connections},
           {QStringLiteral("command_drafts:c1:%1"), QStringLiteral("git status")},
           {QStringLiteral("input_queue:s1"), QStringLiteral("[]")},
           {QStringLiteral("hub_url_override"), QStringLiteral("wss://hub.example/ws")},
       }) {
    ASSERT_TRUE(prefs->setString(key, value).ok());
  }
  ASSERT_TRUE(prefs->setDouble(QStringLiteral("font_size"), 15.0).ok());
  secure.entries()[QStringLiteral("account_client_device_id")] = SecureStorageService::encodeValue("dev_seed");
  secure.entries()[QStringLiteral("wendrake_offline_direct_grants_v1")] = QStringLiteral("{}");
  const QString support = AppFolders::applicationSupport();
  writePurgeFixtureFile(support + QStringLiteral("/sessions/s1/log.txt"));
  writePurgeFixtureFile(DaemonScreenCacheStore::defaultFolder() + QStringLiteral("/YzE6OiUx"));
  writePurgeFixtureFile(AppFolders::documents() + QStringLiteral("/mine.txt"));

  connectSignedInAs(QStringLiteral("ada"));
  const QString adaRefresh = secure.entries()[QStringLiteral("account_refresh_token")];
  subs.push_back(container->listen(connectionsProvider, [](const ConnectionsState&) {}));
  subs.push_back(container->listen(meshStateProvider, [](const MeshState&) {}));
  ASSERT_TRUE(settle([&] { return container->state(connectionsProvider).connections.size() == 1; }));
  MeshStateNotifier& mesh = container->read(meshStateProvider);
  mesh.initMachine(QStringLiteral("c1"));
  mesh.updateTree(QStringLiteral("c1"),
                  {testing::tmuxSession("main", {testing::tmuxWindow(0, {testing::tmuxPane("%1", true)})})}, true);
  mesh.setCursor(QStringLiteral("c1"), TmuxCursor{.session = "main", .windowIndex = 0, .paneId = QStringLiteral("%1")});
  advance(Millis(1000));  // the fleet state's debounced save
  ASSERT_TRUE(prefs->getString(QStringLiteral("mesh_state_v2")).value_or(QString()).contains(QStringLiteral("c1")));
  const std::size_t registrations = hub.messagesOfType(QStringLiteral("client_register")).size();

  ASSERT_TRUE(signOut());
  ASSERT_TRUE(settle([&] { return !prefs->contains(QStringLiteral("command_drafts:c1:%1")); }));
  ASSERT_TRUE(signIn(QStringLiteral("bob"), QStringLiteral("pw2")));
  advance(Millis(1000));
  EXPECT_EQ(container->state(authProvider).accountId, bob);

  // The first user's keys, files and holders.
  EXPECT_EQ(prefs->getString(QStringLiteral("connections")).value_or(QStringLiteral("[]")), QStringLiteral("[]"));
  EXPECT_FALSE(prefs->getString(QStringLiteral("mesh_state_v2")).value_or(QString()).contains(QStringLiteral("c1")));
  EXPECT_FALSE(prefs->contains(QStringLiteral("input_queue:s1")));
  EXPECT_FALSE(prefs->contains(QStringLiteral("command_drafts:c1:%1")));
  EXPECT_FALSE(QDir(support + QStringLiteral("/sessions")).exists());
  EXPECT_FALSE(QDir(DaemonScreenCacheStore::defaultFolder()).exists());
  EXPECT_TRUE(container->state(connectionsProvider).connections.isEmpty());
  EXPECT_EQ(container->state(meshStateProvider).machine(QStringLiteral("c1")), nullptr);
  EXPECT_FALSE(container->read(connectionsProvider).getById(QStringLiteral("c1")).has_value());

  // The device's own: settings, its id, grants and the user's documents.
  EXPECT_EQ(prefs->getDouble(QStringLiteral("font_size")), 15.0);
  EXPECT_EQ(prefs->getString(QStringLiteral("hub_url_override")), QStringLiteral("wss://hub.example/ws"));
  EXPECT_EQ(secure.entries()[QStringLiteral("account_client_device_id")], SecureStorageService::encodeValue("dev_seed"));
  EXPECT_TRUE(secure.entries().count(QStringLiteral("wendrake_offline_direct_grants_v1")));
  EXPECT_TRUE(QFile::exists(AppFolders::documents() + QStringLiteral("/mine.txt")));
  ASSERT_TRUE(secure.entries().count(QStringLiteral("account_refresh_token")));
  EXPECT_NE(secure.entries()[QStringLiteral("account_refresh_token")], adaRefresh) << "the second user's session";

  // The link registers again, now as the second user.
  ASSERT_TRUE(settle([&] { return hub.messagesOfType(QStringLiteral("client_register")).size() > registrations; }));
  const Json last = *hub.messagesOfType(QStringLiteral("client_register")).back().json;
  EXPECT_EQ(json::readQString(last, "access_token"), container->state(authProvider).accessToken);
}

// The holders that keep the account's work items and download queue in memory: after
// the switch the second user sees none of the first user's, and none is synced or
// stored again under the second account.
TEST_F(AccountSwitchRoad, TheFirstUsersWorkItemsAndDownloadsDoNotFollowToTheSecond) {
  peers::HubWorkRoutes work(hub);
  std::map<QString, int> syncs;
  work.onSync([&syncs](const QString& account, const Json&) { ++syncs[account]; });
  const QString ada = accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
  const QString bob = accounts.addUser(QStringLiteral("bob"), QStringLiteral("pw2"));
  const QString downloaded = AppFolders::applicationSupport() + QStringLiteral("/downloads/ada-report.pdf");
  writePurgeFixtureFile(downloaded);
  DownloadTask report{.id = QStringLiteral("c1_/home/ada/ada-report.pdf_1"),
                      .filename = QStringLiteral("ada-report.pdf"),
                      .totalBytes = 1,
                      .state = DownloadTaskState::completed,
                      .progress = 1.0,
                      .localPath = downloaded,
                      .receivedBytes = 1,
                      .enqueuedAt = LocalMicros::now(),
                      .fileSource = {QStringLiteral("c1"), QStringLiteral("/home/ada/ada-report.pdf")}};
  ASSERT_TRUE(prefs->setString(QString::fromLatin1(DownloadManagerNotifier::kStoreKey),
                               QString::fromUtf8(downloadTasksToJsonText({report})))
                  .ok());

  connectSignedInAs(QStringLiteral("ada"));
  subs.push_back(container->listen(transfersProvider, [](const QList<TransferItem>&) {}));
  subs.push_back(container->listen(workItemsProvider, [](const std::vector<WorkItem>&) {}));
  auto transferTitles = [&] {
    QStringList titles;
    for (const TransferItem& t : container->read(transfersProvider)) titles << t.title;
    return titles;
  };
  ASSERT_TRUE(settle([&] { return transferTitles() == QStringList{QStringLiteral("ada-report.pdf")}; }));
  container->read(workItemsProvider).upsert(WorkItem{.id = QStringLiteral("ada-plan"), .title = QStringLiteral("Ada's plan")});
  advance(kWorkItemsSyncDelay);
  ASSERT_TRUE(settle([&] { return work.workItems(ada).count(QStringLiteral("ada-plan")) == 1; }));

  ASSERT_TRUE(signOut());
  ASSERT_TRUE(settle([&] { return !prefs->contains(QString::fromLatin1(kWorkItemsKey)); }));
  ASSERT_TRUE(signIn(QStringLiteral("bob"), QStringLiteral("pw2")));
  ASSERT_EQ(container->state(authProvider).accountId, bob);
  // The second user's first sync, and what the holders would store on pausing.
  advance(kWorkItemsSyncDelay);
  ASSERT_TRUE(settle([&] { return syncs[bob] > 0; }));
  container->read(downloadManagerProvider).flush();

  EXPECT_TRUE(container->state(workItemsProvider).empty());
  EXPECT_TRUE(work.workItems(bob).empty()) << "the first user's items reached the second account";
  EXPECT_FALSE(prefs->getString(QString::fromLatin1(kWorkItemsKey)).value_or(QString()).contains(u"ada-plan"));
  EXPECT_TRUE(transferTitles().isEmpty());
  EXPECT_FALSE(prefs->getString(QString::fromLatin1(DownloadManagerNotifier::kStoreKey))
                   .value_or(QString())
                   .contains(u"ada-report"));
  EXPECT_FALSE(QFile::exists(downloaded));
  // The first account keeps its own items on the hub.
  EXPECT_EQ(work.workItems(ada).count(QStringLiteral("ada-plan")), 1u);
}

}  // namespace
}  // namespace wendrake
