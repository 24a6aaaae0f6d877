/*
 * Supplies the default navigation seams, with settings and the work graph filled in. The other
 * callbacks stay empty, and calling an empty std::function throws, so users test a seam before
 * calling it.
 */
#include "app/screens/terminal/terminal_navigation_seams.h"

#include "app/screens/settings/settings_catalog.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/work_graph/work_graph_screen.h"

namespace wendrake {

Provider<TerminalNavigationSeams> terminalNavigationSeamsProvider(
    "terminalNavigationSeams",
    [](Ref&) {
      TerminalNavigationSeams seams;
      seams.openSettings = [](QWidget* context) { _pushSettings(context, new SettingsScreen(true), QStringLiteral("settings")); };
      seams.openWorkGraph = [](QWidget* context) { openWorkGraphScreen(context); };
      return seams;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
