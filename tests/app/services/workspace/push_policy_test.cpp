// Where pushed panes land and how the wall's slots change, as tables of small
// workspaces: times are seconds, panes "%n", slot entries carry their slot's id.
#include <gtest/gtest.h>

#include "app/services/workspace/push_policy.h"
#include "tests/app/services/workspace/workspace_test_support.h"

namespace wendrake {
namespace {

using testing::at;
using testing::entry;
using testing::paneIds;
using testing::paneKey;
using testing::slot;
using testing::slotIds;
using testing::workspace;

NeedsAttention attentionOn(QStringList panes) {
  return [panes](const WorkspacePaneKey& key) { return panes.contains(key.paneId); };
}

const SlotState& slotOf(const WorkspaceState& w, const char* id) {
  const SlotState* s = w.slotById(QString::fromLatin1(id));
  EXPECT_NE(s, nullptr) << id;
  static const SlotState none;
  return s ? *s : none;
}

TEST(PushPolicyTest, ThePushGoesToTheSlotTheRulesChoose) {
  struct Case {
    const char* name;
    WorkspaceState state;
    std::optional<QString> archivedAffinity;  // the pushed pane comes from the archive with this affinity
    NeedsAttention needs;
    OverflowMode mode;
    const char* target;
  };
  // s0: top focused at 10, added at 1; s1: top focused at 5, added at 3.
  const WorkspaceState two = workspace({slot("s0", {entry("%1", 10, 1)}), slot("s1", {entry("%2", 5, 3)})});
  WorkspaceState pinnedOldest = two;
  pinnedOldest.slotList[1].pinned = true;
  WorkspaceState allPinned = two;
  allPinned.slotList[0].pinned = allPinned.slotList[1].pinned = true;
  WorkspaceState withEmpty = two;
  withEmpty.slotList.push_back(slot("s2", {}));
  const WorkspaceState sameTimes = workspace({slot("s2", {entry("%1", 5)}), slot("s10", {entry("%2", 5)})});
  const std::vector<Case> cases{
      {"lru takes the least recently focused top", two, {}, {}, OverflowMode::lru, "s1"},
      {"fifo takes the earliest added top, though focused later", two, {}, {}, OverflowMode::fifo, "s0"},
      {"a calm slot wins over an older one that needs attention", two, {}, attentionOn({"%2"}), OverflowMode::lru,
       "s0"},
      {"when every top needs attention the oldest still takes it", two, {}, attentionOn({"%1", "%2"}),
       OverflowMode::lru, "s1"},
      {"pinned slots are passed over", pinnedOldest, {}, {}, OverflowMode::lru, "s0"},
      {"all pinned: one of them still takes it", allPinned, {}, {}, OverflowMode::lru, "s1"},
      {"an empty slot counts as the oldest", withEmpty, {}, {}, OverflowMode::lru, "s2"},
      {"equal times: slot ids in text order", sameTimes, {}, {}, OverflowMode::lru, "s10"},
      {"affinity beats recency", two, QStringLiteral("s0"), {}, OverflowMode::lru, "s0"},
      {"affinity yields when its top needs attention", two, QStringLiteral("s0"), attentionOn({"%1"}),
       OverflowMode::lru, "s1"},
      {"affinity holds when every top needs attention", two, QStringLiteral("s0"), attentionOn({"%1", "%2"}),
       OverflowMode::lru, "s0"},
      {"affinity to a pinned slot is ignored", pinnedOldest, QStringLiteral("s1"), {}, OverflowMode::lru, "s0"},
      {"affinity to a missing slot is ignored", two, QStringLiteral("s7"), {}, OverflowMode::lru, "s1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceState state = c.state;
    if (c.archivedAffinity) {
      PileEntry archived = entry("%9", 1);
      archived.affinitySlotId = c.archivedAffinity;
      state.archive = {archived};
    }
    const auto next = PushPolicy::push(state, paneKey("%9"), 2, c.needs, at(100), c.mode);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->focusedSlotId, QString::fromLatin1(c.target));
    const SlotState& target = slotOf(*next, c.target);
    ASSERT_NE(target.top(), nullptr);
    EXPECT_EQ(target.top()->pane, paneKey("%9"));
    EXPECT_EQ(target.top()->lastFocusedAt, at(100));
    EXPECT_EQ(target.top()->affinitySlotId, QString::fromLatin1(c.target));
    EXPECT_TRUE(next->archive.isEmpty());
    EXPECT_EQ(next->slotList.size(), state.slotList.size());
  }
}

TEST(PushPolicyTest, NewSlotsArchiveAndSurfacing) {
  // Room for a new slot: appended, focused, stamped as added now.
  const WorkspaceState one = workspace({slot("s0", {entry("%1", 10)})}, {}, QStringLiteral("s0"));
  auto grown = PushPolicy::push(one, paneKey("%2"), 2, {}, at(50), OverflowMode::lru);
  ASSERT_TRUE(grown);
  EXPECT_EQ(slotIds(*grown), (QStringList{"s0", "s1"}));
  EXPECT_EQ(grown->focusedSlotId, QStringLiteral("s1"));
  EXPECT_EQ(grown->slotList[1].pile[0].addedAt, at(50));
  EXPECT_EQ(grown->slotList[1].pile[0].affinitySlotId, QStringLiteral("s1"));
  EXPECT_EQ(one.slotList.size(), 1) << "the given record is left as it was";

  // Capacity 0 and no slots still makes "s0".
  auto first = PushPolicy::push(WorkspaceState::defaultWorkspace(), paneKey("%1"), 0, {}, at(1), OverflowMode::lru);
  ASSERT_TRUE(first);
  EXPECT_EQ(slotIds(*first), QStringList{"s0"});
  EXPECT_EQ(first->focusedSlotId, QStringLiteral("s0"));

  // A pane in a pile below its top is surfaced in that pile, whatever the capacity.
  const WorkspaceState piled = workspace({slot("s0", {entry("%1", 10), entry("%2", 8), entry("%3", 6)}),
                                          slot("s1", {entry("%4", 9)})},
                                         {}, QStringLiteral("s1"));
  auto surfaced = PushPolicy::push(piled, paneKey("%3"), 6, {}, at(60), OverflowMode::lru);
  ASSERT_TRUE(surfaced);
  EXPECT_EQ(paneIds(surfaced->slotList[0].pile), (QStringList{"%3", "%1", "%2"}));
  EXPECT_EQ(surfaced->slotList[0].pile[0].lastFocusedAt, at(60));
  EXPECT_EQ(surfaced->focusedSlotId, QStringLiteral("s0"));
  EXPECT_EQ(surfaced->slotList.size(), 2);

  // A pane from the archive leaves it and, with room, gets a slot of its own.
  PileEntry archived = entry("%7", 3, 2, true);
  const WorkspaceState withArchive = workspace({slot("s0", {entry("%1", 10)})}, {entry("%6", 4), archived});
  auto back = PushPolicy::push(withArchive, paneKey("%7"), 2, {}, at(70), OverflowMode::lru);
  ASSERT_TRUE(back);
  EXPECT_EQ(paneIds(back->archive), QStringList{"%6"});
  EXPECT_EQ(back->slotList[1].pile[0].addedAt, at(70));
  EXPECT_TRUE(back->slotList[1].pile[0].tombstoned) << "the tombstone flag travels with the entry";

  // A ninth pane on a full pile sends the bottom entry to the front of the archive.
  QList<PileEntry> eight;
  for (int i = 8; i >= 1; --i) eight.push_back(entry(QStringLiteral("%%1").arg(i).toLatin1().constData(), i));
  const WorkspaceState full = workspace({slot("s0", eight)}, {entry("%20", 0)});
  auto ninth = PushPolicy::push(full, paneKey("%9"), 1, {}, at(90), OverflowMode::lru);
  ASSERT_TRUE(ninth);
  EXPECT_EQ(ninth->slotList[0].depth(), 8);
  EXPECT_EQ(ninth->slotList[0].top()->pane, paneKey("%9"));
  EXPECT_EQ(paneIds(ninth->archive), (QStringList{"%1", "%20"}));
  EXPECT_FALSE(ninth->archive[0].affinitySlotId.has_value());
}

TEST(PushPolicyTest, TheArchiveKeepsTheNewestThousand) {
  QList<PileEntry> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(entry("%p", i));
  for (int i = 0; i < 8; ++i) eight[i].pane.paneId = QStringLiteral("%pile%1").arg(i);
  QList<PileEntry> archive;
  for (int i = 0; i < PushPolicy::kArchiveLimit; ++i) {
    archive.push_back(entry("%a", i));
    archive.back().pane.paneId = QStringLiteral("%a%1").arg(i);
  }
  const WorkspaceState full = workspace({slot("s0", eight)}, archive);
  auto next = PushPolicy::push(full, paneKey("%new"), 1, {}, at(2000), OverflowMode::lru);
  ASSERT_TRUE(next);
  ASSERT_EQ(next->archive.size(), PushPolicy::kArchiveLimit);
  EXPECT_EQ(next->archive.front().pane.paneId, QStringLiteral("%pile7"));
  EXPECT_EQ(next->archive.back().pane.paneId, QStringLiteral("%a998")) << "the oldest archived entry is dropped";
}

TEST(PushPolicyTest, FocusPinAndTombstones) {
  const WorkspaceState w = workspace({slot("s0", {entry("%1", 10)}), slot("s1", {entry("%2", 5), entry("%3", 4)}),
                                      slot("s2", {entry("%4", 3, std::nullopt, true)})},
                                     {entry("%5", 1)}, QStringLiteral("s0"));
  // Unknown slots and panes change nothing.
  EXPECT_FALSE(PushPolicy::focusSlot(w, QStringLiteral("s9"), at(20)));
  EXPECT_FALSE(PushPolicy::togglePin(w, QStringLiteral("s9")));
  EXPECT_FALSE(PushPolicy::surface(w, QStringLiteral("s0"), paneKey("%2"), at(20)));
  EXPECT_FALSE(PushPolicy::markTombstoned(w, paneKey("%9"), true));
  EXPECT_FALSE(PushPolicy::dismissTombstone(w, paneKey("%5"))) << "an archived pane is in no pile";

  auto focused = PushPolicy::focusSlot(w, QStringLiteral("s1"), at(20));
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->focusedSlotId, QStringLiteral("s1"));
  EXPECT_EQ(focused->slotList[1].pile[0].lastFocusedAt, at(20));
  EXPECT_EQ(focused->slotList[1].pile[1].lastFocusedAt, at(4));
  EXPECT_TRUE(PushPolicy::focusSlot(w, QStringLiteral("s0"), at(10))) << "a new record even when nothing moved";

