/*
 * Checks how a project's plugin contributions are gathered: the keys first, then the notifier
 * alone against a test hub, then the providers over a signed-in session. The catalog and the
 * user's toggles decide which plugins are asked, the hub answers one report request per plugin,
 * and the answers become a PluginProjectState that listeners hear of when it differs from the
 * last. Delayed answers and token refreshes run on a fake clock the tests advance by hand, while
 * waitFor lets the real requests arrive. So a test waits until a request has reached the hub
 * before it moves the clock.
 */
#include "app/services/project_plugins/plugin_project_state.h"

#include <gtest/gtest.h>

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/extension_toggles_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/project_plugin_contributions_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/extensions/extension_toggles.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "app/services/project_plugins/project_plugin_client.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/hub_project_plugins.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using peers::HubResponse;
using testing::parseJson;

// Builds a contributions array with a single entry. The label is the part the tests read back
// through badgeLabels, so it shows which plugin, and which of its answers, reached the state.
Json badge(const char* plugin, const char* label) {
  return Json::array({Json{{"plugin_id", plugin},
                           {"slot", "terminal.header.badges"},
                           {"decoration", {{"icon", "git"}, {"label", label}}}}});
}

// Keeps the order the state holds them in, so comparisons with a list also check the order of
// plugins. Every contribution in this slot must carry a decoration, since it is dereferenced
// unchecked.
QStringList badgeLabels(const PluginProjectState& s) {
  QStringList out;
  for (const ResolvedContribution& c : s.contributions.forSlot(kPluginSlotTerminalHeaderBadges))
    out << c.decoration->label;
  return out;
}

TEST(PluginProjectKey, SelectionIdsAndKeys) {
  // The separator is a real NUL character, held as a QChar because a NUL inside a plain string
  // literal would end the text there.
  const QChar nul(u'\0');
  // The pane id is trimmed, and once there is one the directory plays no part: " %3 " with "/src"
  // gives lab, pane, %3 joined by NULs. The middle word keeps a pane id and a directory with the
  // same text apart.
  EXPECT_EQ(pluginSelectionId("lab", QString(" %3 "), "/src"), "lab" + QString(nul) + "pane" + nul + "%3");
  EXPECT_EQ(pluginSelectionId("lab", QString("  "), "/src"), "lab" + QString(nul) + "project" + nul + "/src")
      << "a blank pane id counts as none";
  EXPECT_EQ(pluginSelectionId("lab", std::nullopt, "/src"), pluginSelectionId("lab", QString(""), "/src"));
  const PluginProjectKey key = PluginProjectKey::forProject("lab", "/src", QString("%3"));
  EXPECT_EQ(key.cwd, "/src");
  EXPECT_EQ(key.selectionId(), pluginSelectionId("lab", QString("%3"), "/src"));
  const PluginProjectKey picked = key.withSelection(QString("main"));
  EXPECT_NE(picked, key);
  // The ordering has to tell the keys apart as well as equality does, or an ordered container
  // would file both selections under one entry.
  EXPECT_TRUE(key < picked || picked < key);
  EXPECT_EQ(picked.withSelection(std::nullopt), key);
  EXPECT_NE(PluginProjectKey::forProject("lab", "/src"), key);
}

// Runs the notifier without providers. Its dependencies are lambdas over the fixture's members, so
// a test changes client, toggles or catalog directly and then calls make() and run().
class PluginContributionsStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(port, 0);
    for (const char* id : {"a", "b", "c"}) {
      plugins.addPlugin(id, "1");
      plugins.setReport(id, Json{{"from", id}}, badge(id, id));
    }
    // The catalog is parsed from what the hub offers at this moment. A test that adds plugins
    // later has to parse it again, or the notifier will not know them.
    catalog = PluginCatalogModel::fromJson(plugins.catalog());
  }
  void TearDown() override {
    // The notifier goes first, so the timers that are run out next find no holder to publish to.
    holder.reset();
    testing::runOutPendingTimers(clock);
  }
  // Replaces any earlier notifier and its listener. The publishes count is not reset, so it adds
  // up over several calls within one test.
  void make(PluginProjectKey key = PluginProjectKey::forProject("lab", "/src", QString("%1"))) {
    holder = std::make_unique<PluginContributionsNotifier>(
        std::move(key), PluginContributionsNotifier::Deps{.client = [this] { return client; },
                                                          .toggles = [this] { return &toggles; },
                                                          .catalog = [this]() -> const PluginCatalogModel& {
                                                            // The explicit reference return type matters:
                                                            // without it the lambda would return a copy, and the
                                                            // notifier would be handed a reference to a
                                                            // temporary.
                                                            return catalog;
                                                          }});
    published = holder->addListener([this] { ++publishes; });
  }
  // Drives one recompute to its end and returns the state's data, or null if there is none. The
  // pointer looks into the notifier's state, so read it before the next run() or make().
  const PluginProjectState* run() {
    auto done = testing::start(holder->recompute());
    EXPECT_TRUE(testing::waitFor([&] { return *done; }));
    return holder->state().dataOrNull();
  }
  std::vector<peers::HubRequest> reports() { return hub.requestsTo("/v1/project-plugins/report"); }

  FakeClock clock;
  peers::TestHub hub;
  quint16 port = hub.listen();  // before the client that takes its address
  peers::HubProjectPlugins plugins{hub};
  PluginCatalogModel catalog;
  std::optional<ProjectPluginClient> client{ProjectPluginClient(hub.httpBase(), "tok")};
  ExtensionTogglesNotifier toggles;
  std::unique_ptr<PluginContributionsNotifier> holder;
  Subscription published;
  int publishes = 0;
};

