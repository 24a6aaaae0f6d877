/*
 * Checks how mesh state passes between the notifier in memory and one JSON text in the preference
 * store. A fixture test may first put text in the store, then builds the notifier, lets the queued
 * load run, and reads the state or advances the fake clock to see whether the delayed save comes.
 * A listener on the store counts the writes under the state key. Two tests at the end need no
 * container: one holds the direct text writer to the dump of the built JSON value, the other sends
 * a projection through its own JSON and back.
 */
#include "app/services/mesh/mesh_state_persistence.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/providers/mesh_state_provider.h"
#include "app/providers/preferences_provider.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/providers/mesh_state_test_support.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::cursorAt;
using testing::tmuxPane;
using testing::tmuxSession;
using testing::tmuxWindow;

Json storedMeta(const char* name) {
  return Json{{"sessionName", name},        {"windowCount", 1},         {"totalPaneCount", 1},
              {"isAttached", false},        {"lastAccessedAt", nullptr}, {"lastWindowIndex", nullptr},
              {"lastPaneId", nullptr},      {"connectedAt", "2026-01-01T00:00:00.000Z"}};
}

Json storedBriefing(const char* paneId, double updatedAt, const QString& command = {}) {
  Json b{{"id", std::string("p-") + paneId}, {"node", "n"}, {"pane_id", paneId}, {"updated_at", updatedAt}};
  if (!command.isEmpty()) b["command"] = command.toStdString();
  return b;
}

class MeshStatePersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    writes = prefs->changes().listen([this](const QString& key) {
      // Changes under other keys, such as the removal of the two old list keys, must not disturb
      // the count.
      if (key == QLatin1String(kMeshStateKey)) ++writeCount;
    });
  }

  void store(const Json& machines) {
    ASSERT_TRUE(prefs->setString(kMeshStateKey, QString::fromStdString(json::dump(Json{{"machines", machines}}))).ok());
    // The setup's own write must not count as a save, so counting starts again here.
    writeCount = 0;
  }

  MeshStateNotifier& build() {
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(meshHubLinkProvider, static_cast<MeshHubLink*>(&hubLink)),
    });
    // Reading the provider creates the notifier, which queues its load as a microtask. What was
    // stored is therefore not yet in the state when this returns, and a test can change machines
    // before it arrives.
    return container->read(meshStateProvider);
  }
  const MeshState& mesh() { return container->state(meshStateProvider); }
  void settleMicrotasks() { (void)testing::pumpEvents(20); }
  Json stored() { return *json::parse(prefs->getString(kMeshStateKey).value_or(QString()).toUtf8()); }

  FakeClock clock;
  testing::FakeHubLink hubLink;
  std::unique_ptr<PreferenceStore> prefs;
  Subscription writes;
  int writeCount = 0;
  // Declared last so that it is destroyed first: it was given bare pointers to the store and the
  // hub link.
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(MeshStatePersistenceTest, TenChangesWithinThreeHundredMillisecondsMakeOneWrite) {
  MeshStateNotifier& notifier = build();
  settleMicrotasks();
  notifier.initMachine("c1");
  notifier.updateTree("c1", {tmuxSession("main", {tmuxWindow(0, {tmuxPane("%1", true)})})}, true);
  for (int i = 0; i < 10; ++i) {
    if (i > 0) clock.advance(Millis(30));
    notifier.touchSession("c1", "main");
  }
  // The last change came at 270 ms; the write follows it by 500 ms.
  clock.advance(Millis(490));
  // This is 760 ms after the first change, and the write is due at 270 + 500 = 770. A delay
  // counted from the first change would have written at 500 already.
  EXPECT_EQ(writeCount, 0);
  clock.advance(Millis(20));
  EXPECT_EQ(writeCount, 1);
  const Json machine = stored()["machines"]["c1"];
  EXPECT_TRUE(machine["sessionMeta"].contains("main"));
  EXPECT_EQ(machine["cursor"]["paneId"], "%1");
}

