// The bridges between the wall's workspaces and the pane surfaces: a workspace as
// a snapshot, the wall's slots through the sticky profile, the slots the wall keeps,
// and a seeded random schedule of wall changes through the push policy, each
// migrated and reconciled and checked against a plain derivation of the scene.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include <QSet>

#include "app/services/pane_surface/builtin_profiles.h"
#include "app/services/pane_surface/sticky_scene_state.h"
#include "app/services/pane_surface/surface_host.h"
#include "app/services/pane_surface/workspace_bridges.h"
#include "app/services/workspace/push_policy.h"
#include "app/services/workspace/workspace_state.h"
#include "tests/app/services/pane_surface/pane_surface_test_support.h"

namespace wendrake {
namespace {

using testing::entry;
using testing::paneKey;
using testing::slot;
using testing::workspace;

ComponentRegistry builtinRegistry() {
  ComponentRegistry r;
  registerStickyComponents(r);
  registerMasonryComponents(r);
  return r;
}

// One pane per slot, "s0" .. "s<count-1>", pane "%i" in slot "si".
WorkspaceState slotsOfOne(int count) {
  QList<SlotState> list;
  for (int i = 0; i < count; ++i) {
    const QByteArray slotId = QStringLiteral("s%1").arg(i).toLatin1();
    const QByteArray paneId = QStringLiteral("%%1").arg(i).toLatin1();
    list.push_back(slot(slotId.constData(), {entry(paneId.constData(), i)}));
  }
  return workspace(list, {}, QStringLiteral("s0"));
}

TEST(WorkspaceSnapshotBridgeTest, OffersEachPaneOnceTopsAsLive) {
  PileEntry untitled = entry("%u", 9);
  untitled.pane.sessionName.clear();
  WorkspaceState w = workspace({slot("s0", {entry("%1", 10), entry("%2", 20)}),
                                slot("s1", {entry("%3", 30, std::nullopt, true), entry("%1", 11), untitled}),
                                SlotState{QStringLiteral("s2"), false, {}}},
                               {entry("%2", 21), entry("%4", 40)}, QStringLiteral("s1"));
  const SurfaceSnapshot s = WorkspaceSnapshotBridge::fromWorkspace(w, 99, QStringLiteral("masonry-stream"), 7);
  QStringList ids, statuses;
  for (const SurfaceCandidate& c : s.candidates) {
    ids << c.pane.paneId;
    statuses << c.status + (c.isLive ? QStringLiteral("*") : QString());
  }
  EXPECT_EQ(ids, (QStringList{"%1", "%2", "%3", "%u", "%4"}));
  EXPECT_EQ(statuses, (QStringList{"live*", "idle", "ended", "idle", "idle"}));
  EXPECT_EQ(s.candidates[0].lastActivityEpochMs, testing::at(10).toMillis()) << "the first occurrence wins";
  EXPECT_EQ(s.candidates[0].title, QStringLiteral("main"));
  EXPECT_EQ(s.candidates[3].title, QStringLiteral("%u")) << "no session name: the pane id";
  EXPECT_EQ(s.focusedPane, paneKey("%3"));
  EXPECT_EQ(s.revision, 7);
  EXPECT_EQ(s.nowEpochMs, 99);
  EXPECT_EQ(s.profileId, QStringLiteral("masonry-stream"));
  EXPECT_TRUE(s.profileState.empty());

  w.focusedSlotId = QStringLiteral("s2");
  EXPECT_FALSE(WorkspaceSnapshotBridge::fromWorkspace(w, 0, "p", 1).focusedPane) << "an empty focused slot";
}

TEST(StickyWallBridgeTest, TheWallsSlotsRunThroughTheStickyProfile) {
  const ComponentRegistry r = builtinRegistry();

  // Four slots at capacity 4: the slots in wall order, which the wall keeps.
  const WorkspaceState four = slotsOfOne(4);
  const ReconciledSurface fourSurface = StickyWallBridge::reconcile(four, 4, r);
  EXPECT_FALSE(fourSurface.usedFallback);
  EXPECT_EQ(testing::paneIdsOf(StickyWallBridge::visiblePanes(fourSurface)), (QStringList{"%0", "%1", "%2", "%3"}));
  EXPECT_EQ(StickyWallBridge::visibleSlotIds(four, 4, fourSurface), (QList<QString>{"s0", "s1", "s2", "s3"}));

  // Twelve slots at capacity 6: slot ids in text order, so the wall keeps its own.
  const WorkspaceState twelve = slotsOfOne(12);
  const ReconciledSurface twelveSurface = StickyWallBridge::reconcile(twelve, 6, r);
  EXPECT_EQ(testing::paneIdsOf(StickyWallBridge::visiblePanes(twelveSurface)),
            (QStringList{"%0", "%1", "%10", "%11", "%2", "%3"}));
  EXPECT_EQ(StickyWallBridge::visibleSlotIds(twelve, 6, twelveSurface),
            (QList<QString>{"s0", "s1", "s2", "s3", "s4", "s5"}));

  // Two slots at capacity 6; the scene's focus takes the live tier.
  WorkspaceState two = slotsOfOne(2);
  two.focusedSlotId = QStringLiteral("s1");
  const ReconciledSurface twoSurface = StickyWallBridge::reconcile(two, 6, r);
  EXPECT_EQ(testing::paneIdsOf(StickyWallBridge::visiblePanes(twoSurface)), (QStringList{"%0", "%1"}));
  EXPECT_EQ(twoSurface.layoutPlan.focusTarget, paneKey("%1"));

  // A fallen-back surface is ignored: the wall uses its direct slots.
  const ComponentRegistry empty;
  const ReconciledSurface fellBack = StickyWallBridge::reconcile(four, 4, empty);
  EXPECT_TRUE(fellBack.usedFallback);
  EXPECT_EQ(StickyWallBridge::visibleSlotIds(four, 4, fellBack), (QList<QString>{"s0", "s1", "s2", "s3"}));
  ReconciledSurface reordered = fourSurface;
  std::swap(reordered.layoutPlan.items[0].order, reordered.layoutPlan.items[1].order);
  EXPECT_EQ(StickyWallBridge::visibleSlotIds(four, 4, reordered), (QList<QString>{"s0", "s1", "s2", "s3"}))
      << "a different order keeps the wall's own";
  reordered.usedFallback = true;
  EXPECT_EQ(StickyWallBridge::visibleSlotIds(four, 2, reordered), (QList<QString>{"s0", "s1"}));

  // Another workspace finds no scene "everything": a plain grid of its candidates.
  WorkspaceState alpha = slotsOfOne(3);
  alpha.workspaceId = QStringLiteral("alpha");
  alpha.slotList[2].pile.push_back(entry("%9", 99));
  const ReconciledSurface plain = StickyWallBridge::reconcile(alpha, 6, r);
  EXPECT_EQ(testing::itemIds(plain.layoutPlan), (QStringList{"%0", "%1", "%2", "%9"}));
}

// The visible panes derived by hand from a workspace: walk the slots in slot-id
// text order and each pile from the top, skip panes already seen, and give each
// affinity slot its first pane; the first `capacity` of those slots by text order.
QStringList expectedVisible(const WorkspaceState& w, int capacity) {
  QList<const SlotState*> byId;
  for (const SlotState& s : w.slotList) byId.push_back(&s);
  std::stable_sort(byId.begin(), byId.end(), [](const SlotState* a, const SlotState* b) { return a->slotId < b->slotId; });
  QSet<QString> seen;
  std::map<QString, QString> winner;  // slot id -> pane id
  for (const SlotState* s : byId) {
    for (const PileEntry& e : s->pile) {
      const QString key = e.pane.canonical();
      if (seen.contains(key)) continue;
      seen.insert(key);
      winner.try_emplace(e.affinitySlotId.value_or(s->slotId), e.pane.paneId);
    }
  }
  QStringList out;
  for (const auto& [slotId, pane] : winner) {
    if (out.size() == std::clamp(capacity, 1, 32)) break;
    out << pane;
  }
  return out;
}

TEST(StickyWallBridgeTest, SeededWallChangesMigrateAndReconcileAsDerivedByHand) {
  const ComponentRegistry r = builtinRegistry();
  for (unsigned seed = 1; seed <= 16; ++seed) {
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    WorkspaceState w = WorkspaceState::defaultWorkspace();
    int capacity = 4;
    qint64 clock = 0;
    for (int step = 0; step < 100; ++step) {
      const QByteArray paneId = QStringLiteral("%%1").arg(pick(14)).toLatin1();
      const WorkspacePaneKey pane = paneKey(paneId.constData(), pick(4) ? "c1" : "c2");
      const QString slotId = w.slotList.isEmpty() ? QStringLiteral("s0") : w.slotList[pick(int(w.slotList.size()))].slotId;
      const LocalMicros now = testing::at(++clock);
      std::optional<WorkspaceState> next;
      const char* what = "";
      switch (pick(8)) {
        case 0:
        case 1:
        case 2:
          next = PushPolicy::push(w, pane, capacity, {}, now, pick(2) ? OverflowMode::lru : OverflowMode::fifo);
          what = "push";
          break;
        case 3:
          next = PushPolicy::focusSlot(w, slotId, now);
          what = "focus";
          break;
        case 4:
          next = PushPolicy::togglePin(w, slotId);
          what = "pin";
          break;
        case 5:
          next = PushPolicy::markTombstoned(w, pane, pick(3) != 0);
          what = "tombstone";
          break;
        case 6:
          next = PushPolicy::dismissTombstone(w, pane);
          what = "dismiss";
          break;
        case 7:
          capacity = 1 + pick(9);
          next = PushPolicy::capacityChanged(w, capacity);
          what = "capacity";
          break;
      }
      if (next) w = *next;
      const std::string at = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " after " + what;

      // The scene: every pile entry in slot-id text order, then the archive, one order.
      const SceneRecord scene = LegacySceneMigrator::fromWorkspace(w);
      int piled = 0;
      for (const SlotState& s : w.slotList) piled += s.depth();
      ASSERT_EQ(scene.members.size(), piled) << at;
      ASSERT_EQ(scene.archive.size(), w.archive.size()) << at;
      for (int i = 0; i < scene.members.size(); ++i) ASSERT_EQ(scene.members[i].order, i) << at;
      for (int i = 0; i < scene.archive.size(); ++i) {
        ASSERT_EQ(scene.archive[i].order, piled + i) << at;
        ASSERT_FALSE(scene.archive[i].pinned) << at;
      }
      WorkspaceStore store;
      store.workspaces.insert(w.workspaceId, w);
      const StickySceneState state = LegacySceneMigrator::fromWorkspaceStore(store);
      const auto reread = StickySceneState::fromJson(state.toJson());
      ASSERT_TRUE(reread.ok()) << at;
      ASSERT_EQ(reread.value(), state) << at;

      // The snapshot offers each pane once; the surface shows the hand-derived winners.
      const SurfaceSnapshot snap = WorkspaceSnapshotBridge::fromWorkspace(w, 0, "sticky-workspace", 1);
      QSet<QString> keys;
      for (const SurfaceCandidate& c : snap.candidates) keys.insert(c.pane.canonical());
      ASSERT_EQ(keys.size(), snap.candidates.size()) << at;

      const ReconciledSurface surface = StickyWallBridge::reconcile(w, capacity, r);
      ASSERT_FALSE(surface.usedFallback) << at;
      const QList<WorkspacePaneKey> visible = StickyWallBridge::visiblePanes(surface);
      ASSERT_EQ(testing::paneIdsOf(visible), expectedVisible(w, capacity)) << at;
      const QList<QString> kept = StickyWallBridge::visibleSlotIds(w, capacity, surface);
      QList<QString> direct;
      for (const SlotState& s : w.slotList.mid(0, capacity)) direct << s.slotId;
      ASSERT_EQ(kept, direct) << at << ": the wall's own slots, routed or not";
    }
  }
}

}  // namespace
}  // namespace wendrake
