#include "app/providers/queue_ranker_provider.h"

#include "app/providers/fleet_view_providers.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<AttentionQueueRanker> queueRankerProvider("queueRanker", [](Ref& ref) {
  return AttentionQueueRanker(ref.watch(allAttentionItemsProvider), ref.watch(paneKeyResolverProvider));
});

}  // namespace wendrake
