/*
 * Registers a client identity listener that calls setClientIdentity on the telemetry singleton,
 * and gives watchers a pointer to that same singleton.
 */
#include "app/providers/telemetry_provider.h"

#include "app/services/telemetry/telemetry_service.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<Telemetry*> telemetryWiringProvider(
    "telemetryWiring",
    [](Ref& ref) {
      ref.read(clientIdentityListenProvider)(ref, [] { Telemetry::instance().setClientIdentity(); });
      return &Telemetry::instance();
    },
    Lifetime::keepAlive);

}  // namespace wendrake
