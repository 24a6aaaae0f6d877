#include "app/providers/project_plugins_sync_provider.h"

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/auth/account_data_purge.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "app/services/project_plugins/project_plugins_sync.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<std::shared_ptr<ProjectPluginsSync>> projectPluginsSyncProvider(
    "projectPluginsSync",
    [](Ref& ref) {
      ProviderContainer& container = ref.container();
      auto sync = std::make_shared<ProjectPluginsSync>(
          *ref.read(preferenceStoreProvider), [&container] { return container.state(authProvider); },
          [&container] { return container.read(hubUrlProvider); });
      const std::weak_ptr<ProjectPluginsSync> weak = sync;
      // The phase before the first change is the one the link has now.
      sync->seedHubHealth(container.state(hubProvider).phase == HubPhase::protocolHealthy);
      ref.listen(hubProvider, [weak](const HubState& hub) {
        if (auto s = weak.lock()) s->onHubHealthy(hub.phase == HubPhase::protocolHealthy);
      });
      ref.listen(
          authProvider,
          [weak](const AuthState& auth) {
            if (auto s = weak.lock()) s->onAuthChanged(auth);
          },
          true);
      return sync;
    },
    Lifetime::keepAlive);

PurgeParticipant projectPluginsPurgeParticipant() {
  return PurgeParticipant{
      .label = QStringLiteral("projectPlugins"),
      // The sync follows the account itself; only the saved replies go.
      .prefixes = {QString::fromLatin1(ProjectPluginCatalog::kPrefsPrefix)},
  };
}

}  // namespace wendrake
