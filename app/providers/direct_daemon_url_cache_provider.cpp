#include "app/providers/direct_daemon_url_cache_provider.h"

#include "app/providers/preferences_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<DirectDaemonUrlCache> directDaemonUrlCacheProvider(
    "directDaemonUrlCache",
    [](Ref& ref) { return std::make_unique<DirectDaemonUrlCache>(ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

}  // namespace wendrake
