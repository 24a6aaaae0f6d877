/*
 * Drives ExtensionTogglesNotifier against a listening test hub and checks how a switch moves from
 * a local choice to the value the hub confirms. Writes run as spawned tasks counted in inFlight_,
 * so a test waits for the hub to see the PUT and then for that count to reach zero before it reads
 * the state. Answers travel in real time, while retries and delayed answers move with the fake
 * clock, which is why waitFor and clock.advance alternate. A hub fault must be scripted before the
 * switch that is to meet it.
 */
#include "app/services/extensions/extension_toggles.h"

#include <random>

#include <gtest/gtest.h>

#include "app/services/project_plugins/project_plugin_catalog.h"
#include "runtime/async/spawn.h"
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
using K = ExtensionSubjectKind;
using W = ExtensionWriteState;

const ContributionId kZoom{"wendrake.terminal", "zoom"};
const ContributionId kFiles{"wendrake.files", "button"};
// A protected control: setEnabled leaves it on and sends nothing, and a legacy list that names it
// has no effect on it.
const ContributionId kLock{"wendrake.terminal", "work_item_lock"};

class ExtensionTogglesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    // The catalog is static and shared by the whole process, so it is emptied on both sides of a
    // test; otherwise the plugins loaded by the migration test would leak into others.
    ProjectPluginCatalog::clear();
  }
  void TearDown() override {
    // The notifier goes first, so the leftover timers run without a live one.
    toggles.reset();
    testing::runOutPendingTimers(clock);
    ProjectPluginCatalog::clear();
  }

  void make() {
    // The callbacks read auth and the hub address when called, so a test can change the token in
    // auth without telling the notifier. Calling make() again acts as a restart over the same
    // stored preferences; the new notifier is built before the old one is destroyed.
    toggles = std::make_unique<ExtensionTogglesNotifier>(
        ExtensionTogglesDeps{.auth = [this] { return auth; }, .hubUrl = [this] { return hub.wsUrl(); }, .prefs = prefs.get()});
  }
  // Needs make() first. The member is set before the notifier is told, because a write started by
  // the change takes its token from there.
  void signIn(const QString& account, const QString& token = "tok") {
    auth = AuthState{.status = AuthStatus::authenticated, .accountId = account, .accessToken = token};
    toggles->onAuthChanged(auth);
  }
  // Signs in and waits for the refresh that the sign-in starts to be applied.
  void signInSynced(const QString& account) {
    // Moves the hub's revision, as one stored choice gives revision 1 in the first test, so the
    // wait below is not met by a fresh snapshot before the fetch has answered.
    plugins.setPreference("plugin", "seed", true);
    signIn(account);
    ASSERT_TRUE(testing::waitFor([&] { return toggles->state().snapshot.revision == plugins.revision(); }));
  }
  std::size_t puts() const {
    std::size_t n = 0;
    for (const auto& r : hub.requests()) n += r.method == "PUT";
    return n;
  }
  // Counts fetches only: the token refresh test still expects 1 here after one fetch and one PUT.
  std::size_t gets() const { return hub.requestsTo("/v1/account/extension-preferences").size(); }
  // Runs until the hub has seen `n` PUTs and no answer is outstanding.
  void settle(std::size_t n) {
    // Seeing the PUT is not enough, since its answer must still come back and be applied; the busy
    // count shows that. A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(testing::waitFor([&] { return puts() >= n; })) << puts() << " of " << n;
    clock.flush();
    ASSERT_TRUE(testing::waitFor([&] { return !busy(); }));
  }
  bool busy() const { return inFlight_ > 0; }
  void set(const ContributionId& id, bool on) { track(toggles->setEnabled(id, on)); }
  void setPlugin(const QString& id, bool on) { track(toggles->setPackageEnabled(id, on)); }
  void track(QCoro::Task<void> task) {
    // Raised before the spawn, because the task may run a long way, or even finish, before spawn
    // returns.
    ++inFlight_;
    // The lambda captures nothing and takes the task and counter as parameters: parameters live in
    // the coroutine frame, while captures would die with this temporary lambda at the first
    // suspension. The count also falls for a write that ends as pendingSync, so settle() works
    // during an outage.
    spawn([](QCoro::Task<void> t, int* n) -> QCoro::Task<void> {
      co_await std::move(t);
      --*n;
    }(std::move(task), &inFlight_),
          "toggle");
  }
  // Signed in, with the zoom switched off while the hub is down.
  void signedInWithZoomPending() {
    make();
    signInSynced("acc-1");
    plugins.scriptPutNext(HubResponse::error(503, "down"));
    set(kZoom, false);
    settle(1);
    ASSERT_EQ(state(kZoom), W::pendingSync);
  }
  W state(const ContributionId& id) const { return toggles->writeStateFor(K::nativeContribution, id.qualified()); }

  // Declared first, so it is destroyed after everything below that may hold timers.
  FakeClock clock;
  peers::TestHub hub;
  peers::HubProjectPlugins plugins{hub};
  std::unique_ptr<PreferenceStore> prefs =
      std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  AuthState auth;
  std::unique_ptr<ExtensionTogglesNotifier> toggles;
  int inFlight_ = 0;
};

