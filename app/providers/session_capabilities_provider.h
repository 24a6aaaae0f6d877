#pragma once
// Whether the user can type into the session's pane now and whether its screen is
// live, recomputed from the session, hub, daemon and polling states.

#include "app/services/session/session_capabilities.h"
#include "runtime/providers/provider.h"

namespace wendrake {

extern Provider<SessionCapabilities> sessionCapabilitiesProvider;  // keepAlive

}  // namespace wendrake
