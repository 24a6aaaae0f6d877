// The two built-in profiles: their descriptors, the sticky composition, the stable
// grid (plain and slot-aware), the ranked feed and its cursor, and the masonry with
// its fixed card heights.
#include <gtest/gtest.h>

#include "app/services/pane_surface/builtin_components.h"
#include "app/services/pane_surface/builtin_profiles.h"
#include "app/services/pane_surface/sticky_scene_state.h"
#include "app/services/pane_surface/surface_host.h"
#include "tests/app/services/pane_surface/pane_surface_test_support.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::candidate;
using testing::paneKey;

// Dereferences what component() returns without a null check, so the descriptor passed in must
// have a layout component.
const ComponentRef& layoutOf(const PaneSurfaceProfileDescriptor& d) { return *d.component(ComponentRole::layout); }

// Keeps the codes in the order the composition recorded them, so comparing the lists checks the
// order of the reasons too.
QStringList reasonCodes(const CollectionItem& item) {
  QStringList out;
  for (const Reason& r : item.provenance.reasons) out << r.code;
  return out;
}

// A snapshot whose profile state holds the scene "everything" of `members`.
SurfaceSnapshot withScene(SurfaceSnapshot s, QList<SceneMember> members) {
  // The scene is written by StickySceneState's own toJson, so these tests do not repeat its stored
  // form. The new profile state replaces whatever the snapshot carried, but the caller's snapshot
  // is untouched because it came in by value.
  StickySceneState state;
  state.scenes.insert(QStringLiteral("everything"), SceneRecord{QStringLiteral("everything"), std::move(members), {}, {}});
  Json profile = Json::object();
  profile["scenes"] = state.toJson()["scenes"];
  s.profileState = profile;
  return s;
}

TEST(BuiltinProfilesTest, DescriptorsAreListedInOrderAndRegisterTheirComponents) {
  EXPECT_EQ(kBuiltinProfiles.keys(), (QList<QString>{"sticky-workspace", "masonry-stream"}));
  EXPECT_EQ(kStickyWorkspaceDescriptor.displayName, QStringLiteral("Sticky Workspace"));
  EXPECT_EQ(kMasonryStreamDescriptor.displayName, QStringLiteral("Masonry Stream"));
  EXPECT_EQ(kStickyWorkspaceDescriptor.formFactors, (std::set<FormFactor>{FormFactor::phone, FormFactor::wide}));
  EXPECT_EQ(kMasonryStreamDescriptor.formFactors, (std::set<FormFactor>{FormFactor::wide}));
  EXPECT_EQ(kStickyWorkspaceDescriptor.resourceHints.renderWindow, 12);
  EXPECT_EQ(kMasonryStreamDescriptor.resourceHints.renderWindow, 16);
  EXPECT_EQ(kStickyWorkspaceDescriptor.bindings.size(), 8u);
  EXPECT_EQ(kMasonryStreamDescriptor.bindings.at(QStringLiteral("scrollToNew")), QStringLiteral("restore"));
  // The whole dumped text is compared, so the order of the keys is fixed here along with their
  // values.
  EXPECT_EQ(testing::dumped(kMasonryStreamDescriptor.toJson()["components"]["layout"]),
            R"({"role":"layout","ref":"masonry@1.0","executor":"declarative-v1","provides":["layout.masonry"],"requires":["collection.cursor-paged"]})");

  // One registry takes both sets of components, as a host serving both profiles needs. A ref named
  // by a descriptor but not registered comes back from the lookup as null.
  ComponentRegistry r;
  registerStickyComponents(r);
  registerMasonryComponents(r);
  for (const auto& [id, d] : kBuiltinProfiles) {
    EXPECT_NE(r.composition(d.component(ComponentRole::composition)->ref), nullptr) << id.toStdString();
    EXPECT_NE(r.navigation(d.component(ComponentRole::navigation)->ref), nullptr) << id.toStdString();
    EXPECT_NE(r.layout(d.component(ComponentRole::layout)->ref), nullptr) << id.toStdString();
  }
}

