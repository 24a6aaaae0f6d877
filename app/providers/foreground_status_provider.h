#pragma once
// The foreground status: nothing to compute on desktop hosts, where no foreground
// service runs. The root component watches it to keep it alive.

#include <variant>

#include "runtime/providers/provider.h"

namespace wendrake {

extern Provider<std::monostate> foregroundStatusProvider;

}  // namespace wendrake