TEST_F(PluginContributionsStateTest, PluginsAreEvaluatedOneAfterAnotherAndAFailureSkipsOnlyItsPlugin) {
  // The first answer is held for 1,000 ms of fake time and the second is a failure, so one pass
  // covers both the waiting and the skipping.
  plugins.scriptReportNext("a", HubResponse::json(parseJson(R"({"report":{"from":"a"},"contributions":[]})"))
                                     .delayed(Millis(1'000)));
  plugins.scriptReportNext("b", HubResponse::error(500, "boom"));
  make();
  auto done = testing::start(holder->recompute());
  ASSERT_TRUE(testing::waitFor([&] { return reports().size() == 1u; }));
  // Gives a request sent too early real time to arrive. Without the pause the count of one would
  // hold simply because it was checked at once.
  testing::pumpEvents(50);
  EXPECT_EQ(reports().size(), 1u) << "the next plugin waits for the first";
  clock.advance(Millis(1'000));
  ASSERT_TRUE(testing::waitFor([&] { return *done; }));
  // The failed request counts too: three were sent, though only two reports are kept below.
  ASSERT_EQ(reports().size(), 3u);
  QStringList order;
  for (const auto& r : reports()) order << QString::fromStdString((*r.json())["plugin_id"].get<std::string>());
  EXPECT_EQ(order, (QStringList{"a", "b", "c"}));
  EXPECT_EQ((*reports()[0].json())["pane_id"], "%1");
  const PluginProjectState* s = holder->state().dataOrNull();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->reports.keys(), (QList<QString>{"a", "c"}));
  EXPECT_EQ(s->reports.find("c")->report, (Json{{"from", "c"}}));
  // Plugin a has a report but no badge, because its scripted answer carries an empty contributions
  // list.
  EXPECT_EQ(badgeLabels(*s), QStringList{"c"});
}

TEST_F(PluginContributionsStateTest, OnlyEnabledPluginsWithEveryPermissionGrantedAreEvaluated) {
  plugins.addPlugin("locked", "1", true, {}, false);
  plugins.addPlugin("off", "1", false);
  plugins.addPlugin("chosen", "1", false);
  catalog = PluginCatalogModel::fromJson(plugins.catalog());
  // The user's choice overrides the catalog both ways: b is on there and switched off, chosen is
  // off and switched on. For locked the switch is not enough. Nothing waits for these calls, so
  // the choices must already be in place when recompute reads the toggles.
  spawn(toggles.setPackageEnabled("b", false), "test");
  spawn(toggles.setPackageEnabled("chosen", true), "test");
  spawn(toggles.setPackageEnabled("locked", true), "test");
  make();
  const PluginProjectState* s = run();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->reports.keys(), (QList<QString>{"a", "c", "chosen"}));
  for (const auto& r : reports()) {
    const std::string id = (*r.json())["plugin_id"].get<std::string>();
    EXPECT_NE(id, "locked") << "needs additional access: no report request";
    EXPECT_NE(id, "off");
    EXPECT_NE(id, "b") << "the user's off wins";
  }
}

TEST_F(PluginContributionsStateTest, EmptyKeysAndNoClientGiveTheEmptyStateWithoutRequests) {
  // One key lacks the first part and the other the directory; either gap alone is enough to stop
  // the evaluation.
  for (PluginProjectKey key : {PluginProjectKey::forProject("", "/src"), PluginProjectKey::forProject("lab", "")}) {
    make(key);
    const PluginProjectState* s = run();
    ASSERT_NE(s, nullptr);
    // The result is data equal to a default state, not a missing value, so a listener can tell
    // "nothing to show" from "not evaluated yet".
    EXPECT_EQ(*s, PluginProjectState{});
  }
  client.reset();
  make();
  EXPECT_EQ(*run(), PluginProjectState{});
  // The client is put back so that the empty catalog is the only reason left for the last empty
  // state.
  client.emplace(hub.httpBase(), "tok");
  catalog = {};
  make();
  EXPECT_EQ(*run(), PluginProjectState{});
  // The hub keeps its requests for the whole test, so this one check covers all four runs above.
  EXPECT_TRUE(reports().empty());
}

TEST_F(PluginContributionsStateTest, AnEqualResultIsNotPublishedAgain) {
  make();
  ASSERT_NE(run(), nullptr);
  EXPECT_EQ(publishes, 1);
  EXPECT_NE(run(), nullptr);
  // Two runs of three plugins each make six requests: equality is judged on the result, after
  // asking, and does not save the requests.
  EXPECT_EQ(reports().size(), 6u) << "asked again";
  EXPECT_EQ(publishes, 1) << "the same reports: nothing new to show";
  plugins.setReport("b", Json{{"from", "b2"}}, badge("b", "b2"));
  EXPECT_EQ(badgeLabels(*run()), (QStringList{"a", "b2", "c"}));
  EXPECT_EQ(publishes, 2);
}

// The providers over the real sign-in against the test hub.
class PluginContributionsProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    // The catalog is static and outlives a test, so it is cleared here and again in TearDown to
    // keep plugins from leaking between tests.
    ProjectPluginCatalog::clear();
    plugins.addPlugin("git", "1");
    plugins.setReport("git", Json{{"head", "abc"}}, badge("git", "main"));
    ASSERT_TRUE(ProjectPluginCatalog::applyPayload(plugins.catalog()));
    accounts.addUser("ada", "pw");
    // The container receives raw pointers to prefs and secure, so both have to live longer than it
    // does.
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(hubUrlProvider, hub.wsUrl())});
    auto done = testing::start(container->read(authProvider).login("ada", "pw"));
    // Signing in has to finish before a test listens to contributions, since the requests carry
    // the session's token.
    ASSERT_TRUE(testing::waitFor([&] { return done->has_value(); }));
    ASSERT_EQ(container->state(authProvider).status, AuthStatus::authenticated);
  }
  void TearDown() override {
    // Listeners go before the container: some capture locals of the test body, which no longer
    // exist by now.
    subs.clear();
    container.reset();
    testing::runOutPendingTimers(clock);
    ProjectPluginCatalog::clear();
  }
  // Without an argument it counts requests that have no selection field at all; with one, only
  // those whose selection equals it. After "feature" is picked below, reportsFor("feature") is 1
  // while reportsFor() stays at 2.
  std::size_t reportsFor(std::optional<std::string> selection = std::nullopt) {
    std::size_t n = 0;
    for (const auto& r : hub.requestsTo("/v1/project-plugins/report")) {
      const Json body = *r.json();
      const bool has = body.contains("selection");
      if (!selection ? !has : has && body["selection"] == *selection) ++n;
    }
    return n;
  }

  FakeClock clock;
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  peers::HubProjectPlugins plugins{hub};
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  std::vector<ProviderSubscription> subs;
};

