// Camera-only frames of the canvas view move the view over the atlas and world it
// already has; they never pack, never run the full pass and never leave the scene
// stale. The model interleaves random camera moves with input changes and checks
// after each step that a forced full pass changes nothing and that a view built
// afresh from the same inputs packs the same atlas.
#include <random>

#include <gtest/gtest.h>

#include <QImage>

#include "app/canvas/ui/canvas_layout_pass.h"
#include "app/canvas/ui/cell_card.h"
#include "tests/app/canvas/ui/dish_fixture.h"

namespace wendrake {
namespace {

using dishtest::DishRig;

// Three projects of 20 cards each: far more than one 800 px view shows.
QList<CanvasItem> tallFeed() {
  const CellStatus statuses[] = {CellStatus::needsYou, CellStatus::running, CellStatus::idle, CellStatus::closed};
  QList<CanvasItem> out;
  for (const QString& project : dishtest::fixtureProjects()) {
    for (int i = 0; i < 20; ++i) {
      out.append(dishtest::fixtureItem(project.left(1) + QString::number(i), project, statuses[i % 4],
                                       QStringLiteral("Card %1 of %2, a title of some length").arg(i).arg(project)));
    }
  }
  return out;
}

// The targets, visibility and shown content of the scene, in one comparable text.
QStringList sceneOf(DishView* view) {
  QStringList out;
  for (const Placement& p : view->placements()) {
    QString line = QStringLiteral("%1|%2|%3,%4 %5x%6")
                       .arg(p.key)
                       .arg(p.visible ? 1 : 0)
                       .arg(p.rect.x, 0, 'f', 2)
                       .arg(p.rect.y, 0, 'f', 2)
                       .arg(p.rect.width, 0, 'f', 2)
                       .arg(p.rect.height, 0, 'f', 2);
    if (p.visible) {
      QWidget* box = view->entityWidget(p.key);
      line += box ? QStringLiteral("|shown") : QStringLiteral("|missing");
      if (auto* card = box ? box->findChild<CellCard*>() : nullptr) {
        const CellCardInput& in = card->input();
        line += QStringLiteral("|%1 h%2 v%3 %4").arg(in.item.id).arg(in.hero).arg(in.hovered).arg(in.item.title);
      }
    }
    out.append(line);
  }
  return out;
}

TEST(DishCameraFrames, CameraStepsRunNoFullPassAndNoPack) {
  DishRig rig;
  rig.in.items = tallFeed();
  rig.set();
  ASSERT_TRUE(rig.settleMotion());
  CanvasCamera& camera = rig.view->camera();
  ASSERT_GT(camera.maxScroll, 800);
  const int passes = rig.view->fullPasses();
  const int packs = rig.view->layoutPass().packs();
  const auto ownPainting = [&rig] {  // the view's own paint event, without its children
    QImage image(rig.view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    rig.view->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
  };
  const QImage before = ownPainting();
  for (int i = 0; i < 12; ++i) camera.nudge(90);
  rig.run(3);
  EXPECT_EQ(rig.view->fullPasses(), passes);
  EXPECT_EQ(rig.view->layoutPass().packs(), packs);
  // What the frames changed of the view's own painting lies in the part they repaint.
  const QImage after = ownPainting();
  const QRect damage = rig.view->cameraDamage();
  EXPECT_LT(damage.width(), rig.view->width() / 2);
  QRect changed;
  for (int y = 0; y < after.height(); ++y) {
    for (int x = 0; x < after.width(); ++x) {
      if (after.pixel(x, y) != before.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    }
  }
  EXPECT_FALSE(changed.isEmpty()) << "the band frames moved";
  EXPECT_TRUE(damage.contains(changed)) << "changed " << changed.x() << "," << changed.y() << " " << changed.width()
                                        << "x" << changed.height();
  // Repainting just that part over the old pixels gives what a whole repaint gives.
  QImage repainted = before;
  rig.view->render(&repainted, damage.topLeft(), QRegion(damage), QWidget::DrawWindowBackground);
  EXPECT_TRUE(repainted == after);
  // Cards scrolled far out are no longer shown; ones scrolled in are.
  const QStringList scene = sceneOf(rig.view);
  EXPECT_TRUE(scene.filter(QStringLiteral("|missing")).isEmpty());
  int visible = 0, hidden = 0;
  for (const Placement& p : rig.view->placements()) (p.visible ? visible : hidden) += p.rung == Rung::cell;
  EXPECT_GT(visible, 0);
  EXPECT_GT(hidden, 0);
  rig.view->relayout();
  EXPECT_EQ(sceneOf(rig.view), scene);
  // An input change after camera frames runs the pass again.
  rig.in.hoveredId = QStringLiteral("w3");
  rig.set();
  EXPECT_GT(rig.view->fullPasses(), passes);
}

TEST(DishCameraFrames, RandomCameraMovesAndInputChangesNeverLeaveTheSceneStale) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    DishRig rig;
    rig.in.items = tallFeed();
    rig.set();
    CanvasCamera& camera = rig.view->camera();
    for (int step = 0; step < 24; ++step) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      const int anyIndex = pick(static_cast<int>(rig.in.items.size()));
      const CanvasItem any = rig.in.items[anyIndex];
      switch (pick(9)) {
        case 0:
        case 1: camera.nudge(pick(1200) - 600.0); break;
        case 2: camera.fling(pick(6000) - 3000.0); break;
        case 3: rig.run(1 + pick(12)); break;
        case 4:
          rig.in.hoveredId = pick(3) ? std::optional<QString>(any.id) : std::nullopt;
          rig.set();
          break;
        case 5:
          rig.in.heroId = any.id;
          rig.set();
          break;
        case 6: {
          const QString project = dishtest::fixtureProjects()[pick(3)];
          if (rig.in.folded.contains(project)) rig.in.folded.remove(project);
          else rig.in.folded.insert(project);
          rig.set();
          break;
        }
        case 7: {
          const QStringList* staged = rig.in.stages.find(any.project);
          QStringList ids = staged ? *staged : QStringList();
          if (ids.contains(any.id)) ids.removeAll(any.id);
          else ids.append(any.id);
          rig.in.stages.insert(any.project, ids);
          rig.set();
          break;
        }
        default: {
          rig.in.items[anyIndex].title += QStringLiteral(" and more");
          ++rig.in.layoutRevision;
          rig.set();
          break;
        }
      }
      rig.run(1);
      const QStringList scene = sceneOf(rig.view);
      ASSERT_TRUE(scene.filter(QStringLiteral("|missing")).isEmpty()) << scene.join(u'\n').toStdString();
      rig.view->relayout();
      ASSERT_EQ(sceneOf(rig.view), scene);

      // A view built afresh packs the same atlas; it costs a whole view, so every
      // fourth step.
      if (step % 4 != 3) continue;
      DishRig fresh;
      fresh.in.items = rig.in.items;
      fresh.in.heroId = rig.in.heroId;
      fresh.in.hoveredId = rig.in.hoveredId;
      fresh.in.folded = rig.in.folded;
      fresh.in.stages = rig.in.stages;
      fresh.in.layoutRevision = rig.in.layoutRevision;
      fresh.set();
      ASSERT_EQ(CanvasLayoutPass::atlasDigest(fresh.view->layoutPass().atlas()),
                CanvasLayoutPass::atlasDigest(rig.view->layoutPass().atlas()));
    }
  }
}

}  // namespace
}  // namespace wendrake
