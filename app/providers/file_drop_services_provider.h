#pragma once
// The file-drop services as the application holds them: the share intake, the
// in-app picker and the drop execution, and moving the terminal session onto a
// drop's machine.

#include <memory>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/file_drops/file_drop_execution_service.h"
#include "app/services/file_drops/in_app_file_drop_picker.h"
#include "app/services/file_drops/share_intent_service.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ProviderContainer;

extern Provider<std::shared_ptr<ShareIntentService>> shareIntentServiceProvider;    // keepAlive
extern Provider<std::shared_ptr<InAppFileDropPicker>> inAppFileDropPickerProvider;  // keepAlive
extern Provider<std::shared_ptr<FileDropExecutionService>> fileDropExecutionServiceProvider;

// Moves the app's terminal session onto the machine and sets it up over the daemon,
// unless it is already there: the shared file channel follows the session.
QCoro::Task<void> ensureSessionOnMachine(ProviderContainer& container, QString machineId);

}  // namespace wendrake
