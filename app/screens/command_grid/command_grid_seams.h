#pragma once
// What the command grid hands to neighbours that are not built into it: the
// workspace wall of terminal tiles and the add-computer sheet. While nobody
// registers them the grid hides the tiles controls and the add actions.

#include <functional>

#include <QList>

#include "app/models/connection.h"
#include "app/models/workspace_pane_key.h"
#include "runtime/async/completer.h"
#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

struct TerminalContent;

struct WorkspaceWallArgs {
  // For tiles without an account token; from the environment only, never stored.
  QString defaultDaemonSharedSecret;
  QList<Connection> connections;  // the account-scoped machines
  std::function<Future<std::optional<WorkspacePaneKey>>()> pickPane;
  std::function<void(const WorkspacePaneKey&)> openPane;
  std::function<QWidget*(const WorkspacePaneKey&, std::shared_ptr<const TerminalContent>)> buildFocusedTile;
};

using WorkspaceWallFactory = std::function<QWidget*(WorkspaceWallArgs)>;
// What the grid hands the wall for its focused slot: the pane's full terminal,
// embedded, its size owned by the wall.
QWidget* embeddedWallTerminal(const WorkspacePaneKey& key, std::shared_ptr<const TerminalContent> initialContent = nullptr);
// Empty until the wall registers itself.
extern Provider<WorkspaceWallFactory> workspaceWallProvider;  // keepAlive

// Opens the add-computer sheet over `context`; empty until the sheet exists.
using AddMachineSheetShow = std::function<void(QWidget* context)>;
extern Provider<AddMachineSheetShow> addMachineSheetProvider;  // keepAlive

}  // namespace wendrake