  auto pinned = PushPolicy::togglePin(w, QStringLiteral("s1"));
  ASSERT_TRUE(pinned);
  EXPECT_TRUE(pinned->slotList[1].pinned);
  auto unpinned = PushPolicy::togglePin(*pinned, QStringLiteral("s1"));
  ASSERT_TRUE(unpinned);
  EXPECT_EQ(*unpinned, w);

  auto marked = PushPolicy::markTombstoned(w, paneKey("%3"), true);
  ASSERT_TRUE(marked);
  EXPECT_TRUE(marked->slotList[1].pile[1].tombstoned);
  EXPECT_EQ(paneIds(marked->slotList[1].pile), (QStringList{"%2", "%3"}));
  EXPECT_EQ(marked->focusedSlotId, w.focusedSlotId);
  auto archivedMark = PushPolicy::markTombstoned(w, paneKey("%5"), true);
  ASSERT_TRUE(archivedMark);
  EXPECT_TRUE(archivedMark->archive[0].tombstoned);
  EXPECT_FALSE(PushPolicy::markTombstoned(w, paneKey("%4"), true)) << "already so";

  // Dismissing the only entry of a slot removes the slot and renumbers the rest.
  const WorkspaceState three = workspace({slot("s0", {entry("%1", 10)}), slot("s1", {entry("%2", 5, {}, true)}),
                                          slot("s2", {entry("%3", 4)})},
                                         {}, QStringLiteral("s2"));
  auto dismissed = PushPolicy::dismissTombstone(three, paneKey("%2"));
  ASSERT_TRUE(dismissed);
  EXPECT_EQ(slotIds(*dismissed), (QStringList{"s0", "s1"}));
  EXPECT_EQ(dismissed->slotList[1].top()->pane, paneKey("%3"));
  EXPECT_EQ(dismissed->slotList[1].top()->affinitySlotId, QStringLiteral("s1"));
  EXPECT_EQ(dismissed->focusedSlotId, QStringLiteral("s1")) << "the focus moves with its pane";
  EXPECT_EQ(paneIds(dismissed->archive), QStringList{"%2"});
  EXPECT_FALSE(dismissed->archive[0].affinitySlotId.has_value());
  WorkspaceState onEmptied = three;
  onEmptied.focusedSlotId = QStringLiteral("s1");
  EXPECT_EQ(PushPolicy::dismissTombstone(onEmptied, paneKey("%2"))->focusedSlotId, QStringLiteral("s0"));
  // From a deeper pile nothing is compacted.
  auto fromPile = PushPolicy::dismissTombstone(w, paneKey("%3"));
  ASSERT_TRUE(fromPile);
  EXPECT_EQ(slotIds(*fromPile), (QStringList{"s0", "s1", "s2"}));
  EXPECT_EQ(paneIds(fromPile->archive), (QStringList{"%3", "%5"}));
}

TEST(PushPolicyTest, ShrinkingKeepsTheNewestTopsAndDealsTheRestRoundRobin) {
  auto pile = [](const char* prefix, int count, qint64 top) {
    QList<PileEntry> out;
    for (int i = 0; i < count; ++i) {
      out.push_back(entry("%x", top - i));
      out.back().pane.paneId = QLatin1Char('%') + QString::fromLatin1(prefix) + QString::number(i);
    }
    return out;
  };
  // Recency of the tops: s1 40, s3 30, s2 20, s0 10. Kept: s1 and s3; dropped, newest
  // first: s2 (to s1's pile), s0 (to s3's pile).
  const WorkspaceState four = workspace({slot("s0", pile("a", 2, 10)), slot("s1", pile("b", 3, 40)),
                                         slot("s2", pile("c", 6, 20)), slot("s3", pile("d", 1, 30))},
                                        {entry("%old", 0)}, QStringLiteral("s0"));
  auto shrunk = PushPolicy::capacityChanged(four, 2);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(slotIds(*shrunk), (QStringList{"s0", "s1"}));
  // The old s1 (pile b) becomes s0, the old s3 (pile d) s1; b + c holds 9, one too many.
  EXPECT_EQ(paneIds(shrunk->slotList[0].pile), (QStringList{"%b0", "%b1", "%b2", "%c0", "%c1", "%c2", "%c3", "%c4"}));
  EXPECT_EQ(paneIds(shrunk->slotList[1].pile), (QStringList{"%d0", "%a0", "%a1"}));
  EXPECT_EQ(paneIds(shrunk->archive), (QStringList{"%c5", "%old"}));
  for (const SlotState& s : shrunk->slotList) {
    for (const PileEntry& e : s.pile) EXPECT_EQ(e.affinitySlotId, s.slotId);
  }
  EXPECT_FALSE(shrunk->archive[0].affinitySlotId.has_value());
  EXPECT_EQ(shrunk->focusedSlotId, QStringLiteral("s0")) << "the focused top was dealt below: the first slot";

  // A pinned slot is kept first, even when it is the oldest; the focus follows its top.
  WorkspaceState withPin = four;
  withPin.slotList[0].pinned = true;
  withPin.focusedSlotId = QStringLiteral("s1");
  auto kept = PushPolicy::capacityChanged(withPin, 2);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->slotList[0].top()->pane.paneId, QStringLiteral("%a0"));
  EXPECT_TRUE(kept->slotList[0].pinned);
  EXPECT_EQ(kept->slotList[1].top()->pane.paneId, QStringLiteral("%b0"));
  EXPECT_EQ(kept->focusedSlotId, QStringLiteral("s1"));

