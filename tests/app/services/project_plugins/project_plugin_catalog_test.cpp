/*
 * Tests the plugin catalog alone first, then the sync that fills it from a hub. The catalog is
 * reached through static calls and so is shared by the whole process, which is why the fixtures
 * clear it around each test. In the sync tests a sign-in loads the account's saved reply at once,
 * then a fetch brings the hub's catalog, which is applied and saved under that account's key. The
 * hub is a local test peer and time is a fake clock, so tests wait on conditions and advance the
 * clock themselves. A sync must be made before anyone signs in.
 */
#include "app/services/project_plugins/project_plugin_catalog.h"

#include <gtest/gtest.h>

#include "app/services/project_plugins/project_plugins_sync.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/hub_project_plugins.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using peers::HubResponse;
using testing::parseJson;

// Each call builds its own backend, so nothing saved by one test can reach another.
std::unique_ptr<PreferenceStore> memoryStore() {
  return std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
}

// Clearing before as well as after guards against a catalog left by a test outside this fixture,
// and keeps this one from leaking onward.
class ProjectPluginCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { ProjectPluginCatalog::clear(); }
  void TearDown() override { ProjectPluginCatalog::clear(); }
};

TEST_F(ProjectPluginCatalogTest, EntriesReadFieldByField) {
  // Six items go in and three come out: an entry needs both id and version as text, which drops
  // "no-version", the numeric id and the bare text.
  const PluginCatalogModel model = PluginCatalogModel::fromJson(parseJson(R"({"version":"v1","plugins":[
      {"id":"git","version":"1.0","display_name":"Git","description":"Branches","enabled":true,"default_enabled":false,
       "publisher":{"id":"acme","trust":"verified"},
       "permissions":[{"capability":"project.read","granted":true,"newly_requested":true},"x",{"granted":"true"}],
       "slots":["terminal.header.badges",3,"work.row.badges"]},
      {"id":"bare","version":"2"},
      {"id":"no-version"},
      {"id":5,"version":"1"},
      "not an object",
      {"id":"odd","version":"3","display_name":7,"enabled":"true","default_enabled":"no","publisher":"acme",
       "permissions":{},"slots":"x"}]})"));
  EXPECT_EQ(model.version, "v1");
  ASSERT_EQ(model.plugins.size(), 3u);
  const PluginCatalogEntry& git = model.plugins[0];
  EXPECT_EQ(git.displayName, "Git");
  EXPECT_TRUE(git.enabled);
  EXPECT_FALSE(git.defaultEnabled);
  EXPECT_EQ(git.trust, "verified");
  EXPECT_EQ(git.publisherId, "acme");
  // The text "x" is dropped, but the object without a capability is kept with an empty name. Its
  // "granted" is text and reads as false, so it alone makes permissionsSatisfied() false.
  ASSERT_EQ(git.permissions.size(), 2u);
  EXPECT_EQ(git.permissions[0], (PluginPermissionState{"project.read", true, true}));
  EXPECT_EQ(git.permissions[1], (PluginPermissionState{"", false, false}));
  EXPECT_FALSE(git.permissionsSatisfied());
  EXPECT_EQ(git.slotNames, (QStringList{"terminal.header.badges", "work.row.badges"}));

  const PluginCatalogEntry& bare = model.plugins[1];
  // Without a display name the id is shown, and the same happens below when the name is a number.
  EXPECT_EQ(bare.displayName, "bare");
  EXPECT_EQ(bare.description, "");
  EXPECT_FALSE(bare.enabled);
  EXPECT_FALSE(bare.defaultEnabled);
  EXPECT_EQ(bare.trust, "community");
  // An entry that asks for no permissions counts as satisfied.
  EXPECT_TRUE(bare.permissionsSatisfied());

  const PluginCatalogEntry& odd = model.plugins[2];
  EXPECT_EQ(odd.displayName, "odd");
  EXPECT_FALSE(odd.enabled) << "the text true is not the literal";
  EXPECT_FALSE(odd.defaultEnabled) << "follows enabled";
  EXPECT_EQ(odd.trust, "community");
  EXPECT_EQ(odd.publisherId, "");
  EXPECT_TRUE(odd.permissions.empty());
  EXPECT_TRUE(odd.slotNames.empty());
  EXPECT_EQ(model.enabled().size(), 1u);

  // A fault at the top level, in the version or the plugin list, gives the whole default model
  // rather than a partly read one.
  for (const char* bad : {R"([])", R"({"version":1,"plugins":[]})", R"({"version":"v","plugins":{}})"})
    EXPECT_EQ(PluginCatalogModel::fromJson(parseJson(bad)), PluginCatalogModel{}) << bad;
}

