/*
 * Keeps the three colours in one function-local static, built from the default accent on first
 * use. Getters return copies, so a colour read before a set() keeps its old value.
 */
#include "app/theme/design_colors.h"

#include "app/theme/app_accent.h"

namespace wendrake {

namespace {

struct Colors {
  QColor primary;
  QColor primaryDark;
  QColor editorialAccent;
};

Colors& current() {
  static Colors colors{AppAccent::defaultAccent().primary, AppAccent::defaultAccent().primaryDark,
                       AppAccent::defaultAccent().editorialAccent};
  return colors;
}

}  // namespace

QColor DesignColors::primary() { return current().primary; }
QColor DesignColors::primaryDark() { return current().primaryDark; }
QColor DesignColors::editorialAccent() { return current().editorialAccent; }

void DesignColors::set(const QColor& primary, const QColor& primaryDark, const QColor& editorialAccent) {
  // The whole struct is assigned in one statement, so a new colour field must also be added here
  // and in the initial value.
  current() = {primary, primaryDark, editorialAccent};
}

void DesignColors::reset() {
  const AppAccent& accent = AppAccent::defaultAccent();
  set(accent.primary, accent.primaryDark, accent.editorialAccent);
}

}  // namespace wendrake
