/*
 * Builds the holder of the extension switches and ties it to the signed-in account. Account
 * changes reach it through a listener, while the state already present at creation is delivered
 * once by a microtask. The purge part clears the stored caches by prefix and has the holder
 * rebuilt.
 */
#include "app/providers/extension_toggles_provider.h"

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/auth/account_data_purge.h"
#include "app/services/extensions/extension_toggles.h"
#include "runtime/async/microtask.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<ExtensionTogglesNotifier> extensionTogglesProvider(
    "extensionToggles",
    [](Ref& ref) {
      ProviderContainer& container = ref.container();
      auto toggles = std::make_unique<ExtensionTogglesNotifier>(
          ExtensionTogglesDeps{.auth = [&container] { return container.state(authProvider); },
                               .hubUrl = [&container] { return container.read(hubUrlProvider); },
                               .prefs = ref.read(preferenceStoreProvider)});
      ExtensionTogglesNotifier* raw = toggles.get();
      ref.onDispose([raw] { raw->dispose(); });
      ref.listen(authProvider, [raw](const AuthState& auth) { raw->onAuthChanged(auth); });
      // The present state on a later turn, once the holder is in place.
      scheduleMicrotask([raw, alive = raw->aliveToken(), &container] {
        // The holder may be gone before this turn comes, so the token is checked before the raw
        // pointer is used. The state is read here, not at creation, so a change made in between is
        // the one delivered.
        if (alive) raw->onAuthChanged(container.state(authProvider));
      });
      return toggles;
    },
    Lifetime::keepAlive);

PurgeParticipant extensionTogglesPurgeParticipant() {
  return PurgeParticipant{
      .label = QStringLiteral("extensionToggles"),
      .prefixes = {QString::fromLatin1(ExtensionTogglesNotifier::kCachePrefix)},
      .quiesce =
          [](ProviderContainer& container) {
            // Reading a provider builds its holder, so without the check a purge could create one
            // just to dispose it.
            if (container.exists(extensionTogglesProvider)) container.read(extensionTogglesProvider).dispose();
          },
      .reset = [](ProviderContainer& container) { container.invalidate(extensionTogglesProvider); },
  };
}

}  // namespace wendrake
