// The card's kept text shapes against shaping afresh: random schedules of inputs,
// sizes, text scales, themes and painter transforms, each step painting the card
// both ways into its own image; the two must be equal pixel for pixel. Also the
// plain text painters on their own, and the kept shapes being reused and bounded.
#include <gtest/gtest.h>

#include <random>

#include <QImage>
#include <QPainter>

#include "app/canvas/core/canvas_tokens.h"
#include "app/canvas/ui/canvas_text.h"
#include "app/canvas/ui/cell_card.h"
#include "app/theme/app_theme.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/window_metrics.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// The ground is opaque and the same each time, so two images can differ only in what was painted
// on them.
QImage blank(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor::fromRgb(0x20, 0x24, 0x2A));
  return image;
}

QString randomText(std::mt19937& rng, int maxWords) {
  // Covers accents, right-to-left script, wide characters, emoji, a tab, a line break, a long word
  // without a break and text that looks like markup.
  static const QStringList words{
      QStringLiteral("build"),   QStringLiteral("fix"),       QStringLiteral("the"),
      QStringLiteral("flaky"),   QStringLiteral("login"),     QStringLiteral("test"),
      QStringLiteral("office"),  QStringLiteral("Ünïcödé"),   QStringLiteral("שלום"),
      QStringLiteral("日本語"),  QStringLiteral("🚀"),        QStringLiteral("a\tb"),
      QStringLiteral("line\nbreak"), QStringLiteral("supercalifragilisticexpialidocious"),
      QStringLiteral("—"),       QStringLiteral("●"),         QStringLiteral("<b>not</b>")};
  // Zero words is a valid draw and gives an empty text. The distribution includes both ends, which
  // is why the index below stops at size() - 1.
  const int n = std::uniform_int_distribution<int>(0, maxWords)(rng);
  QString out;
  for (int i = 0; i < n; ++i) {
    if (i) out += QLatin1Char(' ');
    out += words[std::uniform_int_distribution<int>(0, int(words.size()) - 1)(rng)];
  }
  return out;
}

