#pragma once
// The assistant's one state holder for the application (keepAlive).

#include "app/services/tessarch/global_tessarch_notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ProviderContainer;

// What the assistant reads of the other holders, over `container`.
GlobalTessarchDeps globalTessarchDeps(ProviderContainer& container);

extern NotifierProvider<GlobalTessarchNotifier> globalTessarchProvider;  // keepAlive

}  // namespace wendrake
