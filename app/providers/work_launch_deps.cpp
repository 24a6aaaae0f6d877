#include "app/providers/work_launch_deps.h"

#include "app/providers/closing_panes_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/l10n_source.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

WorkLaunchDeps workLaunchDeps(ProviderContainer& container) {
  return WorkLaunchDeps{
      .savedConnections = [&container]() -> const ConnectionsState& { return container.state(connectionsProvider); },
      .treeSnapshot = [&container]() -> const std::optional<HubTreeSnapshot>& {
        return container.state(hubProvider).treeSnapshot;
      },
      .hub = hubPaneCalls(container),
  };
}

WorkLaunchView workLaunchViewFor(QWidget* context) {
  QPointer<QWidget> guard(context);
  return WorkLaunchView(context, [guard](const WorkLaunchNotice& notice) {
    if (!guard) return;
    if (OverlayHost* host = OverlayHost::of(guard)) {
      ProviderContainer* c = ProviderScope::of(guard);
      host->showToast(notice.key.isEmpty() || !c ? notice.text : dlString(*c, notice.key, notice.text), notice.duration);
    }
  });
}

}  // namespace wendrake
