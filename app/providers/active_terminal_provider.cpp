/*
 * Defines the holders for the active terminal and the pending hand-off, and derives from shared
 * state which panes elsewhere have pending input. Each key of the family gets its own result,
 * computed from the journal, the mesh and the saved connections, while one tree index serves all
 * keys.
 */
#include "app/providers/active_terminal_provider.h"

#include "app/models/connections_state.h"
#include "app/models/mesh_state.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<ActiveTerminalNotifier> activeTerminalProvider(
    "activeTerminalProvider", [](Ref&) { return std::make_unique<ActiveTerminalNotifier>(); }, Lifetime::keepAlive);

NotifierProvider<PendingHandoffIntentNotifier> pendingHandoffIntentProvider(
    "pendingHandoffIntentProvider", [](Ref&) { return std::make_unique<PendingHandoffIntentNotifier>(); },
    Lifetime::keepAlive);

namespace {

// One for every pane on screen: the trees stay placed while only the journal changes.
Provider<std::shared_ptr<ElsewhereTreeIndex>> elsewhereTreeIndexProvider(
    "elsewhereTreeIndexProvider", [](Ref&) { return std::make_shared<ElsewhereTreeIndex>(); }, Lifetime::keepAlive);

}  // namespace

ProviderFamily<std::vector<ElsewherePendingGroup>, ElsewherePendingKey> elsewherePendingPanesProvider(
    "elsewherePendingPanesProvider", [](Ref& ref, const ElsewherePendingKey& key) {
      const OperationJournalState& journal = ref.watch(operationJournalProvider);
      const MeshState& mesh = ref.watch(meshStateProvider);
      const ConnectionsState& connections = ref.watch(connectionsProvider);
      // The three states are watched, so a change in one of them recomputes the groups. The index
      // is only read: it is a helper passed by reference to the computation, not an input whose
      // change should trigger one.
      return computeElsewherePendingGroups(key, journal, mesh, connections.connections,
                                           *ref.read(elsewhereTreeIndexProvider));
    });

}  // namespace wendrake
