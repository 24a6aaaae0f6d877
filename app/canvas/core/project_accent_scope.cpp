#include "app/canvas/core/project_accent_scope.h"

namespace wendrake {

ProjectAccentScope::ProjectAccentScope(QWidget* host, QStringList order)
    : InheritedScope<ProjectAccentScope>(host), order_(std::move(order)) {}

void ProjectAccentScope::setOrder(const QStringList& order) {
  if (order_.isSharedWith(order) || order_ == order) return;
  order_ = order;
  notifyDependants();
}

bool paletteIsDark(const QWidget* widget) {
  return widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5;
}

std::optional<ProjectIdentity> ProjectAccentScope::identityOf(const QWidget* context,
                                                              const std::optional<QString>& name, bool dark) {
  if (!name) return std::nullopt;
  const QString trimmed = name->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  ProjectAccentScope* scope = nearest(context);
  if (!scope) return std::nullopt;
  scope->depend(context);
  return projectIdentity(scope->order_, trimmed, dark);
}

std::optional<ProjectIdentity> ProjectAccentScope::identityOf(const QWidget* context,
                                                              const std::optional<QString>& name) {
  return identityOf(context, name, paletteIsDark(context));
}

std::optional<QColor> ProjectAccentScope::accentOf(const QWidget* context, const std::optional<QString>& name) {
  const std::optional<ProjectIdentity> identity = identityOf(context, name);
  if (!identity) return std::nullopt;
  return identity->accent;
}

}  // namespace wendrake
