#include "app/providers/pane_key_resolver_provider.h"

#include "app/providers/connections_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<PaneKeyResolver> paneKeyResolverProvider(
    "paneKeyResolver", [](Ref& ref) { return PaneKeyResolver(ref.watch(connectionsProvider).connections); },
    Lifetime::keepAlive);

}  // namespace wendrake