TEST(StickyContextCompositionTest, RestoresTheSceneThenSeedsTheRest) {
  // The candidates come in the order C, B, A, the reverse of the scene, so the result shows which
  // of the two orders was followed.
  SurfaceSnapshot s = testing::snapshotOf({candidate("%C"), candidate("%B"), candidate("%A")}, "sticky-workspace", 5);
  s = withScene(s, {SceneMember{paneKey("%A"), {}, true, false, 0}, SceneMember{paneKey("%X"), {}, false, false, 1},
                    SceneMember{paneKey("%B"), {}, false, true, 2}, SceneMember{paneKey("%A"), {}, false, false, 3}});
  const CollectionPlan plan = StickyContextComposition().compose(s);
  // %A is restored once although the scene lists it twice, %X is dropped because it is no
  // candidate, %B is restored, and %C, which the scene does not know, is seeded at the end.
  EXPECT_EQ(testing::memberIds(plan), (QStringList{"%A", "%B", "%C"}));
  ASSERT_EQ(plan.members.size(), 3);
  EXPECT_EQ(reasonCodes(plan.members[0]), (QStringList{"restored", "pinned"}));
  EXPECT_EQ(plan.members[0].provenance.reasons[1].message, QStringLiteral("pinned in scene"));
  EXPECT_EQ(reasonCodes(plan.members[1]), QStringList{"restored"}) << "an ended member counts like the others";
  EXPECT_EQ(plan.members[2].provenance.reasons, (QList<Reason>{Reason{"seed", "seeded into scene everything"}}));
  // Orders are numbered afresh without gaps: %B has scene order 2 but becomes member 1 once %X is
  // gone.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plan.members[i].order, i);
  EXPECT_EQ(plan.totalKnown, 3);
  // The plan carries the revision of the snapshot it was composed from, here 5.
  EXPECT_EQ(plan.baseRevision, 5);
  EXPECT_EQ(plan.shape, CollectionShape::finite);
  EXPECT_EQ(plan.members[0].provenance.componentRef, (VersionedRef{"sticky-context", 1, 0}));
  EXPECT_EQ(plan.members[0].provenance.profileId, QStringLiteral("sticky-workspace"));

  // With no stored scene there is nothing to restore, so every candidate is seeded in the
  // snapshot's own order, without sorting.
  s.profileState = Json::object();
  const CollectionPlan seeded = StickyContextComposition().compose(s);
  EXPECT_EQ(testing::memberIds(seeded), (QStringList{"%C", "%B", "%A"}));
  for (const CollectionItem& m : seeded.members) EXPECT_EQ(reasonCodes(m), QStringList{"seed"});
}

// Members are "%0" to "%<count-1>" in order, with empty provenance. In the pattern "%%1", arg()
// replaces the "%1" and leaves the first percent sign, so 3 gives "%3". The temporary byte array
// lives until the end of the full expression, long enough for paneKey to read it.
CollectionPlan finitePlan(int count) {
  CollectionPlan p;
  p.baseRevision = 1;
  for (int i = 0; i < count; ++i)
    p.members.push_back(CollectionItem{paneKey(QStringLiteral("%%1").arg(i).toLatin1().constData()), i, {}});
  return p;
}

