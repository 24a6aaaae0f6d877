#pragma once
// The confirmation holder, and the stream of terminal frames it confirms by.

#include "runtime/async/stream.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class OperationConfirmationNotifier;
struct TerminalContent;

// Every frame the terminal polling service accepts, in arrival order: its
// contentStream. Tests override it with a stream of their own.
extern Provider<Stream<TerminalContent>*> operationConfirmationContentProvider;

// keepAlive: once the terminal screen has read it, it lives for the rest of the
// application, so the 5 s stall pass runs also while no terminal screen is open.
extern NotifierProvider<OperationConfirmationNotifier> operationConfirmationProvider;

}  // namespace wendrake
