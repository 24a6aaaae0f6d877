#pragma once
// The project colour order placed above the screens: widgets below it look project
// identities up through it and repaint when the order changes (in length or in any
// name); an order equal to the old one tells nobody.

#include <optional>

#include <QColor>
#include <QHash>
#include <QStringList>

#include "app/canvas/core/project_identity.h"
#include "runtime/ui/inherited_scope.h"

namespace wendrake {

class ProjectAccentScope : public InheritedScope<ProjectAccentScope> {
 public:
  explicit ProjectAccentScope(QWidget* host, QStringList order = {});

  const QStringList& order() const { return order_; }
  // Keeps the list object when it equals the current order.
  void setOrder(const QStringList& order);

  // None for a blank name or without a scope above `context`; otherwise the
  // identity in the scope's order, dark when the context's palette is dark. The
  // context becomes a dependant of the scope.
  static std::optional<ProjectIdentity> identityOf(const QWidget* context, const std::optional<QString>& name);
  static std::optional<ProjectIdentity> identityOf(const QWidget* context, const std::optional<QString>& name,
                                                   bool dark);
  // The same for a name at hand, without wrapping it (cards ask per paint).
  static std::optional<ProjectIdentity> identityOf(const QWidget* context, const QString& name, bool dark);
  static std::optional<QColor> accentOf(const QWidget* context, const std::optional<QString>& name);

 private:
  // The answers given in the current order, per brightness (light, dark), keyed by the
  // name as asked (none for a blank one): cards ask on every paint. Emptied when the
  // order changes.
  mutable QHash<QString, std::optional<ProjectIdentity>> memo_[2];
  QStringList order_;
};

// Whether a widget's palette is a dark one.
bool paletteIsDark(const QWidget* widget);

}  // namespace wendrake
