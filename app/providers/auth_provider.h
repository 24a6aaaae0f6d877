#pragma once
// The account session: AuthState published by AuthNotifier through authProvider,
// created on first use and kept for the life of the application.

#include <memory>

#include "app/services/auth/account_device_identity.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/auth/auth_state.h"
#include "runtime/providers/provider.h"

namespace wendrake {

// Built over secureStoreBridgeProvider; reads hubUrlProvider for every hub call.
extern NotifierProvider<AuthNotifier> authProvider;

// The one client device identity of the application (keepAlive).
extern Provider<std::shared_ptr<AccountDeviceIdentity>> accountDeviceIdentityProvider;

}  // namespace wendrake
