#include "app/models/scrollback_mode.h"

namespace wendrake {

QString scrollbackModeName(ScrollbackMode mode) {
  switch (mode) {
    case ScrollbackMode::automatic:
      return QStringLiteral("auto");
    case ScrollbackMode::daemon:
      return QStringLiteral("daemon");
    case ScrollbackMode::virtualized:
      return QStringLiteral("virtualized");
  }
  return QStringLiteral("auto");
}

ScrollbackMode scrollbackModeFromName(const QString& name) {
  if (name == QLatin1String("daemon")) return ScrollbackMode::daemon;
  if (name == QLatin1String("virtualized")) return ScrollbackMode::virtualized;
  return ScrollbackMode::automatic;
}

QString scrollbackModeText(ScrollbackMode mode) { return QStringLiteral("ScrollbackMode.") + scrollbackModeName(mode); }

}  // namespace wendrake
