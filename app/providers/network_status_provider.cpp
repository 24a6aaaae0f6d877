#include "app/providers/network_status_provider.h"

#include "app/providers/hub_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NetworkStatusNotifier::NetworkStatusNotifier(Stream<NetworkStatus>* statusStream) : Notifier(std::nullopt) {
  if (statusStream) sub_ = statusStream->listen([this](const NetworkStatus& s) { set(s); });
}

NotifierProvider<NetworkStatusNotifier> networkStatusProvider(
    "networkStatus",
    [](Ref& ref) {
      // Only the device monitor publishes a status; a stand-in monitor leaves it unknown.
      auto* device = dynamic_cast<DeviceNetworkMonitor*>(ref.container().read(networkMonitorProvider));
      return std::make_unique<NetworkStatusNotifier>(device ? &device->statusStream() : nullptr);
    },
    Lifetime::keepAlive);

}  // namespace wendrake
