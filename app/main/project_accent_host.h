#pragma once
// The shell's one project accent scope: placed on the root widget, its order follows
// the project colour order for the life of that widget.

#include <QObject>

#include "runtime/providers/provider_container.h"

class QWidget;

namespace wendrake {

class ProjectAccentScope;

class ProjectAccentHost : public QObject {
 public:
  // A child of `root`; `container` outlives it.
  ProjectAccentHost(QWidget* root, ProviderContainer& container);
  ProjectAccentScope& scope() const { return *scope_; }

 private:
  ProjectAccentScope* scope_;
  ProviderSubscription order_;
};

}  // namespace wendrake
