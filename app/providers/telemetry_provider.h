#pragma once
// The telemetry wiring the root component watches for the life of the application.

#include "app/providers/activity_log_provider.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class Telemetry;

// Telemetry::instance; while it lives the client identity stays loaded and each
// identity is handed to Telemetry::setClientIdentity.
extern Provider<Telemetry*> telemetryWiringProvider;  // keepAlive

}  // namespace wendrake
