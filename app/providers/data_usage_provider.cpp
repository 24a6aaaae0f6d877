#include "app/providers/data_usage_provider.h"

#include <exception>

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/provisioning_provider.h"
#include "app/services/usage/data_usage_service.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<DataUsageService*> dataUsageProvider(
    "dataUsage",
    [](Ref& ref) {
      DataUsageService* service = &DataUsageService::instance();
      ProviderContainer& container = ref.container();
      ref.listen(
          clientIdentityProvider,
          [service](const std::optional<ClientIdentity>& identity) {
            service->setClientIdOverride(identity ? std::optional<QString>(identity->clientId) : std::nullopt);
          },
          true);
      service->setHubUrlResolver([&container]() -> std::optional<QString> {
        try {
          const QString url = container.read(hubUrlProvider);
          if (!url.isEmpty()) return url;
        } catch (...) {
        }
        return std::nullopt;
      });
      service->setAccessTokenReader([&container] { return container.state(authProvider).token(); });
      // The readers point into this container; they must not outlive it.
      ref.onDispose([service] {
        service->setHubUrlResolver({});
        service->setAccessTokenReader({});
      });
      return service;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
