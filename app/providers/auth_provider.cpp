/*
 * Builds the account session and the device identity from providers. Both are keepAlive, and the
 * session takes the same shared identity that other readers get.
 */
#include "app/providers/auth_provider.h"

#include "app/providers/hub_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/keychain/secure_storage.h"
#include "app/services/version_info.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<std::shared_ptr<AccountDeviceIdentity>> accountDeviceIdentityProvider(
    "accountDeviceIdentityProvider",
    [](Ref& ref) {
      SecureStoreBridge* bridge = ref.read(secureStoreBridgeProvider);
      auto identity = std::make_shared<AccountDeviceIdentity>(std::make_shared<SecureStorageService>(*bridge));
      // Set before the identity is handed out, so its first reader already finds the build number
      // in place.
      identity->setBuildNumber(VersionInfo::buildNumber());
      return identity;
    },
    Lifetime::keepAlive);

NotifierProvider<AuthNotifier> authProvider(
    "authProvider",
    [](Ref& ref) {
      // The stored hubUrl callback outlives this builder call, so it holds the container and not
      // the Ref; the container must outlive the notifier.
      ProviderContainer* container = &ref.container();
      return std::make_unique<AuthNotifier>(AuthNotifier::Deps{
          .secureStore = ref.read(secureStoreBridgeProvider),
          // Read at each call, not watched: a new address must not rebuild the session.
          .hubUrl = [container] { return container->read(hubUrlProvider); },
          .secureStorage = nullptr,
          .deviceIdentity = ref.read(accountDeviceIdentityProvider),
      });
    },
    Lifetime::keepAlive);

}  // namespace wendrake
