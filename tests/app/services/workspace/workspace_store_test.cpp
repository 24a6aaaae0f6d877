// The wall's stored text: every field written and read back, what the reader
// forgives and what it refuses, and the first load's rebuild from the older layout.
#include <gtest/gtest.h>

#include "app/services/workspace/workspace_store.h"
#include "runtime/clock/fake_clock.h"
#include "tests/app/services/workspace/workspace_test_support.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::at;
using testing::entry;
using testing::paneKey;
using testing::slot;

// Builds the store that both the round trip and the stored-wins test compare against. Between them
// its entries hold optional fields set and unset, a flag in both states, a pinned and an empty
// slot, and an archived pane. A new persisted field should get a non-default value here, or losing
// it would go unseen.
WorkspaceStore fullStore() {
  PileEntry micro = entry("%1", 10, 5);
  // Ten seconds plus 123456 µs, so the written time must end in .123456; a format with
  // milliseconds alone would cut it to .123 and break the round trip.
  micro.lastFocusedAt = micro.lastFocusedAt.plusMicros(123'456);  // below a millisecond too
  PileEntry tomb = entry("%2", 20, std::nullopt, true);
  PileEntry archived = entry("%3", 30, 1);
  // Replaces the whole key, because entry() can set nothing but the pane id. Every part now
  // differs from the helper's defaults, and the session name has a space in it.
  archived.pane = paneKey("%3", "c2", "dev ops", 7);
  WorkspaceState main = testing::workspace({slot("s0", {micro, tomb}, true), slot("s1", {})}, {archived},
                                           QStringLiteral("s1"));
  WorkspaceState other;
  other.workspaceId = QStringLiteral("work");
  other.displayName = QStringLiteral("Work");
  // Differs from the 1 that the reader assumes when the version is missing, so a dropped version
  // shows up as an unequal store.
  other.schemaVersion = 3;
  // The first workspace carries the default workspace's id, so it is stored under "everything" in
  // place of the default's own content, and "work" follows it.
  WorkspaceStore store = WorkspaceStore::defaultStore().withWorkspace(main).withWorkspace(other);
  // Makes the second workspace active. An unknown active id falls back to the first, so a lost id
  // would make the decoded store differ.
  return store.withActive(QStringLiteral("work"));
}

// The equality check covers reading and writing together, but a mistake made alike in both would
// cancel out. The checks on the parsed text therefore pin the format itself: key names, key order,
// and which keys are left out.
TEST(WorkspaceStoreJsonTest, EveryFieldRoundTripsAndFalseFlagsAreNotWritten) {
  const WorkspaceStore store = fullStore();
  const QByteArray text = encodeWorkspaceStore(store);
  EXPECT_EQ(decodeWorkspaceStore(text), store);

  // The workspaces keep their order, and so does every record's key order.
  const Json json = *json::parse(text);
  EXPECT_EQ(json["workspaces"].begin().key(), "everything");
  const Json& everything = json["workspaces"]["everything"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : everything.items()) keys.push_back(key);
  // The order is the writer's own, not alphabetical: a sorted map would put archive first.
  EXPECT_EQ(keys, (std::vector<std::string>{"workspaceId", "displayName", "slots", "archive", "focusedSlotId",
                                            "schemaVersion"}));
  EXPECT_EQ(everything["slots"][0]["pinned"], true);
  EXPECT_FALSE(everything["slots"][1].contains("pinned"));
  const Json& top = everything["slots"][0]["pile"][0];
  EXPECT_FALSE(top.contains("tombstoned"));
  EXPECT_EQ(everything["slots"][0]["pile"][1]["tombstoned"], true);
  // A missing time is written as no key at all, which the reader turns back into an empty
  // optional.
  EXPECT_FALSE(everything["slots"][0]["pile"][1].contains("addedAt"));
  // windowIndex is written even when it is 0, unlike the flags, which are left out when false.
  EXPECT_EQ(top["pane"], testing::parseJson(R"({"connectionId":"c1","sessionName":"main","windowIndex":0,"paneId":"%1"})"));
  // Local time without a zone: milliseconds, and microseconds only when there are some.
  const QString focused = QString::fromStdString(top["lastFocusedAt"].get<std::string>());
  EXPECT_TRUE(focused.endsWith(QStringLiteral(".123456"))) << focused.toStdString();
  const QString added = QString::fromStdString(top["addedAt"].get<std::string>());
  EXPECT_TRUE(added.endsWith(QStringLiteral(".000"))) << added.toStdString();
  EXPECT_FALSE(added.contains(QLatin1Char('Z')) || added.contains(QLatin1Char('+')));
  EXPECT_FALSE(json["workspaces"]["work"].contains("focusedSlotId"));
  EXPECT_EQ(json["activeWorkspaceId"], "work");
}

// Each text decodes without throwing and then gets its own check. Two kinds of leniency are
// covered: absent keys take defaults, and stray elements of the wrong kind are passed over.
TEST(WorkspaceStoreJsonTest, TheReaderForgivesWhatTheFormatLeavesOpen) {
  struct Case {
    const char* name;
    const char* text;
    std::function<void(const WorkspaceStore&)> check;
  };
  const std::vector<Case> cases{
      {"an unknown active id falls to the first workspace",
       R"({"workspaces":{"everything":{"workspaceId":"everything"}},"activeWorkspaceId":"work"})",
       [](const WorkspaceStore& s) {
         EXPECT_EQ(s.activeWorkspaceId, "everything");
         EXPECT_EQ(s.active().displayName, "everything");  // the id stands in for a missing name
         EXPECT_EQ(s.active().schemaVersion, 1);
       }},
      {"no workspaces is the default store", R"({"workspaces":{}})",
       [](const WorkspaceStore& s) { EXPECT_EQ(s, WorkspaceStore::defaultStore()); }},
      {"no map at all is the default store", R"({"activeWorkspaceId":"x"})",
       [](const WorkspaceStore& s) { EXPECT_EQ(s, WorkspaceStore::defaultStore()); }},
      {"garbage and missing times, fractional windows, skipped elements",
       R"({"workspaces":{"w":{"workspaceId":"w","slots":[3,{"slotId":"s0","pile":["x",
            {"pane":{"connectionId":"c","sessionName":"m","windowIndex":2.9,"paneId":"%1"},"lastFocusedAt":"garbage"}]}],
          "schemaVersion":1.7},"junk":5}})",
       [](const WorkspaceStore& s) {
         // The "junk" member is a number, not an object, so it is dropped; the 3 among the slots
         // and the "x" in the pile go the same way. With no active id given, "w" is active as the
         // first workspace.
         ASSERT_EQ(s.workspaces.size(), 1);
         const WorkspaceState w = s.active();
         ASSERT_EQ(w.slotList.size(), 1);
         ASSERT_EQ(w.slotList[0].pile.size(), 1);
         const PileEntry& e = w.slotList[0].pile[0];
         // 2.9 is cut to 2, where rounding would give 3. The schema version follows the same rule,
         // 1.7 becoming 1.
         EXPECT_EQ(e.pane.windowIndex, 2);
         // An unreadable focus time becomes the zero time and the entry is kept, so a bad
         // timestamp does not lose the pane.
         EXPECT_EQ(e.lastFocusedAt, LocalMicros{});
         EXPECT_FALSE(e.addedAt.has_value());
         EXPECT_FALSE(e.tombstoned);
         EXPECT_FALSE(w.slotList[0].pinned);
         EXPECT_EQ(w.schemaVersion, 1);
       }},
      {"microseconds are read back", R"({"workspaces":{"w":{"workspaceId":"w","archive":[
            {"pane":{"connectionId":"c","sessionName":"m","paneId":"%1"},"lastFocusedAt":"2026-01-01T10:00:00.250001",
             "addedAt":"2026-01-01T10:00:00.5"}]}}})",
       [](const WorkspaceStore& s) {
         const PileEntry& e = s.active().archive.at(0);
         EXPECT_EQ(e.pane.windowIndex, 0);
         // The remainder by one million drops the whole seconds, so the check does not depend on
         // the local time zone.
         EXPECT_EQ(e.lastFocusedAt.sinceEpoch % 1'000'000, 250'001);
         ASSERT_TRUE(e.addedAt.has_value());
         // The fraction .5 means 500000 µs, not 5, and 500000 - 250001 = 249999.
         EXPECT_EQ(e.addedAt->microsSince(e.lastFocusedAt), 249'999);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(decodeWorkspaceStore(QByteArray(c.text)));
  }
}

// The counterpart of the forgiving cases: a list element that is no object is skipped, but an
// object without its required id, or with a field of the wrong type, makes the whole decode throw.
// Nothing is returned for the parts that were readable.
TEST(WorkspaceStoreJsonTest, MalformedRecordsAreRefused) {
  const std::vector<const char*> texts{
      "not json",
      "[1]",
      R"({"workspaces":[]})",
      R"({"workspaces":{"w":{"displayName":"no id"}}})",
      R"({"workspaces":{"w":{"workspaceId":"w","slots":[{"pile":[]}]}}})",
      R"({"workspaces":{"w":{"workspaceId":"w","archive":[{"pane":{"connectionId":"c","sessionName":"m"}}]}}})",
      R"({"workspaces":{"w":{"workspaceId":"w","archive":[{"pane":"c/m/0/%1"}]}}})",
      R"({"workspaces":{"w":{"workspaceId":"w","archive":[{"pane":{"connectionId":"c","sessionName":"m","paneId":"%1"},"tombstoned":"yes"}]}}})",
      R"({"workspaces":{"w":{"workspaceId":"w","slots":{"s0":{}}}}})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeWorkspaceStore(QByteArray(text)), std::runtime_error);
  }
}

// Pane %2 is both in slot s0 and in the archive, which shows the lookup order. The result holds
// the index within the list and the slot id, the id being empty for an archive hit.
TEST(WorkspaceStateTest, LocateScansPilesBeforeTheArchiveAndHistoryIsNewestFirst) {
  const WorkspaceState w = testing::workspace({slot("s0", {entry("%1", 5), entry("%2", 30)}), slot("s1", {entry("%3", 20)})},
                                              {entry("%4", 40), entry("%2", 1)}, QStringLiteral("s1"));
  EXPECT_EQ(w.locate(paneKey("%2")), (PaneLocation{1, QStringLiteral("s0")})) << "the pile copy is found first";
  EXPECT_EQ(w.locate(paneKey("%4")), (PaneLocation{0, std::nullopt}));
  EXPECT_EQ(w.locate(paneKey("%2", "c2")), std::nullopt) << "all four fields must match";
  EXPECT_EQ(w.focusedSlot()->slotId, QStringLiteral("s1"));
  EXPECT_EQ(w.slotById(QStringLiteral("s7")), nullptr);
  // Piles and archive are merged by focus time: 40, 30, 20, 5, 1. Duplicates stay, so %2 appears
  // once for its pile copy and once for its archived one.
  EXPECT_EQ(testing::paneIds(w.deriveHistory()), (QStringList{"%4", "%2", "%3", "%1", "%2"}));
  EXPECT_EQ(paneKey("%5", "c1", "main", 2).canonical(), QStringLiteral("c1/main/2/%5"));
  EXPECT_EQ(paneKey("%5").toString(), QStringLiteral("WorkspacePaneKey(c1/main/0/%5)"));
}

// Members are built in declaration order, so memory must stand before prefs, which is opened from
// it. The console capture comes last and is destroyed first, putting the previous sink back.
class WorkspaceStoreLoadTest : public ::testing::Test {
 protected:
  FakeClock clock;
  testing::MemoryPrefs memory;
  std::unique_ptr<PreferenceStore> prefs = memory.open();
  testing::ConsoleCapture console;
};

TEST_F(WorkspaceStoreLoadTest, ACorruptStoreIsRebuiltFromTheOlderLayoutWithoutTouchingTheText) {
  // Cut off after the colon, so this is a parse failure and not merely a store with missing keys.
  ASSERT_TRUE(prefs->setString(QStringLiteral("workspace_store_v1.desktop"), QStringLiteral("{\"workspaces\":")));
  ASSERT_TRUE(prefs->setString(QStringLiteral("layout.desktop"),
                               QStringLiteral(R"({"slots":[{"connectionId":"c1","sessionName":"main","paneId":"%1"},{},
                                   {"connectionId":"c2","sessionName":"dev","windowIndex":3,"paneId":"%7"},{}]})")));
  // The load takes the time as an argument, which lets the seeded focus times be compared exactly.
  const LocalMicros now = LocalMicros::now();
  const WorkspaceStore store = loadWorkspaceStore(*prefs, DeviceClass::desktop, now);

  const WorkspaceState w = store.active();
  // The layout has four cells, of which the second and fourth are empty. Slots are numbered by the
  // panes kept, so the third cell becomes s1, not s2.
  ASSERT_EQ(testing::slotIds(w), (QStringList{"s0", "s1"}));
  EXPECT_EQ(w.focusedSlotId, QStringLiteral("s0"));
  const PileEntry& first = w.slotList[0].pile.at(0);
  const PileEntry& second = w.slotList[1].pile.at(0);
  EXPECT_EQ(first.pane, paneKey("%1"));
  EXPECT_EQ(second.pane, paneKey("%7", "c2", "dev", 3));
  // Seeded panes get distinct times one second apart, the first being the oldest: 4 s before now,
  // then 3 s. The empty cell between them takes no step. Focus still goes to s0, not to the newest
  // entry.
  EXPECT_EQ(now.microsSince(first.lastFocusedAt), 4'000'000);
  EXPECT_EQ(now.microsSince(second.lastFocusedAt), 3'000'000);
  EXPECT_EQ(first.affinitySlotId, QStringLiteral("s0"));
  EXPECT_EQ(second.affinitySlotId, QStringLiteral("s1"));
  EXPECT_FALSE(first.addedAt.has_value());

  const QStringList lines = console.startingWith(QStringLiteral("[Workspace] "));
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  // Compared by prefix because the text of the decode error follows.
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[Workspace] corrupt store for desktop \u2014 reseeding: ")));
  EXPECT_EQ(lines[1], QStringLiteral("[Workspace] migrated 2 slot(s) from layout.desktop"));
  // Loading only reads: the unreadable text stays stored as it was, although a rebuilt store is
  // returned.
  EXPECT_EQ(prefs->getString(QStringLiteral("workspace_store_v1.desktop")), QStringLiteral("{\"workspaces\":"));
}

// An incomplete cell counts as empty and is passed over silently, while a field or document of the
// wrong type is reported on the console. Either way the caller gets the default store and no
// exception.
TEST_F(WorkspaceStoreLoadTest, WithoutAUsableLayoutTheStoreIsTheDefault) {
  struct Case {
    const char* layout;  // null: none stored
    const char* line;    // the console line, or null
  };
  // The order matters, since all cases share one preference store: the case with no layout must
  // run before any other has written one.
  const std::vector<Case> cases{
      {nullptr, nullptr},
      {R"({"slots":[{},{"connectionId":"c1"},{"connectionId":"c1","sessionName":"main"},{}]})", nullptr},
      {R"({"slots":[{"connectionId":7}]})", "[Workspace] migration from layout.tablet failed: "},
      {"[]", "[Workspace] migration from layout.tablet failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout ? c.layout : "none");
    // The capture lives as long as the fixture, so lines from the previous case would otherwise be
    // counted again.
    console.lines.clear();
    if (c.layout) {
      ASSERT_TRUE(prefs->setString(QStringLiteral("layout.tablet"), QString::fromLatin1(c.layout)));
    }
    EXPECT_EQ(loadWorkspaceStore(*prefs, DeviceClass::tablet, LocalMicros::now()), WorkspaceStore::defaultStore());
    const QStringList lines = console.startingWith(QStringLiteral("[Workspace] "));
    if (c.line) {
      ASSERT_EQ(lines.size(), 1);
      EXPECT_TRUE(lines[0].startsWith(QString::fromLatin1(c.line))) << lines[0].toStdString();
    } else {
      EXPECT_TRUE(lines.isEmpty());
    }
  }
}

// Both keys are filled, with a pane c9 that exists in the layout alone. Had the rebuild run, the
// result would differ from the stored store and a migration line would appear on the console.
TEST_F(WorkspaceStoreLoadTest, AStoredStoreWinsOverTheLayout) {
  const WorkspaceStore stored = fullStore();
  ASSERT_TRUE(prefs->setString(QStringLiteral("workspace_store_v1.phone_portrait"),
                               QString::fromUtf8(encodeWorkspaceStore(stored))));
  ASSERT_TRUE(prefs->setString(QStringLiteral("layout.phone_portrait"),
                               QStringLiteral(R"({"slots":[{"connectionId":"c9","sessionName":"x","paneId":"%9"}]})")));
  EXPECT_EQ(loadWorkspaceStore(*prefs, DeviceClass::phonePortrait, LocalMicros::now()), stored);
  EXPECT_TRUE(console.startingWith(QStringLiteral("[Workspace] ")).isEmpty());
}

}  // namespace
}  // namespace wendrake
