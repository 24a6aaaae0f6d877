#pragma once
// The snapshot of what the user is looking at that goes with every assistant
// request: the focused machine, its session tree (capped), the active pane, the
// daemon route and the locale, keys in a fixed order.

#include <optional>

#include <QString>

#include "app/models/viewport_focus.h"
#include "runtime/json/json.h"

namespace wendrake {

struct MachineState;

inline constexpr int kTessarchSnapshotSessions = 80;
inline constexpr int kTessarchSnapshotWindows = 20;
inline constexpr int kTessarchSnapshotPanes = 12;

struct TessarchSnapshotInputs {
  ViewportFocus focus;
  const MachineState* machine = nullptr;  // the focused machine, or null
  // The saved connection of the focus: its name and direct daemon host.
  std::optional<QString> connectionName;
  std::optional<QString> directDaemonHost;
  bool connectionSaved = false;
  QString daemonRoute = QStringLiteral("unknown");  // the active route's name
  Json locale;
};

Json tessarchContextSnapshot(const TessarchSnapshotInputs& in);

}  // namespace wendrake
