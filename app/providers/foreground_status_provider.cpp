/*
 * Holds a constant empty value that watches nothing, so it stays unchanged.
 */
#include "app/providers/foreground_status_provider.h"

namespace wendrake {

Provider<std::monostate> foregroundStatusProvider("foregroundStatus", [](Ref&) { return std::monostate{}; });

}  // namespace wendrake
