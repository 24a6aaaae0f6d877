#pragma once
// The terminal's scrollback setting, stored by name. A record of the settings, so it
// lives with them; the terminal and the daemon link read it.

#include <QString>

namespace wendrake {

enum class ScrollbackMode { automatic, daemon, virtualized };
// "auto", "daemon", "virtualized".
QString scrollbackModeName(ScrollbackMode mode);
// Anything else reads as automatic.
ScrollbackMode scrollbackModeFromName(const QString& name);
// "ScrollbackMode.auto".
QString scrollbackModeText(ScrollbackMode mode);

}  // namespace wendrake
