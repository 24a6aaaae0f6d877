/*
 * Tests how extension preferences are read from JSON and how they travel to and from an account
 * over HTTP. Parsing is lenient: unusable entries are skipped, and a value of the wrong type falls
 * back to a default. The HTTP tests run against a hub inside the test process, which can be given
 * a reply for the next request and records what it received. Failures come back as values: an
 * empty result for a fetch, an outcome for a put and false for the introduction calls.
 */
#include "app/services/extensions/extension_preferences.h"

#include <gtest/gtest.h>

#include "app/services/extensions/extension_preferences_api.h"
#include "runtime/clock/fake_clock.h"
#include "tests/peers/hub_project_plugins.h"
#include "tests/peers/test_hub.h"
#include "tests/app/services/project_plugins/plugin_test_support.h"

namespace wendrake {
namespace {

using peers::HubResponse;
using testing::parseJson;
using K = ExtensionSubjectKind;

TEST(ExtensionPreference, ReadsKindFlagsAndAcknowledgement) {
  // "built" tells whether fromJson gives a value at all; the remaining columns are compared only
  // if it does. The rows fix these rules: the id must be a non-empty string, a missing kind and
  // "plugins" both mean plugin, flags must be real booleans (the text "true" and the number 1 read
  // as false), and an acknowledgement must be a readable time.
  const struct {
    const char* json;
    bool built;
    K kind;
    bool enabled;
    bool explicitChoice;
    bool acknowledged;
  } cases[] = {
      {R"({"subject_kind":"native_contribution","subject_id":"wendrake.files/button","enabled":true,"explicit":true})",
       true, K::nativeContribution, true, true, false},
      {R"({"subject_kind":"plugins","subject_id":"git","enabled":false,"explicit":true})", true, K::plugin, false, true,
       false},
      {R"({"subject_id":"git","enabled":"true","explicit":1})", true, K::plugin, false, false, false},
      {R"({"subject_id":"git","acknowledged_at":"2026-01-02T03:04:05Z"})", true, K::plugin, false, false, true},
      {R"({"subject_id":"git","acknowledged_at":"yesterday"})", true, K::plugin, false, false, false},
      {R"({"subject_id":"git","acknowledged_at":17})", true, K::plugin, false, false, false},
      {R"({"subject_id":""})", false, K::plugin, false, false, false},
      {R"({"subject_id":5})", false, K::plugin, false, false, false},
      {R"({"enabled":true})", false, K::plugin, false, false, false},
  };
  for (const auto& c : cases) {
    const auto p = ExtensionPreference::fromJson(parseJson(c.json));
    ASSERT_EQ(p.has_value(), c.built) << c.json;
    if (!p) continue;
    EXPECT_EQ(p->subjectKind, c.kind) << c.json;
    EXPECT_EQ(p->enabled, c.enabled) << c.json;
    EXPECT_EQ(p->explicitChoice, c.explicitChoice) << c.json;
    EXPECT_EQ(p->acknowledgedAt.has_value(), c.acknowledged) << c.json;
  }
  const auto ack = ExtensionPreference::fromJson(parseJson(
      R"({"subject_kind":"plugin","subject_id":"git","enabled":true,"explicit":true,"acknowledged_at":"2026-01-02T03:04:05.000Z"})"));
  // The dump must match the input exactly, which includes the key order and the three digits of
  // milliseconds.
  EXPECT_EQ(json::dump(ack->toJson()),
            R"({"subject_kind":"plugin","subject_id":"git","enabled":true,"explicit":true,"acknowledged_at":"2026-01-02T03:04:05.000Z"})");
}

TEST(ExtensionPreferenceSnapshot, ReadsRevisionAndPreferencesAndChoosesPendingFirst) {
  // Holds two unusable elements, "x" and an empty id, and "git" twice.
  ExtensionPreferenceSnapshot s = ExtensionPreferenceSnapshot::fromJson(parseJson(R"({"revision":9,"preferences":[
      {"subject_kind":"plugin","subject_id":"git","enabled":true,"explicit":true},
      {"subject_kind":"plugin","subject_id":"lint","enabled":true,"explicit":false},
      {"subject_kind":"native_contribution","subject_id":"wendrake.terminal/zoom","enabled":false,"explicit":true},
      "x",{"subject_id":""},
      {"subject_kind":"plugin","subject_id":"git","enabled":false,"explicit":true}]})"));
  EXPECT_EQ(s.revision, 9);
  // The repeated "git" keeps its first place in the order but takes the later value; the unusable
  // elements leave no key.
  EXPECT_EQ(s.confirmed.keys(), (QList<QString>{"plugin:git", "plugin:lint", "native_contribution:wendrake.terminal/zoom"}));
  EXPECT_EQ(s.choiceFor(K::plugin, "git"), false) << "a later element replaces the earlier";
  EXPECT_EQ(s.choiceFor(K::plugin, "lint"), std::nullopt) << "not explicit: no choice";
  EXPECT_EQ(s.choiceFor(K::nativeContribution, "wendrake.terminal/zoom"), false);
  EXPECT_EQ(s.choiceFor(K::plugin, "wendrake.terminal/zoom"), std::nullopt) << "the kind is part of the key";
  // Pending values use the same "kind:id" keys as the confirmed ones, so they can override a
  // choice without changing it.
  s.pending.insert("plugin:git", true);
  s.writeStates.insert("plugin:git", ExtensionWriteState::saving);
  EXPECT_EQ(s.choiceFor(K::plugin, "git"), true) << "pending wins over an explicit confirmed value";
  EXPECT_EQ(s.writeStateFor(K::plugin, "git"), ExtensionWriteState::saving);
  EXPECT_EQ(s.writeStateFor(K::plugin, "lint"), ExtensionWriteState::settled);
  // The argument lists the known plugin ids. "git" is missing from it and is returned; the
  // terminal contribution is missing too, but it is not a plugin and is left out.
  const auto orphans = s.orphaned({"lint"});
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(orphans[0].subjectId, "git");

