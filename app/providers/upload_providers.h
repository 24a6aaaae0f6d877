#pragma once
// The upload neighbours of the terminal screen: the one-shot upload intent, the
// factory of dedicated upload connections and the owner of uploads that outlive
// their screen. All keepAlive. The sheet's builder sits with the terminal screen
// (screens/terminal/upload_sheet_builder.h), as it opens the image markup page.

#include <memory>

#include "app/services/uploads/upload_sheet.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class DaemonUploadFileServiceFactory;
class PaneUploadIntentNotifier;
class UploadOwner;

extern NotifierProvider<PaneUploadIntentNotifier> paneUploadIntentProvider;
extern Provider<std::shared_ptr<DaemonUploadFileServiceFactory>> daemonUploadFileServiceFactoryProvider;
extern Provider<std::shared_ptr<UploadOwner>> uploadOwnerProvider;

}  // namespace wendrake
