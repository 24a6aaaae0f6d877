#pragma once
// A launch's view of the container: its saved connections, the hub's tree and the hub.

#include "app/services/work_resume/work_launch.h"

namespace wendrake {

class ProviderContainer;

WorkLaunchDeps workLaunchDeps(ProviderContainer& container);

}  // namespace wendrake
