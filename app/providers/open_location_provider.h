#pragma once
// Opening a location from anywhere, with the hooks of the caller's provider scope.

#include <qcoro/qcorotask.h>

#include "app/navigation/open_location.h"
#include "app/navigation/wendrake_location.h"

class QWidget;

namespace wendrake {

// openLocationWithHooks with the hooks of the provider scope of `context`; false at once
// for a kind it does not open and when `context` has no provider scope.
QCoro::Task<bool> openWendrakeLocation(QWidget* context, WendrakeLocation location);

}  // namespace wendrake
