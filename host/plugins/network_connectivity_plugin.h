#pragma once
// Network connectivity on pluginChannel(PluginKind::networkConnectivity):
// "check" answers {"reachability": "unknown"|"disconnected"|"local"|"site"|"online",
// "transport": "unknown"|"ethernet"|"cellular"|"wifi"|"bluetooth", "metered": bool};
// each change goes one-way as "onChanged" with the same map on that channel
// name followed by "/events". Unavailable when the platform has no backend.

namespace wendrake {

class PluginRegistrar;

void registerNetworkConnectivityPlugin(PluginRegistrar& registrar);

}  // namespace wendrake
