/*
 * Converts between 8-bit RGB and HSL. Both directions use chroma, the spread between the largest
 * and smallest channel, and split the hue circle into six 60-degree sectors.
 */
#include "app/theme/hsl_color.h"

#include <algorithm>
#include <cmath>

namespace wendrake {

namespace {

int toChannel(double unit) { return std::clamp(static_cast<int>(std::floor(unit * 255.0 + 0.5)), 0, 255); }

}  // namespace

HslColor HslColor::fromColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  const double r = rgb.red() / 255.0;
  const double g = rgb.green() / 255.0;
  const double b = rgb.blue() / 255.0;
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  const double delta = max - min;

  double hue = 0;
  if (delta > 0) {
    if (max == r) {
      // Between magenta and red this is negative: RGB (255, 0, 51) gives -0.2, so -12 degrees,
      // which the wrap below turns into 348.
      hue = 60.0 * std::fmod((g - b) / delta, 6.0);
    } else if (max == g) {
      hue = 60.0 * ((b - r) / delta + 2.0);
    } else {
      hue = 60.0 * ((r - g) / delta + 4.0);
    }
    if (hue < 0) hue += 360.0;
  }
  const double lightness = (max + min) / 2.0;
  double saturation = 0;
  if (lightness == 0.0) {
    // Black and white would both make the divisor below zero, so neither reaches it; white keeps
    // saturation 0.
    saturation = 1.0;
  } else if (lightness < 1.0) {
    // The cap absorbs floating-point overshoot past 1.
    saturation = std::min(1.0, delta / (1.0 - std::abs(2.0 * lightness - 1.0)));
  }
  return {hue, saturation, lightness, rgb.alpha() / 255.0};
}

QColor HslColor::toColor() const {
  const double chroma = (1.0 - std::abs(2.0 * lightness - 1.0)) * saturation;
  const double h = hue / 60.0;
  const double secondary = chroma * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
  // Added to each channel, this lifts the smallest from 0 to its real value and so restores the
  // lightness.
  const double match = lightness - chroma / 2.0;
  double r = 0, g = 0, b = 0;
  if (h < 1) {
    r = chroma, g = secondary;
  } else if (h < 2) {
    r = secondary, g = chroma;
  } else if (h < 3) {
    g = chroma, b = secondary;
  } else if (h < 4) {
    g = secondary, b = chroma;
  } else if (h < 5) {
    r = secondary, b = chroma;
  } else {
    r = chroma, b = secondary;
  }
  return QColor(toChannel(r + match), toChannel(g + match), toChannel(b + match), toChannel(alpha));
}

}  // namespace wendrake
