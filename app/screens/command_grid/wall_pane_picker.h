#pragma once
// How the workspace wall asks the grid for a pane: the choices of every pane of the
// account's machines, the sheet that lists them, and what a chosen or opened wall
// key becomes.

#include <optional>
#include <vector>

#include <QString>

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/models/workspace_pane_key.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/services/auth/account_records.h"
#include "runtime/providers/async_value.h"

class QWidget;

namespace wendrake {

struct SlotPick {
  Connection connection;
  QString sessionName;
  int windowIndex = 0;
  QString paneId;
  QString label;  // machine · session (pane)
};

// Every pane of every account machine that has a fleet state, in saved and tree
// order; none before the account record has loaded.
std::vector<SlotPick> wallPanePicks(const MeshState& mesh, const QList<Connection>& saved,
                                    const AsyncValue<std::optional<AccountInfo>>& account);
WorkspacePaneKey wallKeyForPick(const SlotPick& pick);
// None for a key without a connection, a session or a pane.
std::optional<PaneOpenOptions> wallOpenOptions(const WorkspacePaneKey& key);

// The sheet's content: one dense row per pick; a tap closes the sheet with the
// pick's index. With no picks, `emptyText`.
QWidget* buildPanePickSheet(const std::vector<SlotPick>& picks, const QString& emptyText);

}  // namespace wendrake
