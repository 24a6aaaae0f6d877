#pragma once
// How a screen asks for the new work sheet, and what the sheet does once its intent
// is built. The sheet itself lives in app/components/start_new_work_sheet.

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "app/models/prepared_upload.h"
#include "app/services/pane_plan/work_launch_intent.h"
#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

class Navigator;
class ProviderContainer;

struct StartNewWorkRequest {
  QString connectionId;                    // empty: the sheet picks the machine
  std::optional<QString> originPane;       // the pane under the cursor, when known
  std::optional<WorkLaunchIntent> intent;  // the sheet starts from it (Edit setup)
  std::optional<QString> cwd;
  QString initialQuery;
  std::optional<QString> project;  // the tmux session to add the work to
  // Shared files for the new work item; the new pane is asked to upload them.
  std::optional<std::vector<PreparedUpload>> sharedUploadFiles;
  // Unset: the wizard only for a bare opening (no machine, folder, project, intent,
  // query or files).
  std::optional<bool> wizard;
};

using StartNewWorkSheet = std::function<void(QWidget* context, ProviderContainer& container, StartNewWorkRequest)>;

// Never empty: opens the new work sheet; tests may override it.
extern Provider<StartNewWorkSheet> startNewWorkSheetProvider;

void showStartNewWorkSheet(QWidget* context, ProviderContainer& container, StartNewWorkRequest request);

// Starts the launch of `intent` and pushes the progress overlay on `navigator`, as
// the new work sheet does when the user starts the work.
void startWorkLaunch(Navigator& navigator, ProviderContainer& container, WorkLaunchIntent intent);

// The sheet's configuration for a request: the intent's prompt, machine, folder and
// files where it has them; the wizard rule when the request leaves it open.
struct StartSheetConfig;
StartSheetConfig startSheetConfigFor(const StartNewWorkRequest& request);

}  // namespace wendrake
