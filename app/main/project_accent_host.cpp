/*
 * Seeds the accent scope with the colour order read at construction, then listens to the same
 * provider and passes later orders to that scope.
 */
#include "app/main/project_accent_host.h"

#include <QWidget>

#include "app/canvas/core/project_accent_scope.h"
#include "app/providers/project_colour_provider.h"

namespace wendrake {

ProjectAccentHost::ProjectAccentHost(QWidget* root, ProviderContainer& container)
    : QObject(root), scope_(new ProjectAccentScope(root, container.read(projectColourAxisProvider))) {
  order_ = container.listen(projectColourAxisProvider, [this](const QStringList& order) { scope_->setOrder(order); });
}

}  // namespace wendrake
