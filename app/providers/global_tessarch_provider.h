#pragma once
// The assistant's one state holder for the application (keepAlive).

#include "app/services/tessarch/global_tessarch_notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

extern NotifierProvider<GlobalTessarchNotifier> globalTessarchProvider;  // keepAlive

}  // namespace wendrake
