/*
 * Builds the registry sync and forwards authentication changes to it.
 */
#include "app/providers/agent_registry_sync_provider.h"

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/hub/agent_registry_sync.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<std::shared_ptr<AgentRegistrySync>> agentRegistrySyncProvider(
    "agentRegistrySync",
    [](Ref& ref) {
      ProviderContainer& container = ref.container();
      // The preference store must exist by now, as its pointer is dereferenced. The hub address
      // and token are looked up at each call instead, so a later sign-in or token is seen without
      // rebuilding the sync.
      auto sync = std::make_shared<AgentRegistrySync>(
          *ref.read(preferenceStoreProvider), [&container] { return container.read(hubUrlProvider); },
          [&container] { return container.state(authProvider).token(); });
      ref.listen(
          authProvider,
          [weak = std::weak_ptr<AgentRegistrySync>(sync)](const AuthState& auth) {
            // A weak pointer keeps the listener from extending the sync's life.
            if (auto s = weak.lock()) s->onAuthChanged(auth.status == AuthStatus::authenticated, auth.accountId);
          },
          true);
      return sync;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
