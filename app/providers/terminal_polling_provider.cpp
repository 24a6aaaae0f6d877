#include "app/providers/terminal_polling_provider.h"

#include "app/services/terminal/terminal_polling_service.h"
#include "app/providers/session_service_provider.h"
#include "app/services/session/session_service.h"
#include "app/services/terminal/terminal_polling_session_port.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<TerminalPollingSessionPort*> terminalPollingSessionPortProvider(
    "terminalPollingSessionPort",
    // The session service is the port; it is read, not watched, as it lives as long.
    [](Ref& ref) -> TerminalPollingSessionPort* { return &ref.read(sessionServiceProvider); },
    Lifetime::keepAlive);

NotifierProvider<TerminalPollingNotifier> terminalPollingProvider(
    "terminalPolling", [](Ref& ref) { return std::make_unique<TerminalPollingNotifier>(ref.container()); },
    Lifetime::keepAlive);

Provider<bool> terminalPollingActiveProvider(
    "terminalPollingActive", [](Ref& ref) { return ref.watch(terminalPollingProvider).isActive; }, Lifetime::keepAlive);

}  // namespace wendrake
