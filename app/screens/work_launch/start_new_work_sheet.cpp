#include "app/screens/work_launch/start_new_work_sheet.h"

#include <QFileInfo>

#include "app/components/start_new_work_sheet/start_new_work_sheet_view.h"
#include "app/providers/operation_progress_provider.h"
#include "app/screens/pairing/add_machine_sheet.h"
#include "app/screens/work_launch/operation_progress_overlay.h"
#include "app/services/pane_plan/operation_progress_controller.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

namespace {

void openNewWorkSheet(QWidget* context, ProviderContainer& container, StartNewWorkRequest request) {
  if (!context) return;
  StartSheetHooks hooks;
  hooks.launch = [&container](QWidget* from, WorkLaunchIntent intent) {
    if (Navigator* navigator = Navigator::of(from)) startWorkLaunch(*navigator, container, std::move(intent));
  };
  hooks.addComputer = [](QWidget* from) { (void)AddMachineSheet::show(from); };
  spawn(showStartSheet(context, container, startSheetConfigFor(request), std::move(hooks)), "start-new-work");
}

}  // namespace

Provider<StartNewWorkSheet> startNewWorkSheetProvider(
    "startNewWorkSheetProvider", [](Ref&) -> StartNewWorkSheet { return openNewWorkSheet; }, Lifetime::keepAlive);

StartSheetConfig startSheetConfigFor(const StartNewWorkRequest& request) {
  StartSheetConfig config;
  const bool noFiles = !request.sharedUploadFiles || request.sharedUploadFiles->empty();
  config.wizard = request.wizard.value_or(!request.intent && request.connectionId.isEmpty() && !request.cwd &&
                                          !request.project && request.initialQuery.trimmed().isEmpty() && noFiles);
  config.initialQuery = request.initialQuery;
  if (!request.connectionId.isEmpty()) config.connectionId = request.connectionId;
  config.cwd = request.cwd;
  config.sharedUploadFiles = request.sharedUploadFiles;
  if (const auto& intent = request.intent) {
    config.initialQuery = intent->initialPrompt;
    if (!intent->connectionId.isEmpty()) config.connectionId = intent->connectionId;
    config.cwd = intent->cwd;
    if (intent->attachments) {
      std::vector<PreparedUpload> files;
      for (const QString& path : *intent->attachments) {
        const QFileInfo info(path);
        files.push_back(PreparedUpload{.filename = info.fileName(), .sizeBytes = info.size(), .localPath = path});
      }
      config.sharedUploadFiles = std::move(files);
    }
  }
  config.originPaneId = request.originPane;
  config.project = request.project;
  config.intent = request.intent;
  return config;
}

void showStartNewWorkSheet(QWidget* context, ProviderContainer& container, StartNewWorkRequest request) {
  const StartNewWorkSheet& sheet = container.read(startNewWorkSheetProvider);
  if (sheet) sheet(context, container, std::move(request));
}

void startWorkLaunch(Navigator& navigator, ProviderContainer& container, WorkLaunchIntent intent) {
  auto launching = container.read(operationProgressProvider).launch(std::move(intent));
  spawn(std::move(launching), "work-launch");
  (void)OperationProgressOverlay::route(navigator, container);
}

}  // namespace wendrake