TEST_F(MeshStatePersistenceTest, AMachineBuiltBeforeTheLoadKeepsItsTreeAndCursor) {
  store(Json{{"c1", Json{{"sessionMeta", Json{{"old", storedMeta("old")}}},
                         {"cursor", Json{{"sessionName", "old"}, {"windowIndex", 0}, {"paneId", "%9"}}},
                         {"briefings", Json{{"%1", storedBriefing("%1", 5.0)}}}}},
             {"c2", Json{{"cursor", Json{{"sessionName", "s"}, {"windowIndex", 1}, {"paneId", "%2"}}}}}});
  MeshStateNotifier& notifier = build();
  // The hub's snapshot lands before the load's microtask.
  notifier.initMachine("c1");
  notifier.updateTree("c1", {tmuxSession("main", {tmuxWindow(0, {tmuxPane("%1", true)})})}, true);
  notifier.setCursor("c1", cursorAt("main", 0, 0, "%1"));
  settleMicrotasks();
  // The load fills gaps part by part. c1 keeps the tree, cursor and metadata it already has and
  // takes the stored briefing it lacked, while c2, unknown until now, comes from the store.
  const MachineState& c1 = *mesh().machine("c1");
  ASSERT_TRUE(c1.sessionTree.has_value());
  EXPECT_EQ(c1.cursor->paneId, QStringLiteral("%1"));
  EXPECT_TRUE(c1.sessionMeta.contains("main")) << "non-empty current metadata wins";
  EXPECT_TRUE(c1.hubData.briefings.contains("%1"));
  const MachineState& c2 = *mesh().machine("c2");
  EXPECT_EQ(c2.cursor->paneId, QStringLiteral("%2"));
  EXPECT_EQ(c2.cursor->paneIndex, 0) << "a cursor without paneIndex loads at 0";
  EXPECT_EQ(c2.liveness, MachineLiveness::unknown);
}

TEST_F(MeshStatePersistenceTest, BadEntriesAreSkippedOneByOne) {
  // Damage at several depths: a machine that is no object, broken entries inside c1, and a cursor
  // missing one part. The loss stays with the broken piece, so c1 keeps ok and %2. The session
  // wendrake-mobile-x is well formed and is dropped for its name.
  store(Json{{"bad", "not a machine"},
             {"c1", Json{{"sessionMeta", Json{{"ok", storedMeta("ok")}, {"broken", Json{{"windowCount", 1}}},
                                              {"wendrake-mobile-x", storedMeta("wendrake-mobile-x")}}},
                         {"cursor", Json{{"sessionName", "ok"}, {"windowIndex", 0}}},
                         {"briefings", Json{{"%1", "text"}, {"%2", storedBriefing("%2", 1.0)},
                                            {"%3", Json{{"id", 7}}}}}}},
             {"c2", Json{{"cursor", Json{{"sessionName", "s"}, {"windowIndex", 0}, {"paneId", "%4"}}}}}});
  build();
  settleMicrotasks();
  EXPECT_EQ(mesh().machines.keys(), (QList<QString>{"c1", "c2"}));
  const MachineState& c1 = *mesh().machine("c1");
  EXPECT_FALSE(c1.cursor.has_value()) << "the cursor without paneId alone is dropped";
  EXPECT_EQ(c1.sessionMeta.keys(), (QList<QString>{"ok"}));
  EXPECT_EQ(c1.hubData.briefings.keys(), (QList<QString>{"%2"}));
  EXPECT_EQ(mesh().machine("c2")->cursor->paneId, QStringLiteral("%4"));
  EXPECT_EQ(writeCount, 0) << "nothing asked for a rewrite";
}

TEST_F(MeshStatePersistenceTest, ALongCommandIsCutAndTheStoredTextRewritten) {
  const QString command(2000, u'x');
  Json briefing = storedBriefing("%1", 2.0, command);
  // History is read into memory, yet it is not part of what gets saved, so the rewrite below drops
  // it from the stored text.
  briefing["history"] = Json::array({Json{{"status", "idle"}, {"updated_at", 1.0}}});
  store(Json{{"c1", Json{{"briefings", Json{{"%1", briefing}}}}}});
  build();
  settleMicrotasks();
  const PaneStateProjection& loaded = *mesh().machine("c1")->hubData.briefings.find("%1");
  EXPECT_EQ(loaded.command->size(), 1024);
  EXPECT_EQ(loaded.history.size(), 1) << "history stays in memory";
  clock.advance(Millis(499));
  EXPECT_EQ(writeCount, 0);
  // The rewrite caused by the cut goes through the usual delay: 499 ms is too early, 500 is on
  // time.
  clock.advance(Millis(1));
  ASSERT_EQ(writeCount, 1);
  const Json rewritten = stored()["machines"]["c1"]["briefings"]["%1"];
  EXPECT_EQ(rewritten["command"].get<std::string>().size(), 1024u);
  for (const char* key : {"history", "closing", "closing_since_ms", "closing_actor"}) EXPECT_FALSE(rewritten.contains(key));
}

