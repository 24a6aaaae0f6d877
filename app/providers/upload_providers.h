#pragma once
// The upload neighbours of the terminal screen: the one-shot upload intent, the
// factory of dedicated upload connections, the sheet's builder and the owner of
// uploads that outlive their screen. All keepAlive.

#include <memory>

#include "app/services/uploads/upload_sheet.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class DaemonUploadFileServiceFactory;
class PaneUploadIntentNotifier;
class UploadOwner;

extern NotifierProvider<PaneUploadIntentNotifier> paneUploadIntentProvider;
extern Provider<std::shared_ptr<DaemonUploadFileServiceFactory>> daemonUploadFileServiceFactoryProvider;
extern Provider<UploadSheetBuilder> uploadSheetBuilderProvider;
extern Provider<std::shared_ptr<UploadOwner>> uploadOwnerProvider;

}  // namespace wendrake
