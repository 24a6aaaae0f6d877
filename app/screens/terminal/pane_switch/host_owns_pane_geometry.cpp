/*
 * Stores a host's latest geometry and passes it on to listeners when the change matters to them;
 * the lookup climbs from a widget through its parents.
 */
#include "app/screens/terminal/pane_switch/host_owns_pane_geometry.h"

#include <QWidget>

namespace wendrake {

HostOwnsPaneGeometry::HostOwnsPaneGeometry(QWidget* host, const HostPaneGeometry& geometry)
    : QObject(host), geometry_(geometry) {}

void HostOwnsPaneGeometry::update(const HostPaneGeometry& geometry) {
  // Compared before the assignment, since afterwards both sides would be equal.
  const bool notify = geometry.updateShouldNotify(geometry_);
  geometry_ = geometry;
  if (notify) changes_.add(geometry_);
}

HostOwnsPaneGeometry* HostOwnsPaneGeometry::maybeOf(const QWidget* context) {
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    if (auto* scope = w->findChild<HostOwnsPaneGeometry*>(QString(), Qt::FindDirectChildrenOnly)) return scope;
  }
  return nullptr;
}

}  // namespace wendrake
