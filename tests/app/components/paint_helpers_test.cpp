// The shapes the widgets paint under their content: a box's one-pixel edge lands on
// whole pixels, a missing line colour leaves no edge, a pill's ends are round, and
// the edge-less fills reach the edge of their rect.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/components/paint_helpers.h"

namespace wendrake {
namespace {

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

QImage blank(const QSize& size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

TEST(PaintHelpers, TheEdgeCoversTheOuterPixelsWholeAndTheFillTheRest) {
  struct Case {
    const char* name;
    double radius;  // < 0: a pill
  };
  for (const Case& c : {Case{"square", 0}, Case{"rounded", 3}, Case{"pill", -1}}) {
    SCOPED_TRACE(c.name);
    QImage image = blank({40, 12});
    {
      QPainter p(&image);
      if (c.radius < 0) {
        paintHairlinePill(p, QRectF(0, 0, 40, 12), kRed, kBlue);
      } else {
        paintHairlineBox(p, QRectF(0, 0, 40, 12), kRed, kBlue, c.radius);
      }
      EXPECT_TRUE(p.testRenderHint(QPainter::Antialiasing)) << "what the caller draws next stays smooth";
    }
    // Mid-edge pixels: full line colour on the outer row, full fill one row in,
    // so the line is sharp instead of two half-covered rows.
    EXPECT_EQ(image.pixelColor(20, 0), kRed);
    EXPECT_EQ(image.pixelColor(20, 11), kRed);
    EXPECT_EQ(image.pixelColor(20, 1), kBlue);
    EXPECT_EQ(image.pixelColor(20, 6), kBlue);
    const int cornerAlpha = image.pixelColor(0, 0).alpha();
    if (c.radius == 0) {
      EXPECT_GT(cornerAlpha, 192) << "a square box reaches its corner";
    } else {
      EXPECT_LT(cornerAlpha, 128) << "a rounded box leaves its corner mostly clear";
    }
  }
}

TEST(PaintHelpers, APillIsRoundedByHalfItsHeightWhateverItsWidth) {
  for (const QSize size : {QSize(60, 24), QSize(120, 48)}) {
    SCOPED_TRACE(size.width());
    QImage image = blank(size);
    {
      QPainter p(&image);
      paintHairlinePill(p, QRectF(QPointF(0, 0), size), kRed, kBlue);
    }
    const int h = size.height();
    // The end is a half circle: its middle reaches the left edge, while a pixel a
    // twelfth of the height in from the corner lies outside it (inside any box
    // rounded by less).
    const QColor end = image.pixelColor(0, h / 2);
    EXPECT_GT(end.red(), 200);
    EXPECT_GT(end.alpha(), 200);
    EXPECT_EQ(image.pixelColor(h / 12, h / 12).alpha(), 0);
    EXPECT_EQ(image.pixelColor(size.width() / 2, h / 2), kBlue);
  }
}

TEST(PaintHelpers, EdgelessShapesNeitherStrokeNorShrink) {
  // A box with no line stays half a pixel in (its outer row half covered), with no
  // black edge where an invalid pen colour would have stroked one; a plain rounded
  // fill and a disc cover their own rect out to its edge.
  struct Case {
    const char* name;
    void (*paint)(QPainter&, const QRectF&);
    bool outerRowFull;
  };
  const Case cases[] = {
      {"box without line", [](QPainter& p, const QRectF& r) { paintHairlineBox(p, r, kNoLine, kBlue, 0); }, false},
      {"rounded fill", [](QPainter& p, const QRectF& r) { paintRoundedFill(p, r, kBlue, 2); }, true},
      {"disc", [](QPainter& p, const QRectF& r) { paintDisc(p, r, kBlue); }, true},
      {"disc by centre", [](QPainter& p, const QRectF& r) { paintDisc(p, r.center(), r.height() / 2, kBlue); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image = blank({20, 20});
    {
      QPainter p(&image);
      c.paint(p, QRectF(0, 0, 20, 20));
      EXPECT_TRUE(p.testRenderHint(QPainter::Antialiasing));
    }
    const QColor edge = image.pixelColor(10, 0);
    EXPECT_EQ(edge.rgb(), kBlue.rgb());
    if (c.outerRowFull) {
      EXPECT_GT(edge.alpha(), 240);
    } else {
      EXPECT_LT(edge.alpha(), 160);
    }
    EXPECT_EQ(image.pixelColor(10, 10), kBlue);
  }
}

TEST(PaintHelpers, ABusyRingRunsFromTheTopClockwiseAndLeavesTheUpperLeftOpen) {
  QImage image = blank({40, 40});
  {
    QPainter p(&image);
    paintBusyRing(p, QRectF(4, 4, 32, 32), kRed, 3);
    EXPECT_TRUE(p.testRenderHint(QPainter::Antialiasing));
    EXPECT_EQ(p.brush().style(), Qt::NoBrush);
  }
  // The ring of radius 16 round (20, 20): painted at three, six and half past seven,
  // open half way between nine and twelve, and never filled inside.
  struct Spot {
    const char* name;
    QPoint at;
    bool painted;
  };
  const Spot spots[] = {
      {"three o'clock", {36, 20}, true},
      {"six o'clock", {20, 36}, true},
      {"lower left", {9, 31}, true},
      {"upper left", {9, 9}, false},
      {"centre", {20, 20}, false},
  };
  for (const Spot& s : spots) {
    const QColor c = image.pixelColor(s.at);
    if (s.painted) {
      EXPECT_GT(c.alpha(), 200) << s.name;
      EXPECT_EQ(c.rgb(), kRed.rgb()) << s.name;
    } else {
      EXPECT_EQ(c.alpha(), 0) << s.name;
    }
  }
}

}  // namespace
}  // namespace wendrake
