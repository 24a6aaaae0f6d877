/*
 * Checks how project names become colours, and how that result travels through widgets and
 * providers. A name is hashed to one of twelve slots, the slot gives a hue, and membership of an
 * ordered list decides between that hue and a neutral one. Scopes hang on widgets and answer for
 * the widgets below them, so two tests run seeded random schedules against a simple model kept
 * beside the real scopes. The last tests cover the theme's token table and the provider that
 * accumulates the project order.
 */
#include <map>
#include <random>

#include <gtest/gtest.h>
#include <QPointer>

#include <QWidget>

#include "app/canvas/core/canvas_tokens.h"
#include "app/canvas/core/project_accent_scope.h"
#include "app/canvas/core/project_identity.h"
#include "app/providers/project_colour_provider.h"
#include "app/theme/hsl_color.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

TEST(ProjectIdentityTest, HashSlotAndHueOfNames) {
  // An empty hash skips the direct hash check, and a negative hue skips the hue check; the slot is
  // compared for every case.
  struct Case {
    QString name;
    std::optional<std::uint32_t> hash;
    int slot;
    double hue;
  };
  // One FNV-1a round written out: é is a single UTF-16 unit, 0xE9, so it takes one xor and one
  // multiply, not one for each of its two UTF-8 bytes.
  const std::uint32_t eAcute = (0x811C9DC5u ^ 0xE9u) * 16777619u;
  // The slot is the hash modulo 12: the empty name keeps the start value 2166136261, which leaves
  // 1. Hues rise by 25 per slot from 4 to 11 (150.5 to 325.5), but slots 1 to 4 span 113, which is
  // three such steps plus the 38 degrees of the skipped band from 58 to 96.
  const std::vector<Case> cases{{QStringLiteral("a"), 0xE40C292Cu, 4, 150.5},
                                {QStringLiteral("api"), std::nullopt, 11, 325.5},
                                {QString(), 0x811C9DC5u, 1, 37.5},
                                {QString::fromUtf8("é"), eAcute, static_cast<int>(eAcute % 12), -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    if (c.hash) {
      EXPECT_EQ(stableHash(c.name), *c.hash);
    }
    EXPECT_EQ(identitySlotOf(c.name), c.slot);
    if (c.hue >= 0) {
      EXPECT_DOUBLE_EQ(identityHueOfSlot(c.slot), c.hue);
    }
  }
  // A character outside the BMP hashes as its two surrogate units.
  const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
  std::uint32_t h = 0x811C9DC5u;
  // Unsigned 32-bit arithmetic wraps here, and the hash relies on that wrapping.
  for (const QChar unit : clef) h = (h ^ unit.unicode()) * 16777619u;
  EXPECT_EQ(stableHash(clef), h);
  // No hue lands in the yellow band.
  for (int slot = 0; slot < 12; ++slot) {
    const double hue = identityHueOfSlot(slot);
    EXPECT_TRUE(hue < 58 || hue > 96) << slot;
  }
}

TEST(ProjectIdentityTest, NamesOutsideTheOrderAreNeutralAndBlankIsUnsorted) {
  const QStringList order{"api", "Unsorted"};
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark);
    const ProjectIdentity api = projectIdentity(order, QStringLiteral("api"), dark);
    // The hue comes from the name's hash, not its position: "api" is first in the order yet has
    // slot 11's 325.5.
    EXPECT_NEAR(HslColor::fromColor(api.accent).hue, 325.5, 1.5);
    EXPECT_EQ(api.accent.alpha(), 255);
    EXPECT_EQ(api.background.alpha(), 255);
    const ProjectIdentity stranger = projectIdentity(order, QStringLiteral("web"), dark);
    EXPECT_NEAR(HslColor::fromColor(stranger.accent).hue, 210, 2);  // 8-bit channels
    EXPECT_NEAR(HslColor::fromColor(stranger.background).hue, 210, 3);
    EXPECT_EQ(projectIdentity(order, QStringLiteral("  "), dark), projectIdentity(order, QStringLiteral("Unsorted"), dark));
    // Padding is trimmed before the lookup; otherwise " api " would miss the order and turn
    // neutral.
    EXPECT_EQ(projectIdentity(order, QStringLiteral(" api "), dark), api);
  }
  EXPECT_NE(projectIdentity(order, QStringLiteral("api"), true), projectIdentity(order, QStringLiteral("api"), false));
}

