// The shared direct reachability probe, over the container's host resolver.

#include "app/services/route/daemon_direct_reachability_probe.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<std::shared_ptr<const DaemonDirectReachabilityProbe>> daemonDirectReachabilityProbeProvider(
    "daemonDirectReachabilityProbe",
    [](Ref& ref) { return std::make_shared<const DaemonDirectReachabilityProbe>(ref.read(hostResolverProvider)); },
    Lifetime::keepAlive);

}  // namespace wendrake
