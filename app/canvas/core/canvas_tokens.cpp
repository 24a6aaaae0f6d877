/*
 * Supplies the colours the canvas is drawn with, taken from one of two constant tables and
 * completed with a few theme colours. CanvasTokens::from does the derivation; CanvasTokens::of
 * picks the brightness from a widget's palette and reuses the last result until one of three
 * design colours changes.
 */
#include "app/canvas/core/canvas_tokens.h"

#include <array>
#include <optional>

#include "app/canvas/core/project_accent_scope.h"
#include "app/theme/design_colors.h"

namespace wendrake {
namespace {

// The fixed colours of one brightness; divider and accent follow the theme.
struct CanvasTokenTable {
  // Stored as 0xAARRGGBB. Both tables are filled by position, so a colour added or moved here must
  // be added or moved in each of them.
  QRgb background, surface, cardSurface, line, lineStrong, ink, inkMuted, inkFaint, alert;
  QRgb shadowRgb;
  double shadowAlpha;
  double dividerAlpha;
};

constexpr CanvasTokenTable kDarkTokens{0xFF0B0B0D, 0xFF111116, 0xFF1A1A21, 0xFF34333B, 0xFF414048, 0xFFF1F4EF,
                                 0xFFAEB8B6, 0xFF77807F, 0xFFEF4444, 0xFF000000, 0.18,       0.07};
constexpr CanvasTokenTable kLightTokens{0xFFF6F7F4, 0xFFEFF2ED, 0xFFFDFDF8, 0xFFDDE1DA, 0xFFC9D1C8, 0xFF131716,
                                  0xFF525B59, 0xFF838C88, 0xFFEF4444, 0xFF131716, 0.1,        0.09};

}  // namespace

CanvasTokens CanvasTokens::from(const ThemeData& theme) {
  const bool dark = theme.isDark();
  const CanvasTokenTable& t = dark ? kDarkTokens : kLightTokens;
  CanvasTokens out;
  out.brightness = theme.colors.brightness;
  // fromRgba keeps the alpha byte, which the plain QColor constructor from a QRgb would ignore.
  out.background = QColor::fromRgba(t.background);
  out.surface = QColor::fromRgba(t.surface);
  out.cardSurface = QColor::fromRgba(t.cardSurface);
  out.line = QColor::fromRgba(t.line);
  out.lineStrong = QColor::fromRgba(t.lineStrong);
  out.divider = withAlpha(theme.colors.onSurface, t.dividerAlpha);
  out.ink = QColor::fromRgba(t.ink);
  out.inkMuted = QColor::fromRgba(t.inkMuted);
  out.inkFaint = QColor::fromRgba(t.inkFaint);
  out.accent = theme.colors.primary;
  out.alert = QColor::fromRgba(t.alert);
  // The table holds the shadow colour opaque; its strength comes from the separate alpha, 0.18 in
  // dark and 0.1 in light.
  out.shadow = withAlpha(QColor::fromRgba(t.shadowRgb), t.shadowAlpha);
  return out;
}

CanvasTokens CanvasTokens::of(const QWidget* context) {
  // Every painter asks on every paint: each brightness is derived once per set of
  // design colours (the only part of the themes that can change while running).
  struct Derived {
    // Empty until the first derivation, so the first comparison differs and fills the tokens.
    std::optional<std::array<QRgb, 3>> design;
    CanvasTokens tokens;
  };
  // Each thread has its own pair, so no lock is needed. Light sits at index 0 and dark at 1, and
  // switching between them discards neither.
  thread_local Derived derived[2];
  const bool dark = paletteIsDark(context);
  const std::array<QRgb, 3> design{DesignColors::primary().rgba(), DesignColors::primaryDark().rgba(),
                                   DesignColors::editorialAccent().rgba()};
  Derived& d = derived[dark ? 1 : 0];
  if (d.design != design) {
    // The key holds just the three design colours. A theme that came to depend on another
    // changeable value would need that value in the key, or stale tokens would be returned.
    d.tokens = from(dark ? AppTheme::dark() : AppTheme::light());
    d.design = design;
  }
  return d.tokens;
}

}  // namespace wendrake
