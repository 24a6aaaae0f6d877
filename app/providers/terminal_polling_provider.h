#pragma once
// The one polling service of the application, kept for its whole life, and the port
// through which it reaches the session service.

#include "runtime/providers/provider.h"

namespace wendrake {

class TerminalPollingNotifier;
class TerminalPollingSessionPort;

// Never null; the neutral port (no session) until the session service provides its own.
extern Provider<TerminalPollingSessionPort*> terminalPollingSessionPortProvider;

extern NotifierProvider<TerminalPollingNotifier> terminalPollingProvider;

}  // namespace wendrake
