/*
 * Gathers four watched states into one input record and lets computeSessionCapabilities derive the
 * capabilities from it.
 */
#include "app/providers/session_capabilities_provider.h"

#include "app/providers/hub_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/session/session_service.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<SessionCapabilities> sessionCapabilitiesProvider(
    "sessionCapabilities",
    [](Ref& ref) {
      // These are watches, not reads: each makes this value depend on that state, so a change in
      // one of the four computes it again.
      const SessionState& session = ref.watch(sessionServiceProvider);
      const HubState& hub = ref.watch(hubProvider);
      const bool pollingActive = ref.watch(terminalPollingActiveProvider);
      const DaemonConnectionState daemon = ref.watch(daemonConnectionStateProvider);
      // The hub counts as healthy in the protocolHealthy phase only; in another phase hubHealthy
      // is false.
      return computeSessionCapabilities(SessionCapabilityInputs{.session = session,
                                                                .hubHealthy = hub.phase == HubPhase::protocolHealthy,
                                                                .pollingActive = pollingActive,
                                                                .daemonState = daemon});
    },
    Lifetime::keepAlive);

}  // namespace wendrake
