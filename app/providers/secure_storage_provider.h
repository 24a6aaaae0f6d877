#pragma once
// The platform store every SecureStorageService is built over; tests override it with
// wendrake::FakeSecureStore (runtime/storage/fake_secure_store.h). A caller does
// `SecureStorageService store(*ref.read(secureStoreBridgeProvider));` and keeps the
// bridge pointer, not the Ref, for later. The account subsystem's plain-JSON key
// "wendrake_offline_direct_grants_v1" goes to the same bridge directly.

#include "runtime/providers/provider.h"

namespace wendrake {

class SecureStoreBridge;

// Never null; the default is the process-wide key chain / key ring store (service
// "Wendrake"), which lives until the process ends.
extern Provider<SecureStoreBridge*> secureStoreBridgeProvider;  // keepAlive

}  // namespace wendrake