TEST(StableGridLayoutTest, APlainGridOfOneTo32CellsInTwoToFourColumns) {
  // The range runs past both ends of the clamp: 0 must act as 1, and 33 to 40 must act as 32.
  for (int capacity = 0; capacity <= 40; ++capacity) {
    const int n = std::clamp(capacity, 1, 32);
    // Two cells give 2 columns in 1 row, five give 3 columns in 2 rows, seven give 4 columns in 2
    // rows, and 32 give 4 columns in 8 rows. The row count below is a division rounded up.
    const int columns = n <= 2 ? n : n <= 6 ? 3 : 4;
    const int rows = (n - 1) / columns + 1;
    // Six spare members leave more than the four that are prefetched, so the size of 4 checked
    // below is the layout's limit and not a shortage of members.
    const CollectionPlan members = finitePlan(n + 6);
    SurfaceSnapshot s = testing::snapshotOf({}, "sticky-workspace", 1);
    // At capacities 0, 1 and 2 this pane lies outside the first n members, so it must be brought
    // into the grid and not just moved within it.
    s.focusedPane = paneKey("%2");
    const LayoutPlan plan = StableGridLayout().layout(s, members, SemanticLocation{}, Viewport{capacity, 1.6},
                                                      layoutOf(kStickyWorkspaceDescriptor));
    ASSERT_EQ(plan.items.size(), n) << "capacity " << capacity;
    ASSERT_EQ(plan.prefetch.size(), 4) << "capacity " << capacity;
    EXPECT_EQ(plan.items[0].pane, paneKey("%2")) << "the focus first";
    EXPECT_EQ(plan.items[0].requestedTier, ResourceTier::live);
    EXPECT_EQ(plan.items[0].cardVariant, (VersionedRef{"terminal.rich", 1, 0}));
    for (int i = 0; i < n; ++i) {
      const LayoutItem& item = plan.items[i];
      EXPECT_EQ(item.order, i);
      // The column and row indexes are worked out as integers before the conversion to double. At
      // capacity 5, cell 4 is column 1 of row 1, so x is 1/3 and y is 0.5.
      EXPECT_DOUBLE_EQ(item.rect.x, double(i % columns) / columns) << "capacity " << capacity << " cell " << i;
      EXPECT_DOUBLE_EQ(item.rect.y, double(i / columns) / rows) << "capacity " << capacity << " cell " << i;
      EXPECT_DOUBLE_EQ(item.rect.width, 1.0 / columns);
      EXPECT_DOUBLE_EQ(item.rect.height, 1.0 / rows);
      if (i > 0) {
        EXPECT_EQ(item.requestedTier, ResourceTier::warm);
        EXPECT_EQ(item.cardVariant, (VersionedRef{"terminal.snapshot", 1, 0}));
      }
    }
    EXPECT_EQ(plan.focusTarget, paneKey("%2"));
  }

  // Capacity 6 over 2 members: 3 columns, 2 rows.
  const LayoutPlan two = StableGridLayout().layout(testing::snapshotOf({}, "s"), finitePlan(2), {}, {6, 1.6},
                                                   layoutOf(kStickyWorkspaceDescriptor));
  ASSERT_EQ(two.items.size(), 2);
  // The plain grid takes its shape from the capacity, not from the number of members: sized for
  // two members it would have 2 columns and full height.
  EXPECT_EQ(two.items[1].rect, (CardRect{1.0 / 3, 0, 1.0 / 3, 0.5}));
  // Capacity 4 over 10 members: 4 placed, 4..7 prefetched.
  const LayoutPlan ten = StableGridLayout().layout(testing::snapshotOf({}, "s"), finitePlan(10), {}, {4, 1.6},
                                                   layoutOf(kStickyWorkspaceDescriptor));
  // No focus is set, so the members keep their plan order. %8 and %9 are beyond the prefetch limit
  // and appear in neither list.
  EXPECT_EQ(testing::itemIds(ten), (QStringList{"%0", "%1", "%2", "%3"}));
  EXPECT_EQ(testing::paneIdsOf(ten.prefetch), (QStringList{"%4", "%5", "%6", "%7"}));
}

