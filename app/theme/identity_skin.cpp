/*
 * Derives fills, borders and chip text from an identity colour in two ways: withOpacity lets what
 * lies behind show through, while lerpColor mixes the identity into a known surface or text
 * colour. The functions keep no state and return plain values for the caller to paint.
 */
#include "app/theme/identity_skin.h"

#include <algorithm>
#include <cmath>

namespace wendrake {

namespace {

constexpr double kRegionRadius = 12;
constexpr double kFlagRadius = 20;
constexpr double kHeroCardRadius = 12;
constexpr double kCardRadius = 9;
constexpr double kChipRadius = 4;
constexpr double kChipTextSize = 9.5;

const QColor kDarkCardSurface = QColor::fromRgb(0xFF1A1A21);
const QColor kLightCardSurface = QColor::fromRgb(0xFFFDFDF8);

// Rounds to nearest; the clamp keeps a t outside 0..1 from leaving the channel range. From 26 to
// 226 at 0.18 gives 62.
int lerpChannel(int a, int b, double t) {
  return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255);
}

}  // namespace

QColor lerpColor(const QColor& a, const QColor& b, double t) {
  const QColor x = a.toRgb();
  const QColor y = b.toRgb();
  return QColor(lerpChannel(x.red(), y.red(), t), lerpChannel(x.green(), y.green(), t),
                lerpChannel(x.blue(), y.blue(), t), lerpChannel(x.alpha(), y.alpha(), t));
}

QColor identityCardSurface(const ThemeData& theme) { return theme.isDark() ? kDarkCardSurface : kLightCardSurface; }

BoxDecoration identityRegionSkin(const QColor& identity) {
  return {withOpacity(identity, 0.045), withOpacity(identity, 0.42), 1.5, kRegionRadius};
}

BoxDecoration identityFlagSkin(const QColor& identity, bool active) {
  return {withOpacity(identity, active ? 0.3 : 0.15), withOpacity(identity, active ? 1.0 : 0.55), 1, kFlagRadius};
}

BoxDecoration identityCardSkin(const QColor& surface, const QColor& identity, bool hero, double emphasis,
                               double weight) {
  const double e = std::clamp(emphasis, 0.0, 1.0);
  // The lower bound keeps a border visible: a hero card's width runs from 0.6 to 3, a plain card's
  // from 0.2 to 1.
  const double w = std::clamp(weight, 0.2, 1.0);
  // A hero card ignores emphasis and takes the identity colour itself as its border.
  if (hero) return {lerpColor(surface, identity, 0.18), identity.toRgb(), 3 * w, kHeroCardRadius};
  // Emphasis 0 to 1 moves the tint from 7% to 12% and the border opacity from 0.2 to 0.55.
  return {withOpacity(lerpColor(surface, identity, 0.07 + 0.05 * e), 0.96), withOpacity(identity, 0.2 + 0.35 * e),
          1 * w, kCardRadius};
}

BoxDecoration identityChipSkin(const ThemeData& theme, const std::optional<QColor>& identity) {
  // Without an identity the chip has no fill, only a faint neutral outline.
  if (identity) return {withOpacity(*identity, 0.12), withOpacity(*identity, 0.5), 1, kChipRadius};
  return {std::nullopt, withOpacity(theme.colors.outline, 0.4), 1, kChipRadius};
}

TextStyle identityChipTextStyle(const ThemeData& theme, const std::optional<QColor>& identity) {
  TextStyle style;
  style.size = kChipTextSize;
  if (identity) {
    // Mixing with the text colour, not fading, pulls the identity towards the theme's readable
    // tone.
    style.color = lerpColor(theme.colors.onSurface, *identity, 0.55);
    style.weight = 600;
  } else {
    style.color = withOpacity(theme.colors.onSurface, 0.7);
    style.weight = 400;
  }
  return style;
}

}  // namespace wendrake
