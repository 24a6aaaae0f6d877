#pragma once
// The operation journal, one for the application (keepAlive).

#include "runtime/providers/provider.h"

namespace wendrake {

class OperationJournalNotifier;

// keepAlive. There is no account purge registry yet: the purge is to call
// OperationJournalNotifier::clear() (or reset this provider after removing the key).
extern NotifierProvider<OperationJournalNotifier> operationJournalProvider;

}  // namespace wendrake
