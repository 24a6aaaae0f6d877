// The canvas camera: wheel, drag and fling, arrest, easing and reduced motion, the
// 15 s project grace on the fake clock, and in the view following the hero,
// revealing its card, keeping a user's scroll, teleporting to a folded project and
// the first placement without a flight.
#include <gtest/gtest.h>

#include "app/canvas/core/pack_atlas.h"
#include "app/canvas/ui/canvas_camera.h"
#include "app/canvas/ui/canvas_layout_pass.h"
#include "app/canvas/ui/colony_pieces.h"
#include "runtime/ui/window_metrics.h"
#include "tests/app/canvas/ui/dish_fixture.h"

namespace wendrake {
namespace {

using dishtest::DishRig;

struct ReducedMotion {
  explicit ReducedMotion(bool on) { WindowMetrics::instance().setReducedMotion(on); }
  ~ReducedMotion() { WindowMetrics::instance().setReducedMotion(false); }
};

TEST(CanvasCamera, WheelStepsAndFlings) {
  // A pixel delta of 10 (Qt reports the finger's direction), and a notch without one.
  EXPECT_DOUBLE_EQ(CanvasCamera::wheelStep(-10, 0), 24);
  EXPECT_DOUBLE_EQ(CanvasCamera::wheelStep(0, -120), kWheelNotchPx * kWheelFactor);
  EXPECT_DOUBLE_EQ(CanvasCamera::wheelStep(0, 120), -48);
  EXPECT_DOUBLE_EQ(CanvasCamera::wheelStep(5, -120), -12);  // the pixel delta wins

  struct Row {
    double camY;
    double velocity;
    bool coasts;
    double target;
  };
  for (const Row& row : {Row{500, 100, false, 500}, Row{500, 1000, true, 80}, Row{100, 1000, true, 0},
                         Row{500, -1000, true, 920}, Row{0, -20000, true, 5000}, Row{6000, 20000, true, 1000}}) {
    FakeClock clock;
    CanvasCamera camera;
    camera.maxScroll = 9000;
    camera.camY = camera.camTarget = row.camY;
    camera.fling(row.velocity);
    EXPECT_EQ(camera.coasting, row.coasts) << row.velocity;
    EXPECT_DOUBLE_EQ(camera.camTarget, row.target) << row.velocity;
    if (row.coasts) {
      // A press while coasting stops where the camera is.
      dishtest::frames(clock, 3);
      camera.arrestCoast();
      EXPECT_FALSE(camera.coasting);
      EXPECT_DOUBLE_EQ(camera.camTarget, camera.camY);
    }
  }
}

TEST(CanvasCamera, EasesOnTheTickerAndLandsAtOnceUnderReducedMotion) {
  {
    FakeClock clock;
    CanvasCamera camera;
    camera.maxScroll = 2000;
    int changes = 0;
    camera.onChanged = [&] { ++changes; };
    camera.flyTo(1000);
    dishtest::frames(clock, 1);
    EXPECT_NEAR(camera.camY, 1000 * (1 - std::exp(-16.0 / 150)), 1e-6);  // k = 0.1012 at 16 ms
    dishtest::frames(clock, 200);
    EXPECT_DOUBLE_EQ(camera.camY, 1000);
    EXPECT_FALSE(camera.ticking);
    const int settled = changes;
    dishtest::frames(clock, 10);
    EXPECT_EQ(changes, settled);  // a stopped camera does nothing
  }
  ReducedMotion reduced(true);
  FakeClock clock;
  CanvasCamera camera;
  camera.reducedMotion = [] { return WindowMetrics::instance().reducedMotion(); };
  camera.maxScroll = 2000;
  camera.fling(3000);
  EXPECT_FALSE(camera.coasting);
  camera.flyTo(700);
  dishtest::frames(clock, 1);
  EXPECT_DOUBLE_EQ(camera.camY, 700);
}

TEST(CanvasCamera, AProjectKeepsFifteenSecondsOfGraceUnlessItComesBack) {
  FakeClock clock;
  CanvasCamera camera;
  const QString A = QStringLiteral("A"), B = QStringLiteral("B");
  camera.trackActiveProject(A);
  EXPECT_TRUE(camera.graceProjects().isEmpty());
  camera.trackActiveProject(B);
  EXPECT_EQ(camera.graceProjects(), QSet<QString>{A});
  clock.advance(Millis(14000));
  camera.trackActiveProject(A);  // back within the grace: A's timer is cancelled
  EXPECT_EQ(camera.graceProjects(), QSet<QString>{B});
  clock.advance(Millis(14999));
  EXPECT_TRUE(camera.hasGrace(B));
  clock.advance(Millis(1));
  EXPECT_TRUE(camera.graceProjects().isEmpty());
  camera.trackActiveProject(std::nullopt);
  EXPECT_EQ(camera.graceProjects(), QSet<QString>{A});
  camera.dispose();
  EXPECT_TRUE(camera.graceProjects().isEmpty());
}

TEST(DishCamera, WheelAndDragScrollTheCellColumnOnly) {
  DishRig rig;
  rig.set();
  rig.run(2);
  CanvasCamera& camera = rig.view->camera();
  ASSERT_GT(camera.maxScroll, 100);
  camera.followProject = QStringLiteral("api");
  rig.wheel({100, 400}, {0, -10});
  EXPECT_DOUBLE_EQ(camera.camY, 24);
  EXPECT_FALSE(camera.followProject.has_value());
  rig.wheel({900, 400}, {0, -10});  // the pane column does not scroll
  EXPECT_DOUBLE_EQ(camera.camY, 24);
  rig.wheel({100, 400}, {}, {0, -120});
  EXPECT_DOUBLE_EQ(camera.camY, 24 + 48);

  // Dragging the column up by 30 moves the camera down by 30; slowly, so no coast.
  rig.drag({100, 400}, {0, -30}, 15, 45);
  EXPECT_DOUBLE_EQ(camera.camY, 102);
  EXPECT_FALSE(camera.coasting);
  rig.drag({900, 400}, {0, -30}, 6, 10);
  EXPECT_DOUBLE_EQ(camera.camY, 102);
  // A quick drag flings; a press in the column stops it, and a click meanwhile opens nothing.
  rig.drag({100, 500}, {0, -60}, 4, 10);
  EXPECT_TRUE(camera.coasting);
  rig.run(1);
  rig.mouse(QEvent::MouseButtonPress, {100, 300});
  rig.mouse(QEvent::MouseButtonRelease, {100, 300});
  rig.harness.settle();
  EXPECT_FALSE(camera.coasting);
  EXPECT_DOUBLE_EQ(camera.camTarget, camera.camY);
  EXPECT_TRUE(rig.calls.opened.isEmpty());
}

TEST(DishCamera, TheHeroTravelsRevealsItsCardAndAUserScrollHoldsUntilTheNextHero) {
  DishRig rig;
  rig.in.heroId = QStringLiteral("a1");
  rig.set();
  rig.run(4);
  EXPECT_TRUE(rig.calls.travelled.isEmpty());
  rig.in.heroId = QStringLiteral("i2");
  rig.view->setInputs(rig.in);
  EXPECT_TRUE(rig.calls.travelled.isEmpty());  // after the frame
  rig.harness.settle();
  rig.run(1);
  EXPECT_EQ(rig.calls.travelled, QStringList{QStringLiteral("infra")});
  CanvasCamera& camera = rig.view->camera();
  EXPECT_TRUE(rig.settleMotion())
      << camera.camY << " -> " << camera.camTarget << ", " << camera.paneY << " -> " << camera.paneTarget;
  EXPECT_EQ(rig.calls.travelled, QStringList{QStringLiteral("infra")});
  const PackRect card = rig.view->layoutPass().atlas().cellRects.value(QStringLiteral("i2"));
  const double H = rig.view->height();
  // In from below: its bottom 16 above the view's bottom edge (unless at the end).
  EXPECT_NEAR(card.y + card.height + kRevealRoom - H, std::min(camera.maxScroll, camera.camY), 0.31);
  EXPECT_GE(card.y - camera.camY, kRevealRoom - 0.31);

  // A wheel step is not undone by later passes until the hero changes.
  rig.wheel({100, 400}, {0, 200});
  const double scrolled = camera.camY;
  rig.in.hoveredId = QStringLiteral("a1");
  rig.set();
  rig.run(10);
  EXPECT_DOUBLE_EQ(camera.camY, scrolled);
  rig.in.heroId = QStringLiteral("a2");
  rig.set();
  rig.run(2);
  EXPECT_TRUE(rig.settleMotion());
  EXPECT_EQ(rig.calls.travelled, (QStringList{QStringLiteral("infra"), QStringLiteral("api")}));
  const PackRect a2 = rig.view->layoutPass().atlas().cellRects.value(QStringLiteral("a2"));
  EXPECT_GE(a2.y - camera.camY, kRevealRoom - 0.31);
  EXPECT_LE(a2.y + a2.height - camera.camY, H - kRevealRoom + 0.31);
}

TEST(DishCamera, TheFirstPassPlacesTheHeroWithoutAFlight) {
  DishRig rig;
  rig.in.heroId = QStringLiteral("i3");
  rig.set();
  rig.run(2);
  CanvasCamera& camera = rig.view->camera();
  const PackRect card = rig.view->layoutPass().atlas().cellRects.value(QStringLiteral("i3"));
  EXPECT_GT(camera.camY, 0);
  EXPECT_DOUBLE_EQ(camera.camY, camera.camTarget);
  EXPECT_DOUBLE_EQ(camera.camY, camera.clampScroll(card.y + card.height + kRevealRoom - rig.view->height()));
  EXPECT_TRUE(rig.calls.travelled.isEmpty());  // placing is not travelling
}

TEST(DishCamera, ChoosingAFoldedProjectFromAFlagUnfoldsItAndJumpsToItsBand) {
  DishRig rig;
  rig.in.heroId = QStringLiteral("a1");
  rig.in.folded = {QStringLiteral("infra")};
  // A host that unfolds at once, inside the flag's callback.
  rig.in.onFoldChanged = [&rig](const QString& project, bool folded) {
    rig.calls.folds.append(project + (folded ? QStringLiteral(":fold") : QStringLiteral(":unfold")));
    rig.in.folded.remove(project);
    rig.view->setInputs(rig.in);
  };
  rig.set();
  rig.run(4);
  QWidget* disclosure = rig.harness.find(QStringLiteral("canvas-project-fold-api"));
  ASSERT_NE(disclosure, nullptr);
  auto* flag = dynamic_cast<ColonyFlag*>(disclosure->parentWidget());
  ASSERT_NE(flag, nullptr);
  ASSERT_TRUE(flag->input().onGo);
  flag->input().onGo(QStringLiteral("infra"));  // as the flag's menu does
  rig.harness.settle();
  EXPECT_EQ(rig.calls.folds, QStringList{QStringLiteral("infra:unfold")});
  // The next frames jump to its band without easing.
  rig.run(2);
  CanvasCamera& camera = rig.view->camera();
  const PackRect* band = rig.view->layoutPass().atlas().bands.find(QStringLiteral("infra"));
  ASSERT_NE(band, nullptr);
  EXPECT_DOUBLE_EQ(camera.camY, camera.clampScroll(band->y - kBandTopRoom));
  EXPECT_DOUBLE_EQ(camera.camTarget, camera.camY);
  EXPECT_FALSE(camera.followProject.has_value());
}

TEST(DishCamera, UnderReducedMotionNothingCoasts) {
  ReducedMotion reduced(true);
  DishRig rig;
  rig.set();
  rig.run(2);
  rig.drag({100, 500}, {0, -80}, 4, 10);
  EXPECT_FALSE(rig.view->camera().coasting);
  EXPECT_DOUBLE_EQ(rig.view->camera().camY, 80);
}

}  // namespace
}  // namespace wendrake