TEST_F(ExtensionTogglesTest, AcceptedWritesSettleAndRefusedOnesRevertToFailed) {
  // Gives the files button a confirmed "on" to fall back to when its write is refused further
  // down.
  plugins.setPreference("native_contribution", kFiles.qualified(), true);
  make();
  signIn("acc-1");
  ASSERT_TRUE(testing::waitFor([&] { return toggles->state().snapshot.revision == 1; }));

  set(kZoom, false);
  EXPECT_TRUE(toggles->isDisabled(kZoom)) << "the switch moves at once";
  EXPECT_EQ(state(kZoom), W::saving);
  settle(1);
  EXPECT_EQ(state(kZoom), W::settled);
  EXPECT_TRUE(toggles->isDisabled(kZoom));
  // The seeded choice made revision 1 and the accepted PUT made 2.
  EXPECT_EQ(toggles->state().snapshot.revision, 2);
  EXPECT_EQ(peers::HubProjectPlugins::bearerOf(hub.requests().back()), "tok");

  // A 409 is final: the pending value is dropped and no retry is set. A 503, as in the outage
  // test, keeps the value and schedules one.
  plugins.scriptPutNext(HubResponse::error(409, "conflict"));
  set(kFiles, false);
  EXPECT_TRUE(toggles->isDisabled(kFiles));
  settle(2);
  EXPECT_EQ(state(kFiles), W::failed);
  EXPECT_FALSE(toggles->isDisabled(kFiles)) << "back to the confirmed value";
  EXPECT_FALSE(toggles->retryScheduled());

  set(kLock, false);
  EXPECT_FALSE(toggles->isDisabled(kLock));
  EXPECT_EQ(state(kLock), W::settled) << "a protected control cannot be switched";
  EXPECT_EQ(puts(), 2u);
  // The key is spelled out instead of built with cacheKeyFor, so a change of its format, which
  // would orphan stored caches, fails here.
  EXPECT_TRUE(prefs->getString("wendrake_extension_prefs_v1_acc-1")->contains("wendrake.terminal/zoom"));
}

