#include "app/components/tessarch_panel/tessarch_look.h"

#include "app/theme/app_theme.h"

namespace wendrake {

TessarchLook tessarchLookFor(const ThemeData& theme) {
  TessarchLook look;
  look.primary = theme.colors.primary;
  look.onPrimary = theme.colors.onPrimary;
  look.primaryContainer = theme.colors.primaryContainer;
  look.surface = theme.colors.surface;
  look.surfaceContainer = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
  look.onSurface = theme.textColor;
  look.onSurfaceVariant = theme.mutedText;
  look.outlineVariant = theme.colors.outlineVariant;
  look.error = theme.colors.error;
  look.errorContainer = tessarchAlpha(theme.colors.error, 0.24);
  return look;
}

QColor tessarchAlpha(const QColor& c, double a) {
  QColor out = c;
  out.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
  return out;
}

}  // namespace wendrake
