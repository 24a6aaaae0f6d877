#pragma once
// The cache of direct daemon addresses as a provider variable, over the preference store.

#include "app/services/route/direct_daemon_url_cache.h"
#include "runtime/providers/provider.h"

namespace wendrake {

extern NotifierProvider<DirectDaemonUrlCache> directDaemonUrlCacheProvider;  // keepAlive

}  // namespace wendrake
