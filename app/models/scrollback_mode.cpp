/*
 * Translates the scrollback setting to and from its stored name through one shared table, so that
 * both directions agree.
 */
#include "app/models/scrollback_mode.h"

#include "app/utils/wire_names.h"

namespace wendrake {
namespace {

// Settings are stored as these texts, so changing one makes a value saved earlier read as
// automatic.
constexpr WireNames<ScrollbackMode, 3> kScrollbackModeNames{{{ScrollbackMode::automatic, "auto"},
                                                            {ScrollbackMode::daemon, "daemon"},
                                                            {ScrollbackMode::virtualized, "virtualized"}}};

}  // namespace

QString scrollbackModeName(ScrollbackMode mode) { return wireNameOf(mode, kScrollbackModeNames, "auto"); }

ScrollbackMode scrollbackModeFromName(const QString& name) {
  return fromWireName(name, kScrollbackModeNames, ScrollbackMode::automatic);
}

QString scrollbackModeText(ScrollbackMode mode) { return QStringLiteral("ScrollbackMode.") + scrollbackModeName(mode); }

}  // namespace wendrake
