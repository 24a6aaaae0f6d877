#include "app/providers/daemon_vt_bytes_stats_provider.h"

#include "runtime/providers/provider_container.h"

namespace wendrake {

DaemonVtBytesStatsNotifier::~DaemonVtBytesStatsNotifier() { subscription_.cancel(); }

NotifierProvider<DaemonVtBytesStatsNotifier> daemonVtBytesStatsProvider(
    "daemonVtBytesStats", [](Ref&) { return std::make_unique<DaemonVtBytesStatsNotifier>(); }, Lifetime::keepAlive);

}  // namespace wendrake
