// The animated world on the fake clock: first placement without motion, glides
// that arrive within 8 % of their start gap after tau x ln 12.5, entries from seeds,
// departures that fly home and fade for 170 ms, revival within a fade, re-pinning
// on scroll, snapping on resize, and a seeded model of random schedules.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "app/canvas/ui/animated_world.h"
#include "tests/app/canvas/ui/dish_fixture.h"

namespace wendrake {
namespace {

using dishtest::frames;

Placement place(Rung rung, const QString& id, PackRect rect, bool visible = true) {
  Placement p;
  p.id = id;
  p.rung = rung;
  p.rect = rect;
  p.key = rungName(rung) + u':' + id;
  if (rung != Rung::cell) p.anchorId = id;
  p.visible = visible;
  return p;
}

struct WorldRig {
  FakeClock clock;
  AnimatedWorld world;
  AnimatedWorldInputs in;
  QHash<QString, PackRect> cards;  // where each item's card is (enter-from and leave-to)
  int changes = 0;

  WorldRig() {
    world.onChanged = [this] { ++changes; };
    in.surface = QSizeF(1280, 800);
    in.enterFrom = [this](const Placement& p) -> std::optional<PackRect> {
      if (p.rung == Rung::cell || !cards.contains(p.id)) return std::nullopt;
      return cards.value(p.id);
    };
    in.leaveTo = in.enterFrom;
    in.signature = [](const Placement& p) { return p.key; };
  }
  void set(QList<Placement> placements) {
    in.placements = std::move(placements);
    world.update(in);
    (void)world.build();
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) {
      frames(clock, 1);
      (void)world.build();
    }
  }
  double gap(const QString& key, const PackRect& target) const {
    const PackRect r = *world.rectOf(key);
    return std::max({std::abs(r.x - target.x), std::abs(r.y - target.y), std::abs(r.width - target.width),
                     std::abs(r.height - target.height)});
  }
};

TEST(AnimatedWorld, FirstLayoutRestsAndLaterCellsGlideWithinEightPercentAfterTheirTime) {
  WorldRig rig;
  const PackRect a{10, 10, 200, 120};
  rig.set({place(Rung::cell, QStringLiteral("x"), a)});
  EXPECT_EQ(*rig.world.rectOf(QStringLiteral("cell:x")), a);
  EXPECT_FALSE(rig.world.inFlight(QStringLiteral("cell:x")));

  // A move glides; tau 92 ms gives 8 % after 92 x ln 12.5 = 232 ms.
  const PackRect b{10, 410, 200, 120};
  rig.set({place(Rung::cell, QStringLiteral("x"), b)});
  rig.run(12);  // 192 ms
  EXPECT_GT(rig.gap(QStringLiteral("cell:x"), b), 0.08 * 400);
  rig.run(3);  // 240 ms
  EXPECT_LE(rig.gap(QStringLiteral("cell:x"), b), 0.08 * 400);
  rig.run(40);
  EXPECT_EQ(*rig.world.rectOf(QStringLiteral("cell:x")), b);  // settled exactly
  EXPECT_FALSE(rig.world.running());

  // A target that moves by less than 0.3 px in every edge is applied exactly.
  const PackRect nearly{10.2, 410.25, 200.1, 119.8};
  rig.set({place(Rung::cell, QStringLiteral("x"), nearly)});
  rig.run(1);
  EXPECT_EQ(*rig.world.rectOf(QStringLiteral("cell:x")), nearly);
}

TEST(AnimatedWorld, ANewPaneEntersFromItsCardAndIsBuiltAgainOnArrival) {
  WorldRig rig;
  const PackRect card{20, 300, 180, 120};
  rig.cards.insert(QStringLiteral("p"), card);
  rig.set({place(Rung::cell, QStringLiteral("p"), card)});
  const PackRect slot{400, 0, 800, 700};
  rig.set({place(Rung::cell, QStringLiteral("p"), card), place(Rung::pane, QStringLiteral("p"), slot)});
  // Seeded from the live card of the same id.
  EXPECT_EQ(*rig.world.rectOf(QStringLiteral("pane:p")), card);
  EXPECT_TRUE(rig.world.inFlight(QStringLiteral("pane:p")));
  EXPECT_EQ(rig.world.buildCount(QStringLiteral("pane:p")), 1);
  // tau 110 ms: 8 % of the start gap after 110 x ln 12.5 = 278 ms.
  rig.run(16);  // 256 ms
  EXPECT_TRUE(rig.world.inFlight(QStringLiteral("pane:p")));
  EXPECT_EQ(rig.world.buildCount(QStringLiteral("pane:p")), 1);  // not rebuilt in between
  rig.run(2);  // 288 ms
  EXPECT_FALSE(rig.world.inFlight(QStringLiteral("pane:p")));
  EXPECT_EQ(rig.world.buildCount(QStringLiteral("pane:p")), 2);
  const double startGap = 620;
  EXPECT_LE(rig.gap(QStringLiteral("pane:p"), slot), 0.08 * startGap + 1e-9);

  // Under reduced motion a new entity starts at its target; existing ones still glide.
  rig.in.reducedMotion = true;
  rig.cards.insert(QStringLiteral("q"), card);
  rig.set({place(Rung::cell, QStringLiteral("p"), card), place(Rung::pane, QStringLiteral("p"), slot),
           place(Rung::chip, QStringLiteral("q"), {500, 10, 76, 44})});
  EXPECT_EQ(*rig.world.rectOf(QStringLiteral("chip:q")), (PackRect{500, 10, 76, 44}));
}

TEST(AnimatedWorld, DeparturesFlyHomeFadeAndGoOrVanishAtOnce) {
  WorldRig rig;
  const PackRect card{20, 300, 180, 120};
  rig.cards.insert(QStringLiteral("p"), card);
  const PackRect slot{400, 0, 800, 700};
  rig.set({place(Rung::cell, QStringLiteral("p"), card), place(Rung::pane, QStringLiteral("p"), slot)});
  rig.run(60);
  rig.set({place(Rung::cell, QStringLiteral("p"), card)});
  EXPECT_TRUE(rig.world.isLeaving(QStringLiteral("pane:p")));
  // Home once settled within 0.3 px (about 840 ms at tau 110), then fading.
  int framesHome = 0;
  while (!rig.world.isFading(QStringLiteral("pane:p")) && framesHome < 100) {
    rig.run(1);
    ++framesHome;
  }
  EXPECT_TRUE(rig.world.isFading(QStringLiteral("pane:p")));
  EXPECT_GT(framesHome, 45);
  QList<WorldEntity> shown = rig.world.build();
  EXPECT_EQ(shown.last().phase, WorldPhase::fading);
  rig.clock.advance(kWorldFadeMs);
  EXPECT_FALSE(rig.world.hasEntity(QStringLiteral("pane:p")));

  // No exit rectangle: gone in the same sync.
  rig.set({place(Rung::cell, QStringLiteral("p"), card), place(Rung::chip, QStringLiteral("z"), {500, 10, 76, 44})});
  rig.set({place(Rung::cell, QStringLiteral("p"), card)});
  EXPECT_FALSE(rig.world.hasEntity(QStringLiteral("chip:z")));
}

TEST(AnimatedWorld, AnEntityRevivedWithinItsFadeIsKept) {
  WorldRig rig;
  const PackRect card{20, 300, 180, 120};
  rig.cards.insert(QStringLiteral("p"), card);
  const PackRect slot{400, 0, 800, 700};
  const QList<Placement> staged{place(Rung::cell, QStringLiteral("p"), card), place(Rung::pane, QStringLiteral("p"), slot)};
  rig.set(staged);
  rig.run(60);
  rig.set({staged.first()});
  for (int i = 0; i < 100 && !rig.world.isFading(QStringLiteral("pane:p")); ++i) rig.run(1);
  ASSERT_TRUE(rig.world.isFading(QStringLiteral("pane:p")));
  rig.clock.advance(Millis(100));
  rig.set(staged);  // back within the fade
  EXPECT_FALSE(rig.world.isFading(QStringLiteral("pane:p")));
  rig.clock.advance(Millis(200));  // past the old removal
  ASSERT_TRUE(rig.world.hasEntity(QStringLiteral("pane:p")));
  rig.run(60);
  EXPECT_EQ(*rig.world.rectOf(QStringLiteral("pane:p")), slot);
  bool shown = false;
  for (const WorldEntity& e : rig.world.build()) shown = shown || (e.key == QStringLiteral("pane:p") && e.phase == WorldPhase::live);
  EXPECT_TRUE(shown);
}

TEST(AnimatedWorld, RetiredRecordsSeedAnotherRungForThreeSyncs) {
  WorldRig rig;
  const PackRect slot{400, 0, 800, 700};
  const PackRect chip{492, 7, 76, 44};
  rig.set({});
  rig.set({place(Rung::pane, QStringLiteral("p"), slot)});
  rig.run(60);
  rig.set({});  // no exit: removed at once, retired
  rig.set({place(Rung::chip, QStringLiteral("p"), chip)});
  EXPECT_EQ(*rig.world.rectOf(QStringLiteral("chip:p")), slot);  // where the pane was last seen

  WorldRig late;
  late.cards.insert(QStringLiteral("p"), PackRect{20, 300, 180, 120});
  late.in.leaveTo = [](const Placement&) { return std::nullopt; };
  late.set({});
  late.set({place(Rung::pane, QStringLiteral("p"), slot)});
  late.run(60);
  late.set({});
  for (int i = 0; i < 3; ++i) late.set({});  // four syncs later the record is gone
  late.set({place(Rung::chip, QStringLiteral("p"), chip)});
  EXPECT_EQ(*late.world.rectOf(QStringLiteral("chip:p")), (PackRect{20, 300, 180, 120}));  // enter-from

  // An entity's own retired record is never used for the same key.
  WorldRig own;
  own.set({});
  own.set({place(Rung::chip, QStringLiteral("c"), chip)});
  own.run(30);
  own.in.leaveTo = [](const Placement&) { return std::nullopt; };
  own.set({});
  own.set({place(Rung::chip, QStringLiteral("c"), PackRect{700, 7, 76, 44})});
  EXPECT_EQ(*own.world.rectOf(QStringLiteral("chip:c")), (PackRect{700, 7, 76, 44}));
}

TEST(AnimatedWorld, ScrollingRepinsAndResizingSnaps) {
  WorldRig rig;
  const PackRect a{10, 400, 200, 120};
  rig.set({place(Rung::cell, QStringLiteral("x"), a), place(Rung::pane, QStringLiteral("y"), {400, 100, 800, 600})});
  // The camera moves the cell column by 50 and the pane column by 30: no glide.
  rig.in.cellOrigin = 50;
  rig.in.paneOrigin = 30;
  rig.set({place(Rung::cell, QStringLiteral("x"), {10, 350, 200, 120}), place(Rung::pane, QStringLiteral("y"), {400, 70, 800, 600})});
  EXPECT_EQ(*rig.world.rectOf(QStringLiteral("cell:x")), (PackRect{10, 350, 200, 120}));
  EXPECT_EQ(*rig.world.rectOf(QStringLiteral("pane:y")), (PackRect{400, 70, 800, 600}));
  // A new surface size: every entity jumps to its target.
  rig.in.surface = QSizeF(1600, 900);
  rig.set({place(Rung::cell, QStringLiteral("x"), {10, 150, 260, 140}), place(Rung::pane, QStringLiteral("y"), {500, 0, 1000, 900})});
  EXPECT_EQ(*rig.world.rectOf(QStringLiteral("cell:x")), (PackRect{10, 150, 260, 140}));
  EXPECT_EQ(*rig.world.rectOf(QStringLiteral("pane:y")), (PackRect{500, 0, 1000, 900}));
}

// Random schedules of placements arriving, moving, leaving and returning, scrolls,
// resizes and frames; after every step the world's books must agree.
TEST(AnimatedWorld, SeededSchedulesKeepTheBooksConsistent) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    WorldRig rig;
    const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    for (const QString& id : ids) rig.cards.insert(id, PackRect{20, 100.0 * ids.indexOf(id), 180, 90});
    QHash<QString, Placement> present;
    const auto rand = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 150; ++step) {
      switch (rand(7)) {
        case 0:
        case 1: {  // place or move something
          const QString id = ids[rand(ids.size())];
          const Rung rung = static_cast<Rung>(rand(3));
          const PackRect r{double(rand(800)), double(rand(600)), double(60 + rand(300)), double(40 + rand(300))};
          Placement p = place(rung, id, r, rand(5) != 0);
          present.insert(p.key, p);
          break;
        }
        case 2:
          if (!present.isEmpty()) present.remove(present.keys()[rand(present.size())]);
          break;
        case 3:
          rig.in.cellOrigin += rand(80) - 40;
          rig.in.paneOrigin += rand(20) - 10;
          break;
        case 4:
          if (rand(4) == 0) rig.in.surface = QSizeF(1000 + rand(600), 700 + rand(300));
          break;
        case 5: rig.in.reducedMotion = rand(6) == 0; break;
        default: rig.clock.advance(Millis(rand(200))); break;
      }
      rig.set(present.values());
      rig.run(rand(4));
      // Every live key has a holder and is neither leaving nor fading.
      for (const Placement& p : rig.in.placements) {
        ASSERT_TRUE(rig.world.hasEntity(p.key)) << p.key.toStdString() << " at step " << step;
        ASSERT_FALSE(rig.world.isLeaving(p.key) || rig.world.isFading(p.key)) << p.key.toStdString();
      }
      // What the world shows is unique, has holders, and no fading key is live.
      QSet<QString> seen;
      for (const WorldEntity& e : rig.world.build()) {
        ASSERT_FALSE(seen.contains(e.key)) << e.key.toStdString();
        seen.insert(e.key);
        ASSERT_TRUE(rig.world.hasEntity(e.key));
        if (e.phase != WorldPhase::live) {
          ASSERT_FALSE(present.contains(e.key)) << e.key.toStdString();
        }
      }
    }
    // Left alone, everything that left is gone and the ticker stops.
    present.clear();
    rig.set({});
    rig.run(120);
    rig.clock.advance(Millis(400));
    rig.run(2);
    EXPECT_TRUE(rig.world.build().isEmpty());
    EXPECT_FALSE(rig.world.running());
  }
}

}  // namespace
}  // namespace wendrake
