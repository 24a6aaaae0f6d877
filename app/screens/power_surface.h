#pragma once
// The full-screen pane grid, opened from the work graph and the work item detail.

#include <functional>

#include <QVariant>

#include "runtime/async/completer.h"
#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

inline constexpr const char* kPowerSurfacePageName = "power-surface/panes";

// Makes the pane grid page: the command grid.
extern Provider<std::function<QWidget*()>> commandGridScreenProvider;  // keepAlive

// Logs "power_surface.open", pushes the pane grid on the navigator nearest to
// `context` and completes with the page's result once it is closed. Completes at
// once with an empty result when `context` has no navigator or no provider scope.
Future<QVariant> openPanePowerSurface(QWidget* context);

}  // namespace wendrake
