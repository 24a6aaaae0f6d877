#pragma once
// How terminal data moves for an attached pane: over the daemon link, or relayed by
// the hub's WebSocket. The names are written into telemetry and diagnostics.

#include <QString>

namespace wendrake {

enum class TerminalIOMode { daemon, hub };

inline QString terminalIOModeName(TerminalIOMode mode) {
  return mode == TerminalIOMode::daemon ? QStringLiteral("daemon") : QStringLiteral("hub");
}

// "TerminalIOMode.daemon" / "TerminalIOMode.hub".
inline QString terminalIOModeText(TerminalIOMode mode) {
  return QStringLiteral("TerminalIOMode.") + terminalIOModeName(mode);
}

}  // namespace wendrake