// applyPayload returns whether the catalog changed. It refuses a version that is missing, empty or
// not text, and also the version already held.
TEST_F(ProjectPluginCatalogTest, AppliedOnlyForANewVersionAndCachedPerAccount) {
  for (const char* bad : {R"({"plugins":[]})", R"({"version":"","plugins":[]})", R"({"version":2,"plugins":[]})"})
    EXPECT_FALSE(ProjectPluginCatalog::applyPayload(parseJson(bad))) << bad;
  ASSERT_TRUE(ProjectPluginCatalog::applyPayload(parseJson(R"({"version":"v1","plugins":[{"id":"a","version":"1"}]})")));
  EXPECT_FALSE(ProjectPluginCatalog::applyPayload(parseJson(R"({"version":"v1","plugins":[]})")))
      << "the same version with other plugins";
  // The refused reply had an empty plugin list, so a count of one shows that the first payload was
  // left alone.
  EXPECT_EQ(ProjectPluginCatalog::current().plugins.size(), 1u);

  auto prefs = memoryStore();
  EXPECT_EQ(ProjectPluginCatalog::_prefsKeyFor(""), "project_plugin_catalog_v2_anonymous");
  EXPECT_EQ(ProjectPluginCatalog::_prefsKeyFor("acc-1"), "project_plugin_catalog_v2_acc-1");
  // The "extra" key is unknown to the model; finding it in the saved text shows that the raw reply
  // is cached, not a copy rebuilt from the model.
  const Json reply = parseJson(R"({"version":"v7","plugins":[{"id":"b","version":"1"}],"extra":{"kept":true}})");
  ProjectPluginCatalog::writeCache(*prefs, reply, "acc-1");
  EXPECT_EQ(prefs->getString("project_plugin_catalog_v2_acc-1"),
            QString(R"({"version":"v7","plugins":[{"id":"b","version":"1"}],"extra":{"kept":true}})"));
  ProjectPluginCatalog::loadCache(*prefs, "acc-2");
  EXPECT_EQ(ProjectPluginCatalog::account(), "acc-2");
  EXPECT_EQ(ProjectPluginCatalog::version(), "") << "another account empties the catalog";
  ProjectPluginCatalog::loadCache(*prefs, "acc-1");
  EXPECT_EQ(ProjectPluginCatalog::version(), "v7");
  // Starts with v7 loaded, so the empty version shows that an unreadable cache clears the catalog
  // instead of leaving the previous account's plugins in place.
  ASSERT_TRUE(prefs->setString("project_plugin_catalog_v2_acc-3", "{broken").ok());
  ProjectPluginCatalog::loadCache(*prefs, "acc-3");
  EXPECT_EQ(ProjectPluginCatalog::version(), "");
}

class ProjectPluginsSyncTest : public ProjectPluginCatalogTest {
 protected:
  void SetUp() override {
    ProjectPluginCatalogTest::SetUp();
    ASSERT_NE(hub.listen(), 0);
    plugins.addPlugin("git", "1.0");
  }
  // The sync goes first because its callbacks read this fixture's members. Remaining timers then
  // run out, and the catalog is cleared last so that nothing they did stays behind.
  void TearDown() override {
    sync.reset();
    testing::runOutPendingTimers(clock);
    ProjectPluginCatalogTest::TearDown();
  }
  void makeSync() {
    // Both lambdas read the fixture when called, so a later change to `auth` is seen without
    // building a new sync.
    sync = std::make_unique<ProjectPluginsSync>(*prefs, [this] { return auth; }, [this] { return hub.wsUrl(); });
  }
  // Updates `auth` before notifying, so the sync gets the same state from the argument and from
  // its callback. Needs makeSync() first.
  void signIn(const QString& account, const QString& token = "tok") {
    auth.status = AuthStatus::authenticated;
    auth.accountId = account;
    auth.accessToken = token;
    sync->onAuthChanged(auth);
  }
  // Counts requests that have reached the hub, which lags behind the sync's own fetchesStarted().
  std::size_t fetches() { return hub.requestsTo("/v1/project-plugins").size(); }

  // Members are destroyed in reverse order, so the clock and the hub outlive the plugins peer and
  // the sync that use them.
  FakeClock clock;
  peers::TestHub hub;
  peers::HubProjectPlugins plugins{hub};
  std::unique_ptr<PreferenceStore> prefs = memoryStore();
  AuthState auth;
  std::unique_ptr<ProjectPluginsSync> sync;
};

TEST_F(ProjectPluginsSyncTest, SignInRestoresTheCacheThenAppliesTheHubsNewerCatalog) {
  ProjectPluginCatalog::writeCache(*prefs, parseJson(R"({"version":"old","plugins":[{"id":"cached","version":"1"}]})"),
                                   "acc-1");
  makeSync();
  signIn("acc-1");
  // Checked without waiting, so the cache has to be restored inside onAuthChanged itself.
  EXPECT_EQ(ProjectPluginCatalog::version(), "old") << "the saved reply shows before the hub answers";
  ASSERT_TRUE(testing::waitFor([&] { return ProjectPluginCatalog::version() == "catalog-1"; }));
  EXPECT_EQ(ProjectPluginCatalog::current().plugins.at(0).id, "git");
  EXPECT_EQ(peers::HubProjectPlugins::bearerOf(hub.requestsTo("/v1/project-plugins").at(0)), "tok");
  // The new version may be visible before the fetch has ended, so the saved text is read only once
  // fetching is over.
  ASSERT_TRUE(testing::waitFor([&] { return !sync->isFetching(); }));
  EXPECT_TRUE(prefs->getString("project_plugin_catalog_v2_acc-1")->contains("catalog-1"));

  signIn("acc-1", "tok-refreshed");
  EXPECT_EQ(fetches(), 1u) << "a token refresh does not fetch";

  auth = AuthState{.status = AuthStatus::unauthenticated};
  sync->onAuthChanged(auth);
  EXPECT_EQ(ProjectPluginCatalog::version(), "") << "sign-out empties the catalog at once";
  signIn("acc-1");
  // Again read with no wait, so this version can only come from the cache and not from a new
  // reply.
  EXPECT_EQ(ProjectPluginCatalog::version(), "catalog-1") << "the account's cache stays after sign-out";
}

