// The descriptor check: one row per rule, each yielding its code once, the bounds
// themselves passing, and the built-in profiles clean.
#include <gtest/gtest.h>

#include <functional>

#include "app/services/pane_surface/builtin_profiles.h"
#include "app/services/pane_surface/surface_compat.h"
#include "tests/app/services/pane_surface/pane_surface_test_support.h"

namespace wendrake {
namespace {

// Builds a reference at version 1.0. Executor and config keep their defaults, so a test sets just
// the role, id and capabilities that the rules look at.
ComponentRef component(ComponentRole role, const char* id, std::set<QString> provides,
                       std::set<QString> requirements = {}) {
  ComponentRef c;
  c.role = role;
  c.ref = VersionedRef{QString::fromLatin1(id), 1, 0};
  c.provides = std::move(provides);
  c.requirements = std::move(requirements);
  return c;
}

// A clean descriptor: a finite composition, a navigation and a stable grid.
PaneSurfaceProfileDescriptor clean() {
  // The tests change the components by position: 0 is the composition, 1 the navigation and 2 the
  // layout. The grid requires the finite collection that the composition provides, so changing one
  // of the two often means changing the other to keep a second rule quiet.
  PaneSurfaceProfileDescriptor d;
  d.id = QStringLiteral("test");
  d.formFactors = {FormFactor::wide};
  d.components = {component(ComponentRole::composition, "comp", {"collection.finite"}),
                  component(ComponentRole::navigation, "nav", {"nav.scene-history"}),
                  component(ComponentRole::layout, "grid", {"layout.stable-grid"}, {"collection.finite"})};
  return d;
}

// Keeps the order and the duplicates of the issues, so comparing the list also catches a rule that
// reports twice or out of turn.
QStringList codesOf(const CompatResult& result) {
  QStringList out;
  for (const CompatIssue& issue : result.issues) out << issue.code;
  return out;
}

TEST(SurfaceCompatTest, EachRuleYieldsItsCodeOnce) {
  struct Row {
    const char* name;
    // Puts one fault into a fresh clean descriptor. The fault must not touch another rule, since
    // the test expects exactly one code.
    std::function<void(PaneSurfaceProfileDescriptor&)> change;
    const char* code;
    QString message;
  };
  const Row rows[] = {
      {"17 components",
       [](auto& d) {
         // The clean descriptor has 3 components, and 14 more make 17, one over the bound of 16.
         // The extra ones share the navigation role, and that repetition raises no issue.
         for (int i = 0; i < 14; ++i) d.components.push_back(component(ComponentRole::navigation, "extra", {}));
       },
       "bounds.components", QStringLiteral("17 > 16")},
      {"33 cards",
       [](auto& d) {
         // The variant is a known one, so 33 mappings break the bound of 32 without also raising
         // card.unknown-variant 33 times.
         for (int i = 0; i < 33; ++i) d.cards[QStringLiteral("slot%1").arg(i)] = VersionedRef{"terminal.live", 1, 0};
       },
       "bounds.cards", QStringLiteral("too many card mappings")},
      {"65 bindings",
       [](auto& d) {
         // "focus" is a known action, which leaves the count as the only fault.
         for (int i = 0; i < 65; ++i) d.bindings[QStringLiteral("g%1").arg(i)] = QStringLiteral("focus");
       },
       "bounds.bindings", QStringLiteral("too many bindings")},
      {"49 context fields",
       [](auto& d) {
         for (int i = 0; i < 49; ++i) d.declaredContextFields.insert(QStringLiteral("f%1").arg(i));
       },
       "bounds.context-fields", QStringLiteral("too many declared context fields")},
      {"no navigation", [](auto& d) { d.components.removeAt(1); }, "graph.missing-role",
       QStringLiteral("missing navigation component")},
      {"unprovided requirement", [](auto& d) { d.components[1].requirements = {QStringLiteral("x.y")}; },
       "graph.unsatisfied-capability", QStringLiteral("nav@1.0 requires \"x.y\" but no component provides it")},
      {"shapeless composition",
       [](auto& d) {
         // Without a provided collection the grid's requirement for collection.finite would fail
         // too. The layout is therefore replaced by one that requires nothing, and only the
         // missing shape is left to report.
         d.components[0].provides.clear();
         d.components[2] = component(ComponentRole::layout, "plain", {});
       },
       "composer.no-shape", QStringLiteral("composition declares neither finite nor cursor-paged collection")},
      {"grid over a paged composition",
       [](auto& d) {
         // The composition now offers pages instead of a finite collection. The grid is rebuilt
         // without its requirement, otherwise graph.unsatisfied-capability would be reported
         // beside the shape rule.
         d.components[0].provides = {QStringLiteral("collection.cursor-paged")};
         d.components[2] = component(ComponentRole::layout, "grid", {"layout.stable-grid"});
       },
       "shape.grid-needs-finite",
       QStringLiteral("stable-grid layout requires a finite collection or a materialize-window adapter")},
      {"card of an unknown variant", [](auto& d) { d.cards[QStringLiteral("hero")] = VersionedRef{"poster", 1, 0}; },
       "card.unknown-variant", QStringLiteral("unknown card variant \"poster\" for slot \"hero\"")},
      {"binding of an unknown action", [](auto& d) { d.bindings[QStringLiteral("shake")] = QStringLiteral("explode"); },
       "binding.unknown-action", QStringLiteral("unknown action \"explode\" bound to \"shake\"")},
      {"sensitive permission undeclared", [](auto& d) { d.permissions = {QStringLiteral("context.raw-terminal")}; },
       "permission.undeclared-field",
       QStringLiteral("sensitive permission \"context.raw-terminal\" not backed by a declared context field")},
  };
  for (const Row& row : rows) {
    PaneSurfaceProfileDescriptor d = clean();
    row.change(d);
    const CompatResult result = SurfaceCompat::validate(d);
    EXPECT_FALSE(result.ok) << row.name;
    // An assertion rather than an expectation, because the next line reads the first issue and
    // needs the list to have one.
    ASSERT_EQ(codesOf(result), QStringList{QString::fromLatin1(row.code)}) << row.name;
    EXPECT_EQ(result.issues[0].message, row.message) << row.name;
  }

  // Rule 9 alone: a masonry that the composition cannot feed, with composer.no-shape beside it.
  PaneSurfaceProfileDescriptor masonry = clean();
  // The composition provides no collection at all, so two rules apply: it has no shape, and the
  // masonry has nothing to take its items from. The layout requires nothing, which keeps the graph
  // rule silent.
  masonry.components[0].provides.clear();
  masonry.components[2] = component(ComponentRole::layout, "m", {}, {});
  masonry.components[2].provides = {QStringLiteral("layout.masonry")};
  EXPECT_EQ(codesOf(SurfaceCompat::validate(masonry)),
            (QStringList{"composer.no-shape", "shape.masonry-needs-collection"}));
}

TEST(SurfaceCompatTest, BoundsPassAtTheirLimitAndCleanDescriptorsYieldNothing) {
  PaneSurfaceProfileDescriptor d = clean();
  // 3 components and 13 more make exactly 16.
  for (int i = 0; i < 13; ++i) d.components.push_back(component(ComponentRole::navigation, "extra", {}));
  // The cards ask for version 2.0 of terminal.live and still pass, so this rule does not insist on
  // version 1.0.
  for (int i = 0; i < 32; ++i) d.cards[QStringLiteral("slot%1").arg(i)] = VersionedRef{"terminal.live", 2, 0};
  for (int i = 0; i < 64; ++i) d.bindings[QStringLiteral("g%1").arg(i)] = QStringLiteral("open");
  for (int i = 0; i < 48; ++i) d.declaredContextFields.insert(QStringLiteral("f%1").arg(i));
  // plain.read is never declared as a context field and still passes, because only a sensitive
  // permission needs one behind it.
  d.permissions = {QStringLiteral("context.raw-file"), QStringLiteral("plain.read")};
  // One field is taken out before the other goes in. The count stays at 48, so the bound and the
  // permission rule are tested together.
  d.declaredContextFields.erase(QStringLiteral("f0"));
  d.declaredContextFields.insert(QStringLiteral("context.raw-file"));
  ASSERT_EQ(d.components.size(), 16);
  EXPECT_EQ(SurfaceCompat::validate(d), (CompatResult{true, {}}));

  // Compares the whole result with an empty issue list, so a built-in profile that gains even one
  // issue fails here.
  EXPECT_EQ(SurfaceCompat::validate(kStickyWorkspaceDescriptor), (CompatResult{true, {}}));
  EXPECT_EQ(SurfaceCompat::validate(kMasonryStreamDescriptor), (CompatResult{true, {}}));

  // A paged requirement over a finite composition: nothing provides it, yet a finite
  // collection feeds a masonry.
  PaneSurfaceProfileDescriptor paged = clean();
  // The composition provides collection.finite and the layout requires collection.cursor-paged, so
  // the graph rule reports it. The masonry rule accepts either kind of collection and stays
  // silent.
  paged.components[2] = component(ComponentRole::layout, "m", {"layout.masonry"}, {"collection.cursor-paged"});
  EXPECT_EQ(codesOf(SurfaceCompat::validate(paged)), QStringList{"graph.unsatisfied-capability"});
  // A materialize-window adapter lets a grid take a paged collection.
  PaneSurfaceProfileDescriptor adapted = clean();
  adapted.components[0].provides = {QStringLiteral("collection.cursor-paged"),
                                    QStringLiteral("adapter.materialize-window")};
  // The adapter satisfies the shape rule but does not provide collection.finite, so the grid's own
  // requirement has to go for the descriptor to pass.
  adapted.components[2].requirements.clear();
  EXPECT_TRUE(SurfaceCompat::validate(adapted).ok);
  // Every rule runs: three faults, three issues in rule order.
  PaneSurfaceProfileDescriptor many = clean();
  // Removes the layout, so a role is missing. The other two faults do not depend on it, which
  // shows that an early fault does not end the check.
  many.components.removeAt(2);
  many.bindings[QStringLiteral("x")] = QStringLiteral("y");
  many.permissions = {QStringLiteral("context.raw-conversation")};
  EXPECT_EQ(codesOf(SurfaceCompat::validate(many)),
            (QStringList{"graph.missing-role", "binding.unknown-action", "permission.undeclared-field"}));
}

}  // namespace
}  // namespace wendrake
