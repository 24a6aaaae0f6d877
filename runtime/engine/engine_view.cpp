/*
 * Hosts the engine in a widget that serves as its root view, and takes the child widgets down
 * before the engine.
 */
#include "runtime/engine/engine_view.h"

#include "runtime/engine/engine.h"

namespace wendrake {

EngineView::EngineView(QWidget* parent) : QWidget(parent), engine_(std::make_unique<Engine>(this)) {}

EngineView::~EngineView() {
  // engine_ still exists here; QWidget would delete the children only after the members are gone.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

}  // namespace wendrake
