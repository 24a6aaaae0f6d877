#pragma once
// Decorations and a text style for cards, regions, flags and chips tinted with an
// identity colour (a project's or a machine's).

#include <optional>

#include <QColor>

#include "app/theme/app_theme.h"

namespace wendrake {

// A fill, one border on all four sides and one corner radius, in logical pixels.
struct BoxDecoration {
  std::optional<QColor> fill;  // none: no fill
  QColor borderColor;
  double borderWidth = 1;
  double radius = 0;
  bool operator==(const BoxDecoration&) const = default;
};

// The surface colour of the theme's cards.
QColor identityCardSurface(const ThemeData& theme);
BoxDecoration identityRegionSkin(const QColor& identity);
BoxDecoration identityFlagSkin(const QColor& identity, bool active = false);
// emphasis is clamped to 0..1 and weight to 0.2..1; a higher emphasis tints more.
BoxDecoration identityCardSkin(const QColor& surface, const QColor& identity, bool hero, double emphasis,
                               double weight = 1.0);
BoxDecoration identityChipSkin(const ThemeData& theme, const std::optional<QColor>& identity);
TextStyle identityChipTextStyle(const ThemeData& theme, const std::optional<QColor>& identity);

// The colour t of the way from a to b, each channel (alpha included) linearly.
QColor lerpColor(const QColor& a, const QColor& b, double t);

}  // namespace wendrake
