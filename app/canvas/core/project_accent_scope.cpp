/*
 * Looks up project identities for widgets in the nearest scope above them and keeps the answers in
 * one memo per brightness. A miss asks projectIdentity with the scope's order. setOrder empties
 * both memos before it notifies, so a dependant that asks again at once gets colours of the new
 * order.
 */
#include "app/canvas/core/project_accent_scope.h"

namespace wendrake {
namespace {

// Names outside the order are remembered too; a stream of made-up names starts over.
constexpr qsizetype kAccentMemoLimit = 4096;

}  // namespace

ProjectAccentScope::ProjectAccentScope(QWidget* host, QStringList order)
    : InheritedScope<ProjectAccentScope>(host), order_(std::move(order)) {}

void ProjectAccentScope::setOrder(const QStringList& order) {
  if (order_.isSharedWith(order) || order_ == order) return;
  order_ = order;
  for (auto& memo : memo_) memo.clear();
  notifyDependants();
}

bool paletteIsDark(const QWidget* widget) {
  // A null widget counts as light.
  return widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5;
}

std::optional<ProjectIdentity> ProjectAccentScope::identityOf(const QWidget* context,
                                                              const std::optional<QString>& name, bool dark) {
  if (!name) return std::nullopt;
  return identityOf(context, *name, dark);
}

std::optional<ProjectIdentity> ProjectAccentScope::identityOf(const QWidget* context, const QString& name, bool dark) {
  ProjectAccentScope* scope = nearest(context);
  if (!scope) return std::nullopt;
  auto& memo = scope->memo_[dark ? 1 : 0];
  auto it = memo.constFind(name);
  if (it == memo.cend()) {
    if (memo.size() >= kAccentMemoLimit) memo.clear();
    const QString trimmed = name.trimmed();
    std::optional<ProjectIdentity> identity;
    // projectIdentity would turn a blank name into the unsorted project, so blanks stop here and
    // are remembered as none.
    if (!trimmed.isEmpty()) identity = projectIdentity(scope->order_, trimmed, dark);
    // The key is the name as asked, so "A" and " A" take two entries with the same identity. The
    // insert also renews the iterator, which the clear above may have invalidated.
    it = memo.insert(name, identity);
  }
  // A blank name reads nothing of the scope, so it does not depend on it.
  if (*it) scope->depend(context);
  return *it;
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
