#include "app/providers/daemon_manage_agent_hooks_provider.h"

#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {
const DaemonMachineFlagKind kManageHooksFlag{
    .flagKey = "manage_agent_hooks",
    .putPath = "/manage-agent-hooks",
    .logName = "DaemonManageHooks",
    .failedText = "manage-agent-hooks request failed ",
    .errorText = "manage-agent-hooks request error ",
};
}  // namespace

NotifierProvider<DaemonMachineFlagNotifier> daemonManageHooksProvider(
    "daemonManageHooks", [](Ref& ref) {
      return std::make_unique<DaemonMachineFlagNotifier>(ref.container(), kManageHooksFlag);
    });

}  // namespace wendrake
