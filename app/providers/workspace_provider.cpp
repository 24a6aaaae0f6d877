/*
 * Wires the wall's state holder to the app's settings and pane set, and answers how many slots a
 * push may use. Both holders are kept alive, so their state outlasts the widgets that read it.
 */
#include "app/providers/workspace_provider.h"

#include "app/providers/current_pane_set_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/services/session/current_pane_set.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

int wallOpenCapacity(ProviderContainer& container, DeviceClass deviceClass) {
  const int published = container.state(workspaceWallCapacityProvider);
  // A published value below 1 counts as no layout yet: 0 falls through to the settings, while 3 is
  // returned as it is.
  if (published >= 1) return published;
  return container.state(splitViewSettingsProvider).effectiveMaxPanes(deviceClass);
}

NotifierProvider<WorkspaceNotifier> workspaceProvider(
    "workspace",
    [](Ref& ref) {
      // Both hooks keep this reference and look the settings and pane set up at call time, so the
      // container must outlive the notifier.
      ProviderContainer& container = ref.container();
      WorkspaceNotifier::Hooks hooks;
      hooks.overflowMode = [&container] { return container.state(splitViewSettingsProvider).overflowMode; };
      hooks.showPanes = [&container](const std::vector<PaneAddress>& panes, std::optional<PaneRef> focused) {
        container.read(currentPaneSetProvider).replace(panes, CurrentPaneSetSource::tiles, std::move(focused));
      };
      return std::make_unique<WorkspaceNotifier>(*ref.read(preferenceStoreProvider), std::move(hooks));
    },
    Lifetime::keepAlive);

NotifierProvider<WorkspaceWallCapacityNotifier> workspaceWallCapacityProvider(
    "workspaceWallCapacity", [](Ref&) { return std::make_unique<WorkspaceWallCapacityNotifier>(); },
    Lifetime::keepAlive);

}  // namespace wendrake
