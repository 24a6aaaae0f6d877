#pragma once
// The last snapshot the desktop wall published, for remote device control.

#include "app/services/workspace/wall_debug_controller.h"
#include "runtime/providers/provider.h"

namespace wendrake {

extern NotifierProvider<WallDebugController> wallDebugProvider;  // keepAlive

}  // namespace wendrake
