/*
 * Builds the shared recorder over the preference store and returns it before its saved samples are
 * restored in a queued microtask.
 */
#include "app/providers/route_throughput_provider.h"

#include "app/providers/preferences_provider.h"
#include "runtime/async/microtask.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<std::shared_ptr<RouteThroughputRecorder>> routeThroughputStoreProvider(
    "routeThroughputStore",
    [](Ref& ref) -> std::shared_ptr<RouteThroughputRecorder> {
      auto recorder = std::make_shared<RouteThroughputRecorder>(ref.container().read(preferenceStoreProvider));
      // A weak pointer, so the queued restore does not keep a dropped recorder alive.
      std::weak_ptr<RouteThroughputRecorder> weak = recorder;
      scheduleMicrotask([weak] {
        if (auto r = weak.lock()) r->restore();
      });
      return recorder;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
