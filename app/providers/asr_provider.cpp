#include "app/providers/asr_provider.h"

#include "app/providers/operation_journal_provider.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/voice/asr_notifier.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<AsrNotifier> asrProvider(
    "asrProvider",
    [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      return std::make_unique<AsrNotifier>([c]() -> OperationJournalNotifier& { return c->read(operationJournalProvider); });
    },
    Lifetime::keepAlive);

}  // namespace wendrake