TEST(ProjectIdentityTest, ThePaletteIsRememberedPerOrderAndBrightness) {
  // The repeated "one" collapses into a single palette entry, hence the size of 2.
  const QStringList order{"one", "two", "one"};
  const ColonyPalette first = colonyPalette(order, true);
  EXPECT_EQ(first->size(), 2);
  EXPECT_EQ(colonyPalette(order, true), first);
  EXPECT_EQ(colonyPalette(QStringList{"one", "two", "one"}, true)->size(), 2);
  const ColonyPalette light = colonyPalette(order, false);
  EXPECT_NE(light, first);
  // This asks only that the dark answer differs from the light one, so it does not require the
  // first dark palette to survive the light request.
  EXPECT_NE(colonyPalette(order, true), light);
  EXPECT_EQ(identityPalette(order, true).value(QStringLiteral("two")).saturation, 0.42);
  EXPECT_EQ(identityPalette(order, false).value(QStringLiteral("two")).lightness, 0.34);
}

TEST(ProjectAccentScopeTest, LooksUpThroughTheNearestScopeAndTellsDependantsOfChanges) {
  // Stack order matters: children are declared after their parents, so they are destroyed first
  // and detach before the parent would delete them.
  QWidget root;
  QWidget middle(&root);
  QWidget leaf(&middle);
  QWidget stray;
  auto* scope = new ProjectAccentScope(&root, {"api"});
  int changes = 0;
  // Declared after the counter and the root, so the subscription ends before either of them is
  // gone.
  Subscription watch = scope->listen([&changes] { ++changes; });

  EXPECT_EQ(ProjectAccentScope::identityOf(&stray, QStringLiteral("api")), std::nullopt);
  // A blank name has no identity through a scope, whereas projectIdentity itself treats blank as
  // "Unsorted".
  EXPECT_EQ(ProjectAccentScope::identityOf(&leaf, QStringLiteral("  ")), std::nullopt);
  EXPECT_EQ(ProjectAccentScope::identityOf(&leaf, std::nullopt), std::nullopt);
  EXPECT_EQ(ProjectAccentScope::identityOf(&leaf, QStringLiteral("api"), true),
            projectIdentity({"api"}, QStringLiteral("api"), true));
  // Dependants are counted by widget, not by lookup: the leaf asked three times and counts once,
  // and the stray widget found no scope to count it.
  EXPECT_EQ(scope->dependantCount(), 1);

  // An equal list built separately is not a change, so listeners stay quiet.
  scope->setOrder(QStringList{"api"});
  EXPECT_EQ(changes, 0);
  scope->setOrder(QStringList{"api", "web"});
  EXPECT_EQ(changes, 1);

  // A nearer scope wins.
  new ProjectAccentScope(&middle, {});
  // The nearer scope's order is empty, so "api" must come out neutral here; an answer from the
  // root scope would carry the hue of slot 11.
  EXPECT_EQ(ProjectAccentScope::accentOf(&leaf, QStringLiteral("api")),
            projectIdentity({}, QStringLiteral("api"), paletteIsDark(&leaf)).accent);
}

// The scope remembers its answers until the order changes: every answer equals the
// identity computed afresh from the order in force, over random orders, names (blank,
// padded, outside the order) and brightness.
TEST(ProjectAccentScopeTest, RememberedAnswersEqualFreshOnesAcrossOrderChanges) {
  const QStringList pool{"api", "web", "Unsorted", "db", "é", "  api ", "", "   ", "ops", "docs"};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    QWidget root;
    QWidget card(&root);
    auto* scope = new ProjectAccentScope(&root, {});
    QStringList order;
    for (int step = 0; step < 200; ++step) {
      if (rng() % 8 == 0) {
        // Grow, shrink, reorder or keep an equal copy of the order.
        QStringList next = rng() % 3 == 0 ? QStringList(order) : QStringList();
        // A copy of an empty order is empty too, so it also falls through to a fresh draw. "api"
        // may be drawn twice, since the pool holds it bare and padded.
        if (next.isEmpty()) {
          for (const QString& n : pool) {
            if (rng() % 2 && !n.trimmed().isEmpty()) next.append(n.trimmed());
          }
        }
        scope->setOrder(next);
        // The test's own copy of the order is what fresh identities are computed from, so a
        // remembered answer that outlived setOrder would differ from it.
        order = next;
        continue;
      }
      const QString name = pool[int(rng() % pool.size())];
      const bool dark = rng() % 2;
      const std::optional<ProjectIdentity> got = ProjectAccentScope::identityOf(&card, name, dark);
      if (name.trimmed().isEmpty()) {
        EXPECT_EQ(got, std::nullopt) << step;
      } else {
        ASSERT_TRUE(got.has_value()) << step;
        EXPECT_EQ(*got, projectIdentity(order, name.trimmed(), dark)) << step << " " << name.toStdString();
      }
    }
  }
}

