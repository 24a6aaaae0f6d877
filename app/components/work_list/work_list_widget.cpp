/*
 * Keeps a widget's theme and translated labels current and turns a mouse release into a tap. A new
 * theme is stored before themeChanged runs, so overrides already read it through theme().
 */
#include "app/components/work_list/work_list_widget.h"

#include <QMouseEvent>

#include "app/components/work_list/work_list_tokens.h"
#include "runtime/providers/consumer.h"

namespace wendrake {

const ThemeData& stockThemeFor(const QWidget* widget) {
  // Built on first use and kept for the program's life, so the returned reference stays valid; a
  // null widget gets the dark theme.
  static const ThemeData dark = AppTheme::dark();
  static const ThemeData light = AppTheme::light();
  const bool isDark = !widget || widget->palette().color(QPalette::Window).lightnessF() < 0.5;
  return isDark ? dark : light;
}

void WorkListWidget::applyTheme(const ThemeData& theme) {
  // The first call counts as a change even with a theme equal to the stock one, since theme_ is
  // still null.
  if (theme_ && *theme_ == theme) return;
  theme_ = std::make_shared<const ThemeData>(theme);
  themeChanged();
}

QString WorkListWidget::localised(const QString& label, const std::optional<QString>& key) const {
  if (!key) return label;
  auto* self = const_cast<WorkListWidget*>(this);
  texts_.bind(self, [self] { self->textsChanged(); });
  Consumer* texts = texts_.consumer();
  return texts ? sectionLabelText(*texts, label, key) : label;
}

void WorkListWidget::textsChanged() {
  updateGeometry();
  update();
}

void WorkListWidget::releaseAsTap(QMouseEvent* event, const std::function<void()>& tap) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && tap) {
    const std::function<void()> run = tap;
    run();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace wendrake
