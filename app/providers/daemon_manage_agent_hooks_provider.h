#pragma once
// Whether each machine's daemon manages the hooks of the coding agents on it.

#include "app/providers/daemon_machine_flags.h"
#include "runtime/providers/provider.h"

namespace wendrake {

extern NotifierProvider<DaemonMachineFlagNotifier> daemonManageHooksProvider;

}  // namespace wendrake
