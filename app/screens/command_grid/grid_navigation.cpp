/*
 * Turns what the user opens in the command grid into changes of the shared current pane set and
 * requests to the pane open router. The free functions flatten sessions and machines into pane
 * addresses and pick a pane or folder from them. Opening a session or a machine then takes one of
 * two paths: with tiles supported and panes present, the pane set is replaced and the router is
 * not called; otherwise the router is asked to open one target. Router opens are handed to
 * `spawn`, after the pane set has been changed where that applies.
 */
#include "app/screens/command_grid/grid_navigation.h"

#include "app/providers/current_pane_set_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/queue_ranker_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/screens/command_grid/command_grid_seams.h"
#include "app/services/attention/queue_ranker.h"
#include "app/providers/pane_open_router_provider.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/overlay_host.h"
#include "app/providers/l10n_source.h"

namespace wendrake {

// Keeps the order of the group's panes; a group without panes gives an empty vector.
std::vector<PaneAddress> gridSessionPaneAddresses(const QString& connectionId, const SessionGroup& group) {
  std::vector<PaneAddress> out;
  out.reserve(static_cast<std::size_t>(group.panes.size()));
  for (const MeshPane& pane : group.panes) out.push_back({{connectionId, pane.pane.id}, group.name, pane.window.index});
  return out;
}

// Sessions follow one another in entry order, so sessions of 2 and 3 panes give 5 addresses with
// the first session's at 0 and 1. `openMachineSource` takes the front one as its last choice of
// focus.
std::vector<PaneAddress> gridMachinePaneAddresses(const MachineEntry& entry) {
  std::vector<PaneAddress> out;
  for (const SessionGroup& group : entry.sessions) {
    const std::vector<PaneAddress> project = gridSessionPaneAddresses(entry.connection.id, group);
    out.insert(out.end(), project.begin(), project.end());
  }
  return out;
}

// Several panes may be active, in different sessions; the first in entry order wins. With none
// active the caller has to choose a fallback.
std::optional<PaneRef> gridActivePaneForMachine(const MachineEntry& entry) {
  for (const SessionGroup& group : entry.sessions) {
    for (const MeshPane& pane : group.panes) {
      if (pane.pane.active) return PaneRef{entry.connection.id, pane.pane.id};
    }
  }
  return std::nullopt;
}

// An active pane with a path beats an earlier inactive one, hence two passes: inactive "/a", then
// active "/b" gives "/b". If the active pane has no path, the second pass gives "/a".
std::optional<QString> gridSessionCwd(const SessionGroup& group) {
  auto cwdOf = [](const MeshPane& pane) -> std::optional<QString> {
    // An empty path counts as no path, so a returned folder is never empty.
    if (pane.pane.currentPath && !pane.pane.currentPath->isEmpty()) return pane.pane.currentPath;
    return std::nullopt;
  };
  for (const MeshPane& pane : group.panes) {
    if (pane.pane.active && cwdOf(pane)) return cwdOf(pane);
  }
  for (const MeshPane& pane : group.panes) {
    if (cwdOf(pane)) return cwdOf(pane);
  }
  return std::nullopt;
}

bool gridSupportsTiles(ProviderContainer& container) {
  return container.read(workspaceWallProvider) && PaneOpenRouter::tiledActive(container);
}

namespace {

// The result points into `group.panes`, so it must not outlive the group; it is null only when the
// group has no panes.
const MeshPane* firstActiveElseFirst(const SessionGroup& group) {
  for (const MeshPane& pane : group.panes) {
    if (pane.pane.active) return &pane;
  }
  return group.panes.isEmpty() ? nullptr : &group.panes.front();
}

}  // namespace

// Hooks may be left empty: each is tested before it is called.
GridNavigation::GridNavigation(QWidget* grid, ProviderContainer& container, Hooks hooks)
    : grid_(grid), container_(container), hooks_(std::move(hooks)) {}

void GridNavigation::navigateToPane(const QString& connectionId, const QString& session, int window,
                                    const QString& paneId) const {
  if (!grid_) return;
  // In tiled mode the pane set and the session's touch are left alone here, and only the router
  // gets the request.
  if (!PaneOpenRouter::tiledActive(container_)) {
    const bool table = hooks_.tableView && hooks_.tableView();
    container_.read(currentPaneSetProvider)
        .focusAddress({{connectionId, paneId}, session, window},
                      table ? CurrentPaneSetSource::table : CurrentPaneSetSource::commandGrid);
    container_.read(meshStateProvider).touchSession(connectionId, session);
  }
  PaneOpenOptions options;
  options.sessionName = session;
  options.windowIndex = window;
  options.paneId = paneId;
  spawn(container_.read(paneOpenRouterProvider)->open(grid_, connectionId, std::move(options)), "grid.open_pane");
}

void GridNavigation::navigateToSession(const QString& connectionId, const SessionGroup& group) const {
  if (!grid_) return;
  if (const MeshPane* pane = firstActiveElseFirst(group)) {
    navigateToPane(connectionId, group.name, pane->window.index, pane->pane.id);
    return;
  }
  // A session without panes has no window or pane to name, so the options carry the session alone.
  // The touch here does not depend on tiled mode, unlike in `navigateToPane`.
  container_.read(meshStateProvider).touchSession(connectionId, group.name);
  PaneOpenOptions options;
  options.sessionName = group.name;
  spawn(container_.read(paneOpenRouterProvider)->open(grid_, connectionId, std::move(options)), "grid.open_session");
}

void GridNavigation::openSessionSource(const QString& connectionId, const SessionGroup& group) const {
  if (!grid_) return;
  // The check for panes keeps an empty session from replacing the pane set with an empty list.
  if (!gridSupportsTiles(container_) || group.panes.isEmpty()) {
    navigateToSession(connectionId, group);
    return;
  }
  if (hooks_.activateTilesView) hooks_.activateTilesView();
  // Focus goes to the ranker's best pane, else the active one, else the first. The group has panes
  // at this point, so a focus is always found.
  std::optional<PaneRef> focus;
  if (const auto best = container_.read(queueRankerProvider).bestPaneForSession(connectionId, group.name)) {
    focus = PaneRef{connectionId, best->paneId};
  } else if (const MeshPane* pane = firstActiveElseFirst(group)) {
    focus = PaneRef{connectionId, pane->pane.id};
  }
  container_.read(currentPaneSetProvider)
      .replace(gridSessionPaneAddresses(connectionId, group), CurrentPaneSetSource::session, focus);
  container_.read(meshStateProvider).touchSession(connectionId, group.name);
}

void GridNavigation::openMachineSource(const MachineEntry& entry) const {
  if (!grid_) return;
  const QString& id = entry.connection.id;
  const std::optional<AttentionItem> best = container_.read(queueRankerProvider).bestPaneForConnection(id);
  const std::vector<PaneAddress> addresses = gridMachinePaneAddresses(entry);
  if (gridSupportsTiles(container_) && !addresses.empty()) {
    if (hooks_.activateTilesView) hooks_.activateTilesView();
    std::optional<PaneRef> focus = best ? std::optional<PaneRef>(PaneRef{id, best->paneId})
                                        : gridActivePaneForMachine(entry);
    // Reached when the ranker has no pane for the machine and none is active; `front()` is valid
    // because the branch requires addresses.
    if (!focus) focus = addresses.front().ref;
    container_.read(currentPaneSetProvider).replace(addresses, CurrentPaneSetSource::machine, focus);
    return;
  }
  // Without a ranked pane the options stay at their defaults and the router gets only the
  // connection id. With one, the pane set is narrowed to that pane first.
  PaneOpenOptions options;
  if (best) {
    container_.read(currentPaneSetProvider)
        .setSingle({{id, best->paneId}, best->sessionName, int(best->windowIndex)}, CurrentPaneSetSource::queue);
    options.sessionName = best->sessionName;
    options.windowIndex = int(best->windowIndex);
    options.paneId = best->paneId;
  }
  spawn(container_.read(paneOpenRouterProvider)->open(grid_, id, std::move(options)), "grid.open_machine");
}

void GridNavigation::showQueuePanes() const {
  if (!grid_) return;
  const AttentionQueueRanker& ranker = container_.read(queueRankerProvider);
  const PaneKeyResolver& resolver = container_.read(paneKeyResolverProvider);
  std::vector<PaneAddress> addresses;
  for (const AttentionItem& item : ranker.actionableItems()) {
    // The limit counts addresses kept, not items looked at: with a limit of 3 and the second of
    // five items unresolved, the first, third and fourth are shown.
    if (static_cast<int>(addresses.size()) == kGridQueueLimit) break;
    const std::optional<Connection> connection = resolver.resolveConnection(item.node, item.nodeIp);
    if (!connection) continue;
    addresses.push_back({{connection->id, item.paneId}, item.sessionName, int(item.windowIndex)});
  }
  // With nothing to show, the current pane set stays as it was.
  if (addresses.empty()) {
    if (OverlayHost* overlay = OverlayHost::of(grid_))
      overlay->showToast(
          dlString(container_, QStringLiteral("commandGridQueueIsClear"), QStringLiteral("Queue is clear")));
    return;
  }
  // Focus follows the ranker's order: the first item whose connection resolved.
  const PaneRef first = addresses.front().ref;
  container_.read(currentPaneSetProvider).replace(addresses, CurrentPaneSetSource::queue, first);
}

// Needs no grid widget, so it has no null check like the other methods.
void GridNavigation::showAllPanes() const { container_.read(currentPaneSetProvider).clear(); }

}  // namespace wendrake