// Scopes placed and removed, widgets moved and deleted at random: the scope found from
// any widget is the one a plain walk up the parents finds, and the dependants counted
// after a change are exactly the live widgets that read through the scope.
TEST(ProjectAccentScopeTest, TheNearestScopeIsThePlainWalksAcrossPlacementsMovesAndDeletions) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    QWidget root;
    // Guarded pointers become null when a deletion takes a whole subtree, and pick drops them. The
    // root is never deleted, so the list cannot become empty and the modulo stays valid.
    std::vector<QPointer<QWidget>> widgets{&root};
    const auto pick = [&]() -> QWidget* {
      std::erase_if(widgets, [](const QPointer<QWidget>& w) { return w.isNull(); });
      return widgets[rng() % widgets.size()];
    };
    // The scopes placed, by host; a deleted host took its scope with it.
    std::vector<std::pair<QPointer<QWidget>, ProjectAccentScope*>> placed;
    const auto scopeOn = [&](const QWidget* w) -> ProjectAccentScope* {
      std::erase_if(placed, [](const auto& p) { return p.first.isNull(); });
      for (const auto& [host, scope] : placed)
        if (host == w) return scope;
      return nullptr;
    };
    // The walk starts at the widget itself, so a host reads through its own scope.
    const auto plainNearest = [&](const QWidget* w) -> ProjectAccentScope* {
      for (; w; w = w->parentWidget())
        if (ProjectAccentScope* s = scopeOn(w)) return s;
      return nullptr;
    };
    // The model of dependants: for each scope, the widgets that read through it, with a guard
    // telling which are still alive.
    std::map<ProjectAccentScope*, std::map<const QWidget*, QPointer<QWidget>>> readers;
    for (int step = 0; step < 300; ++step) {
      // Operations 6 to 9 are lookups, and so is an earlier one whose condition fails, such as
      // moving the root or adding a widget when 40 are alive.
      const unsigned op = rng() % 10;
      QWidget* w = pick();
      if (op == 0 && widgets.size() < 40) {
        widgets.emplace_back(new QWidget(w));
      } else if (op == 1 && w != &root) {
        // Moved under a widget that is not below it.
        QWidget* to = pick();
        // Parenting a widget to itself or to its own descendant would make a cycle. The model is
        // left alone: a moved widget stays counted by the scopes it read through before.
        if (to != w && !w->isAncestorOf(to)) w->setParent(to);
      } else if (op == 2 && w != &root) {
        // Must run before the delete, while the hosts can still be compared. A later scope may be
        // allocated at the same address and would otherwise inherit these readers.
        for (const auto& [host, scope] : placed)
          if (host == w || w->isAncestorOf(host)) readers.erase(scope);
        delete w;
      } else if (op == 3 && !scopeOn(w)) {
        placed.emplace_back(w, new ProjectAccentScope(w, {"api"}));
      } else if (op == 4) {
        if (ProjectAccentScope* s = scopeOn(w)) {
          readers.erase(s);
          std::erase_if(placed, [&](const auto& p) { return p.second == s; });
          delete s;
        }
      } else if (op == 5) {
        if (ProjectAccentScope* s = plainNearest(w)) {
          // The order alternates between one and two names, so each call is a real change and not
          // an ignored equal list.
          s->setOrder(s->order().size() % 2 ? QStringList{"api", "web"} : QStringList{"api"});
          std::erase_if(readers[s], [](const auto& entry) { return entry.second.isNull(); });
          ASSERT_EQ(s->dependantCount(), static_cast<qsizetype>(readers[s].size())) << "step " << step;
        }
      } else {
        ProjectAccentScope* want = plainNearest(w);
        ASSERT_EQ(ProjectAccentScope::nearest(w), want) << "step " << step;
        const bool dark = rng() % 2;
        ASSERT_EQ(ProjectAccentScope::identityOf(w, QStringLiteral("api"), dark).has_value(), want != nullptr);
        // The lookup above made this widget a dependant. Assigning matters because a new widget
        // can reuse a dead one's address, and a plain insert would keep the dead guard.
        if (want) readers[want].insert_or_assign(w, QPointer<QWidget>(w));
      }
    }
  }
}

