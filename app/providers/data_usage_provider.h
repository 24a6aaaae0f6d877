#pragma once
// The data usage service as the application sees it: created when the root
// component first builds, it points the service at the client identity, the hub
// address and the account access token for the life of the application.

#include "runtime/providers/provider.h"

namespace wendrake {

class DataUsageService;

// DataUsageService::instance(), wired to clientIdentityProvider, hubUrlProvider and
// authProvider (keepAlive).
extern Provider<DataUsageService*> dataUsageProvider;

}  // namespace wendrake
