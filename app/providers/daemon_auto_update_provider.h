#pragma once
// Whether the hub upgrades each machine's daemon when a new build ships.

#include "app/providers/daemon_machine_flags.h"
#include "runtime/providers/provider.h"

namespace wendrake {

extern NotifierProvider<DaemonMachineFlagNotifier> daemonAutoUpdateProvider;

}  // namespace wendrake
