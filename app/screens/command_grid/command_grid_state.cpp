/*
 * Decides which body the grid shows and which panes it publishes, and holds the view flags, the
 * entry cache and the focus keys behind the screen. The two free functions compute from their
 * arguments alone, while CommandGridState keeps what lasts between builds. Changed inputs reach
 * the entries through entriesFor, and the refresh timer forces the next rebuild by marking the
 * cache stale. The timers act only through the hooks handed to startTimers.
 */
#include "app/screens/command_grid/command_grid_state.h"

#include "runtime/storage/preference_store.h"

namespace wendrake {

// The order is the rule: the first match wins. A query beats the tiles flag, but both need a
// signed-in account with its record, so a query typed while restoring still gives checkingAccount.
// A reload with saved connections skips loadingServers and falls through to the later checks.
GridBody gridBodyFor(const GridBodyInputs& in) {
  const bool signedIn = in.status == AuthStatus::authenticated;
  const bool recordReady = in.record == AccountRecordPhase::available;
  if (!in.searchQuery.trimmed().isEmpty() && signedIn && recordReady) return GridBody::search;
  if (in.tilesView && in.supportsTiles && signedIn && recordReady) return GridBody::wall;
  if (in.status == AuthStatus::restoring || in.status == AuthStatus::signingIn) return GridBody::checkingAccount;
  if (!signedIn) return GridBody::signedOut;
  if (in.record == AccountRecordPhase::loading) return GridBody::checkingMachineAccess;
  if (in.record == AccountRecordPhase::failed) return GridBody::recordFailed;
  if (in.connectionsLoading && !in.hasSavedConnections) return GridBody::loadingServers;
  if (in.connectionsFailed) return GridBody::serversFailed;
  if (!in.hasEntries) return GridBody::empty;
  if (!in.hasPanes) return GridBody::noPanes;
  return in.tableView ? GridBody::table : GridBody::grid;
}

std::optional<GridPaneSetSync> gridPaneSetSync(const QList<MachineEntry>& entries, const CurrentPaneSet& current,
                                               bool tilesView, bool tableView) {
  const bool gridOwned =
      current.source == CurrentPaneSetSource::commandGrid || current.source == CurrentPaneSetSource::table;
  // In tiles view a non-empty set from another source stays as it is; an empty one, or one from
  // the grid or table, is replaced.
  if (tilesView && !current.panes.empty() && !gridOwned) return std::nullopt;
  GridPaneSetSync out;
  out.source = tableView ? CurrentPaneSetSource::table : CurrentPaneSetSource::commandGrid;
  for (const MachineEntry& entry : entries) {
    for (const SessionGroup& session : entry.sessions) {
      for (const MeshPane& pane : session.panes) {
        out.panes.push_back({{entry.connection.id, pane.pane.id}, session.name, pane.window.index});
      }
    }
  }
  return out;
}

CommandGridState::CommandGridState(PreferenceStore* prefs) : prefs_(prefs) {
  if (!prefs_) return;
  tableView_ = prefs_->getBool(QString::fromLatin1(kCommandGridTableViewKey)).value_or(false);
  tilesView_ = prefs_->getBool(QString::fromLatin1(kCommandGridTilesViewKey)).value_or(false);
}

void CommandGridState::store(const char* key, bool value) {
  if (prefs_) (void)prefs_->setBool(QString::fromLatin1(key), value);
}

void CommandGridState::toggleTableView() {
  tableView_ = !tableView_;
  store(kCommandGridTableViewKey, tableView_);
}

void CommandGridState::toggleTilesView() {
  tilesView_ = !tilesView_;
  store(kCommandGridTilesViewKey, tilesView_);
}

void CommandGridState::activateTilesView() {
  tilesView_ = true;
  store(kCommandGridTilesViewKey, true);
}

const QList<MachineEntry>& CommandGridState::entriesFor(const QList<Connection>& scoped, const MeshState& mesh,
                                                        const QString& accessKey, const AttentionQueueRanker& ranker,
                                                        qint64 nowMs) {
  // Neither ranker nor nowMs is compared, so passing time alone does not rebuild; that takes
  // invalidateEntries.
  if (cacheValid_ && accessKey == cachedAccessKey_ && scoped == cachedConnections_ && mesh == cachedMesh_)
    return entries_;
  cachedConnections_ = scoped;
  cachedMesh_ = mesh;
  cachedAccessKey_ = accessKey;
  QList<MachineEntry> next = buildMachineEntries(scoped, mesh, ranker, nowMs);
  if (next != entries_) {
    entries_ = std::move(next);
    ++revision_;
  }
  cacheValid_ = true;
  ++builds_;
  return entries_;
}

bool CommandGridState::markFocused(const QString& connectionId, const QString& paneId) {
  const QString key = connectionId + QLatin1Char(':') + paneId;
  if (focused_.contains(key)) return false;
  focused_.insert(key);
  return true;
}

void CommandGridState::startTimers(Hooks hooks) {
  hooks_ = std::move(hooks);
  stallTimer_.startPeriodic(kGridStallCheckInterval, [this] { checkTreeStall(); });
  refreshTimer_.startPeriodic(kGridRefreshInterval, [this] {
    // Marked stale first, so a refreshTick that asks for entries gets them rebuilt.
    invalidateEntries();
    if (hooks_.refreshTick) hooks_.refreshTick();
  });
}

void CommandGridState::stopTimers() {
  stallTimer_.stop();
  refreshTimer_.stop();
}

void CommandGridState::checkTreeStall() {
  const int generation = hooks_.generation ? hooks_.generation() : -1;
  const Millis now = Clock::current().monotonic();
  if (generation != lastTreeGeneration_) {
    lastTreeGeneration_ = generation;
    lastTreeGenerationAt_ = now;
    return;
  }
  if (!lastTreeGenerationAt_) lastTreeGenerationAt_ = now;
  // With checks 5 s apart, a generation first seen at 5 s is 5 s old at 10 s and counts as stalled
  // at 15 s. The stamp stays after a refresh, so the request repeats at each check until the
  // generation changes or the fleet is online.
  if (now - *lastTreeGenerationAt_ < kGridStallAfter) return;
  if (hooks_.fleetNotOnline && hooks_.fleetNotOnline() && hooks_.refreshTree) hooks_.refreshTree();
}

}  // namespace wendrake
