#pragma once
// The one polling service of the application, kept for its whole life, and the port
// through which it reaches the session service.

#include "runtime/providers/provider.h"

namespace wendrake {

class TerminalPollingNotifier;
class TerminalPollingSessionPort;

// Never null; the session service unless a test overrides it.
extern Provider<TerminalPollingSessionPort*> terminalPollingSessionPortProvider;

extern NotifierProvider<TerminalPollingNotifier> terminalPollingProvider;

// Whether polling runs: a watcher of only this is not recomputed at every frame.
extern Provider<bool> terminalPollingActiveProvider;

}  // namespace wendrake