TEST(StableGridLayoutTest, TheSlotAwareGridShowsOneWinnerPerSlotInSlotTextOrder) {
  // Builds a scene member that is neither pinned nor ended, so slot and scene order are all that
  // tell these members apart.
  const auto member = [](const char* id, const char* slot, int order) {
    return SceneMember{paneKey(id), QString::fromLatin1(slot), false, false, order};
  };
  // Two panes for "s1": the lower scene order wins whichever comes first.
  SurfaceSnapshot s = withScene(testing::snapshotOf({}, "sticky-workspace"),
                                {member("%a", "s1", 3), member("%b", "s1", 0), member("%c", "s2", 1),
                                 member("%d", "s10", 2)});
  CollectionPlan plan;
  plan.baseRevision = 1;
  // The plan lists %a before %b while the scene orders them 3 and 0, so taking the first pane
  // found for "s1" would give the wrong winner.
  for (const char* id : {"%a", "%b", "%c", "%d"}) plan.members.push_back(CollectionItem{paneKey(id), int(plan.members.size()), {}});
  const LayoutPlan wide = StableGridLayout().layout(s, plan, {}, {6, 1.6}, layoutOf(kStickyWorkspaceDescriptor));
  // Slots are compared as text, character by character, so "s10" comes before "s2".
  EXPECT_EQ(testing::itemIds(wide), (QStringList{"%b", "%d", "%c"})) << "s1, s10, s2";
  // A pane that loses its slot is still wanted soon, so it is prefetched.
  EXPECT_EQ(testing::paneIdsOf(wide.prefetch), QStringList{"%a"});
  // Three winners make one row of full height. The number of slots shown shapes this grid; a plain
  // grid of capacity 6 would have two rows of 0.5.
  EXPECT_EQ(wide.items[2].rect, (CardRect{2.0 / 3, 0, 1.0 / 3, 1}));

  // Capacity 2: "s1" and "s10" shown, the winner of "s2" leads the prefetch.
  const LayoutPlan narrow = StableGridLayout().layout(s, plan, {}, {2, 1.6}, layoutOf(kStickyWorkspaceDescriptor));
  EXPECT_EQ(testing::itemIds(narrow), (QStringList{"%b", "%d"}));
  // A winner that found no cell goes ahead of a pane that lost its slot.
  EXPECT_EQ(testing::paneIdsOf(narrow.prefetch), (QStringList{"%c", "%a"}));

  // Members without a slot are neither placed nor prefetched.
  plan.members.push_back(CollectionItem{paneKey("%z"), 4, {}});
  EXPECT_EQ(testing::itemIds(StableGridLayout().layout(s, plan, {}, {6, 1.6}, layoutOf(kStickyWorkspaceDescriptor))),
            (QStringList{"%b", "%d", "%c"}));
}

TEST(ContextRankedFeedTest, RanksByActivityAndPagesFromTheCursor) {
  SurfaceSnapshot s = testing::snapshotOf(testing::numberedCandidates(30), "masonry-stream", 2);
  // Works on a copy of the snapshot, so one cursor cannot carry over to the next call. A null text
  // stands for a profile state without a cursor.
  const auto page = [&s](const char* cursorJson) {
    SurfaceSnapshot t = s;
    t.profileState = cursorJson ? testing::parseJson(cursorJson) : Json::object();
    return ContextRankedFeedComposition().compose(t);
  };
  const CollectionPlan first = page(nullptr);
  // A page holds 24 members. The next cursor is the rank where the following page starts, kept as
  // text.
  ASSERT_EQ(first.members.size(), 24);
  EXPECT_EQ(first.members[0].pane.paneId, QStringLiteral("%29")) << "newest first";
  EXPECT_EQ(first.members[0].order, 0);
  EXPECT_EQ(first.members[0].provenance.reasons, (QList<Reason>{Reason{"rank", "rank 0"}}));
  EXPECT_EQ(first.nextCursor, QStringLiteral("24"));
  EXPECT_EQ(first.totalKnown, 30);
  EXPECT_EQ(first.shape, CollectionShape::cursorPaged);

  const CollectionPlan second = page(R"({"cursor":"24"})");
  ASSERT_EQ(second.members.size(), 6);
  // The order is the rank in the whole feed, not the place on the page, so orders from successive
  // pages continue: 24 to 29 here, the 6 members left of 30.
  EXPECT_EQ(second.members[0].order, 24);
  EXPECT_EQ(second.members[0].provenance.reasons[0].message, QStringLiteral("rank 24"));
  EXPECT_FALSE(second.nextCursor);

  struct Row {
    const char* state;
    int start;
  };
  // A decimal text and a JSON integer are both taken as the starting rank. Other text, a negative
  // number, a float even when whole, a boolean and an absent cursor all start the feed from the
  // top.
  const Row rows[] = {{R"({"cursor":"3"})", 3}, {R"({"cursor":3})", 3}, {R"({"cursor":"x"})", 0}, {nullptr, 0},
                      {R"({"cursor":"-5"})", 0}, {R"({"cursor":3.0})", 0}, {R"({"cursor":true})", 0}};
  for (const Row& row : rows) {
    const CollectionPlan p = page(row.state);
    ASSERT_FALSE(p.members.isEmpty()) << (row.state ? row.state : "absent");
    EXPECT_EQ(p.members[0].order, row.start) << (row.state ? row.state : "absent");
  }
  // A cursor past the end gives an empty last page; it neither wraps to the start nor falls back
  // to the last full page.
  const CollectionPlan beyond = page(R"({"cursor":100})");
  EXPECT_TRUE(beyond.members.isEmpty());
  EXPECT_FALSE(beyond.nextCursor);

  // Equal times go by canonical key.
  SurfaceSnapshot tie = testing::snapshotOf({candidate("%b", 5), candidate("%a", 5, true), candidate("%c", 6)}, "m");
  EXPECT_EQ(testing::memberIds(ContextRankedFeedComposition().compose(tie)), (QStringList{"%c", "%a", "%b"}));
}

