#include "app/providers/daemon_auto_update_provider.h"

#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {
const DaemonMachineFlagKind kAutoUpdateFlag{
    .flagKey = "auto_update_enabled",
    .putPath = "/auto-update",
    .logName = "DaemonAutoUpdate",
    .failedText = "daemon auto-update request failed ",
    .errorText = "daemon auto-update request error ",
};
}  // namespace

NotifierProvider<DaemonMachineFlagNotifier> daemonAutoUpdateProvider(
    "daemonAutoUpdate", [](Ref& ref) {
      return std::make_unique<DaemonMachineFlagNotifier>(ref.container(), kAutoUpdateFlag);
    });

}  // namespace wendrake
