// The sticky scene state: migration of wall workspaces into scenes, the member
// JSON, and reading the state out of a snapshot without letting an error escape.
#include <gtest/gtest.h>

#include "app/services/pane_surface/sticky_scene_state.h"
#include "app/services/workspace/workspace_state.h"
#include "tests/app/services/pane_surface/pane_surface_test_support.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::entry;
using testing::paneKey;
using testing::slot;
using testing::workspace;

// Reduces members to their pane ids in list order, so a test can check the sorting apart from the
// other fields.
QStringList ids(const QList<SceneMember>& members) {
  QStringList out;
  for (const SceneMember& m : members) out << m.pane.paneId;
  return out;
}

TEST(StickySceneTest, AWorkspaceOfThreeSlotsWithPilesMigratesInSlotTextOrder) {
  // The slots are given as s2, s10, s1, so neither the input order nor a numeric order (s1, s2,
  // s10) would give the expected result. The archived pane %D stands outside the slots.
  WorkspaceState w = workspace({slot("s2", {entry("%A", 1), entry("%B", 2)}),
                                slot("s10", {entry("%C", 3)}, /*pinned=*/true),
                                slot("s1", {entry("%E", 5, std::nullopt, /*tombstoned=*/true)})},
                               {entry("%D", 4)}, QStringLiteral("s2"));
  // %B lies in the pile of s2 but names s5. Its member must carry s5, while %A beside it ends up
  // with the id of the slot that holds it.
  w.slotList[0].pile[1].affinitySlotId = QStringLiteral("s5");
  // With no affinity of its own, an archived pane has no slot to take one from, so its member is
  // expected without one.
  w.archive[0].affinitySlotId.reset();

  const SceneRecord scene = LegacySceneMigrator::fromWorkspace(w);
  EXPECT_EQ(scene.sceneId, QStringLiteral("everything"));
  EXPECT_EQ(ids(scene.members), (QStringList{"%E", "%C", "%A", "%B"})) << "s1 < s10 < s2";
  // The fields are pane, affinity slot, pinned, tombstoned and order. The order counts on across
  // the slots from 0 to 3, and the archive goes on with 4 instead of starting again. The pin comes
  // from the slot, the tombstone from the entry.
  EXPECT_EQ(scene.members[0], (SceneMember{paneKey("%E"), QStringLiteral("s1"), false, true, 0}));
  EXPECT_EQ(scene.members[1], (SceneMember{paneKey("%C"), QStringLiteral("s10"), true, false, 1}));
  EXPECT_EQ(scene.members[2], (SceneMember{paneKey("%A"), QStringLiteral("s2"), false, false, 2}));
  EXPECT_EQ(scene.members[3], (SceneMember{paneKey("%B"), QStringLiteral("s5"), false, false, 3})) << "its own affinity";
  ASSERT_EQ(scene.archive.size(), 1);
  EXPECT_EQ(scene.archive[0], (SceneMember{paneKey("%D"), std::nullopt, false, false, 4}));
  // The focused slot s2 holds %A and %B, and the focus goes to the first of its pile.
  EXPECT_EQ(scene.focusedPane, paneKey("%A"));

  // A missing or empty focused slot gives no focus.
  w.focusedSlotId = QStringLiteral("s9");
  EXPECT_FALSE(LegacySceneMigrator::fromWorkspace(w).focusedPane);
  // Now s9 exists but its pile is empty, so there is still no pane to focus.
  w.slotList.push_back(SlotState{QStringLiteral("s9"), false, {}});
  EXPECT_FALSE(LegacySceneMigrator::fromWorkspace(w).focusedPane);

  // An empty workspace gives the empty scene.
  EXPECT_EQ(LegacySceneMigrator::fromWorkspace(WorkspaceState::defaultWorkspace()),
            (SceneRecord{QStringLiteral("everything"), {}, {}, std::nullopt}));

  // A store migrates workspace by workspace, in its order.
  WorkspaceState other = w;
  // The copy still has its members and differs in its id, so the two scenes can be told apart
  // below.
  other.workspaceId = QStringLiteral("alpha");
  const WorkspaceStore store = WorkspaceStore::defaultStore().withWorkspace(other);
  const StickySceneState state = LegacySceneMigrator::fromWorkspaceStore(store);
  // Sorted keys would put "alpha" first, so this order shows that the scenes keep the order of the
  // store.
  EXPECT_EQ(state.scenes.keys(), (QList<QString>{"everything", "alpha"}));
  // Called without an id, scene() gives the "everything" scene. That is the empty one here, as the
  // panes belong to "alpha".
  ASSERT_NE(state.scene(), nullptr);
  EXPECT_TRUE(state.scene()->members.isEmpty());
  EXPECT_EQ(state.scenes.find(QStringLiteral("alpha"))->sceneId, QStringLiteral("alpha"));
}

TEST(StickySceneTest, TheSnapshotsSceneStateReadsOrIsAbsent) {
  const auto stateOf = [](const char* profileState) {
    SurfaceSnapshot s;
    s.profileState = testing::parseJson(profileState);
    return StickySceneState::ofSnapshot(s);
  };
  // The bare 7 among the members is skipped and does not fail the read, and the order 1.5 is
  // truncated to 1.
  const auto good = stateOf(
      R"({"scenes":{"everything":{"sceneId":"everything","members":[7,{"pane":{"connectionId":"c1","sessionName":"main","windowIndex":0,"paneId":"%1"},"order":1.5}],"focusedPane":"x"}}})");
  ASSERT_TRUE(good);
  ASSERT_NE(good->scene(), nullptr);
  EXPECT_EQ(good->scene()->members, (QList<SceneMember>{SceneMember{paneKey("%1"), std::nullopt, false, false, 1}}));
  EXPECT_FALSE(good->scene()->focusedPane) << "read only when it is an object";

  EXPECT_FALSE(stateOf(R"({})"));
  EXPECT_FALSE(stateOf(R"({"scenes":[]})"));
  EXPECT_FALSE(stateOf(R"({"scenes":{"everything":{"members":[]}}})")) << "no sceneId";
  EXPECT_FALSE(stateOf(R"({"scenes":{"everything":{"sceneId":1,"members":[]}}})"));
  EXPECT_FALSE(stateOf(R"({"scenes":{"everything":[]}})"));
  // A member that is an object must have a readable pane. Unlike the bare number above, this one
  // makes the whole state absent.
  EXPECT_FALSE(stateOf(R"({"scenes":{"everything":{"sceneId":"e","members":[{"pane":3}]}}})"));
  EXPECT_FALSE(stateOf(R"({"scenes":{"everything":{"sceneId":"e","members":[{"pane":{"paneId":"%1"}}]}}})"));
  EXPECT_FALSE(stateOf(R"({"scenes":{"everything":{"sceneId":"e","members":[],"archive":{}}}})"));
  // A state without the "everything" scene is still a valid state. Callers must therefore check
  // scene() for null even when the optional has a value.
  const auto noEverything = stateOf(R"({"scenes":{"alpha":{"sceneId":"alpha","members":[]}}})");
  ASSERT_TRUE(noEverything);
  EXPECT_EQ(noEverything->scene(), nullptr);
}

}  // namespace
}  // namespace wendrake
