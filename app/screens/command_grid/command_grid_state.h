#pragma once
// The command grid's state without its widgets: the two stored view flags, the
// cached machine entries and when they are rebuilt, which body the grid shows, the
// tree stall check and the 30 s refresh tick, the hub focus keys and the current
// pane set that the grid publishes.

#include <functional>
#include <optional>
#include <vector>

#include <QList>
#include <QSet>
#include <QString>

#include "app/models/mesh_state.h"
#include "app/models/pane_ref.h"
#include "app/screens/command_grid/machine_entries.h"
#include "app/services/session/current_pane_set.h"
#include "runtime/clock/timer.h"

namespace wendrake {

class PreferenceStore;

inline constexpr const char* kCommandGridTableViewKey = "command_grid_table_view";
inline constexpr const char* kCommandGridTilesViewKey = "command_grid_tiles_view";
inline constexpr Millis kGridStallCheckInterval{5000};
inline constexpr Millis kGridStallAfter{10000};
inline constexpr Millis kGridRefreshInterval{30000};

enum class GridBody {
  search,
  wall,
  checkingAccount,
  checkingMachineAccess,
  recordFailed,
  loadingServers,
  serversFailed,
  empty,
  noPanes,
  table,
  grid,
  signedOut,
};

enum class AccountRecordPhase { loading, failed, available };

struct GridBodyInputs {
  QString searchQuery;
  bool tilesView = false;
  bool supportsTiles = false;
  AuthStatus status = AuthStatus::restoring;
  AccountRecordPhase record = AccountRecordPhase::loading;
  bool connectionsLoading = false;
  bool hasSavedConnections = false;
  bool connectionsFailed = false;
  bool hasEntries = false;
  bool hasPanes = false;
  bool tableView = false;
};

// The first row of the grid's body table that applies.
GridBody gridBodyFor(const GridBodyInputs& in);

// What the grid publishes as the current pane set; none when it leaves the set alone.
struct GridPaneSetSync {
  std::vector<PaneAddress> panes;
  CurrentPaneSetSource source = CurrentPaneSetSource::commandGrid;
};
std::optional<GridPaneSetSync> gridPaneSetSync(const QList<MachineEntry>& entries, const CurrentPaneSet& current,
                                               bool tilesView, bool tableView);

class CommandGridState {
 public:
  // Reads the stored view flags; `prefs` may be null (nothing stored) and must
  // outlive the state.
  explicit CommandGridState(PreferenceStore* prefs);

  bool tableView() const { return tableView_; }
  bool tilesView() const { return tilesView_; }
  // Flip the flag, then store it.
  void toggleTableView();
  void toggleTilesView();
  void activateTilesView();

  SortColumn sortColumn = SortColumn::lastActive;
  bool sortAscending = false;

  // The entries for these inputs: rebuilt when the saved connections, the fleet or
  // the access key changed, or after invalidateEntries; otherwise the cached ones.
  const QList<MachineEntry>& entriesFor(const QList<Connection>& scoped, const MeshState& mesh,
                                        const QString& accessKey, const AttentionQueueRanker& ranker, qint64 nowMs);
  void invalidateEntries() { cacheValid_ = false; }
  // The entries last given by entriesFor.
  const QList<MachineEntry>& entries() const { return entries_; }
  int entryBuilds() const { return builds_; }
  // Raised only when a rebuild gave entries that differ from the ones before.
  int entriesRevision() const { return revision_; }

  // True the first time a pane is seen in this screen's life.
  bool markFocused(const QString& connectionId, const QString& paneId);
  const QSet<QString>& focusedProjectionKeys() const { return focused_; }

  // The stall check and the refresh tick on the current clock. `generation` gives the
  // hub snapshot's generation (-1 without one), `fleetNotOnline` whether some machine
  // is not online; `refreshTree` and `refreshTick` are what they run.
  struct Hooks {
    std::function<int()> generation;
    std::function<bool()> fleetNotOnline;
    std::function<void()> refreshTree;
    std::function<void()> refreshTick;
  };
  void startTimers(Hooks hooks);
  void stopTimers();
  void checkTreeStall();

 private:
  void store(const char* key, bool value);

  PreferenceStore* prefs_;
  bool tableView_ = false;
  bool tilesView_ = false;

  bool cacheValid_ = false;
  QList<Connection> cachedConnections_;
  MeshState cachedMesh_;
  QString cachedAccessKey_;
  QList<MachineEntry> entries_;
  int builds_ = 0;
  int revision_ = 0;

  QSet<QString> focused_;

  Hooks hooks_;
  int lastTreeGeneration_ = -1;
  std::optional<Millis> lastTreeGenerationAt_;
  Timer stallTimer_;
  Timer refreshTimer_;
};

}  // namespace wendrake
