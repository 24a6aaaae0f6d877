// The surface host over the real registry with built-in and misbehaving stand-in
// components: lookups by version, every fallback code with its detail, the empty
// surface, what the fallback attempt sees, one console line per failure without
// what a component threw, and the resource clamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>

#include "app/services/pane_surface/builtin_profiles.h"
#include "app/services/pane_surface/surface_host.h"
#include "tests/app/services/pane_surface/pane_surface_test_support.h"

namespace wendrake {
namespace {

using testing::candidate;
using testing::paneKey;

// Stand-in components whose behaviour each test sets.
class FnComposition final : public CompositionComponent {
 public:
  explicit FnComposition(std::function<CollectionPlan(const SurfaceSnapshot&)> fn, VersionedRef ref = {"fake-comp", 1, 0})
      : fn_(std::move(fn)), ref_(std::move(ref)) {}
  VersionedRef ref() const override { return ref_; }
  // Hands on whatever the function returns or throws, so a test can make this step fail in its own
  // way.
  CollectionPlan compose(const SurfaceSnapshot& s) const override { return fn_(s); }

 private:
  std::function<CollectionPlan(const SurfaceSnapshot&)> fn_;
  VersionedRef ref_;
};

// Passes only the snapshot to the function. The plan, history and intent are dropped because no
// test here depends on them.
class FnNavigation final : public NavigationComponent {
 public:
  explicit FnNavigation(std::function<NavigationTransition(const SurfaceSnapshot&)> fn) : fn_(std::move(fn)) {}
  VersionedRef ref() const override { return {"fake-nav", 1, 0}; }
  NavigationTransition navigate(const SurfaceSnapshot& s, const CollectionPlan&, const NavigationHistory&,
                                const NavIntent&) const override {
    return fn_(s);
  }

 private:
  std::function<NavigationTransition(const SurfaceSnapshot&)> fn_;
};

// The answer to accepts() is fixed at construction and ignores the shape. A test can thus have a
// shape refused without a layout that really cannot take it.
class FnLayout final : public LayoutComponent {
 public:
  using Fn = std::function<LayoutPlan(const SurfaceSnapshot&, const CollectionPlan&)>;
  explicit FnLayout(Fn fn, VersionedRef ref = {"fake-layout", 1, 0}, bool accepts = true)
      : fn_(std::move(fn)), ref_(std::move(ref)), accepts_(accepts) {}
  VersionedRef ref() const override { return ref_; }
  bool accepts(CollectionShape) const override { return accepts_; }
  LayoutPlan layout(const SurfaceSnapshot& s, const CollectionPlan& c, const SemanticLocation&, const Viewport&,
                    const ComponentRef&) const override {
    return fn_(s, c);
  }

