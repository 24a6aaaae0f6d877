/*
 * Hands out the single activity log instance after subscribing its provider to the client identity
 * through a replaceable function.
 */
#include "app/providers/activity_log_provider.h"

#include "app/services/activity/activity_log_service.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

// The default does nothing, which lets activityLogProvider call it without a check.
Provider<ClientIdentityListen> clientIdentityListenProvider(
    "clientIdentityListen",
    [](Ref&) -> ClientIdentityListen { return [](Ref&, std::function<void()>) {}; }, Lifetime::keepAlive);

Provider<ActivityLogService*> activityLogProvider(
    "activityLog",
    [](Ref& ref) {
      ref.read(clientIdentityListenProvider)(ref, [] {});
      return &ActivityLogService::instance();
    },
    Lifetime::keepAlive);

}  // namespace wendrake
