#pragma once
// A launch's view of the container (its saved connections, the hub's tree and the hub)
// and of the window it started from.

#include "app/services/work_resume/work_launch.h"

namespace wendrake {

class ProviderContainer;

WorkLaunchDeps workLaunchDeps(ProviderContainer& container);

// The launch view of `context`: its notices as toasts, looked up when they have a key.
WorkLaunchView workLaunchViewFor(QWidget* context);

}  // namespace wendrake