  const ExtensionPreferenceSnapshot back = ExtensionPreferenceSnapshot::fromJson(s.toJson());
  EXPECT_EQ(back.revision, 9);
  EXPECT_EQ(back.confirmed, s.confirmed);
  EXPECT_TRUE(back.pending.empty() && back.writeStates.empty()) << "pending values are never written";

  // Revisions must be JSON integers: 3.0 and "4" both read as 0. A wrong outer type gives an empty
  // snapshot, and a wrong "preferences" type an empty map, with no error in either case.
  EXPECT_EQ(ExtensionPreferenceSnapshot::fromJson(parseJson(R"({"revision":3.0,"preferences":[]})")).revision, 0);
  EXPECT_EQ(ExtensionPreferenceSnapshot::fromJson(parseJson(R"({"revision":"4"})")).revision, 0);
  EXPECT_EQ(ExtensionPreferenceSnapshot::fromJson(parseJson("[]")), ExtensionPreferenceSnapshot{});
  EXPECT_TRUE(ExtensionPreferenceSnapshot::fromJson(parseJson(R"({"revision":2,"preferences":{}})")).confirmed.empty());
}

class ExtensionPreferencesApiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(port, 0); }
  // Members are destroyed after TearDown, so the clock, the hub and the API are still alive while
  // the timers run out.
  void TearDown() override { testing::runOutPendingTimers(clock); }

  // Declared first, hence built before the hub and the API and destroyed after them.
  FakeClock clock;
  peers::TestHub hub;
  quint16 port = hub.listen();  // before the members that take its address
  peers::HubProjectPlugins prefs{hub};
  ExtensionPreferencesApi api{hub.httpBase(), "tok-9"};
};

TEST_F(ExtensionPreferencesApiTest, FetchReadsTheAccountsPreferences) {
  // This first stored preference brings the hub's revision to 1, the value expected below.
  prefs.setPreference("plugin", "git", false);
  const auto snapshot = testing::finish(api.fetch());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->revision, 1);
  EXPECT_EQ(snapshot->choiceFor(K::plugin, "git"), false);
  const auto sent = hub.requests().back();
  EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer tok-9"));
  EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json"));

  // Applies to the next fetch alone, so each scripted reply is paired with the call right after
  // it.
  prefs.scriptFetchNext(HubResponse::json(parseJson("[1,2]")));
  const auto notObject = testing::finish(api.fetch());
  ASSERT_TRUE(notObject) << "a 200 that is not an object is an account without preferences";
  EXPECT_TRUE(notObject->confirmed.empty());
  prefs.scriptFetchNext(HubResponse::error(503, "down"));
  EXPECT_FALSE(testing::finish(api.fetch()));
  // A status of 200 with a body that is not JSON is a failure, unlike the valid array above.
  prefs.scriptFetchNext(HubResponse::raw("{", "application/json"));
  EXPECT_FALSE(testing::finish(api.fetch()));
}

