/*
 * Creates the debug controller without dependencies and keeps it alive unwatched.
 */
#include "app/providers/wall_debug_provider.h"

namespace wendrake {

NotifierProvider<WallDebugController> wallDebugProvider(
    "wallDebug", [](Ref&) { return std::make_unique<WallDebugController>(); }, Lifetime::keepAlive);

}  // namespace wendrake
