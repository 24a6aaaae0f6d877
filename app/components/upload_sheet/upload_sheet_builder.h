#pragma once
// Builds the upload sheet of one opening: its run (held by the application's upload
// owner), the platform picker, the preference store, the outbox folder and the image
// markup view, then the view over the run. Started at once.

#include "app/services/uploads/upload_sheet.h"

namespace wendrake {

class ProviderContainer;

QWidget* makeUploadSheet(ProviderContainer& container, UploadSheetArgs args);

}  // namespace wendrake
