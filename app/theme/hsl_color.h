#pragma once
// HSL colours with the standard conversions: hue in degrees [0, 360), saturation and
// lightness in [0, 1]. Black counts as fully saturated; back-conversion rounds each
// channel to the nearest integer, halves going up.

#include <QColor>

namespace wendrake {

struct HslColor {
  double hue = 0;
  double saturation = 0;
  double lightness = 0;
  double alpha = 1;

  static HslColor fromColor(const QColor& color);
  QColor toColor() const;
};

}  // namespace wendrake
