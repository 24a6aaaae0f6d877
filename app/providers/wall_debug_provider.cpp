#include "app/providers/wall_debug_provider.h"

namespace wendrake {

WallDebugBridge& appWallDebugBridge() {
  static WallDebugBridge bridge;
  return bridge;
}

}  // namespace wendrake