TEST_F(ExtensionTogglesTest, AnOutageKeepsValuesPendingAndRetriesAfterTwentySeconds) {
  signedInWithZoomPending();
  EXPECT_TRUE(toggles->isDisabled(kZoom));
  EXPECT_TRUE(toggles->retryScheduled());
  // 19,900 ms is just short of the retry; the next 100 ms complete the 20,000.
  clock.advance(Millis(19'900));
  EXPECT_EQ(puts(), 1u);
  clock.advance(Millis(100));
  ASSERT_TRUE(testing::waitFor([&] { return state(kZoom) == W::settled; }));
  EXPECT_EQ(puts(), 2u);
  EXPECT_EQ(ExtensionPreferenceSnapshot::fromJson(plugins.preferencesJson())
                .choiceFor(K::nativeContribution, kZoom.qualified()),
            false);

  // Without a token a change waits, with no timer, for the next change or refresh.
  auth.accessToken = QString();
  set(kFiles, false);
  EXPECT_EQ(state(kFiles), W::pendingSync);
  EXPECT_FALSE(toggles->retryScheduled());
  auth.accessToken = QString("tok-2");
  toggles->onAuthChanged(auth);
  // The end of this refresh delivers the waiting value as the third PUT; no timer was set that
  // could have sent it.
  track(toggles->refresh());
  ASSERT_TRUE(testing::waitFor([&] { return state(kFiles) == W::settled; })) << "delivered after the refresh";
  EXPECT_EQ(puts(), 3u);
}

TEST_F(ExtensionTogglesTest, AFlipMidFlightIgnoresTheFirstOutcome) {
  make();
  signInSynced("acc-1");
  // The answer to the first PUT is held for a second on the fake clock, which leaves room to flip
  // the switch while it is outstanding.
  plugins.scriptPutNext(HubResponse::json(Json{{"revision", 50}}).delayed(Millis(1'000)));
  setPlugin("git", false);
  ASSERT_TRUE(testing::waitFor([&] { return puts() == 1u; }));
  setPlugin("git", true);
  EXPECT_TRUE(toggles->isPackageEnabled("git", false));
  // A condition that is never true simply runs the event loop for 50 ms of real time, enough for a
  // second PUT sent too early to show up.
  testing::waitFor([&] { return false; }, 50);
  EXPECT_EQ(puts(), 1u) << "the second value waits for the first answer, so the hub sees them in order";
  clock.advance(Millis(1'000));
  ASSERT_TRUE(testing::waitFor([&] { return !busy(); }));
  EXPECT_EQ(puts(), 2u);
  EXPECT_TRUE(toggles->isPackageEnabled("git", false)) << "the late answer to false did not win";
  EXPECT_EQ(toggles->writeStateFor(K::plugin, "git"), W::settled);
  // Snapshot keys are the kind, a colon and the id, so the plugin "git" is stored as "plugin:git".
  EXPECT_EQ(toggles->state().snapshot.confirmed.find("plugin:git")->enabled, true);
}

TEST_F(ExtensionTogglesTest, ATokenRefreshKeepsPendingValuesAndAnAccountChangeResets) {
  make();
  // An account without a confirmed choice.
  plugins.scriptFetchNext(HubResponse::json(parseJson(R"({"revision":7,"preferences":[]})")));
  signIn("acc-1");
  ASSERT_TRUE(testing::waitFor([&] { return toggles->state().snapshot.revision == 7; }));
  plugins.scriptPutNext(HubResponse::error(503, "down"));
  set(kZoom, false);
  settle(1);
  ASSERT_EQ(state(kZoom), W::pendingSync);
  ASSERT_TRUE(toggles->state().snapshot.confirmed.empty());

  // A refresh passes through signing in, then comes back with a new token.
  toggles->onAuthChanged(AuthState{.status = AuthStatus::signingIn, .accountId = QString("acc-1")});
  signIn("acc-1", "tok-refreshed");
  EXPECT_EQ(state(kZoom), W::pendingSync) << "an account without confirmed choices keeps its pending ones";
  EXPECT_TRUE(toggles->isDisabled(kZoom));
  EXPECT_EQ(gets(), 1u);

  // The cache and the hub disagree on the files button, so the two stages of the sign-in can be
  // told apart: off from the cache, then on from the hub.
  ASSERT_TRUE(prefs->setString(ExtensionTogglesNotifier::cacheKeyFor("acc-2"),
                               R"({"revision":4,"preferences":[{"subject_kind":"native_contribution","subject_id":"wendrake.files/button","enabled":false,"explicit":true}]})")
                  .ok());
  plugins.setPreference("plugin", "git", true);
  signIn("acc-2");
  EXPECT_FALSE(toggles->isDisabled(kZoom)) << "the other account's choices replace them";
  EXPECT_TRUE(toggles->isDisabled(kFiles)) << "from acc-2's cache at once";
  EXPECT_EQ(toggles->state().snapshot.revision, 4);
  // The fetch count shows that the hub was asked, and the revision that its answer has replaced
  // the cached 4.
  ASSERT_TRUE(testing::waitFor([&] { return gets() == 2u && toggles->state().snapshot.revision == plugins.revision(); }));
  EXPECT_FALSE(toggles->isDisabled(kFiles)) << "then the hub's answer";

  toggles->onAuthChanged(AuthState{.status = AuthStatus::unauthenticated});
  EXPECT_EQ(toggles->state().snapshot, ExtensionPreferenceSnapshot{});
  EXPECT_EQ(toggles->accountKey(), "");
}

TEST_F(ExtensionTogglesTest, TheLegacyListMigratesOnceAndADeclineIsRemembered) {
  ASSERT_TRUE(prefs->setStringList("wendrake_extension_disabled_v1", {kZoom.qualified(), kLock.qualified()}).ok());
  make();
  EXPECT_TRUE(toggles->isDisabled(kZoom));
  EXPECT_FALSE(toggles->isDisabled(kLock)) << "protected";
  EXPECT_TRUE(toggles->legacyMigrationTargets().isEmpty()) << "no plugin ids in the list";
  EXPECT_FALSE(toggles->legacyMigrationDeclined());
  toggles->declineLegacyMigration();
  EXPECT_TRUE(toggles->legacyMigrationDeclined());
  EXPECT_TRUE(prefs->getBool("wendrake_extension_disabled_v1_migration_declined").value_or(false));
  EXPECT_TRUE(toggles->isDisabled(kZoom)) << "declining keeps the list in force here";

  // The plugins entry is what makes the catalog's plugins migration targets. They are listed by
  // display name, or by id when there is none, as for "lint".
  ASSERT_TRUE(prefs->setStringList("wendrake_extension_disabled_v1", {kZoom.qualified(), "wendrake.plugins/terminal_chips"}).ok());
  ASSERT_TRUE(ProjectPluginCatalog::applyPayload(parseJson(
      R"({"version":"v1","plugins":[{"id":"git","version":"1","display_name":"Git"},{"id":"lint","version":"1"}]})")));
  make();
  EXPECT_EQ(toggles->legacyMigrationTargets(), (QStringList{"Git", "lint"}));
  signInSynced("acc-1");
  // The stored decline does not block a migration asked for explicitly. Each of the two list
  // entries becomes an explicit "off" on the hub, and only then is the list gone.
  track(toggles->migrateLegacyMasters());
  settle(2);
  EXPECT_TRUE(toggles->state().legacyDisabled.empty());
  EXPECT_FALSE(prefs->contains("wendrake_extension_disabled_v1"));
  EXPECT_TRUE(toggles->isDisabled(kZoom)) << "now an explicit off of the account";
  const ExtensionPreferenceSnapshot onHub = ExtensionPreferenceSnapshot::fromJson(plugins.preferencesJson());
  EXPECT_EQ(onHub.choiceFor(K::nativeContribution, kZoom.qualified()), false);
  EXPECT_EQ(onHub.choiceFor(K::nativeContribution, "wendrake.plugins/terminal_chips"), false);
  const std::size_t before = puts();
  make();
  signInSynced("acc-1");
  track(toggles->migrateLegacyMasters());
  clock.flush();
  EXPECT_EQ(puts(), before) << "nothing left to migrate";
}

// Random schedules of switches, hub faults, token refreshes, refreshes and time. After
// every step: a pending key is saving or pendingSync, a failed one has no pending
// value, and the choice is the pending value when there is one. At the end, with the
// hub well again, nothing is pending and the hub holds the last choice of every key.
TEST_F(ExtensionTogglesTest, RandomSchedulesEndWithTheLastChoiceOnTheHub) {
  const QString keys[] = {"wendrake.terminal/zoom", "wendrake.files/button", "wendrake.files/transfers"};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    hub.clearRequests();
    make();
    signIn(QStringLiteral("acc-%1").arg(seed));
    std::map<QString, bool> last;
    std::map<QString, bool> refused;  // the last choice was refused and nothing came after
    for (int step = 0; step < 40; ++step) {
      // 0 to 2 flip a switch, 3 changes the token, 4 refreshes, and 5 and 6 move the clock.
      const int op = static_cast<int>(rng() % 7);
      const QString key = keys[rng() % 3];
      if (op <= 2) {
        // 1 is an outage and 2 a slow answer; 0 and 3 leave the hub alone. No final refusal is
        // scripted, since that would revert a choice and break the closing check that the last one
        // wins.
        const int fault = static_cast<int>(rng() % 4);
        if (fault == 1) plugins.scriptPutNext(HubResponse::error(503, "down"));
        if (fault == 2) plugins.scriptPutNext(HubResponse::json(Json{{"revision", 1}}).delayed(Millis(500)));
        const bool on = rng() % 2;
        // Splits at the slash: "wendrake.terminal/zoom" has it at index 17, giving
        // "wendrake.terminal" and "zoom".
        const auto dot = key.indexOf('/');
        set(ContributionId{key.left(dot), key.mid(dot + 1)}, on);
        last[key] = on;
        refused.erase(key);
      } else if (op == 3) {
        signIn(toggles->accountKey(), QStringLiteral("tok-%1").arg(step));
      } else if (op == 4) {
        track(toggles->refresh());
      } else {
        // Up to 24,999 ms, so a single step may or may not reach the 20-second retry.
        clock.advance(Millis(static_cast<int>(rng() % 25'000)));
      }
      testing::waitFor([&] { return false; }, 5);
      const ExtensionPreferenceSnapshot& s = toggles->state().snapshot;
      for (const auto& [k, v] : s.pending) {
        const W* w = s.writeStates.find(k);
        ASSERT_TRUE(w && (*w == W::saving || *w == W::pendingSync)) << k.toStdString();
      }
      for (const auto& [k, w] : s.writeStates)
        if (w == W::failed) {
          ASSERT_FALSE(s.pending.contains(k)) << k.toStdString();
        }
      for (const QString& k : keys) {
        if (const bool* p = s.pending.find("native_contribution:" + k)) {
          ASSERT_EQ(s.choiceFor(K::nativeContribution, k), *p);
        }
      }
    }
    // Late answers wait on the fake clock too: run it until nothing is pending or awaited.
    // Each round first lets the answers on their way arrive (real time), then moves the
    // clock past the retry, so a slow machine only needs more rounds, not luck.
    for (int i = 0; i < 30 && (!toggles->state().snapshot.pending.empty() || busy()); ++i) {
      testing::waitFor([&] { return toggles->state().snapshot.pending.empty() && !busy(); }, 300);
      clock.advance(Millis(21'000));
      testing::waitFor([&] { return toggles->state().snapshot.pending.empty() && !busy(); }, 2000);
    }
    ASSERT_TRUE(testing::waitFor([&] { return !busy(); }));
    ASSERT_TRUE(toggles->state().snapshot.pending.empty());
    const ExtensionPreferenceSnapshot onHub = ExtensionPreferenceSnapshot::fromJson(plugins.preferencesJson());
    for (const auto& [k, v] : last) {
      EXPECT_EQ(toggles->state().snapshot.choiceFor(K::nativeContribution, k), v) << k.toStdString();
      EXPECT_EQ(onHub.choiceFor(K::nativeContribution, k), v) << k.toStdString();
    }
    // Ends this account's notifier before the next seed builds its own.
    toggles.reset();
  }
}

}  // namespace
}  // namespace wendrake