TEST_F(ExtensionPreferencesApiTest, PutEncodesTheIdAndReadsTheStatus) {
  EXPECT_EQ(testing::finish(api.put(false, K::nativeContribution, "wendrake.files/button")), PutOutcome::acceptedAt(1));
  const auto sent = hub.requests().back();
  EXPECT_EQ(sent.method, QByteArray("PUT"));
  // The slash inside the id is sent as %2F, or it would split the id into two path segments. The
  // colon below is escaped as %3A.
  EXPECT_EQ(sent.target, QByteArray("/v1/account/extension-preferences/wendrake.files%2Fbutton"));
  EXPECT_EQ(sent.body, QByteArray(R"({"subject_kind":"native_contribution","enabled":false})"));
  (void)testing::finish(api.put(true, K::plugin, "acme:lint"));
  EXPECT_EQ(hub.requests().back().target, QByteArray("/v1/account/extension-preferences/acme%3Alint"));

  // The outcome follows the class of the status: the 4xx rows, even the odd 499, are rejections
  // that a repeat would not help, and the 5xx rows are transient. An accepted put without an
  // integer revision reports 0, and 5.0 is no integer.
  const struct {
    const char* name;
    HubResponse response;
    PutOutcome expected;
  } cases[] = {
      {"200 without revision", HubResponse::json(parseJson("{}")), PutOutcome::acceptedAt(0)},
      {"200 float revision", HubResponse::json(parseJson(R"({"revision":5.0})")), PutOutcome::acceptedAt(0)},
      {"200 revision", HubResponse::json(parseJson(R"({"revision":12})")), PutOutcome::acceptedAt(12)},
      {"400", HubResponse::error(400, "bad"), PutOutcome::rejection()},
      {"409", HubResponse::error(409, "conflict"), PutOutcome::rejection()},
      {"422", HubResponse::error(422, "invalid"), PutOutcome::rejection()},
      {"499", HubResponse::error(499, "odd"), PutOutcome::rejection()},
      {"500", HubResponse::error(500, "boom"), PutOutcome::transient()},
      {"503", HubResponse::error(503, "down"), PutOutcome::transient()},
  };
  for (const auto& c : cases) {
    prefs.scriptPutNext(c.response);
    EXPECT_EQ(testing::finish(api.put(true, K::plugin, "git")), c.expected) << c.name;
  }
  prefs.scriptPutNext(HubResponse::silence());
  // Started without waiting for the result, because the hub stays silent and the time-out needs
  // the clock to move first.
  auto late = testing::start(api.put(true, K::plugin, "git"));
  // The request must have reached the hub before the clock jumps; otherwise the test would not
  // cover the wait for an answer.
  ASSERT_TRUE(testing::waitFor([&] { return prefs.scriptedPutsLeft() == 0; }));
  ASSERT_TRUE(testing::waitRequestsSent());
  // One millisecond past 10 s, by which the call must have given up.
  clock.advance(Millis(10'001));
  ASSERT_TRUE(testing::waitFor([&] { return late->has_value(); }));
  // The outer star reaches the stored optional, the inner one its outcome.
  EXPECT_EQ(**late, PutOutcome::transient()) << "a time-out is transient";
}

TEST_F(ExtensionPreferencesApiTest, IntroductionCallsAreTrueOnlyFor200) {
  EXPECT_TRUE(testing::finish(api.clearIntroductions()));
  EXPECT_EQ(prefs.introductionsCleared(), 1);
  EXPECT_TRUE(testing::finish(api.acknowledgeIntroduction("acme/git")));
  EXPECT_EQ(hub.requests().back().target, QByteArray("/v1/account/extension-preferences/introductions/acme%2Fgit"));
  // The id travels in the path alone.
  EXPECT_TRUE(hub.requests().back().body.isEmpty());
  EXPECT_EQ(prefs.acknowledged(), QStringList{"acme/git"});
  // An empty token makes the hub refuse the call, which shows up as plain false.
  ExtensionPreferencesApi unsigned_{hub.httpBase(), ""};
  EXPECT_FALSE(testing::finish(unsigned_.acknowledgeIntroduction("git"))) << "401";
  // Relies on nothing listening on this local port, so the connection itself fails; that is false
  // too and not an exception.
  ExtensionPreferencesApi nowhere{"http://127.0.0.1:1", "t"};
  EXPECT_FALSE(testing::finish(nowhere.clearIntroductions()));
}

}  // namespace
}  // namespace wendrake
