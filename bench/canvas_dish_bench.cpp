// The canvas view at 100 and 1,000 cards in 40 projects, each against a plain
// baseline over the same cards in the same loop:
// - a cold layout pass (fresh state: indexes, sticky weights, packing with the real
//   card-height function) at W = 1920 and 2560, against laying out each card's
//   title and gist once with QTextLayout at its final width;
// - a warm pass (the same inputs with one hover change: no pack) against copying
//   the cached atlas entry by entry;
// - one frame of the world (a camera step: layoutWorld, the entity tick and the
//   scene painted into an offscreen image) against filling the same on-screen
//   rectangles with one colour.
// "ratio_<n>" is the path over its baseline; "growth" the ratio at 1,000 over 100.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include "bench/paired_ratio.h"

#include "app/canvas/core/canvas_pack_probe.h"
#include "app/canvas/core/card_budget.h"
#include "app/canvas/ui/animated_world.h"
#include "app/canvas/ui/canvas_camera.h"
#include "app/canvas/ui/canvas_layout_pass.h"
#include "app/canvas/ui/canvas_view.h"
#include "app/theme/app_theme.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

DishInputs dishCards(int n) {
  DishInputs in;
  const QStringList words{"build", "fix", "the", "flaky", "login", "test", "release", "notes", "migrate", "schema"};
  for (int p = 0; p < 40; ++p) {
    in.projects.append(QStringLiteral("project-%1").arg(p));
  }
  in.spaceProjects = in.projects;
  for (int i = 0; i < n; ++i) {
    CanvasItem item;
    item.id = QStringLiteral("m/%%1").arg(i);
    item.project = in.projects[i % 40];
    QString title = QStringLiteral("Card %1").arg(i);
    for (int w = 0; w < 3 + i % 9; ++w) title += QLatin1Char(' ') + words[(i + w) % words.size()];
    item.title = title;
    item.englishTitle = title;
    if (i % 2) item.summary = QStringLiteral("Gist %1: the suite runs against staging and two tests fail").arg(i);
    item.status = static_cast<CellStatus>(i % 4);
    item.machine = QStringLiteral("mac%1").arg(i % 4);
    item.agent = QStringLiteral("CLAUDE");
    item.ageText = QStringLiteral("%1m").arg(i % 60);
    in.items.append(item);
  }
  in.heroId = in.items.first().id;
  in.layoutRevision = 1;
  return in;
}

double dishLayoutOnce(const CardTextMeasure& m, const QString& text, const TextStyle& style, double width) {
  QTextLayout layout(text, m.font(style));
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (; lines < 8; ++lines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
  }
  layout.endLayout();
  return lines;
}

// Each card's title and gist once, at the width its card got.
double dishBaselineLayouts(const DishInputs& in, const CanvasAtlas& atlas) {
  const CardTextMeasure m(1.0);
  double sum = 0;
  for (const CanvasItem& item : in.items) {
    const double w = std::max(40.0, atlas.cellRects.value(item.id).width - 24);
    sum += dishLayoutOnce(m, item.title, CardBudget::titleStyle(false), w);
    if (item.summary) sum += dishLayoutOnce(m, *item.summary, CardBudget::gistStyle(), w);
  }
  return sum;
}

CanvasAtlas dishCopyAtlas(const CanvasAtlas& a) {
  CanvasAtlas out;
  out.cellRects.reserve(a.cellRects.size());
  for (auto it = a.cellRects.constBegin(); it != a.cellRects.constEnd(); ++it) out.cellRects.insert(it.key(), *it);
  for (const auto& [k, v] : a.bands) out.bands.insert(k, v);
  for (const auto& [k, v] : a.cells) {
    QList<PackedCell> cells;
    cells.reserve(v.size());
    for (const PackedCell& c : v) cells.append(PackedCell{QString(c.id.constData(), c.id.size()), c.rect, c.members});
    out.cells.insert(k, std::move(cells));
  }
  for (const auto& [k, v] : a.spaces) out.spaces.insert(k, v);
  for (auto it = a.panes.constBegin(); it != a.panes.constEnd(); ++it) out.panes.insert(it.key(), *it);
  out.columnWidth = a.columnWidth;
  out.columnHeight = a.columnHeight;
  out.spacesHeight = a.spacesHeight;
  return out;
}

void dishReport(benchmark::State& state, const std::string& p, const bench::PairedTimes& small, const bench::PairedTimes& large) {
  state.counters[p + "ratio_100"] = small.ratio();
  state.counters[p + "ratio_1000"] = large.ratio();
  state.counters[p + "growth"] = small.ratio() > 0 ? large.ratio() / small.ratio() : 0;
  state.counters[p + "path_us_100"] = small.pathNanos() / 1000;
  state.counters[p + "base_us_100"] = small.baselineNanos() / 1000;
  state.counters[p + "path_us_1000"] = large.pathNanos() / 1000;
  state.counters[p + "base_us_1000"] = large.baselineNanos() / 1000;
}

