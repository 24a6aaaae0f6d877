// Offscreen pictures of the canvas view over the fixture feed (three projects,
// twelve cards), for review: at rest, mid-flight after a travel, with a folded band,
// and with a staged pane beside its card under the tether and the spotlight.
#include <gtest/gtest.h>

#include <QImage>

#include "app/canvas/ui/canvas_camera.h"
#include "app/canvas/ui/canvas_layout_pass.h"
#include "app/canvas/ui/canvas_view.h"
#include "app/theme/app_theme.h"
#include "tests/app/canvas/ui/dish_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using dishtest::frames;

TEST(DishPictures, RestFlightFoldedAndStaged) {
  dishtest::DishRig rig;
  rig.in.heroId = QStringLiteral("a1");
  rig.set();
  EXPECT_TRUE(rig.settleMotion());
  const QString rest = rig.harness.renderToPng(QStringLiteral("dish_at_rest"));
  EXPECT_FALSE(QImage(rest).isNull());
  EXPECT_TRUE(rig.view->emptyStageShown());

  // Travel to infra with a staged pane there: mid-flight a few frames later.
  rig.in.heroId = QStringLiteral("i2");
  rig.in.stages.insert(QStringLiteral("infra"), {QStringLiteral("i2")});
  rig.in.layoutRevision = 2;
  rig.set();
  frames(rig.clock, 6);
  const QString flight = rig.harness.renderToPng(QStringLiteral("dish_mid_flight"));
  EXPECT_FALSE(QImage(flight).isNull());
  EXPECT_TRUE(rig.settleMotion());

  // Web folded, hero back in api with two staged panes, the second hovered.
  rig.in.heroId = QStringLiteral("a1");
  rig.in.folded = {QStringLiteral("web")};
  rig.in.stages = {};
  rig.in.stages.insert(QStringLiteral("api"), {QStringLiteral("a1"), QStringLiteral("a2")});
  rig.in.queues.insert(QStringLiteral("api"), {QStringLiteral("a3")});
  rig.in.paneColumns = 1;
  rig.in.layoutRevision = 3;
  rig.set();
  EXPECT_TRUE(rig.settleMotion());
  rig.in.hoveredId = QStringLiteral("a2");
  rig.in.spotlightId = QStringLiteral("a2");
  rig.set();
  frames(rig.clock, 12);
  EXPECT_NE(rig.view->foldedBand(QStringLiteral("web")), nullptr);
  ASSERT_TRUE(rig.view->tetherProgress().has_value());
  EXPECT_NEAR(*rig.view->tetherProgress(), 1.0, 1e-6);
  const QString staged = rig.harness.renderToPng(QStringLiteral("dish_folded_staged_tether"));
  EXPECT_FALSE(QImage(staged).isNull());
}

}  // namespace
}  // namespace wendrake
