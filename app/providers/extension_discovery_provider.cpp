/*
 * Builds the application's one ExtensionDiscovery and wires it to the switches, the plugin
 * catalog, the account state and the hub address. Each of these is handed over as a callable, so
 * discovery gets the value of the moment it asks, not the one present when the holder was built.
 */
#include "app/providers/extension_discovery_provider.h"

#include "app/providers/auth_provider.h"
#include "app/providers/extension_toggles_provider.h"
#include "app/providers/hub_provider.h"
#include "app/services/extensions/extension_discovery.h"
#include "app/services/extensions/extension_toggles.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<ExtensionDiscovery> extensionDiscoveryProvider(
    "extensionDiscovery",
    [](Ref& ref) {
      ProviderContainer& container = ref.container();
      auto discovery = std::make_unique<ExtensionDiscovery>(ExtensionDiscoveryDeps{
          .toggles = [&container] { return &container.read(extensionTogglesProvider); },
          .catalog = []() -> const PluginCatalogModel& { return ProjectPluginCatalog::current(); },
          .auth = [&container] { return container.state(authProvider); },
          .hubUrl = [&container] { return container.read(hubUrlProvider); }});
      ExtensionDiscovery* raw = discovery.get();
      // The raw pointer stays usable after the return hands over ownership.
      ref.onDispose([raw] { raw->dispose(); });
      return discovery;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
