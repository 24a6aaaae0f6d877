/*
 * Connects the closing of work items to the container's hub and collects the panes that count as
 * closing. The callbacks look their providers up at call time, so a close that runs for a while
 * sees the current hub state. The view joins two sources: the local marks and the closing flag in
 * each machine's briefings.
 */
#include "app/providers/closing_panes_provider.h"

#include "app/models/connection.h"
#include "app/providers/connections_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/services/hub/pane_key_resolver.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

// Drops the snapshot that the fetch returns, since callers need just the completion. The hub is
// held by reference and must live until then.
QCoro::Task<void> refreshHubTree(HubNotifier& hub) { (void)co_await hub.fetchTreeSnapshot(); }

}  // namespace

HubPaneCalls hubPaneCalls(ProviderContainer& container) {
  // The callbacks hold the container by reference, so it must outlive these calls and any task
  // started with them.
  return HubPaneCalls{
      .daemonTarget = [&container](const QString& connectionId) -> std::optional<QString> {
        const HubState& hub = container.state(hubProvider);
        // Null when the hub has no tree yet; the pointer is used within this call and not stored.
        const HubTreeSnapshot* snapshot = hub.treeSnapshot ? &*hub.treeSnapshot : nullptr;
        return container.read(paneKeyResolverProvider).daemonTargetForConnection(connectionId, snapshot);
      },
      .runRoutine =
          [&container](Json input, QString routineId, std::optional<Millis> timeout) {
            return container.read(hubProvider).sendRunRoutine(std::move(input), std::move(routineId), {}, timeout);
          },
      .refreshTree = [&container] { return refreshHubTree(container.read(hubProvider)); },
  };
}

CloseWorkItemDeps closeWorkItemDeps(ProviderContainer& container) {
  return CloseWorkItemDeps{
      .hub = hubPaneCalls(container),
      .closingPanes = [&container]() -> ClosingPanes& { return container.read(closingPanesProvider); },
  };
}

QCoro::Task<CloseOutcome> closeWorkItem(ProviderContainer& container, Connection connection, QString machineName,
                                        QString paneId, QString title, std::optional<QString> expectConversationId) {
  // Hands back the task of the overload that takes deps, without awaiting it here.
  return closeWorkItem(closeWorkItemDeps(container), std::move(connection), std::move(machineName), std::move(paneId),
                       std::move(title), std::move(expectConversationId));
}

NotifierProvider<ClosingPanes> closingPanesProvider(
    "closingPanes", [](Ref&) { return std::make_unique<ClosingPanes>(); }, Lifetime::keepAlive);

Provider<PaneClosingView> paneClosingViewProvider("paneClosingView", [](Ref& ref) {
  PaneClosingView view;
  // Watching the state makes a changed mark rebuild the view, while the holder pointer below gives
  // access to the live marks.
  view.revision = ref.watch(closingPanesProvider);
  view.holder = &ref.read(closingPanesProvider);
  const MeshState& mesh = ref.watch(meshStateProvider);
  const ConnectionsState& saved = ref.watch(connectionsProvider);
  for (const Connection& connection : saved.connections) {
    const MachineState* machine = mesh.machine(connection.id);
    if (!machine) continue;
    for (const auto& [paneId, projection] : machine->hubData.briefings) {
      if (!projection.closing) continue;
      // A pane can be looked up under any of three machine names, so a key is added for each. Id
      // c1, name Mac, node mac.lan and pane %3 give c1:%3, mac:%3 and mac.lan:%3. The name is
      // trimmed and lowered, the pane id stays as it is, and blank names are skipped.
      for (const QString& name : {connection.id, connection.name, projection.node}) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty()) view.closingKeys.insert(trimmed.toLower() + u':' + paneId);
      }
    }
  }
  return view;
});

}  // namespace wendrake