TEST_F(PluginContributionsProviderTest, ATokenRefreshAsksAgainAndASelectionHasItsOwnCachedKey) {
  const PluginProjectKey key = PluginProjectKey::forProject("lab", "/src", QString("%1"));
  int publishes = 0;
  subs.push_back(container->listen(projectPluginContributionsProvider(key),
                                   [&](const AsyncValue<PluginProjectState>&) { ++publishes; }));
  auto data = [&](const PluginProjectKey& k) { return container->state(projectPluginContributionsProvider(k)).dataOrNull(); };
  ASSERT_TRUE(testing::waitFor([&] { return data(key) != nullptr; }));
  EXPECT_EQ(badgeLabels(*data(key)), QStringList{"main"});
  EXPECT_EQ(peers::HubProjectPlugins::bearerOf(hub.requestsTo("/v1/project-plugins/report").at(0)),
            container->state(authProvider).token());
  ASSERT_EQ(publishes, 1);

  const QString before = container->state(authProvider).token();
  // Steps the clock a minute at a time, for at most 240 minutes of fake time, and stops as soon as
  // the token differs. This way the test does not depend on when exactly the refresh falls due.
  for (int i = 0; i < 240 && container->state(authProvider).token() == before; ++i) {
    const std::size_t refreshes = hub.requestsTo("/v1/auth/refresh").size();
    clock.advance(Millis(60'000));
    // Once the refresh is asked the clock stands still until the session has its new
    // token: moving it on would run out the answers' time-outs on a loaded machine.
    if (testing::waitFor([&] { return hub.requestsTo("/v1/auth/refresh").size() > refreshes; }, 20))
      testing::waitFor([&] { return container->state(authProvider).token() != before; });
  }
  ASSERT_NE(container->state(authProvider).token(), before) << "the session refreshed its token";
  ASSERT_TRUE(testing::waitFor([&] { return reportsFor() == 2u; })) << "the key was evaluated again";
  // The request reaching the hub does not mean its answer was handled. The second run has to be
  // complete before the publish count says anything.
  ASSERT_TRUE(testing::waitFor([&] { return container->read(projectPluginContributionsProvider(key)).runs() >= 2; }));
  clock.flush();
  EXPECT_EQ(publishes, 1) << "an equal state is not published";

  PluginSelectionNotifier& selection = container->read(pluginSelectionProvider(key.selectionId()));
  selection.select(QString("feature"));
  // The selection is part of the key, so choosing "feature" leads to a separate provider entry and
  // leaves the first one untouched.
  const PluginProjectKey picked = key.withSelection(container->state(pluginSelectionProvider(key.selectionId())));
  subs.push_back(container->listen(projectPluginContributionsProvider(picked), [](const auto&) {}));
  ASSERT_TRUE(testing::waitFor([&] { return data(picked) != nullptr; }));
  EXPECT_EQ(reportsFor("feature"), 1u);
  selection.select(std::nullopt);
  const PluginProjectKey cleared = key.withSelection(container->state(pluginSelectionProvider(key.selectionId())));
  EXPECT_EQ(cleared, key);
  EXPECT_NE(data(cleared), nullptr) << "the earlier key's state is still cached";
  // The first key's subscription is still held in subs, and going back to it reads the state it
  // already has.
  EXPECT_EQ(reportsFor(), 2u) << "without a new request";
}

TEST_F(PluginContributionsProviderTest, SwitchingAPluginOffOrOnEvaluatesAgainButAWriteStateDoesNot) {
  const PluginProjectKey key = PluginProjectKey::forProject("lab", "/src", QString("%1"));
  subs.push_back(container->listen(projectPluginContributionsProvider(key), [](const auto&) {}));
  auto data = [&] { return container->state(projectPluginContributionsProvider(key)).dataOrNull(); };
  ASSERT_TRUE(testing::waitFor([&] { return data() && badgeLabels(*data()) == QStringList{"main"}; }));
  // The count so far is the baseline: the checks below compare run counts, since a repeated
  // evaluation with an equal result would not show in the badges.
  const int runs = container->read(projectPluginContributionsProvider(key)).runs();
  ExtensionTogglesNotifier& toggles = container->read(extensionTogglesProvider);

  // The hub holds the answer: the switch is off at once and the badge goes with it.
  plugins.scriptPutNext(peers::HubResponse::json(Json{{"revision", 5}}).delayed(Millis(2000)));
  spawn(toggles.setPackageEnabled("git", false), "test");
  ASSERT_TRUE(testing::waitFor([&] { return data() && badgeLabels(*data()).isEmpty(); }));
  const int afterOff = container->read(projectPluginContributionsProvider(key)).runs();
  EXPECT_GT(afterOff, runs);
  // The confirmation only settles the write state: nothing is evaluated for it.
  ASSERT_TRUE(testing::waitFor([&] { return hub.requestsTo("/v1/account/extension-preferences/git").size() == 1u; }));
  // The answer's delay is fake time, so the write stays unconfirmed until this step. That
  // separates the evaluation caused by the switch from anything the confirmation might cause.
  clock.advance(Millis(2000));
  ASSERT_TRUE(testing::waitFor(
      [&] { return toggles.writeStateFor(ExtensionSubjectKind::plugin, "git") == ExtensionWriteState::settled; }));
  // Lets work that is already due run before the comparison, so an evaluation triggered by the
  // confirmation would be counted.
  clock.flush();
  EXPECT_EQ(container->read(projectPluginContributionsProvider(key)).runs(), afterOff);

  // The way back: the hub's report for the plugin has not changed, so the same badge returns once
  // the plugin is evaluated again.
  spawn(toggles.setPackageEnabled("git", true), "test");
  ASSERT_TRUE(testing::waitFor([&] { return data() && badgeLabels(*data()) == QStringList{"main"}; }));
}

}  // namespace
}  // namespace wendrake