TEST_F(MeshStatePersistenceTest, TheOldListIsMigratedAtOnceAndItsKeysRemoved) {
  Json a = storedMeta("a");
  a["connectionId"] = "c1";
  Json b = storedMeta("b");
  b["connectionId"] = "c1";
  // The old format is a flat list in which connectionId says which machine a session goes to. The
  // only session of c2 is internal, so after the migration no machine c2 exists at all.
  Json internal = storedMeta("__wendrake_internal_lease__1");
  internal["connectionId"] = "c2";
  ASSERT_TRUE(prefs->setString(kMeshStateV1SessionsKey, QString::fromStdString(json::dump(Json::array({a, b, internal})))).ok());
  ASSERT_TRUE(prefs->setString(kMeshStateV1PanesKey, QStringLiteral("[]")).ok());
  build();
  settleMicrotasks();
  EXPECT_EQ(mesh().machines.keys(), (QList<QString>{"c1"}));
  EXPECT_EQ(mesh().machine("c1")->sessionMeta.keys(), (QList<QString>{"a", "b"}));
  EXPECT_EQ(writeCount, 1) << "written without the debounce";
  EXPECT_FALSE(prefs->contains(kMeshStateV1SessionsKey));
  EXPECT_FALSE(prefs->contains(kMeshStateV1PanesKey));
}

TEST_F(MeshStatePersistenceTest, ADisposedHolderOrACancelledSaveWritesNothing) {
  MeshStateNotifier& notifier = build();
  settleMicrotasks();
  notifier.initMachine("c1");
  notifier.setActive("c1", "%1", "main", 0);
  notifier.updateTree("c1", {tmuxSession("main", {tmuxWindow(0, {tmuxPane("%1", true)})})}, true);
  notifier.cancelPendingSave();
  clock.advance(Millis(600));
  EXPECT_EQ(writeCount, 0);

  container->read(meshStateProvider).touchSession("c1", "main");
  clock.advance(Millis(100));
  // Disposed 100 ms into the delay. The store outlives the container, so a timer that still fired
  // could write and be counted.
  container.reset();
  clock.advance(Millis(600));
  EXPECT_EQ(writeCount, 0);
}

