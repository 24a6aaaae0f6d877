#include "app/providers/upload_providers.h"

#include "app/providers/connections_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/uploads/daemon_upload_file_service.h"
#include "app/services/uploads/pane_upload_intent.h"
#include "app/services/uploads/upload_owner.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<PaneUploadIntentNotifier> paneUploadIntentProvider(
    "paneUploadIntent", [](Ref&) { return std::make_unique<PaneUploadIntentNotifier>(); }, Lifetime::keepAlive);

Provider<std::shared_ptr<DaemonUploadFileServiceFactory>> daemonUploadFileServiceFactoryProvider(
    "daemonUploadFileServiceFactory",
    [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      auto known = [c](const QString& id) { return c->read(connectionsProvider).getById(id).has_value(); };
      DaemonUploadRouting routing = routePlanUploadRouting(*c);
      return std::make_shared<DaemonUploadFileServiceFactory>(known, routing.connector, routing.onThroughput);
    },
    Lifetime::keepAlive);

Provider<UploadSheetBuilder> uploadSheetBuilderProvider(
    "uploadSheetBuilder", [](Ref&) { return UploadSheetBuilder(&makeUnavailableUploadSheet); }, Lifetime::keepAlive);

Provider<std::shared_ptr<UploadOwner>> uploadOwnerProvider(
    "uploadOwner", [](Ref& ref) { return std::make_shared<UploadOwner>(ref.container().read(operationJournalProvider)); },
    Lifetime::keepAlive);

}  // namespace wendrake