 private:
  Fn fn_;
  VersionedRef ref_;
  bool accepts_;
};

// Well-behaved defaults: every candidate a member, each placed as a live card.
CollectionPlan allCandidates(const SurfaceSnapshot& s) {
  // The plan must carry the revision of the snapshot it was made from, or the host rejects it as
  // stale. The order is the candidate's index, which placeAll passes on to the layout.
  CollectionPlan p;
  p.baseRevision = s.revision;
  for (int i = 0; i < s.candidates.size(); ++i) p.members.push_back(CollectionItem{s.candidates[i].pane, i, {}});
  p.totalKnown = static_cast<int>(p.members.size());
  return p;
}
NavigationTransition stay(const SurfaceSnapshot& s) {
  // Only the revision is set. A default transition has base revision 0 and would be refused as
  // stale, which one row of the failure table uses.
  NavigationTransition t;
  t.baseRevision = s.revision;
  return t;
}
LayoutPlan placeAll(const SurfaceSnapshot& s, const CollectionPlan& c) {
  // Asks for the live tier for each item whatever their number, and leaves it to the host to bring
  // the plan within its budgets.
  LayoutPlan p;
  p.baseRevision = s.revision;
  for (const CollectionItem& m : c.members)
    p.items.push_back(LayoutItem{m.pane, {"terminal.live", 1, 0}, {}, m.order, ResourceTier::live});
  return p;
}

PaneSurfaceProfileDescriptor fakeDescriptor(const char* id = "fake") {
  PaneSurfaceProfileDescriptor d;
  d.id = QString::fromLatin1(id);
  d.formFactors = {FormFactor::wide};
  ComponentRef comp{ComponentRole::composition, {"fake-comp", 1, 0}, ExecutorKind::declarative, {"collection.finite"}, {}, Json::object()};
  ComponentRef nav{ComponentRole::navigation, {"fake-nav", 1, 0}, ExecutorKind::declarative, {}, {}, Json::object()};
  ComponentRef layout{ComponentRole::layout, {"fake-layout", 1, 0}, ExecutorKind::declarative, {}, {}, Json::object()};
  d.components = {comp, nav, layout};
  return d;
}

// By default each step succeeds, so a test replaces just the one step it wants to fail.
struct Fakes {
  std::function<CollectionPlan(const SurfaceSnapshot&)> compose = allCandidates;
  std::function<NavigationTransition(const SurfaceSnapshot&)> navigate = stay;
  FnLayout::Fn layout = placeAll;
  bool accepts = true;
};

// Copies the functions into the components. A change made to the Fakes afterwards has no effect,
// so they must be set up before this call.
ComponentRegistry registryWith(const Fakes& fakes, bool withSticky = true) {
  ComponentRegistry r;
  r.registerComposition(std::make_shared<FnComposition>(fakes.compose));
  r.registerNavigation(std::make_shared<FnNavigation>(fakes.navigate));
  r.registerLayout(std::make_shared<FnLayout>(fakes.layout, VersionedRef{"fake-layout", 1, 0}, fakes.accepts));
  if (withSticky) registerStickyComponents(r);
  return r;
}

// The stale rows below rely on the default revision: 4 is the number their details compare with.
SurfaceSnapshot fourCandidates(qint64 revision = 4) {
  return testing::snapshotOf({candidate("%1"), candidate("%2"), candidate("%3"), candidate("%4")},
                             QStringLiteral("fake"), revision);
}

TEST(ComponentRegistryTest, FindsAComponentWhoseVersionSatisfiesTheRequest) {
  ComponentRegistry r;
  // Only 1.0 is registered at first. It answers a request for 1.0 but not one for 1.1, since the
  // minor version must be at least the one asked for.
  r.registerLayout(std::make_shared<FnLayout>(placeAll, VersionedRef{"masonry", 1, 0}));
  EXPECT_NE(r.layout({"masonry", 1, 0}), nullptr);
  EXPECT_EQ(r.layout({"masonry", 1, 1}), nullptr);
  r.registerLayout(std::make_shared<FnLayout>(placeAll, VersionedRef{"masonry", 1, 2}));
  ASSERT_NE(r.layout({"masonry", 1, 1}), nullptr);
  // Both 1.0 and 1.2 are now registered under one id. The request for 1.1 passes over 1.0 and gets
  // 1.2, while a request for 2.0 finds nothing because the major version must be equal.
  EXPECT_EQ(r.layout({"masonry", 1, 1})->ref(), (VersionedRef{"masonry", 1, 2}));
  EXPECT_EQ(r.layout({"masonry", 2, 0}), nullptr);
  EXPECT_EQ(r.composition({"masonry", 1, 0}), nullptr) << "kinds are kept apart";
}

TEST(SurfaceHostTest, MasonryWithoutItsComponentsFallsBackToTheStickyProfile) {
  ComponentRegistry r;
  // Only the fallback's components are registered, so the masonry descriptor is valid but none of
  // its three components can be found.
  registerStickyComponents(r);
  SurfaceSnapshot s = fourCandidates();
  s.profileId = QString::fromLatin1(kMasonryStreamProfileId);
  // The capture has to exist before reconcile runs, because the failure is logged during that
  // call.
  testing::ConsoleCapture console;
  const ReconciledSurface out = SurfaceHost::reconcile(kMasonryStreamDescriptor, kStickyWorkspaceDescriptor, r, s, {4, 1.6});
  EXPECT_TRUE(out.usedFallback);
  ASSERT_EQ(out.fallbackReasons.size(), 1);
  EXPECT_EQ(out.fallbackReasons[0].code, QStringLiteral("component.missing"));
  // The missing components are gathered into one reason with their refs joined by commas, rather
  // than one reason for each.
  EXPECT_EQ(out.fallbackReasons[0].detail,
            QStringLiteral("context-ranked-feed@1.0,cursor-anchor-history@1.0,masonry@1.0"));
  EXPECT_EQ(testing::itemIds(out.layoutPlan), (QStringList{"%1", "%2", "%3", "%4"}));
  EXPECT_EQ(console.startingWith(QStringLiteral("[PaneSurface] ")),
            QStringList{"[PaneSurface] profile masonry-stream not used: component.missing"});
}

TEST(SurfaceHostTest, AnEmptyRegistryGivesTheEmptySurface) {
  const ComponentRegistry empty;
  // Neither profile can run here, so the host has to answer without a component's help.
  const ReconciledSurface out =
      SurfaceHost::reconcile(kMasonryStreamDescriptor, kStickyWorkspaceDescriptor, empty, fourCandidates(7), {4, 1.6});
  EXPECT_TRUE(out.usedFallback);
  QStringList codes;
  for (const FallbackReason& r : out.fallbackReasons) codes << r.code;
  // The reasons stand in the order of the attempts: first why the chosen profile failed, then why
  // the fallback could not replace it.
  EXPECT_EQ(codes, (QStringList{"component.missing", "fallback.unavailable"}));
  EXPECT_EQ(out.fallbackReasons[1].detail, QStringLiteral("built-in components not registered"));
  // Even the empty surface carries the snapshot's revision, 7, in both plans, so it can be matched
  // to its snapshot like a normal result.
  EXPECT_EQ(out.collectionPlan, (CollectionPlan{7, CollectionShape::finite, {}, std::nullopt, -1, {}}));
  EXPECT_EQ(out.layoutPlan, (LayoutPlan{7, {}, std::nullopt, {}}));
}

TEST(SurfaceHostTest, EveryFailingStepFallsBackWithItsCodeAndDetail) {
  // Makes a layout function that repeats the first item until the count is reached. It needs at
  // least one placed item, because it copies the front one. With four candidates and a count of 97
  // it adds 93 copies, one item over the render window of 96. The count is captured by value, as
  // the inner function outlives this call.
  const auto withItems = [](int count) {
    return [count](const SurfaceSnapshot& s, const CollectionPlan& c) {
      LayoutPlan p = placeAll(s, c);
      while (p.items.size() < count) p.items.push_back(p.items.front());
      return p;
    };
  };
  struct Row {
    const char* name;
    std::function<void(Fakes&, PaneSurfaceProfileDescriptor&)> change;
    const char* code;
    QString detail;
  };
  const Row rows[] = {
      {"invalid descriptor", [](Fakes&, auto& d) { d.components.removeAt(1); }, "descriptor.invalid",
       QStringLiteral("graph.missing-role")},
      {"phone only", [](Fakes&, auto& d) { d.formFactors = {FormFactor::phone}; }, "form-factor.unsupported",
       QStringLiteral("fake does not support wide")},
      {"composition throws",
       [](Fakes& f, auto&) { f.compose = [](const SurfaceSnapshot&) -> CollectionPlan { throw std::runtime_error("ls -la secret"); }; },
       "composition.threw", QStringLiteral("ls -la secret")},
      {"composition throws no exception type",
       [](Fakes& f, auto&) { f.compose = [](const SurfaceSnapshot&) -> CollectionPlan { throw 42; }; },
       "composition.threw", QStringLiteral("unknown error")},
      {"stale composition",
       [](Fakes& f, auto&) {
         f.compose = [](const SurfaceSnapshot& s) {
           CollectionPlan p = allCandidates(s);
           // The snapshot has revision 4, so a plan based on 3 counts as made for an older one.
           p.baseRevision = 3;
           return p;
         };
       },
       "composition.stale", QStringLiteral("base 3 != 4")},
      {"invented member",
       [](Fakes& f, auto&) {
         f.compose = [](const SurfaceSnapshot& s) {
           CollectionPlan p = allCandidates(s);
           // No candidate has connection c9. The detail spells the pane as connection, session,
           // window and pane id, which gives c9/main/0/%9.
           p.members.push_back(CollectionItem{paneKey("%9", "c9"), 4, {}});
           return p;
         };
       },
       "composition.invented", QStringLiteral("member c9/main/0/%9 not a candidate")},
      {"shape refused", [](Fakes& f, auto&) { f.accepts = false; }, "shape.rejected",
       QStringLiteral("fake-layout@1.0 cannot consume finite")},
      {"navigation throws",
       [](Fakes& f, auto&) { f.navigate = [](const SurfaceSnapshot&) -> NavigationTransition { throw std::logic_error("nav"); }; },
       "navigation.threw", QStringLiteral("nav")},
      {"stale navigation",
       [](Fakes& f, auto&) { f.navigate = [](const SurfaceSnapshot&) { return NavigationTransition{}; }; },
       "navigation.stale", QStringLiteral("base 0 != 4")},
      {"layout throws",
       [](Fakes& f, auto&) {
         f.layout = [](const SurfaceSnapshot&, const CollectionPlan&) -> LayoutPlan { throw std::runtime_error("grid"); };
       },
       "layout.threw", QStringLiteral("grid")},
      {"stale layout",
       [](Fakes& f, auto&) { f.layout = [](const SurfaceSnapshot&, const CollectionPlan&) { return LayoutPlan{9, {}, {}, {}}; }; },
       "layout.stale", QStringLiteral("base 9 != 4")},
      {"97 valid items", [&](Fakes& f, auto&) { f.layout = withItems(97); }, "layout.overflow", QStringLiteral("97 > 96")},
      {"unknown card",
       [](Fakes& f, auto&) {
         f.layout = [](const SurfaceSnapshot& s, const CollectionPlan& c) {
           LayoutPlan p = placeAll(s, c);
           // Two faults in one plan: the third item has an unknown card and the fourth a pane
           // outside the collection. One reason is expected, and it names the card.
           p.items[2].cardVariant = VersionedRef{"poster", 1, 0};
           p.items[3].pane = paneKey("%7");
           return p;
         };
       },
       "layout.unknown-card", QStringLiteral("poster@1.0")},
      {"non-member laid out",
       [](Fakes& f, auto&) {
         f.compose = [](const SurfaceSnapshot& s) {
           CollectionPlan p = allCandidates(s);
           // %4 remains a candidate in the snapshot but is no longer a member of the collection.
           p.members.removeLast();
           return p;
         };
         f.layout = [](const SurfaceSnapshot& s, const CollectionPlan& c) {
           LayoutPlan p = placeAll(s, c);
           // placeAll places the three remaining members, then %4 is added by hand. It is refused
           // although it is a candidate, since a layout may only place what the composition chose.
           p.items.push_back(LayoutItem{paneKey("%4"), {"terminal.live", 1, 0}, {}, 3, ResourceTier::live});
           return p;
         };
       },
       "layout.non-member", QStringLiteral("laid out c1/main/0/%4 not in collection")},
  };
  for (const Row& row : rows) {
    Fakes fakes;
    PaneSurfaceProfileDescriptor d = fakeDescriptor();
    // The change must come before registryWith, which copies the functions as they are at that
    // moment.
    row.change(fakes, d);
    const ComponentRegistry r = registryWith(fakes);
    // Each row has a capture of its own, so the single line expected below cannot be left over
    // from an earlier row.
    testing::ConsoleCapture console;
    const ReconciledSurface out = SurfaceHost::reconcile(d, kStickyWorkspaceDescriptor, r, fourCandidates(), {4, 1.6});
    EXPECT_TRUE(out.usedFallback) << row.name;
    ASSERT_EQ(out.fallbackReasons.size(), 1) << row.name;
    EXPECT_EQ(out.fallbackReasons[0].code, QString::fromLatin1(row.code)) << row.name;
    EXPECT_EQ(out.fallbackReasons[0].detail, row.detail) << row.name;
    // The fallback starts again from the snapshot's candidates. All four panes appear, even in the
    // row whose composition had dropped %4.
    EXPECT_EQ(testing::itemIds(out.layoutPlan), (QStringList{"%1", "%2", "%3", "%4"})) << row.name << ": the sticky grid";
    const QStringList lines = console.startingWith(QStringLiteral("[PaneSurface] "));
    ASSERT_EQ(lines.size(), 1) << row.name;
    EXPECT_TRUE(lines[0].endsWith(QString::fromLatin1(row.code))) << lines[0].toStdString();
    // The row that throws "ls -la secret" gives the word a way to leak. The text does belong in
    // the detail of the reason, which was compared above, but the console line ends with the code
    // alone.
    EXPECT_FALSE(lines[0].contains(QStringLiteral("secret"))) << "what a component threw stays out of the console";
  }
}

TEST(SurfaceHostTest, TheFallbackAttemptSeesNoneOfTheChosenProfilesState) {
  // Filled by the composition when it runs. It stays empty if the fallback is never tried, which
  // the assertion below would show.
  std::optional<SurfaceSnapshot> seen;
  Fakes fakes;
  fakes.compose = [&seen](const SurfaceSnapshot& s) {
    seen = s;
    return allCandidates(s);
  };
  // Neither the masonry nor the sticky components are registered. The chosen profile therefore
  // fails before composing, and the recorded snapshot can only be the one given to the fallback
  // "fb".
  ComponentRegistry r = registryWith(fakes, false);
  SurfaceSnapshot s = fourCandidates();
  s.profileId = QString::fromLatin1(kMasonryStreamProfileId);
  // The cursor belongs to the masonry profile and would mean nothing to another one, so it must
  // not reach the fallback.
  s.profileState = testing::parseJson(R"({"cursor":"24"})");
  s.focusedPane = paneKey("%2");
  s.nowEpochMs = 77;
  // The phone form factor is set to show that the fallback attempt is given the wide one instead.
  s.formFactor = FormFactor::phone;
  const ReconciledSurface out = SurfaceHost::reconcile(kMasonryStreamDescriptor, fakeDescriptor("fb"), r, s, {4, 1.6});
  EXPECT_TRUE(out.usedFallback);
  ASSERT_TRUE(seen);
  // The profile id, profile state and form factor are replaced for the fallback. The revision,
  // focus, time and candidates describe the panes themselves and pass through unchanged.
  EXPECT_EQ(seen->profileId, QStringLiteral("fb"));
  EXPECT_TRUE(seen->profileState.empty());
  EXPECT_EQ(seen->formFactor, FormFactor::wide);
  EXPECT_EQ(seen->revision, 4);
  EXPECT_EQ(seen->focusedPane, paneKey("%2"));
  EXPECT_EQ(seen->nowEpochMs, 77);
  EXPECT_EQ(seen->candidates, s.candidates);
}

TEST(SurfaceHostTest, ASucceedingProfileAnswersItsClampedPlans) {
  Fakes fakes;
  const ComponentRegistry r = registryWith(fakes, false);
  QList<SurfaceCandidate> many;
  // Replacing %1 in "%%1" leaves the first percent sign, so the ids run from %0 to %39.
  for (int i = 0; i < 40; ++i) many.push_back(candidate(QStringLiteral("%%1").arg(i).toLatin1().constData()));
  const ReconciledSurface out =
      SurfaceHost::reconcile(fakeDescriptor(), fakeDescriptor(), r, testing::snapshotOf(many, "fake", 2), {4, 1.6});
  EXPECT_FALSE(out.usedFallback);
  EXPECT_TRUE(out.fallbackReasons.isEmpty());
  // The clamp works on the layout and leaves the collection whole: 40 members, of which 32 are
  // placed.
  EXPECT_EQ(out.collectionPlan.members.size(), 40);
  ASSERT_EQ(out.layoutPlan.items.size(), 32);
  int live = 0, warm = 0;
  for (const LayoutItem& item : out.layoutPlan.items) {
    // Adds 1 for each item whose tier matches, as a bool converts to 0 or 1.
    live += item.requestedTier == ResourceTier::live;
    warm += item.requestedTier == ResourceTier::warm;
  }
  // All 40 items asked for live. Of the 32 kept, 6 stay live and 12 become warm, so the other 14
  // have gone below warm: one that finds the live budget full is demoted again when the warm
  // budget is full too.
  EXPECT_EQ(live, 6);
  EXPECT_EQ(warm, 12);
}

// Derives the pane id from the order, so each item has its own pane and the focus can be named by
// its order.
LayoutItem itemAt(int order, ResourceTier tier) {
  return LayoutItem{paneKey(QStringLiteral("%%1").arg(order).toLatin1().constData()), {"terminal.live", 1, 0}, {}, order, tier};
}

QList<ResourceTier> tiersOf(const LayoutPlan& plan) {
  QList<ResourceTier> out;
  for (const LayoutItem& i : plan.items) out << i.requestedTier;
  return out;
}

TEST(ResourceManagerTest, DemotesBeyondTheBudgetsAndKeepsTheFocusFirst) {
  using T = ResourceTier;
  LayoutPlan tenLive;
  // The items go in from order 9 down to 0. The clamp has to sort them before it hands out the
  // live places, and the front item shows that it did.
  for (int i = 9; i >= 0; --i) tenLive.items.push_back(itemAt(i, T::live));
  const ClampedLayout a = ResourceManager::clamp(tenLive);
  EXPECT_EQ(tiersOf(a.layoutPlan), (QList<T>{T::live, T::live, T::live, T::live, T::live, T::live, T::warm, T::warm,
                                             T::warm, T::warm}));
  EXPECT_EQ(a.layoutPlan.items.front().order, 0) << "by order";
  EXPECT_EQ(a.liveCount, 6);
  EXPECT_EQ(a.warmCount, 4);

  LayoutPlan mixed;
  for (int i = 0; i < 6; ++i) mixed.items.push_back(itemAt(i, T::live));
  // 20 warm requests meet a budget of 12, so the last 8 are demoted to snapshot.
  for (int i = 6; i < 26; ++i) mixed.items.push_back(itemAt(i, T::warm));
  // Even numbers ask for snapshot and odd ones for digest. Orders 26 and 28 add two snapshots to
  // the 8 demoted ones. With 30 items in all, none is dropped for the limit of 32.
  for (int i = 26; i < 30; ++i) mixed.items.push_back(itemAt(i, i % 2 ? T::digest : T::snapshot));
  const ClampedLayout b = ResourceManager::clamp(mixed);
  const QList<T> tiers = tiersOf(b.layoutPlan);
  EXPECT_EQ(std::count(tiers.begin(), tiers.end(), T::live), 6);
  EXPECT_EQ(std::count(tiers.begin(), tiers.end(), T::warm), 12);
  EXPECT_EQ(std::count(tiers.begin(), tiers.end(), T::snapshot), 8 + 2);
  EXPECT_EQ(tiers.mid(26), (QList<T>{T::snapshot, T::digest, T::snapshot, T::digest})) << "kept as requested";
  EXPECT_EQ(b.liveCount, 6);
  EXPECT_EQ(b.warmCount, 12);

  // 50 items in a shuffled order, the focus at order 40.
  LayoutPlan fifty;
  for (int i = 0; i < 50; ++i) fifty.items.push_back(itemAt(i, T::snapshot));
  // The sequence does not affect the expected result, because the clamp sorts by order. The fixed
  // seed keeps the generator the same between runs.
  std::mt19937 shuffle(7);
  std::shuffle(fifty.items.begin(), fifty.items.end(), shuffle);
  // By order alone the focused item would come 41st and be cut at 32.
  fifty.focusTarget = itemAt(40, T::snapshot).pane;
  // The same pane 40 times over. The cut to 32 counts entries, not distinct panes.
  for (int i = 0; i < 40; ++i) fifty.prefetch.push_back(paneKey("%p"));
  const ClampedLayout c = ResourceManager::clamp(fifty);
  ASSERT_EQ(c.layoutPlan.items.size(), 32);
  EXPECT_EQ(c.layoutPlan.items.front().order, 40);
  // The focus takes position 0, so positions 1 to 31 hold orders 0 to 30. Order 31, which would
  // have been the last one kept, gives up its place.
  for (int i = 1; i < 32; ++i) EXPECT_EQ(c.layoutPlan.items[i].order, i - 1);
  EXPECT_TRUE(std::none_of(c.layoutPlan.items.begin(), c.layoutPlan.items.end(),
                           [](const LayoutItem& item) { return item.order == 31; }));
  EXPECT_EQ(c.layoutPlan.prefetch.size(), 32);
  EXPECT_EQ(c.layoutPlan.focusTarget, fifty.focusTarget);
}

}  // namespace
}  // namespace wendrake
