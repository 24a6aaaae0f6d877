#pragma once
// Providers of the activity log, and the seam through which the diagnostic services
// keep the hub link's client identity loaded.

#include <functional>

#include "runtime/providers/provider.h"

namespace wendrake {

class ActivityLogService;

// Subscribes `owner` to the client identity, calling `onIdentity` at once and on every
// later identity, for as long as owner's object lives. The hub link fills it in with
// its client identity holder; until then it subscribes to nothing.
using ClientIdentityListen = std::function<void(Ref& owner, std::function<void()> onIdentity)>;
extern Provider<ClientIdentityListen> clientIdentityListenProvider;

// ActivityLogService::instance; while it lives the client identity stays loaded.
extern Provider<ActivityLogService*> activityLogProvider;  // keepAlive

}  // namespace wendrake
