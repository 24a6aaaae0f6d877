/*
 * Checks how a launch state is turned into the statuses and labels of the connection graph, first
 * phase by phase from a table and then on a default state for the fixed labels.
 */
#include "app/services/pane_plan/work_launch_graph_data.h"

#include <gtest/gtest.h>

#include "app/services/pane_plan/work_launch_intent.h"

namespace wendrake {
namespace {

TEST(WorkLaunchGraphData, NodeStatusesFollowThePhase) {
  using P = OperationPhase;
  using S = ConnectionGraphStatus;
  struct Case {
    P phase;
    S machine, pane, link;
  };
  // The pane stays unknown until resolvingPane, and the link is ready only on success. A retry
  // shows the machine as a warning, whereas a failure shows it offline.
  const Case cases[] = {
      {P::resolvingTarget, S::pending, S::unknown, S::pending}, {P::runningRoutine, S::pending, S::unknown, S::pending},
      {P::retryWait, S::warning, S::unknown, S::pending},       {P::syncingTree, S::ready, S::unknown, S::pending},
      {P::resolvingPane, S::ready, S::pending, S::pending},     {P::reconciling, S::pending, S::unknown, S::pending},
      {P::succeeded, S::ready, S::ready, S::ready},             {P::failed, S::offline, S::unknown, S::pending},
  };
  // Stands in for the translator and returns the fallback, so labels can be compared in English.
  const auto english = [](const QString&, const QString& fallback) { return fallback; };
  for (const auto& c : cases) {
    OperationProgressState state;
    state.phase = c.phase;
    state.intent.connectionName = QStringLiteral("Atlas");
    const auto data = workLaunchGraphData(state, c.phase == P::succeeded, english);
    EXPECT_EQ(data.machineStatus, c.machine) << int(c.phase);
    EXPECT_EQ(data.paneStatus, c.pane) << int(c.phase);
    EXPECT_EQ(data.linkStatus, c.link) << int(c.phase);
    EXPECT_EQ(data.hubStatus, c.phase == P::succeeded ? S::ready : S::pending);
    EXPECT_EQ(data.phoneStatus, S::ready);
  }
  // A default state has no connection name, which leaves the machine label empty, while the pane
  // still gets its standing label.
  const auto data = workLaunchGraphData(OperationProgressState{}, true, english);
  EXPECT_EQ(data.machineLabel, QString());
  EXPECT_EQ(data.paneLabel, QStringLiteral("Work item"));
  EXPECT_EQ(data.transportLabel, QStringLiteral("WebSocket"));
  EXPECT_TRUE(data.showHub);
  EXPECT_TRUE(data.raceLanes.empty());
  EXPECT_EQ(data.route, ConnectionGraphRoute::unknown);
}

}  // namespace
}  // namespace wendrake
