/*
 * Turns colour roles and text styles into Qt palettes and fonts, and carries a theme through a
 * widget tree, where Themed widgets pick their own colours with roleColor in applyTheme.
 */
#include "app/components/themed.h"

#include <algorithm>

#include <QLabel>
#include <QWidget>

namespace wendrake {

QColor roleColor(const ThemeData& theme, ColorRole role) {
  switch (role) {
    case ColorRole::text: return theme.textColor;
    case ColorRole::muted: return theme.mutedText;
    case ColorRole::primary: return theme.colors.primary;
    case ColorRole::secondary:
    case ColorRole::tertiary: return theme.colors.secondary;
    case ColorRole::error: return theme.colors.error;
    case ColorRole::outline: return theme.colors.outline;
    case ColorRole::onPrimary: return theme.colors.onPrimary;
    case ColorRole::onPrimaryContainer: return theme.colors.onPrimaryContainer;
  }
  return theme.textColor;
}

void setTextColour(QWidget* widget, const QColor& colour) {
  // Works on a copy of the palette, so the widget's other colours stay as they are.
  QPalette pal = widget->palette();
  pal.setColor(QPalette::WindowText, colour);
  widget->setPalette(pal);
}

QLabel* plainTextLabel(const QString& text, const TextStyle& style, const QColor& colour, QWidget* parent,
                       const QString& name) {
  auto* label = new QLabel(text, parent);
  if (!name.isEmpty()) label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setFont(style.font(label->font()));
  setTextColour(label, colour);
  return label;
}

void setFontPixelSize(QWidget* widget, int pixels) {
  QFont font = widget->font();
  font.setPixelSize(pixels);
  widget->setFont(font);
}

TextStyle sizedRole(const TextStyle& role, double size, bool bold) {
  TextStyle s = role;
  s.size = size;
  if (bold) s.weight = 700;
  return s;
}

void applyThemeToTree(QWidget* root, const ThemeData& theme) {
  if (!root) return;
  // The palette goes first: applyTheme may set WindowText on root itself, and a later setPalette
  // would overwrite it.
  root->setPalette(theme.palette());
  if (auto* self = dynamic_cast<Themed*>(root)) self->applyTheme(theme);
  // findChildren searches at any depth and returns a finished list, so an applyTheme must not
  // delete other widgets of this tree.
  for (QWidget* child : root->findChildren<QWidget*>()) {
    if (auto* themed = dynamic_cast<Themed*>(child)) themed->applyTheme(theme);
  }
}

}  // namespace wendrake