// The stored text written straight is the dump of the built value, byte for byte:
// texts that need escaping, non-ASCII and lone surrogates (in values, and in keys,
// where two ids can give one UTF-8 key), numbers without a finite value, every
// optional part, internal sessions, long commands and several machines.
TEST(MeshStateV2Text, IsTheDumpOfTheBuiltValue) {
  // Fills the optional parts as well, so that both writers meet fields that are saved and fields
  // that are left out, such as history and the closing ones.
  const auto fullProjection = [](const QString& paneId, const QString& text, double updatedAt) {
    PaneStateProjection p;
    p.id = QStringLiteral("proj-") + paneId;
    p.node = text;
    p.paneId = paneId;
    p.sessionName = QStringLiteral("main");
    p.sessionId = QStringLiteral("$1");
    p.sessionCreated = QStringLiteral("1700000000");
    p.windowIndex = -3;
    p.windowId = QStringLiteral("@4");
    p.panePid = QStringLiteral("77");
    p.adapter = QStringLiteral("claude");
    p.title = text;
    p.titles = {{QStringLiteral("de"), QStringLiteral("Bauen")}, {QStringLiteral("fr"), text}};
    p.titleEmoji = QStringLiteral("\u2699");
    p.command = QString(kProjectionCommandMaxLength + 5, u'x');
    p.status = QStringLiteral("busy");
    p.actionable = true;
    p.summary = text + u'\n' + text;
    p.suggestions = {text, QString(), QStringLiteral("ok")};
    p.history = {PaneStateProjectionHistoryEntry{}};
    p.sessionThumbnail = SessionThumbnailProjection{};
    p.sessionThumbnail->url = text;
    p.readState = PaneReadState{QStringLiteral("k"), 2.5, std::nullopt, true, 3};
    p.agentActivity = PaneAgentActivity{};
    p.followups = {WorkFollowup{QStringLiteral("c1"), text, std::nullopt, QStringLiteral("r")}};
    p.updatedAt = updatedAt;
    p.stale = true;
    p.episodeEpoch = 9;
    p.titleProjectionUpdatedAt = 8.0;
    p.closing = true;
    p.closingSinceMs = 12;
    p.closingActor = QStringLiteral("me");
    return p;
  };
  const QChar lone(char16_t(0xD800));
  const QString texts[] = {QStringLiteral("plain"), QStringLiteral("\"quoted\" \\ and \t\x01"),
                           QStringLiteral("caf\u00e9"), QString::fromUtf8("\xF0\x9F\x98\x80"),
                           QString(lone) + QStringLiteral("x")};
  // NaN has no JSON number, 0.1 has no exact binary form, and the sign of -0.0 must be treated the
  // same way in both texts.
  const double times[] = {1700000000.5, 0.1, std::nan(""), -0.0};

  MeshState state;
  for (int m = 0; m < 3; ++m) {
    MachineState machine{.connectionId = QStringLiteral("c%1").arg(m)};
    SessionMeta meta;
    meta.sessionName = QStringLiteral("main");
    meta.connectedAt = QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC);
    machine.sessionMeta.insert(meta.sessionName, meta);
    SessionMeta internal = meta;
    internal.sessionName = QStringLiteral("wendrake-mobile-probe");
    machine.sessionMeta.insert(internal.sessionName, internal);
    if (m == 1) machine.cursor = TmuxCursor{QStringLiteral("main"), 1, 2, QStringLiteral("%2")};
    int n = 0;
    // 5 texts by 4 times give 20 briefings, with pane ids %0 to %19: in the pattern %%1 the first
    // percent sign stays and %1 is replaced.
    for (const QString& text : texts) {
      for (const double time : times) {
        const QString paneId = QStringLiteral("%%1").arg(n++);
        machine.hubData.briefings.insert(paneId, fullProjection(paneId, text, time));
      }
    }
    PaneStateProjection sparse;
    sparse.paneId = QStringLiteral("pane \"quoted\"");
    machine.hubData.briefings.insert(sparse.paneId, sparse);
    // Copied before the call, since machine is moved in that same call and its own id might be
    // empty by the time the key is read.
    const QString connectionId = machine.connectionId;
    state.machines.insert(connectionId, std::move(machine));
  }
  EXPECT_EQ(encodeMeshStateV2Text(MeshState{}), json::dump(encodeMeshStateV2(MeshState{})));
  EXPECT_EQ(encodeMeshStateV2Text(state), json::dump(encodeMeshStateV2(state)));

  // Keys whose UTF-8 forms meet: two lone surrogates are both written as a replacement.
  MeshState clashing = state;
  MachineState first = *clashing.machines.find(QStringLiteral("c0"));
  for (const QString& key : {QString(QChar(char16_t(0xD800))), QString(QChar(char16_t(0xDBFF)))}) {
    // QString tells the two keys apart, but they become one key among the briefings, the sessions
    // and the machines. A JSON object keeps one value per key, so the direct writer has to end up
    // with the same single value.
    first.hubData.briefings.insert(key, fullProjection(key, key, 1.0));
    SessionMeta meta;
    meta.sessionName = key;
    first.sessionMeta.insert(key, meta);
    clashing.machines.insert(key, MachineState{.connectionId = key});
  }
  clashing.machines.insert(QStringLiteral("c0"), first);
  EXPECT_EQ(encodeMeshStateV2Text(clashing), json::dump(encodeMeshStateV2(clashing)));
}

TEST(PaneStateProjectionJson, ARecordSurvivesItsOwnJson) {
  // pane_pid is a number and summary a list here, while the record holds both as text. Comparing
  // the two parsed records, and not the JSON texts, leaves that conversion out of the question.
  auto read = PaneStateProjection::fromJson(testing::parseJson(R"({
    "id": "p1", "node": "n", "pane_id": "%3", "session_name": "main", "session_id": "$1",
    "session_created": "1700000000", "window_index": 2, "window_id": "@4", "pane_pid": 77,
    "title": "Build", "title_i18n": {"de": "Bauen"}, "summary": ["a", "b"], "command": "make",
    "history": [{"title": "t", "status": "idle", "actionable": true, "updated_at": 1.5}],
    "read_state": {"pane_key": "k", "latest_settled_at": 2.5, "unread": true, "unread_settled_count": 3},
    "updated_at": 9.25, "episode_epoch": 4, "title_projection": {"updated_at": 8.0},
    "closing": true, "closing_since_ms": 12, "closing_actor": "me"})"));
  ASSERT_TRUE(read.ok());
  auto again = PaneStateProjection::fromJson(read.value().toJson());
  ASSERT_TRUE(again.ok()) << again.error().describe().toStdString();
  EXPECT_EQ(again.value(), read.value());
  // toJson() keeps the closing fields, although the saved mesh state leaves them out. They are
  // compared by name so that the check does not depend on what == covers.
  EXPECT_EQ(again.value().closingActor, read.value().closingActor);
  EXPECT_EQ(again.value().closingSinceMs, 12);
}

}  // namespace
}  // namespace wendrake