void BM_CanvasDishLayoutPass(benchmark::State& state) {
  const double W = static_cast<double>(state.range(0));
  const double H = 1080;
  const DishInputs small = dishCards(100);
  const DishInputs large = dishCards(1000);
  bench::PairedTimes cold100, cold1000, warm100, warm1000;
  int warmPacks = 0;
  bool baselineFirst = true;
  for (auto _ : state) {
    for (const DishInputs* in : {&small, &large}) {
      const bool isSmall = in == &small;
      CanvasAtlas atlas;
      CanvasLayoutPass pass;
      bench::timePair(
          isSmall ? cold100 : cold1000, baselineFirst,
          [&] {
            pass.update(*in, nullptr);
            atlas = pass.layout(*in, W, H, 1.0, false, 0);
          },
          [&] { benchmark::DoNotOptimize(dishBaselineLayouts(*in, pass.hasAtlas() ? pass.atlas() : CanvasAtlas{})); });
      DishInputs hovered = *in;
      hovered.hoveredId = in->items[1].id;
      const int before = pass.packs();
      bench::timePair(
          isSmall ? warm100 : warm1000, baselineFirst,
          [&] {
            pass.update(hovered, in);
            benchmark::DoNotOptimize(pass.layout(hovered, W, H, 1.0, false, 1).columnHeight);
          },
          [&] { benchmark::DoNotOptimize(dishCopyAtlas(pass.atlas()).columnHeight); });
      warmPacks += pass.packs() - before;
    }
    baselineFirst = !baselineFirst;
  }
  dishReport(state, "cold_", cold100, cold1000);
  dishReport(state, "warm_", warm100, warm1000);
  state.counters["warm_packs"] = warmPacks;
}
BENCHMARK(BM_CanvasDishLayoutPass)->Arg(1920)->Arg(2560)->Unit(benchmark::kMillisecond)->Iterations(5);

struct DishFrameSide {
  std::unique_ptr<DishView> view;
  QList<QRect> onScreen;
  double direction = 1;
};

DishFrameSide dishFrameSide(int n) {
  DishFrameSide side;
  side.view = std::make_unique<DishView>();
  side.view->setPalette(AppTheme::dark().palette());
  side.view->resize(1920, 1080);
  side.view->setAttribute(Qt::WA_DontShowOnScreen);
  side.view->show();
  side.view->setInputs(dishCards(n));
  return side;
}

void BM_CanvasDishFrame(benchmark::State& state) {
  FakeClock clock;  // the world's and camera's tickers run only when this bench ticks them
  DishFrameSide small = dishFrameSide(100);
  DishFrameSide large = dishFrameSide(1000);
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  const QColor fill(0x1A, 0x1A, 0x21);
  // The image's first touch and the fonts' first glyphs belong to neither side.
  image.fill(Qt::transparent);
  for (DishFrameSide* side : {&small, &large}) {
    side->view->render(&image);
  }
  bench::PairedTimes at100, at1000;
  double shown100 = 0, shown1000 = 0;
  bool baselineFirst = true;
  Millis elapsed{0};
  for (auto _ : state) {
    elapsed += Millis(16);
    for (DishFrameSide* side : {&small, &large}) {
      QList<QRect> rects;
      for (const Placement& p : side->view->placements()) {
        if (!p.visible) continue;
        const QRect r(int(p.rect.x), int(p.rect.y), int(p.rect.width), int(p.rect.height));
        if (r.intersects(QRect(0, 0, 1920, 1080))) rects.append(r);
      }
      (side == &small ? shown100 : shown1000) = rects.size();
      CanvasCamera& camera = side->view->camera();
      if (camera.camY + 40 > camera.maxScroll) side->direction = -1;
      if (camera.camY - 40 < 0) side->direction = 1;
      bench::timePair(
          side == &small ? at100 : at1000, baselineFirst,
          [&] {
            // Cards that left the view go at the end of the frame, as the event loop
            // deletes them; a frame otherwise grows the heap by the pictures they keep.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const int passes = side->view->fullPasses();
            camera.nudge(7 * side->direction);  // layout pass, layoutWorld, world sync
            const_cast<AnimatedWorld&>(side->view->world()).tick(elapsed);
            // Onto the device, as a window's backing store is painted, and what the
            // frame asked to repaint: the whole view after a full pass, else the column.
            const QRect damage = side->view->fullPasses() == passes ? side->view->cameraDamage() : side->view->rect();
            side->view->render(&image, damage.topLeft(), QRegion(damage));
          },
          [&] {
            QPainter p(&image);
            for (const QRect& r : rects) p.fillRect(r, fill);
          });
    }
    baselineFirst = !baselineFirst;
  }
  dishReport(state, "", at100, at1000);
  state.counters["on_screen_100"] = shown100;
  state.counters["on_screen_1000"] = shown1000;
}
BENCHMARK(BM_CanvasDishFrame)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
}  // namespace wendrake
