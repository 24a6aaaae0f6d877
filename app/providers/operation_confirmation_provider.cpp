#include "app/providers/operation_confirmation_provider.h"

#include "app/providers/operation_journal_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/services/operations/operation_confirmation_notifier.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/terminal/terminal_content.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

// The polling service lives as long as the application, so its stream outlives the holder.
Provider<Stream<TerminalContent>*> operationConfirmationContentProvider(
    "operationConfirmationContentProvider",
    [](Ref& ref) { return &ref.read(terminalPollingProvider).contentStream(); }, Lifetime::keepAlive);

NotifierProvider<OperationConfirmationNotifier> operationConfirmationProvider(
    "operationConfirmationProvider",
    [](Ref& ref) {
      return std::make_unique<OperationConfirmationNotifier>(ref.read(operationJournalProvider),
                                                             *ref.read(operationConfirmationContentProvider));
    },
    Lifetime::keepAlive);

}  // namespace wendrake
