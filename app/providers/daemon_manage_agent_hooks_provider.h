#pragma once
// Whether each machine's daemon manages the hooks of the coding agents on it.

#include "app/providers/daemon_machine_flags.h"
#include "runtime/providers/provider.h"

namespace wendrake {

using DaemonManageHooksEntry = DaemonMachineFlagEntry;

class DaemonManageHooksNotifier final : public DaemonMachineFlagNotifier {
 public:
  explicit DaemonManageHooksNotifier(ProviderContainer& container);
};

extern NotifierProvider<DaemonManageHooksNotifier> daemonManageHooksProvider;

}  // namespace wendrake
