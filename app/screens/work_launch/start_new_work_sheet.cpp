#include "app/screens/work_launch/start_new_work_sheet.h"

#include <exception>

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_progress_provider.h"
#include "app/screens/work_launch/operation_progress_overlay.h"
#include "app/services/pane_plan/new_pane_defaults.h"
#include "app/services/pane_plan/operation_progress_controller.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

namespace {

void standInNewWorkSheet(QWidget* context, ProviderContainer& container, StartNewWorkRequest request) {
  if (request.intent) {
    consoleLog(u"StartNewWork", QStringLiteral("no new work sheet to edit the launch on %1 in")
                                    .arg(request.intent->connectionName));
    return;
  }
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  if (!navigator) return;
  std::optional<WorkLaunchIntent> intent =
      defaultShellLaunchIntent(container, request.connectionId, request.originPane);
  if (!intent) {
    consoleLog(u"StartNewWork", QStringLiteral("unknown connection %1; nothing launched").arg(request.connectionId));
    return;
  }
  if (request.workingDirectory && !request.workingDirectory->isEmpty()) intent->cwd = *request.workingDirectory;
  startWorkLaunch(*navigator, container, std::move(*intent));
}

}  // namespace

Provider<StartNewWorkSheet> startNewWorkSheetProvider(
    "startNewWorkSheetProvider", [](Ref&) -> StartNewWorkSheet { return standInNewWorkSheet; }, Lifetime::keepAlive);

void showStartNewWorkSheet(QWidget* context, ProviderContainer& container, StartNewWorkRequest request) {
  const StartNewWorkSheet& sheet = container.read(startNewWorkSheetProvider);
  if (sheet) sheet(context, container, std::move(request));
}

void startWorkLaunch(Navigator& navigator, ProviderContainer& container, WorkLaunchIntent intent) {
  auto launching = container.read(operationProgressProvider).launch(std::move(intent));
  spawn(std::move(launching), "work-launch");
  (void)OperationProgressOverlay::route(navigator, container);
}

std::optional<WorkLaunchIntent> defaultShellLaunchIntent(ProviderContainer& container, const QString& connectionId,
                                                         const std::optional<QString>& originPane) {
  std::optional<Connection> connection;
  for (const auto& c : container.state(connectionsProvider).connections)
    if (c.id == connectionId) connection = c;
  if (!connection) return std::nullopt;
  WorkLaunchIntent intent;
  intent.connectionId = connection->id;
  intent.connectionName = connection->name;
  intent.nodeKey = connection->nodeKey().value_or(QString());
  intent.runner = QStringLiteral("none");
  intent.shell = QStringLiteral("default");
  const MachineState* machine = container.read(meshStateProvider).state().machine(connectionId);
  if (machine && machine->sessionTree) {
    try {
      const NewPaneDefaults defaults =
          resolveNewPaneDefaults(intent.nodeKey.isEmpty() ? connectionId : intent.nodeKey, originPane, *machine->sessionTree);
      if (isRealCwd(defaults.cwd)) intent.cwd = *defaults.cwd;
    } catch (const std::exception& error) {
      // Without the native core the launch still runs, in the machine's home folder.
      consoleLog(u"StartNewWork", QStringLiteral("no new-pane defaults: %1").arg(QString::fromUtf8(error.what())));
    }
  }
  return intent;
}

}  // namespace wendrake