TEST(MasonryLayoutTest, CardsFillTheLowestColumnWithFixedHeights) {
  // These samples put the step from 4 columns to 3 between 2.0 and 1.6, and the step from 3 to 2
  // between 1.3 and 1.0; the exact limits are not fixed here.
  EXPECT_EQ(MasonryLayout::columnsFor(2.0), 4);
  EXPECT_EQ(MasonryLayout::columnsFor(1.6), 3);
  EXPECT_EQ(MasonryLayout::columnsFor(1.3), 3);
  EXPECT_EQ(MasonryLayout::columnsFor(1.0), 2);

  // A 32-bit FNV-1a of the key's UTF-16 units, mod 3, worked out by hand: the same
  // heights in every run and on every platform.
  const std::pair<const char*, double> fixed[] = {{"%0", 0.5}, {"%1", 1.0}, {"%2", 0.75}, {"%3", 0.5},
                                                  {"%4", 1.0}, {"%5", 0.75}, {"%8", 0.5}, {"%11", 0.5}};
  for (const auto& [id, height] : fixed) EXPECT_DOUBLE_EQ(MasonryLayout::cardHeightOf(paneKey(id).canonical()), height) << id;

  // Heights 1.0, 0.5, 0.5, 0.75 in three columns: columns 1, 2, 3, then 2.
  CollectionPlan plan;
  for (const char* id : {"%1", "%0", "%3", "%2"}) plan.members.push_back(CollectionItem{paneKey(id), int(plan.members.size()), {}});
  const LayoutPlan laid = MasonryLayout().layout(testing::snapshotOf({}, "masonry-stream", 0), plan, {}, {16, 1.6},
                                                 layoutOf(kMasonryStreamDescriptor));
  ASSERT_EQ(laid.items.size(), 4);
  // On a tie the leftmost column wins. After three cards the columns end at 1.0, 0.5 and 0.5, so
  // the fourth goes to the second column at y 0.5 and ends at 1.25.
  const QList<CardRect> expected = {{0, 0, 1.0 / 3, 1.0}, {1.0 / 3, 0, 1.0 / 3, 0.5}, {2.0 / 3, 0, 1.0 / 3, 0.5},
                                    {1.0 / 3, 0.5, 1.0 / 3, 0.75}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(laid.items[i].rect, expected[i]) << "card " << i;
  EXPECT_EQ(laid.items[0].requestedTier, ResourceTier::snapshot);

  // A second run places every card the same.
  EXPECT_EQ(MasonryLayout().layout(testing::snapshotOf({}, "masonry-stream", 0), plan, {}, {16, 1.6},
                                   layoutOf(kMasonryStreamDescriptor)),
            laid);
}

TEST(MasonryLayoutTest, PlacesThirtyTwoAndTheFocusAndPrefetchesToForty) {
  CollectionPlan plan = finitePlan(50);
  SurfaceSnapshot s = testing::snapshotOf({}, "masonry-stream");
  SemanticLocation to;
  // The focus is given by the target location; the snapshot has none. Member 45 lies beyond both
  // the placed and the prefetched range.
  to.focusedPane = paneKey("%45");
  const LayoutPlan laid = MasonryLayout().layout(s, plan, to, {16, 2.0}, layoutOf(kMasonryStreamDescriptor));
  // The first 32 members and the focus, although the viewport's capacity is 16.
  ASSERT_EQ(laid.items.size(), 33);
  EXPECT_EQ(laid.items.back().pane, paneKey("%45"));
  // The item keeps its member order, 45, and not its index among the items, which is 32.
  EXPECT_EQ(laid.items.back().order, 45);
  EXPECT_DOUBLE_EQ(laid.items.back().rect.height, 1.0);
  EXPECT_DOUBLE_EQ(laid.items.back().rect.width, 0.25);
  EXPECT_EQ(laid.items.back().requestedTier, ResourceTier::live);
  EXPECT_EQ(laid.items.back().cardVariant, (VersionedRef{"terminal.rich", 1, 0}));
  EXPECT_EQ(laid.prefetch.size(), 8);
  // The prefetch takes up where the run of placed cards stops, at member 32, and is not shifted by
  // the focus placed after them.
  EXPECT_EQ(laid.prefetch.front(), paneKey("%32"));
  EXPECT_EQ(laid.prefetch.back(), paneKey("%39"));
  EXPECT_EQ(laid.focusTarget, paneKey("%45"));

  // The layout's config chooses the variants; a value that is not a text is ignored.
  ComponentRef configured = layoutOf(kMasonryStreamDescriptor);
  configured.config = testing::parseJson(R"({"cards.default":"terminal.digest","cards.expanded":7})");
  const LayoutPlan digest = MasonryLayout().layout(s, plan, to, {16, 2.0}, configured);
  // "cards.default" sets the ordinary cards and "cards.expanded" the focused one. The 7 is passed
  // over, so the focused card keeps terminal.rich.
  EXPECT_EQ(digest.items.front().cardVariant, (VersionedRef{"terminal.digest", 1, 0}));
  EXPECT_EQ(digest.items.back().cardVariant, (VersionedRef{"terminal.rich", 1, 0}));
}

TEST(BuiltinProfilesTest, BothProfilesReconcileThroughTheHost) {
  ComponentRegistry r;
  registerStickyComponents(r);
  registerMasonryComponents(r);
  SurfaceSnapshot s = testing::snapshotOf(testing::numberedCandidates(50), "masonry-stream", 3);
  // Ranked newest first, %49 has rank 0 and %40 has rank 9, so the focus is on the first page of
  // 24.
  s.focusedPane = paneKey("%40");
  const ReconciledSurface masonry = SurfaceHost::reconcile(kMasonryStreamDescriptor, kStickyWorkspaceDescriptor, r, s, {16, 2.0});
  EXPECT_FALSE(masonry.usedFallback);
  EXPECT_EQ(masonry.collectionPlan.members.size(), 24);
  EXPECT_EQ(masonry.layoutPlan.items.size(), 24);
  EXPECT_EQ(masonry.layoutPlan.items.front().pane, paneKey("%40")) << "the clamp puts the focus first";
  EXPECT_EQ(masonry.collectionPlan.nextCursor, QStringLiteral("24"));

  s.focusedPane = paneKey("%10");
  s.profileId = QString::fromLatin1(kStickyWorkspaceProfileId);
  // The empty profile state has no scene, so the panes are seeded from %0 upwards. The focus %10
  // takes the first cell, %0 to %4 the other five, and the next four are prefetched.
  const ReconciledSurface sticky = SurfaceHost::reconcile(kStickyWorkspaceDescriptor, kStickyWorkspaceDescriptor, r, s, {6, 1.6});
  EXPECT_FALSE(sticky.usedFallback);
  EXPECT_EQ(testing::itemIds(sticky.layoutPlan), (QStringList{"%10", "%0", "%1", "%2", "%3", "%4"}));
  EXPECT_EQ(testing::paneIdsOf(sticky.layoutPlan.prefetch), (QStringList{"%5", "%6", "%7", "%8"}));
}

}  // namespace
}  // namespace wendrake
