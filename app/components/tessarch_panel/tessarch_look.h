#pragma once
// The colours the assistant's views draw with, taken from the theme in force.

#include <QColor>

namespace wendrake {

struct ThemeData;

inline constexpr QRgb kTessarchRed = 0xFFEF4444;
inline constexpr QRgb kTessarchAmber = 0xFFF59E0B;
inline constexpr QRgb kTessarchGreen = 0xFF22C55E;

struct TessarchLook {
  QColor primary{0xFFD0BCFF};
  QColor onPrimary{0xFF381E72};
  QColor primaryContainer{0xFF4F378B};
  QColor surface{0xFF1C1B1F};
  QColor surfaceContainer{0xFF2B2930};
  QColor onSurface{0xFFE6E1E5};
  QColor onSurfaceVariant{0xFFCAC4D0};
  QColor outlineVariant{0xFF49454F};
  QColor error{0xFFF2B8B5};
  QColor errorContainer{0xFF8C1D18};
  bool operator==(const TessarchLook&) const = default;
};

TessarchLook tessarchLookFor(const ThemeData& theme);
// `c` at opacity `a` (0..1).
QColor tessarchAlpha(const QColor& c, double a);

}  // namespace wendrake
