/*
 * Maps a launch's progress state to the route graph: the phase alone colours the machine, pane and
 * link, the caller's flag colours the hub, and labels come from the text callback or the intent.
 * It keeps no state, so a new phase or hub flag shows only after another call.
 */
#include "app/services/pane_plan/work_launch_graph_data.h"

#include "app/services/pane_plan/work_launch_intent.h"

namespace wendrake {

ConnectionGraphData workLaunchGraphData(const OperationProgressState& state, bool hubProtocolHealthy,
                                        const LaunchGraphText& text) {
  using S = ConnectionGraphStatus;
  ConnectionGraphData data;
  data.phoneStatus = S::ready;
  data.hubStatus = hubProtocolHealthy ? S::ready : S::pending;
  // No default branch, so a compiler can warn when a new phase has no colour here. A retry wait is
  // a warning, not offline, because the launch may still succeed.
  switch (state.phase) {
    case OperationPhase::resolvingTarget:
    case OperationPhase::runningRoutine:
    case OperationPhase::reconciling: data.machineStatus = S::pending; break;
    case OperationPhase::retryWait: data.machineStatus = S::warning; break;
    case OperationPhase::syncingTree:
    case OperationPhase::resolvingPane:
    case OperationPhase::succeeded: data.machineStatus = S::ready; break;
    case OperationPhase::failed: data.machineStatus = S::offline; break;
  }
  // A failed launch gives unknown here, even when it had already reached resolvingPane.
  data.paneStatus = state.phase == OperationPhase::resolvingPane ? S::pending
                    : state.phase == OperationPhase::succeeded   ? S::ready
                                                                 : S::unknown;
  data.linkStatus = state.phase == OperationPhase::succeeded ? S::ready : S::pending;
  data.route = ConnectionGraphRoute::unknown;
  data.phoneLabel = text(QStringLiteral("graphPhone"), QStringLiteral("Phone"));
  data.hubLabel = text(QStringLiteral("graphHub"), QStringLiteral("Hub"));
  data.machineLabel = state.intent.connectionName;
  data.paneLabel = text(QStringLiteral("graphPane"), QStringLiteral("Work item"));
  data.transportLabel = text(QStringLiteral("graphTransport"), QStringLiteral("WebSocket"));
  data.latencyMs = 0;
  data.showHub = true;
  return data;
}

}  // namespace wendrake
