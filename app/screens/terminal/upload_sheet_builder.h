#pragma once
// Builds the upload sheet of one opening: its run (held by the application's upload
// owner), the platform picker, the preference store, the outbox folder and the image
// markup view, then the view over the run. Started at once.

#include "app/services/uploads/upload_sheet.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ProviderContainer;

QWidget* makeUploadSheet(ProviderContainer& container, UploadSheetArgs args);

// makeUploadSheet over the application's container unless a test overrides it; keepAlive.
extern Provider<UploadSheetBuilder> uploadSheetBuilderProvider;

}  // namespace wendrake
