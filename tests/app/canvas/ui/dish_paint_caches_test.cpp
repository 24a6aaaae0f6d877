// What the canvas view keeps between frames against what a fresh painter makes,
// over seeded random schedules of camera moves, hovers, card changes, folds, theme
// and design-colour changes: the space rail's segment image, the flags' size hints
// and the canvas tokens; and the tall outline's pattern at random fractional places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include <QImage>
#include <QPainter>

#include "app/canvas/core/canvas_tokens.h"
#include "app/canvas/core/project_accent_scope.h"
#include "app/canvas/ui/canvas_paint_sink.h"
#include "app/canvas/ui/colony_pieces.h"
#include "app/theme/app_theme.h"
#include "app/theme/design_colors.h"
#include "tests/app/canvas/ui/dish_fixture.h"

namespace wendrake {
namespace {

// Only DrawChildren is passed, so the window background stays out and just the widget's own
// strokes land on transparent pixels.
QImage renderAlone(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  widget.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// The rail and every flag the view shows equal fresh ones given the same inputs.
void expectCachesFresh(DishView& view) {
  int rails = 0;
  for (QWidget* child : view.findChildren<QWidget*>()) {
    // Hidden or empty rails are skipped: an image of an empty size is null, and two null images
    // compare equal without proving anything.
    if (auto* rail = dynamic_cast<SpaceRail*>(child); rail && rail->isVisible() && !rail->size().isEmpty()) {
      ++rails;
      SpaceRail fresh;
      fresh.setPalette(view.palette());  // the rail's own palette is inherited, so not set
      fresh.setFixedSize(rail->size());
      // The fresh rail takes the input the live rail holds now, so the comparison tests what was
      // kept for that input, not whether the view passed on the right one.
      fresh.setInput(rail->input());
      const QImage a = renderAlone(*rail), b = renderAlone(fresh);
      EXPECT_TRUE(a == b) << "the rail's segments are stale";
    }
    if (auto* flag = dynamic_cast<ColonyFlag*>(child)) {
      ColonyFlag fresh;
      fresh.setInput(flag->input());
      EXPECT_EQ(flag->sizeHint(), fresh.sizeHint()) << flag->input().project.toStdString();
    }
  }
  // Guards the loop above: with no visible rail nothing would be compared and the check would pass
  // unnoticed.
  EXPECT_EQ(rails, 1);
  const CanvasTokens expected = CanvasTokens::from(paletteIsDark(&view) ? AppTheme::dark() : AppTheme::light());
  EXPECT_TRUE(CanvasTokens::of(&view) == expected) << "the tokens lag the design colours";
}

TEST(DishPaintCaches, RailFlagsAndTokensEqualFreshOnesOverRandomSchedules) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    dishtest::DishRig rig;
    rig.set();
    ASSERT_TRUE(rig.settleMotion());
    bool dark = true;
    for (int step = 0; step < 30; ++step) {
      const int op = static_cast<int>(rng() % 7);
      SCOPED_TRACE(::testing::Message() << "step " << step << " op " << op);
      if (op == 0 || op == 1) {
        // The cast comes before the subtraction because rng() is unsigned: a remainder of 100
        // becomes -150, where unsigned arithmetic would wrap to a huge number. The range is -250
        // to 249.
        rig.view->camera().nudge(static_cast<double>(static_cast<int>(rng() % 500) - 250));
      } else if (op == 2) {
        // One index past the end means no hover: with 12 items the draw is 0 to 12, and 12 clears
        // the id.
        const qsizetype i = static_cast<qsizetype>(rng() % (rig.in.items.size() + 1));
        if (i == rig.in.items.size()) rig.in.hoveredId.reset();
        else rig.in.hoveredId = rig.in.items[i].id;
        rig.set();
      } else if (op == 3) {
        // A card's title or count changes: the flag's count and the bands move.
        const qsizetype i = static_cast<qsizetype>(rng() % rig.in.items.size());
        // Removal needs more than three cards, so the list never shrinks below three and the
        // modulo above never divides by zero.
        if (rng() % 2 && rig.in.items.size() > 3) {
          rig.in.items.removeAt(i);
        } else {
          CanvasItem copy = rig.in.items[i];
          // The step number keeps ids unique within a seed, since a step adds at most one card:
          // copying a1 at step 5 gives a1x5.
          copy.id += QStringLiteral("x") + QString::number(step);
          copy.title += QStringLiteral(" and a longer tail ") + QString::number(step);
          copy.project = dishtest::fixtureProjects()[static_cast<qsizetype>(rng() % 3)];
          rig.in.items.append(copy);
        }
        ++rig.in.layoutRevision;
        rig.set();
      } else if (op == 4) {
        const QString project = dishtest::fixtureProjects()[static_cast<qsizetype>(rng() % 3)];
        if (rig.in.folded.contains(project)) rig.in.folded.remove(project);
        else rig.in.folded.insert(project);
        ++rig.in.layoutRevision;
        rig.set();
      } else if (op == 5) {
        dark = !dark;
        // The palette goes straight to the view without set(), so the tokens must follow the
        // palette change by themselves.
        rig.view->setPalette(dark ? AppTheme::dark().palette() : AppTheme::light().palette());
      } else {
        const auto shade = [&] { return QColor::fromRgb(rng() % 256, rng() % 256, rng() % 256); };
        DesignColors::set(shade(), shade(), shade());
        rig.view->update();
      }
      rig.run(3);
      expectCachesFresh(*rig.view);
      // Leaves only the inner loop, so the reset below still runs after a failure.
      if (::testing::Test::HasFailure()) break;
    }
    // The design colours are static and outlive the rig; without the reset the next seed or test
    // would start with random ones.
    DesignColors::reset();
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(DishPaintCaches, ATallOutlineMatchesAFreshPatternAndTheDirectStroke) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    TallOutline kept;  // reused across the schedule, as a widget keeps it
    for (int step = 0; step < 6; ++step) {
      // The largest outline still fits the 180 x 420 image: its right edge is at most 22 + 126 + 4
      // of shift = 152 and its bottom 31 + 360 + 4 = 395, so nothing is clipped.
      const QRectF outline(2 + 20 * unit(rng), 1 + 30 * unit(rng), 6 + 120 * unit(rng), 100 + 260 * unit(rng));
      const double radius = 1 + 12 * unit(rng);
      const QColor colour = QColor::fromRgb(rng() % 256, rng() % 256, rng() % 256, 80 + rng() % 176);
      const int sides = rng() % 2 ? 3 : 0;
      const QPoint shift(static_cast<int>(rng() % 5), static_cast<int>(rng() % 5));
      const auto paint = [&](const std::function<void(QPainter&)>& draw) {
        QImage image(180, 420, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0x20, 0x22, 0x28));
        QPainter p(&image);
        p.translate(shift);
        draw(p);
        return image;
      };
      const QImage cached = paint([&](QPainter& p) { kept.paint(p, outline, radius, 1, colour, sides); });
      // A temporary outline has no earlier pattern to reuse, so any difference from the kept one
      // comes from what that one carried over from previous steps.
      const QImage fresh = paint([&](QPainter& p) { TallOutline().paint(p, outline, radius, 1, colour, sides); });
      const QImage direct =
          paint([&](QPainter& p) { PainterPaintSink(p).strokeRoundedRect(outline, radius, 1, colour); });
      ASSERT_TRUE(cached == fresh) << "step " << step;
      // Blending a translucent edge through the pattern rounds a channel at most by three.
      int worst = 0;
      for (int y = 0; y < direct.height(); ++y) {
        const auto* a = reinterpret_cast<const uchar*>(direct.constScanLine(y));
        const auto* b = reinterpret_cast<const uchar*>(cached.constScanLine(y));
        // Walks bytes rather than pixels: ARGB32 has four one-byte channels per pixel, hence width
        // times four.
        for (int x = 0; x < direct.width() * 4; ++x) worst = std::max(worst, std::abs(int(a[x]) - int(b[x])));
      }
      ASSERT_LE(worst, 3) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace wendrake