CanvasItem randomItem(std::mt19937& rng) {
  const auto chance = [&rng](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
  CanvasItem item;
  // Only %1 is replaced and the percent sign before it stays: 7 gives "mac/%7".
  item.id = QStringLiteral("mac/%%1").arg(rng() % 1000);
  item.project = QStringLiteral("api");
  item.title = randomText(rng, 30);
  item.englishTitle = chance(50) ? item.title : randomText(rng, 8);
  if (chance(60)) item.summary = randomText(rng, 40);
  if (chance(20)) item.titleEmoji = QStringLiteral("🧪");
  // The number is cast straight to the enum, so the range 0 to 7 has to follow CellStatus when its
  // values change.
  item.status = static_cast<CellStatus>(std::uniform_int_distribution<int>(0, 7)(rng));
  item.agent = chance(80) ? QStringLiteral("CLAUDE") : randomText(rng, 2);
  if (chance(80)) item.machine = randomText(rng, 2);
  item.live = chance(50);
  item.ageText = QStringLiteral("%1m").arg(rng() % 90);
  if (chance(50)) item.panes = {PaneBox{QStringLiteral("%1"), 0, 0, 80, 24}, PaneBox{QStringLiteral("%2"), 81, 0, 79, 24}};
  return item;
}

// A fixed item for the tests that count shapes or compare set sizes, where random text would
// change the result from run to run.
CanvasItem plainItem() {
  CanvasItem item;
  item.id = QStringLiteral("mac/%1");
  item.title = QStringLiteral("Fix the flaky login test");
  item.summary = QStringLiteral("Two tests still fail on the refresh path.");
  item.agent = QStringLiteral("CLAUDE");
  item.ageText = QStringLiteral("5m");
  return item;
}

// What a paint step draws under: the theme's tokens and the painter's transform.
struct PaintAt {
  bool dark = true;
  double scale = 1;
  QPointF offset;
};

QImage paintOnce(const CellCard& card, const PaintAt& at, CardTextPaint text) {
  // A 520 by 420 card at an offset of 10 still fits at scale 1. Enlarged, it may run off the edge,
  // which cuts each of the compared paints in the same place.
  QImage image = blank(QSize(560, 460));
  QPainter p(&image);
  // Translate comes before scale, so the offset counts in image pixels: with offset 10 and scale
  // 0.5, card point 20 lands at 10 + 0.5 × 20 = 20. In the other order the offset would shrink as
  // well.
  p.translate(at.offset);
  p.scale(at.scale, at.scale);
  card.paintCard(p, CanvasTokens::from(at.dark ? AppTheme::dark() : AppTheme::light()), text);
  return image;
}

// An unset or empty variable gives a random seed. Text that is not a number becomes seed 0,
// because toUInt() returns 0 on failure.
unsigned baseSeed() {
  const QByteArray fromEnv = qgetenv("WENDRAKE_TEST_SEED");
  return fromEnv.isEmpty() ? std::random_device{}() : fromEnv.toUInt();
}

TEST(CellCardTextTest, KeptShapesPaintWhatShapingAfreshPaints) {
  const unsigned seed = baseSeed();
  std::printf("cell card text model seed %u (WENDRAKE_TEST_SEED=%u repeats it)\n", seed, seed);
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  // The whole schedule comes from this one engine, so an added or removed draw changes the later
  // steps of a given seed. The distributions are the standard library's own, so another library
  // may turn the same seed into another schedule.
  std::mt19937 rng(seed);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  FakeClock clock;  // the frame's easing holds still between the two paints
  testing::WidgetHarness harness({}, QSize(700, 500));
  QWidget* host = harness.mount(new QWidget);
  host->setPalette(AppTheme::dark().palette());
  auto* card = new CellCard(host);
  card->resize(300, 200);
  card->setInput(CellCardInput{randomItem(rng), QColor::fromRgb(0x3D, 0x9B, 0xE9), false, false, {}});
  card->show();
  // Starts dark to match the host's palette above; later steps change it and the changes build up.
  PaintAt at;
  const double scales[] = {0.85, 1.0, 1.15, 1.3};
  for (int step = 0; step < 60; ++step) {
    const int op = pick(0, 5);
    QString what;
    switch (op) {
      case 0: {  // a new input: text, status, hero, hover, hue
        CellCardInput input{randomItem(rng), QColor::fromHsv(pick(0, 359), 160, 220), pick(0, 3) == 0, pick(0, 3) == 0, {}};
        card->setInput(std::move(input));
        what = QStringLiteral("input");
        break;
      }
      case 1:
        card->resize(pick(30, 520), pick(24, 420));
        what = QStringLiteral("resize %1x%2").arg(card->width()).arg(card->height());
        break;
      case 2: {  // the text scale, taken up at the next layout (or not at all)
        const double s = scales[pick(0, 3)];
        WindowMetrics::instance().setTextScale(s);
        // Half the time one extra pixel of width forces a layout that takes up the new scale.
        // Otherwise the card is painted with the layout it has, and both ways must still agree.
        if (pick(0, 1)) card->resize(card->width() + 1, card->height());
        what = QStringLiteral("text scale %1").arg(s);
        break;
      }
      case 3:
        at.dark = !at.dark;
        // The tokens follow at.dark and the widget's palette follows the host, so both have to
        // change together.
        host->setPalette((at.dark ? AppTheme::dark() : AppTheme::light()).palette());
        what = QStringLiteral("theme");
        break;
      case 4:
        // Two times in three the scale is 1, else 0.50 to 1.50. Offsets go in quarter pixels up to
        // 10, so a draw of 7 gives 1.75 and glyphs can land between whole pixels.
        at.scale = pick(0, 2) ? 1.0 : pick(50, 150) / 100.0;
        at.offset = QPointF(pick(0, 40) / 4.0, pick(0, 40) / 4.0);
        what = QStringLiteral("transform %1 at %2,%3").arg(at.scale).arg(at.offset.x()).arg(at.offset.y());
        break;
      default:
        what = QStringLiteral("repaint");
        break;
    }
    SCOPED_TRACE(::testing::Message() << "step " << step << ": " << what.toStdString());
    // The first kept paint may use shapes from earlier steps or make new ones; the second finds
    // them in place. A stale shape shows in the first, one spoilt while being stored or drawn in
    // the second.
    const QImage kept = paintOnce(*card, at, CardTextPaint::kept);
    const QImage again = paintOnce(*card, at, CardTextPaint::kept);
    const QImage afresh = paintOnce(*card, at, CardTextPaint::afresh);
    ASSERT_TRUE(kept == afresh) << "kept shapes drew other pixels than shaping afresh";
    ASSERT_TRUE(again == afresh) << "a second paint from the kept shapes drew other pixels";
    ASSERT_LE(card->keptTextShapes(), CanvasTextCache::kMaxEntries);
  }
  // The scale lives in a shared instance, so it is set back for the tests that follow.
  WindowMetrics::instance().setTextScale(1.0);
}

TEST(CellCardTextTest, KeptShapesAreReusedAndDroppedWithTheLayout) {
  FakeClock clock;
  testing::WidgetHarness harness({}, QSize(700, 500));
  QWidget* host = harness.mount(new QWidget);
  host->setPalette(AppTheme::dark().palette());
  auto* card = new CellCard(host);
  card->resize(300, 200);
  const CanvasItem item = plainItem();
  card->setInput(CellCardInput{item, QColor::fromRgb(0x3D, 0x9B, 0xE9), false, false, {}});
  card->show();
  // Setting the input and showing the card keep no shapes; the first kept paint does.
  EXPECT_EQ(card->keptTextShapes(), 0);
  paintOnce(*card, PaintAt{}, CardTextPaint::afresh);
  EXPECT_EQ(card->keptTextShapes(), 0) << "a paint afresh keeps nothing";
  paintOnce(*card, PaintAt{}, CardTextPaint::kept);
  const qsizetype shapes = card->keptTextShapes();
  // Without a real number of shapes here, the equality below would also hold for a cache that
  // never fills.
  EXPECT_GT(shapes, 2);
  // Position and colour are no part of a shape, so neither the offset (3, 7) nor the light theme
  // may add one.
  paintOnce(*card, PaintAt{true, 1, QPointF(3, 7)}, CardTextPaint::kept);
  paintOnce(*card, PaintAt{false, 1, {}}, CardTextPaint::kept);
  EXPECT_EQ(card->keptTextShapes(), shapes) << "moving the card or changing the theme reshapes nothing";
  card->resize(320, 200);
  EXPECT_EQ(card->keptTextShapes(), 0) << "a new size starts afresh";
}

TEST(CellCardTextTest, APaintedCardMatchesItsKeptPictureOverAnOpaqueGround) {
  // A card at rest is drawn from its kept picture; one in motion, over budget or
  // painted for someone else through paintCard. Over an opaque ground the two must
  // draw the same pixels, or text changes weight when an animation ends.
  FakeClock clock;
  testing::WidgetHarness harness({}, QSize(700, 500));
  QWidget* host = harness.mount(new QWidget);
  host->setPalette(AppTheme::dark().palette());
  auto* card = new CellCard(host);
  CanvasItem item = plainItem();
  item.title = QStringLiteral("Fix the flaky login test on the refresh path");
  item.machine = QStringLiteral("studio");
  // By size, 480 by 300 takes the wide form and 300 by 40 the short one, so different layouts are
  // compared.
  const QSize sizes[] = {QSize(300, 200), QSize(480, 300), QSize(300, 40)};
  const QPoint offsets[] = {QPoint(0, 0), QPoint(13, 29)};
  for (const QSize size : sizes) {
    for (const CellStatus status : {CellStatus::needsYou, CellStatus::running, CellStatus::closed}) {
      item.status = status;
      card->resize(size);
      card->setInput(CellCardInput{item, QColor::fromRgb(0x3D, 0x9B, 0xE9), false, false, {}});
      card->show();
      for (const QPoint at : offsets) {
        SCOPED_TRACE(::testing::Message() << "size " << size.width() << "x" << size.height() << " status "
                                          << int(status) << " at " << at.x() << "," << at.y());
        QImage painted = blank(QSize(560, 400)), picture = painted;
        {
          QPainter p(&painted);
          p.translate(at);
          card->paintCard(p, CanvasTokens::from(AppTheme::dark()));
        }
        // render() goes through the card's own paint event and so its kept
        // picture, without the child widgets paintCard leaves out.
        card->render(&picture, at, QRegion(), QWidget::RenderFlags());
        ASSERT_TRUE(painted == picture);
      }
      // On a screen of two pixels per point the card lands where it stands, at full
      // resolution.
      QImage dense(QSize(560, 400) * 2, QImage::Format_ARGB32_Premultiplied);
      dense.setDevicePixelRatio(2);
      // Starts transparent, so a pixel with any alpha afterwards was drawn by the card.
      dense.fill(Qt::transparent);
      {
        QPainter p(&dense);
        p.translate(13, 29);
        card->paintCard(p, CanvasTokens::from(AppTheme::dark()));
      }
      // Grows to the smallest rectangle round the drawn pixels; joining an empty one with a pixel
      // gives just that pixel.
      QRect drawn;
      for (int y = 0; y < dense.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(dense.constScanLine(y));
        for (int x = 0; x < dense.width(); ++x) {
          if (qAlpha(line[x])) drawn |= QRect(x, y, 1, 1);
        }
      }
      // In device pixels, twice the points: 13 and 29 become 26 and 58, and 300 by 200 becomes 600
      // by 400.
      const QRect box = QRect(QPoint(26, 58), size * 2);
      EXPECT_TRUE(box.contains(drawn)) << "drawn outside the card";
      // Twelve device pixels, 6 points, may stay bare across the width. A 300-point card must
      // reach 588, so one drawn at half the size, about 300 pixels wide, fails.
      EXPECT_GE(drawn.width(), box.width() - 12);
      EXPECT_GE(drawn.height(), box.height() - 12);
    }
  }
}

TEST(CanvasTextTest, CachedPaintersMatchThePlainOnes) {
  // The painters on their own, over lines that wrap, elide, align and carry what a
  // remote title may: control characters, mixed directions, fallback fonts.
  const CardTextMeasure m(1.0);
  const QStringList texts{QStringLiteral("Fix the flaky login test"), QStringLiteral(""),
                          QStringLiteral("line\nbreak\tand tab"), QStringLiteral("שלום world mixed 日本語"),
                          QStringLiteral("supercalifragilisticexpialidocious-without-any-break-at-all"),
                          QStringLiteral("● studio-mac 🚀 <i>plain</i>")};
  const TextStyle styles[] = {CardBudget::titleStyle(false), CardBudget::gistStyle(), CardBudget::badgeStyle()};
  // Width 0 is the empty edge case, and the fractions would show a width rounded on one path
  // alone.
  const double widths[] = {0, 37.5, 120.25, 300};
  const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
  // One cache serves every text, style, width and pixel ratio here, so an entry found under the
  // wrong key can show up as wrong pixels.
  CanvasTextCache cache;
  for (const int dpr : {1, 2}) {  // a high-density screen draws glyph runs other than text
  const auto blankAt = [dpr] {
    QImage image = blank(QSize(320, 90) * dpr);
    image.setDevicePixelRatio(dpr);
    return image;
  };
  for (const QString& text : texts) {
    for (const TextStyle& style : styles) {
      for (const double width : widths) {
        for (int round = 0; round < 2; ++round) {  // the second round draws from the cache
          SCOPED_TRACE(::testing::Message() << text.toStdString() << " at " << width << " round " << round << " dpr " << dpr);
          const QRectF rect(3.25, 2.5, width, 80);
          QImage plain = blankAt(), cached = plain;
          double plainAnswer = 0, cachedAnswer = 0;
          {
            QPainter p(&plain);
            plainAnswer = paintCanvasText(p, m, text, style, QColor(230, 230, 230, 240), rect, 3);
          }
          {
            QPainter p(&cached);
            cachedAnswer = paintCanvasText(p, m, text, style, QColor(230, 230, 230, 240), rect, 3, &cache);
          }
          EXPECT_DOUBLE_EQ(cachedAnswer, plainAnswer);
          EXPECT_TRUE(plain == cached) << "wrapped text";
          // The alignment changes with the round: a text of 24 characters gives 24 % 3 = 0, left,
          // then 25 % 3 = 1, right. So the second round asks for the same line at another
          // alignment than the first.
          const Qt::Alignment align = aligns[(text.size() + round) % 3];
          // Fresh ground for both, so a difference in the wrapped text is not reported again as
          // one in the line.
          plain = blankAt();
          cached = plain;
          {
            QPainter p(&plain);
            plainAnswer = paintCanvasLine(p, m, text, style, QColor(90, 200, 120), rect, align);
          }
          {
            QPainter p(&cached);
            cachedAnswer = paintCanvasLine(p, m, text, style, QColor(90, 200, 120), rect, align, &cache);
          }
          EXPECT_DOUBLE_EQ(cachedAnswer, plainAnswer);
          EXPECT_TRUE(plain == cached) << "one line";
        }
      }
    }
  }
  }
}

}  // namespace
}  // namespace wendrake
