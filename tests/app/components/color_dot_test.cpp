// The one hand-drawn dot: its size with and without the glow, the colour it paints
// at its centre and its edge, and that it never takes a press from what lies below.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/components/color_dot.h"

namespace wendrake {
namespace {

// Draws a dot into a transparent image of its own size, with no window shown, so that the tests
// can read single pixels back. The size, the colours and the clear corners are all judged from
// such images, and recolouring is checked through both the setter and the named property. The last
// case asks the parent widget what lies under a point on the dot.
QImage rendered(ColorDot& dot) {
  QImage image(dot.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  dot.render(&image, {}, {}, QWidget::DrawChildren);
  return image;
}

TEST(ColorDot, PaintsAFilledCircleOfItsDiameterAndAGlowAroundItWhenAsked) {
  struct Case {
    const char* name;
    int diameter;
    ColorDot::Halo halo;
    int side;
  };
  const QColor amber = QColor::fromRgba(0xFFFFB020);
  // The glow adds 2 on each side, 7 + 2 * 2 = 11, while a plain dot of 8 stays 8.
  for (const Case& c : {Case{"plain", 8, ColorDot::Halo::none, 8}, Case{"glowing", 7, ColorDot::Halo::glow, 11}}) {
    SCOPED_TRACE(c.name);
    ColorDot dot(c.diameter, amber, nullptr, c.halo);
    EXPECT_EQ(dot.size(), QSize(c.side, c.side)) << "fixed, so a layout never stretches it";
    const QImage image = rendered(dot);
    // Integer division gives pixel 5 of 0 to 10, the exact middle of the glowing dot, and pixel 4
    // of 0 to 7 for the plain one.
    const QColor centre = image.pixelColor(c.side / 2, c.side / 2);
    EXPECT_EQ(centre.rgb(), amber.rgb());
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corners stay clear: it is round";
  }
  ColorDot glowing(7, amber, nullptr, ColorDot::Halo::glow);
  const QImage image = rendered(glowing);
  // The dot itself spans 2 to 9 across the 11 pixels, so column 1 at mid height lies in the ring
  // only.
  const QColor halo = image.pixelColor(1, glowing.height() / 2);
  EXPECT_GT(halo.alpha(), 0) << "a soft ring of the colour outside the dot";
  EXPECT_LT(halo.alpha(), 255);
}

TEST(ColorDot, ARecolouringShowsAtOnceAndReadsBackAsItsProperty) {
  ColorDot dot(6, Qt::red);
  // Qt accepts unknown names as dynamic properties without touching the object, so the check
  // through color() proves that this name reaches the real colour.
  dot.setProperty("dotColor", QColor(Qt::blue));
  EXPECT_EQ(dot.color(), QColor(Qt::blue));
  EXPECT_EQ(rendered(dot).pixelColor(3, 3).rgb(), QColor(Qt::blue).rgb());
  dot.setColor(Qt::green);
  EXPECT_EQ(dot.property("dotColor").value<QColor>(), QColor(Qt::green));
}

TEST(ColorDot, APressOnTheDotReachesTheWidgetBeneath) {
  QWidget row;
  row.resize(40, 20);
  auto* dot = new ColorDot(8, Qt::red, &row);
  dot->move(4, 4);
  EXPECT_EQ(row.childAt(8, 8), nullptr) << "a press there goes to the row, not the dot";
}

}  // namespace
}  // namespace wendrake