TEST(CanvasTokensTest, OneTablePerBrightness) {
  const CanvasTokens dark = CanvasTokens::from(AppTheme::dark());
  const CanvasTokens light = CanvasTokens::from(AppTheme::light());
  EXPECT_EQ(dark.cardSurface, QColor::fromRgba(0xFF1A1A21));
  EXPECT_EQ(light.cardSurface, QColor::fromRgba(0xFFFDFDF8));
  EXPECT_EQ(dark.background, QColor::fromRgba(0xFF0B0B0D));
  EXPECT_EQ(light.ink, QColor::fromRgba(0xFF131716));
  EXPECT_EQ(dark.alert, light.alert);
  // The tolerance absorbs the rounding of alpha: one 8-bit step is 1/255, about 0.004.
  EXPECT_NEAR(dark.shadow.alphaF(), 0.18, 0.01);
  EXPECT_NEAR(light.divider.alphaF(), 0.09, 0.01);
  EXPECT_EQ(dark.accent, AppTheme::dark().colors.primary);
}

// Opens setState to the tests, so they can push a list as a real source would.
class ListNotifier final : public Notifier<QStringList> {
 public:
  void set(QStringList names) { setState(std::move(names)); }
};
NotifierProvider<ListNotifier> testSeenProvider("testSeen", [](Ref&) { return std::make_unique<ListNotifier>(); });
NotifierProvider<ListNotifier> testSessionsProvider("testSessions",
                                                    [](Ref&) { return std::make_unique<ListNotifier>(); });

TEST(ProjectColourOrderTest, OnlyGrowsAndKeepsItsListWhileNothingNewArrives) {
  // The overrides watch the test notifiers, so each set below flows through the two source
  // providers into the accumulated order.
  ProviderContainer container(
      {std::make_shared<ValueOverride<QStringList>>(&canvasSeenProjectsProvider,
                                                    [](Ref& ref) { return ref.watch(testSeenProvider); }),
       std::make_shared<ValueOverride<QStringList>>(&meshSessionProjectsProvider,
                                                    [](Ref& ref) { return ref.watch(testSessionsProvider); })});
  int told = 0;
  ProviderSubscription watch = container.listen(projectColourAxisProvider, [&told](const QStringList&) { ++told; });
  container.read(testSeenProvider).set({"api", "Unsorted"});
  container.read(testSessionsProvider).set({"web", "api"});
  // Seen names come first, then session names not yet present: "web" is appended and the second
  // "api" is dropped.
  const QStringList grown = container.read(projectColourAxisProvider);
  EXPECT_EQ(grown, (QStringList{"api", "Unsorted", "web"}));
  // Later checks are relative to this count, so the number of notifications during the setup is
  // not fixed.
  const int toldBefore = told;

  // A machine goes away and the seen names reorder: nothing new, same list object.
  container.read(testSessionsProvider).set({});
  container.read(testSeenProvider).set({"Unsorted", "api"});
  // Sharing is stricter than equality: a rebuilt list with the same names would compare equal but
  // fail here.
  EXPECT_TRUE(container.read(projectColourAxisProvider).isSharedWith(grown));
  EXPECT_EQ(told, toldBefore);

  container.read(testSessionsProvider).set({"docs"});
  // "web" keeps its place although no source reports it any more, and "docs" goes to the end.
  EXPECT_EQ(container.read(projectColourAxisProvider), (QStringList{"api", "Unsorted", "web", "docs"}));
  EXPECT_EQ(told, toldBefore + 1);
  EXPECT_EQ(container.read(canvasColourAxisProvider), container.read(projectColourAxisProvider));
}

}  // namespace
}  // namespace wendrake
