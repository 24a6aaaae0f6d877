#pragma once
// Components take their colours from the theme in force: a screen watches the
// theme and calls applyThemeToTree on what it built, on every change. A component
// keeps colour roles, never colours, so a theme switch at run time repaints it right.

#include <QColor>

#include "app/theme/app_theme.h"

class QLabel;
class QWidget;

namespace wendrake {

enum class ColorRole {
  text,
  muted,
  primary,
  secondary,
  tertiary,  // the theme has none: secondary
  error,
  outline,
  onPrimary,
  onPrimaryContainer,
};

QColor roleColor(const ThemeData& theme, ColorRole role);

// Sets the colour `widget` draws its text in (its palette's WindowText).
void setTextColour(QWidget* widget, const QColor& colour);
// A label showing `text` as plain text (never as markup) in `style` and `colour`,
// named `name` when one is given.
QLabel* plainTextLabel(const QString& text, const TextStyle& style, const QColor& colour, QWidget* parent,
                       const QString& name = {});
// Keeps `widget`'s font but for its size, `pixels` logical pixels.
void setFontPixelSize(QWidget* widget, int pixels);

// Text sizes of the pages, in logical pixels, beside the theme's text roles.
inline constexpr double kTitleTextSize = 16;
inline constexpr double kBodyTextSize = 14;
inline constexpr double kSmallTextSize = 12;
inline constexpr double kLabelSmallSize = 11;

// The theme's role with a size; `bold` raises the weight to 700.
TextStyle sizedRole(const TextStyle& role, double size, bool bold = false);

class Themed {
 public:
  virtual ~Themed() = default;
  virtual void applyTheme(const ThemeData& theme) = 0;
};

// Gives `root` the theme's palette and calls applyTheme on every Themed widget
// in it (itself included).
void applyThemeToTree(QWidget* root, const ThemeData& theme);

}  // namespace wendrake
