#include "app/providers/operation_confirmation_provider.h"

#include "app/providers/operation_journal_provider.h"
#include "app/services/operations/operation_confirmation_notifier.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/terminal/terminal_content.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

Stream<TerminalContent>& silentConfirmationContent() {
  static Stream<TerminalContent> stream;
  return stream;
}

}  // namespace

Provider<Stream<TerminalContent>*> operationConfirmationContentProvider(
    "operationConfirmationContentProvider", [](Ref&) { return &silentConfirmationContent(); }, Lifetime::keepAlive);

NotifierProvider<OperationConfirmationNotifier> operationConfirmationProvider(
    "operationConfirmationProvider",
    [](Ref& ref) {
      return std::make_unique<OperationConfirmationNotifier>(ref.read(operationJournalProvider),
                                                             *ref.read(operationConfirmationContentProvider));
    },
    Lifetime::keepAlive);

}  // namespace wendrake