  // Slot ids order as text when the kept slots are put back in order.
  const WorkspaceState textual =
      workspace({slot("s2", {entry("%2", 50)}), slot("s10", {entry("%10", 60)}), slot("s3", {entry("%3", 1)})});
  auto renumbered = PushPolicy::capacityChanged(textual, 2);
  ASSERT_TRUE(renumbered);
  EXPECT_EQ(renumbered->slotList[0].top()->pane.paneId, QStringLiteral("%10"));
  EXPECT_EQ(renumbered->slotList[1].top()->pane.paneId, QStringLiteral("%2"));

  EXPECT_FALSE(PushPolicy::capacityChanged(four, 4));
  EXPECT_EQ(PushPolicy::capacityChanged(four, 0)->slotList.size(), 1) << "below 1 counts as 1";
}

TEST(PushPolicyTest, GrowingTakesTheLatestFocusedEntryBelowTheTops) {
  const WorkspaceState one = workspace({slot("s0", {entry("%1", 30), entry("%2", 10), entry("%3", 20)})}, {},
                                       QStringLiteral("s0"));
  auto grown = PushPolicy::capacityChanged(one, 3);
  ASSERT_TRUE(grown);
  EXPECT_EQ(slotIds(*grown), (QStringList{"s0", "s1", "s2"}));
  EXPECT_EQ(paneIds(grown->slotList[0].pile), QStringList{"%1"});
  EXPECT_EQ(grown->slotList[1].top()->pane.paneId, QStringLiteral("%3"));
  EXPECT_EQ(grown->slotList[2].top()->pane.paneId, QStringLiteral("%2"));
  EXPECT_EQ(grown->slotList[2].top()->affinitySlotId, QStringLiteral("s2"));
  EXPECT_EQ(grown->slotList[2].top()->lastFocusedAt, at(10)) << "times are kept";
  EXPECT_EQ(grown->focusedSlotId, QStringLiteral("s0"));

  // The archive counts too; tombstoned entries never; nothing left stops the growth.
  const WorkspaceState archived =
      workspace({slot("s0", {entry("%1", 30), entry("%2", 5, {}, true)})}, {entry("%4", 25), entry("%5", 40, {}, true)});
  auto fromArchive = PushPolicy::capacityChanged(archived, 4);
  ASSERT_TRUE(fromArchive);
  EXPECT_EQ(slotIds(*fromArchive), (QStringList{"s0", "s1"}));
  EXPECT_EQ(fromArchive->slotList[1].top()->pane.paneId, QStringLiteral("%4"));
  EXPECT_EQ(paneIds(fromArchive->archive), QStringList{"%5"});
  EXPECT_FALSE(PushPolicy::capacityChanged(workspace({slot("s0", {entry("%1", 1)})}), 3)) << "nothing to grow with";
}

}  // namespace
}  // namespace wendrake
