#include "app/components/tessarch_panel/tessarch_look.h"

#include "app/components/themed.h"
#include "app/theme/app_theme.h"

namespace wendrake {

namespace {

// The theme's containers are tints meant for an opaque page; the panel floats over
// any screen, so its fills are mixed into its own surface once and drawn opaque.
constexpr double kUserBubbleTint = 0.22;
constexpr double kAgentBubbleTint = 0.07;

QColor tessarchMix(const QColor& base, const QColor& over, double amount) {
  const double a = std::clamp(amount, 0.0, 1.0);
  return QColor::fromRgbF(float(base.redF() * (1 - a) + over.redF() * a), float(base.greenF() * (1 - a) + over.greenF() * a),
                          float(base.blueF() * (1 - a) + over.blueF() * a));
}

}  // namespace

TessarchLook tessarchLookFor(const ThemeData& theme) {
  TessarchLook look;
  look.primary = theme.colors.primary;
  look.onPrimary = theme.colors.onPrimary;
  look.surface = theme.colors.surface;
  look.primaryContainer = tessarchMix(look.surface, look.primary, kUserBubbleTint);
  look.surfaceContainer = tessarchMix(look.surface, theme.textColor, kAgentBubbleTint);
  look.onSurface = theme.textColor;
  look.onSurfaceVariant = theme.mutedText;
  look.outlineVariant = theme.colors.outlineVariant;
  look.error = theme.colors.error;
  look.errorContainer = tessarchAlpha(theme.colors.error, 0.24);
  return look;
}

QColor tessarchAlpha(const QColor& c, double a) { return withAlpha(c, a); }

}  // namespace wendrake