TEST_F(ProjectPluginsSyncTest, HubReconnectionsResyncAtMostEveryFifteenSeconds) {
  makeSync();
  signIn("acc-1");
  ASSERT_TRUE(testing::waitFor([&] { return fetches() == 1u && !sync->isFetching(); }));
  // Passes although the sign-in has just fetched: that fetch does not open the 15 second window,
  // only a resync does.
  sync->onHubHealthy(true);
  ASSERT_TRUE(testing::waitFor([&] { return fetches() == 2u; })) << "the first reconnection resyncs";
  sync->onHubHealthy(true);
  // Uses the count of started fetches, since a wrongly sent request might not have reached the hub
  // yet.
  EXPECT_EQ(sync->fetchesStarted(), 2) << "staying healthy is no reconnection";
  sync->onHubHealthy(false);
  clock.advance(Millis(14'000));
  sync->onHubHealthy(true);
  EXPECT_EQ(sync->fetchesStarted(), 2) << "within 15 s of the last resync";
  sync->onHubHealthy(false);
  // 14,000 plus 1,000 ms makes exactly 15 s since the last resync, which is enough. The refused
  // attempt at 14 s did not restart the window.
  clock.advance(Millis(1'000));
  sync->onHubHealthy(true);
  EXPECT_EQ(sync->fetchesStarted(), 3);
  ASSERT_TRUE(testing::waitFor([&] { return fetches() == 3u && !sync->isFetching(); }));
}

TEST_F(ProjectPluginsSyncTest, AReplyAfterAnAccountSwitchIsDropped) {
  makeSync();
  int answered = 0;
  // Versions follow the order of requests. The first answer is held for 3 s of clock time, so it
  // arrives after the second account's catalog is in place.
  hub.route("GET", "/v1/project-plugins", [this, &answered](const peers::HubRequest&) {
    const bool first = ++answered == 1;
    Json body = plugins.catalog();
    body["version"] = first ? "for-acc-1" : "for-acc-2";
    return first ? HubResponse::json(body).delayed(Millis(3'000)) : HubResponse::json(body);
  });
  signIn("acc-1");
  // The first request must be at the hub before the switch, or the delayed answer could go to
  // acc-2.
  ASSERT_TRUE(testing::waitFor([&] { return fetches() == 1u; }));
  signIn("acc-2");
  ASSERT_TRUE(testing::waitFor([&] { return ProjectPluginCatalog::version() == "for-acc-2"; }));
  clock.advance(Millis(3'000));
  ASSERT_TRUE(testing::waitFor([&] { return !sync->isFetching(); }));
  EXPECT_EQ(ProjectPluginCatalog::version(), "for-acc-2");
  EXPECT_FALSE(prefs->contains("project_plugin_catalog_v2_acc-1")) << "nothing cached for the old account";
}

TEST_F(ProjectPluginsSyncTest, FailedFetchesLeaveTheCatalogAsItWas) {
  makeSync();
  // Three ways to fail: an HTTP error, a body that is not JSON, and valid JSON whose empty version
  // is refused. None may reach the catalog or the cache.
  for (HubResponse response : {HubResponse::error(500, "boom"), HubResponse::raw("nope", "text/plain"),
                               HubResponse::json(parseJson(R"({"version":"","plugins":[]})"))}) {
    hub.route("GET", "/v1/project-plugins", [response](const peers::HubRequest&) { return response; });
    // Signing out between rounds makes the next signIn a real change of account, so that each
    // response gets its own fetch.
    auth = {};
    sync->onAuthChanged(auth);
    signIn("acc-1");
    ASSERT_TRUE(testing::waitFor([&] { return sync->fetchesStarted() > 0 && !sync->isFetching(); }));
    EXPECT_EQ(ProjectPluginCatalog::version(), "");
    EXPECT_FALSE(prefs->contains("project_plugin_catalog_v2_acc-1"));
  }
  // The status is still authenticated and the account is new, so the missing token alone holds the
  // fetch back.
  auth.accessToken = QString();
  auth.accountId = "acc-9";
  const int before = sync->fetchesStarted();
  sync->onAuthChanged(auth);
  EXPECT_EQ(sync->fetchesStarted(), before) << "no token, no request";
}

}  // namespace
}  // namespace wendrake
