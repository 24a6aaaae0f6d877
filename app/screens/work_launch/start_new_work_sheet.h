#pragma once
// How a screen asks for the new work sheet, and what the sheet does once its intent
// is built. Until the new work sheet exists, the stand-in launches a plain shell in
// the origin pane's folder (or reports that an intent cannot be edited yet).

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
  QString connectionId;
  std::optional<QString> originPane;  // the pane under the cursor, when known
  std::optional<WorkLaunchIntent> intent;  // the sheet starts from it (Edit setup)
  // Shared files for the new work item; the new pane is asked to upload them.
  std::optional<std::vector<PreparedUpload>> sharedUploadFiles;
};

using StartNewWorkSheet = std::function<void(QWidget* context, ProviderContainer& container, StartNewWorkRequest)>;

// Never empty; the stand-in until the new work sheet fills it in.
extern Provider<StartNewWorkSheet> startNewWorkSheetProvider;

void showStartNewWorkSheet(QWidget* context, ProviderContainer& container, StartNewWorkRequest request);

// Starts the launch of `intent` and pushes the progress overlay on `navigator`, as
// the new work sheet does when the user starts the work.
void startWorkLaunch(Navigator& navigator, ProviderContainer& container, WorkLaunchIntent intent);

// A plain shell on the connection's machine: the folder from the new-pane defaults
// of the origin pane (none when the native core cannot tell), the default shell.
// None when the connection is unknown.
std::optional<WorkLaunchIntent> defaultShellLaunchIntent(ProviderContainer& container, const QString& connectionId,
                                                         const std::optional<QString>& originPane);

}  // namespace wendrake
