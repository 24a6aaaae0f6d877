/*
 * Hands out one key chain store for the process.
 */
#include "app/providers/secure_storage_provider.h"

#include "runtime/providers/provider_container.h"
#include "runtime/storage/keychain_secure_store.h"

namespace wendrake {

Provider<SecureStoreBridge*> secureStoreBridgeProvider(
    "secureStoreBridge",
    [](Ref&) -> SecureStoreBridge* {
      // Built on the first read; later reads get the same object.
      static KeychainSecureStore store;
      return &store;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
