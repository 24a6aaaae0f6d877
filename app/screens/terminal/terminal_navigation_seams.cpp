#include "app/screens/terminal/terminal_navigation_seams.h"

namespace wendrake {

Provider<TerminalNavigationSeams> terminalNavigationSeamsProvider(
    "terminalNavigationSeams", [](Ref&) { return TerminalNavigationSeams{}; }, Lifetime::keepAlive);

}  // namespace wendrake
