#include "app/providers/daemon_vt_bytes_stats_provider.h"

#include "app/services/daemon/daemon_client_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

DaemonVtBytesStatsNotifier::~DaemonVtBytesStatsNotifier() { subscription_.cancel(); }

NotifierProvider<DaemonVtBytesStatsNotifier> daemonVtBytesStatsProvider(
    "daemonVtBytesStats",
    [](Ref& ref) {
      // Watched from start-up, so the shared daemon client lives as long as the application.
      (void)ref.watch(daemonClientProvider);
      return std::make_unique<DaemonVtBytesStatsNotifier>();
    },
    Lifetime::keepAlive);

}  // namespace wendrake
