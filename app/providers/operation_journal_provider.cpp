#include "app/providers/operation_journal_provider.h"

#include "app/providers/preferences_provider.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<OperationJournalNotifier> operationJournalProvider(
    "operationJournalProvider",
    [](Ref& ref) { return std::make_unique<OperationJournalNotifier>(*ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

}  // namespace wendrake
