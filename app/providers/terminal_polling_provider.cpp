#include "app/providers/terminal_polling_provider.h"

#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/terminal/terminal_polling_session_port.h"

namespace wendrake {

Provider<TerminalPollingSessionPort*> terminalPollingSessionPortProvider(
    "terminalPollingSessionPort",
    [](Ref&) -> TerminalPollingSessionPort* {
      static NeutralTerminalPollingSessionPort neutral;
      return &neutral;
    },
    Lifetime::keepAlive);

NotifierProvider<TerminalPollingNotifier> terminalPollingProvider(
    "terminalPolling", [](Ref& ref) { return std::make_unique<TerminalPollingNotifier>(ref.container()); },
    Lifetime::keepAlive);

}  // namespace wendrake
