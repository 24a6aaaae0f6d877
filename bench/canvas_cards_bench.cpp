// The canvas cards at 100 and 1,000 cards, each against a plain baseline over the
// same cards in the same loop:
// - the content budget (cellFitHeight at three offered sizes per card, through one
//   pack's memo) against laying out each card's title and gist once with
//   QTextLayout at its width; and a second pass with the memo warm against the same
//   baseline;
// - painting every card into an offscreen image against filling the same rectangles
//   with one colour: the cards as they repaint (text drawn from the shapes each card
//   keeps) and, as "afresh_", with every line wrapped, elided and shaped again.
// "ratio_<n>" is the path over its baseline; "growth" the ratio at 1,000 over 100.
#include <vector>

#include <benchmark/benchmark.h>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QWidget>

#include "bench/paired_ratio.h"

#include "app/canvas/core/canvas_tokens.h"
#include "app/canvas/core/card_budget.h"
#include "app/canvas/ui/cell_card.h"
#include "app/theme/app_theme.h"

namespace wendrake {
namespace {

struct Offer {
  double width;
  double height;
};
const Offer kOffers[] = {{300, 240}, {480, 300}, {220, 150}};

// Titles of 1 to 8 lines at a plain card's width, half the cards with a gist.
QList<CanvasItem> budgetCards(int n) {
  QList<CanvasItem> out;
  const QStringList words{"build", "fix", "the", "flaky", "login", "test", "release", "notes", "migrate", "schema"};
  for (int i = 0; i < n; ++i) {
    CanvasItem item;
    item.id = QStringLiteral("m/%%1").arg(i);
    item.project = QStringLiteral("p%1").arg(i % 20);
    const int lines = 1 + i % 8;
    QString title = QStringLiteral("Card %1").arg(i);
    for (int w = 0; w < lines * 5; ++w) title += QLatin1Char(' ') + words[(i + w) % words.size()];
    item.title = title;
    item.englishTitle = i % 3 ? title : QStringLiteral("English %1").arg(i);
    if (i % 2) item.summary = QStringLiteral("Gist %1: the suite runs against staging and two tests fail").arg(i);
    item.status = static_cast<CellStatus>(i % 6);
    item.machine = QStringLiteral("mac%1").arg(i % 4);
    item.agent = QStringLiteral("CLAUDE");
    item.ageText = QStringLiteral("%1m").arg(i % 60);
    if (i % 4 == 0) item.panes = {PaneBox{QStringLiteral("%1"), 0, 0, 80, 24}, PaneBox{QStringLiteral("%2"), 81, 0, 79, 24}};
    out.append(item);
  }
  return out;
}

double layoutOnce(const CardTextMeasure& m, const QString& text, const TextStyle& style, double width) {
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

double baselineLayouts(const CardTextMeasure& m, const QList<CanvasItem>& cards) {
  double sum = 0;
  for (const CanvasItem& item : cards) {
    sum += layoutOnce(m, item.title, CardBudget::titleStyle(false), 269);
    if (item.summary) sum += layoutOnce(m, *item.summary, CardBudget::gistStyle(), 271);
  }
  return sum;
}

double budgetPass(const CardTextMeasure& m, const QList<CanvasItem>& cards) {
  double sum = 0;
  for (const CanvasItem& item : cards) {
    for (const Offer& o : kOffers) sum += CardBudget::cellFitHeight(m, false, item, o.width, o.height);
  }
  return sum;
}

void report(benchmark::State& state, const char* prefix, const bench::PairedTimes& small, const bench::PairedTimes& large) {
  const std::string p(prefix);
  state.counters[p + "ratio_100"] = small.ratio();
  state.counters[p + "ratio_1000"] = large.ratio();
  state.counters[p + "growth"] = small.ratio() > 0 ? large.ratio() / small.ratio() : 0;
  state.counters[p + "path_us_100"] = small.pathNanos() / 1000;
  state.counters[p + "base_us_100"] = small.baselineNanos() / 1000;
  state.counters[p + "path_us_1000"] = large.pathNanos() / 1000;
  state.counters[p + "base_us_1000"] = large.baselineNanos() / 1000;
}

void BM_CanvasCardBudget(benchmark::State& state) {
  const QList<CanvasItem> small = budgetCards(100);
  const QList<CanvasItem> large = budgetCards(1000);
  const CardTextMeasure plain(1.0);
  bench::PairedTimes cold100, cold1000, warm100, warm1000;
  bool baselineFirst = true;
  // The font system's first use (database, engines, shaper) belongs to neither side.
  {
    CardMeasureMemo memo;
    benchmark::DoNotOptimize(budgetPass(CardTextMeasure(1.0, {}, &memo), small));
    benchmark::DoNotOptimize(baselineLayouts(plain, small));
  }
  for (auto _ : state) {
    for (const QList<CanvasItem>* cards : {&small, &large}) {
      CardMeasureMemo memo;  // one pack's memo
      const CardTextMeasure m(1.0, {}, &memo);
      const bool isSmall = cards == &small;
      bench::timePair(isSmall ? cold100 : cold1000, baselineFirst, [&] { benchmark::DoNotOptimize(budgetPass(m, *cards)); },
               [&] { benchmark::DoNotOptimize(baselineLayouts(plain, *cards)); });
      bench::timePair(isSmall ? warm100 : warm1000, baselineFirst, [&] { benchmark::DoNotOptimize(budgetPass(m, *cards)); },
               [&] { benchmark::DoNotOptimize(baselineLayouts(plain, *cards)); });
    }
    baselineFirst = !baselineFirst;
  }
  report(state, "", cold100, cold1000);
  report(state, "warm_", warm100, warm1000);
}
BENCHMARK(BM_CanvasCardBudget)->Unit(benchmark::kMillisecond)->Iterations(6);

struct PaintSide {
  std::unique_ptr<QWidget> host;
  std::vector<CellCard*> cards;
  std::vector<QRect> rects;
};

PaintSide paintSide(int n) {
  PaintSide side;
  side.host = std::make_unique<QWidget>();
  side.host->setPalette(AppTheme::dark().palette());
  const QList<CanvasItem> items = budgetCards(n);
  const Offer sizes[] = {{300, 200}, {480, 300}, {160, 200}, {300, 40}};
  for (int i = 0; i < n; ++i) {
    const Offer o = sizes[i % 4];
    const QRect r((i * 37) % 1400, (i * 53) % 700, static_cast<int>(o.width), static_cast<int>(o.height));
    auto* card = new CellCard(side.host.get());
    card->resize(r.size());
    card->setInput(CellCardInput{items[i], QColor::fromRgb(0x3D, 0x9B, 0xE9), i == 0, false, {}});
    side.cards.push_back(card);
    side.rects.push_back(r);
  }
  return side;
}

void BM_CanvasCardPaint(benchmark::State& state) {
  PaintSide small = paintSide(100);
  PaintSide large = paintSide(1000);
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  const CanvasTokens tokens = CanvasTokens::from(AppTheme::dark());
  bench::PairedTimes at100, at1000, afresh100, afresh1000;
  bool baselineFirst = true;
  const auto paintAll = [&](PaintSide& side, CardTextPaint text) {
    QPainter p(&image);
    for (std::size_t i = 0; i < side.cards.size(); ++i) {
      p.save();
      p.translate(side.rects[i].topLeft());
      side.cards[i]->paintCard(p, tokens, text);
      p.restore();
    }
  };
  const auto fill = [&](const PaintSide& side) {
    QPainter p(&image);
    for (const QRect& r : side.rects) p.fillRect(r, tokens.cardSurface);
  };
  // The image's first touch and the fonts' first glyphs belong to neither side.
  // The cards' first paint (which shapes what they keep) is the afresh side's work.
  image.fill(Qt::transparent);
  paintAll(small, CardTextPaint::kept);
  paintAll(large, CardTextPaint::kept);
  for (auto _ : state) {
    for (PaintSide* side : {&small, &large}) {
      const bool isSmall = side == &small;
      bench::timePair(isSmall ? at100 : at1000, baselineFirst, [&] { paintAll(*side, CardTextPaint::kept); },
                      [&] { fill(*side); });
      bench::timePair(isSmall ? afresh100 : afresh1000, baselineFirst,
                      [&] { paintAll(*side, CardTextPaint::afresh); }, [&] { fill(*side); });
    }
    baselineFirst = !baselineFirst;
  }
  report(state, "", at100, at1000);
  report(state, "afresh_", afresh100, afresh1000);
}
BENCHMARK(BM_CanvasCardPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace wendrake
