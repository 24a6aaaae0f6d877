/*
 * Turns the mesh state and the two chosen languages into display views of panes: one map across
 * the machines, one view per requested pane, and a hash for a single machine. The three build
 * views through fleetPaneView, so a pane reads the same whichever way it is asked for. The
 * fleet-wide map also watches the saved connections, for their node keys, and reuses the views of
 * unchanged panes from a cache that outlasts each rebuild. The other two work their views out
 * afresh. The attention list is passed on from the mesh state as it is.
 */
#include "app/providers/fleet_view_providers.h"

#include <memory>
#include <vector>

#include "app/models/app_settings.h"
#include "app/models/connections_state.h"
#include "app/models/mesh_pane_sight.h"
#include "app/models/mesh_state.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/settings_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

// Copies the projection into an object the view shares ownership of, so the view stays valid after
// the mesh state it was read from is replaced. A pane without a projection passes null and is
// described by the session name and the fallback fields alone.
PaneView fleetPaneView(const QString& connectionId, const MeshPaneSight& seen, bool active,
                       const PaneViewLanguages& languages) {
  return PaneView::fromSharedProjection(
      seen.projection ? std::make_shared<const PaneStateProjection>(*seen.projection) : nullptr, seen.session.name,
      languages.primary, PaneRef{connectionId, seen.pane.id},
      {.active = active,
       .secondaryLanguage = languages.secondary,
       .fallbackTitle = seen.pane.title,
       .fallbackCommand = seen.pane.currentCommand,
       .fallbackWindow = seen.window.name,
       .fallbackAgent = seen.pane.agent});
}

// A machine without a cursor has no active pane.
bool fleetPaneIsActive(const MachineState& machine, const TmuxPane& pane) {
  return machine.cursor && machine.cursor->paneId == pane.id;
}

// One pane's view beside what it was built from: an equal pane on the next rebuild
// takes the view as it is instead of working out its labels again.
struct PaneTitleMapCacheEntry {
  QString paneId;
  QString sessionName;
  QString windowName;
  std::optional<QString> title;
  std::optional<QString> command;
  std::optional<QString> agent;
  bool active = false;
  PaneView view;  // its projection is the copy the view was built from
};

// The views of the last rebuild, per machine in walk order, for the languages they
// were built with.
struct PaneTitleMapCache {
  PaneViewLanguages languages;
  QHash<QString, std::vector<PaneTitleMapCacheEntry>> machines;
};

// Compares the short fields first and the projection last, by value, because the entry holds its
// own copy at another address. Two missing projections count as equal, one missing does not.
// Languages and connection id are not compared here: the cache is cleared when the languages
// change, and its entries are filed under the connection id.
bool paneTitleCacheFits(const PaneTitleMapCacheEntry& entry, const MeshPaneSight& seen, bool active) {
  if (entry.paneId != seen.pane.id || entry.active != active || entry.sessionName != seen.session.name ||
      entry.windowName != seen.window.name || entry.title != seen.pane.title ||
      entry.command != seen.pane.currentCommand || entry.agent != seen.pane.agent) {
    return false;
  }
  const PaneStateProjection* built = entry.view.projection.get();
  if (!built || !seen.projection) return !built && !seen.projection;
  return *built == *seen.projection;
}

// Records beside the view each pane-level input that fleetPaneView reads. An input added there
// must be stored here and compared in paneTitleCacheFits too, or a change in it would leave the
// old view in use.
PaneTitleMapCacheEntry paneTitleCacheEntry(const QString& connectionId, const MeshPaneSight& seen, bool active,
                                           const PaneViewLanguages& languages) {
  return PaneTitleMapCacheEntry{.paneId = seen.pane.id,
                                .sessionName = seen.session.name,
                                .windowName = seen.window.name,
                                .title = seen.pane.title,
                                .command = seen.pane.currentCommand,
                                .agent = seen.pane.agent,
                                .active = active,
                                .view = fleetPaneView(connectionId, seen, active, languages)};
}

// Watched by the map, so it lives exactly as long as the map does; its value never
// changes, only what it points at.
Provider<std::shared_ptr<PaneTitleMapCache>> paneTitleMapCacheProvider(
    "paneTitleMapCache", [](Ref&) { return std::make_shared<PaneTitleMapCache>(); });

}  // namespace

Provider<PaneViewLanguages> paneViewLanguagesProvider("paneViewLanguages", [](Ref& ref) {
  const AppSettings& settings = ref.watch(settingsProvider);
  PaneViewLanguages out{.primary = languageCode(settings.primaryLanguage)};
  if (settings.secondaryLanguage) out.secondary = languageCode(*settings.secondaryLanguage);
  return out;
});

Provider<QList<AttentionItem>> allAttentionItemsProvider(
    "allAttentionItems", [](Ref& ref) { return ref.watch(meshStateProvider).allAttentionItems(); });

// Files each view under the connection id and, where the connection has one, under its node key:
// pane %3 on connection c1 with node key n1 is found as "c1:%3" and as "n1:%3".
Provider<PaneTitleMap> paneTitleMapProvider("paneTitleMap", [](Ref& ref) {
  const MeshState& mesh = ref.watch(meshStateProvider);
  const ConnectionsState& saved = ref.watch(connectionsProvider);
  const PaneViewLanguages& languages = ref.watch(paneViewLanguagesProvider);
  PaneTitleMapCache& cache = *ref.watch(paneTitleMapCacheProvider);
  // Entries do not say which languages they were built with, so a change of either language has to
  // drop them all before the walk below looks at them.
  if (cache.languages != languages) {
    cache.machines.clear();
    cache.languages = languages;
  }
  // Gathered in one pass, so the machine loop needs a hash lookup instead of a search through the
  // connections. A connection without a node key is left out and its panes appear under the
  // connection id only.
  QHash<QString, QString> nodeKeys;
  for (const Connection& c : saved.connections) {
    if (const std::optional<QString> key = c.nodeKey()) nodeKeys.insert(c.id, *key);
  }
  PaneTitleMap out;
  QHash<QString, std::vector<PaneTitleMapCacheEntry>> rebuilt;
  for (const auto& [connectionId, machine] : mesh.machines) {
    const auto nodeKey = nodeKeys.constFind(connectionId);
    // Taken out of the cache: what this rebuild does not reach is gone from it.
    std::vector<PaneTitleMapCacheEntry> previous = cache.machines.take(connectionId);
    std::vector<PaneTitleMapCacheEntry> entries;
    entries.reserve(previous.size());
    forEachPaneSight(machine, [&](const MeshPaneSight& seen) {
      const bool active = fleetPaneIsActive(machine, seen.pane);
      // Each sight adds exactly one entry, so the count so far is this pane's position in the
      // walk, and it is compared with the entry at that position last time. If the walk was %1,
      // %2, %3 and %2 closes, %1 is reused, while %3 now meets the old entry of %2 and is built
      // again.
      const std::size_t at = entries.size();
      if (at < previous.size() && paneTitleCacheFits(previous[at], seen, active)) {
        // The position only grows, so an entry that has been moved from is not looked at again.
        entries.push_back(std::move(previous[at]));
      } else {
        entries.push_back(paneTitleCacheEntry(connectionId, seen, active, languages));
      }
      const PaneView& view = entries.back().view;
      const QString suffix = u':' + seen.pane.id;
      out.byConnId.insert(connectionId + suffix, view);
      if (nodeKey != nodeKeys.constEnd()) out.byConnName.insert(*nodeKey + suffix, view);
      return true;
    });
    if (!entries.empty()) rebuilt.insert(connectionId, std::move(entries));
  }
  // Replaces the whole hash, which also drops the machines that have left the mesh.
  cache.machines = std::move(rebuilt);
  return out;
});

ProviderFamily<PaneView, PaneRef> paneViewProvider("paneView", [](Ref& ref, const PaneRef& target) {
  const MeshState& mesh = ref.watch(meshStateProvider);
  const MachineState* machine = mesh.machine(target.connection);
  if (!machine) return PaneView::empty(target);
  const PaneViewLanguages& languages = ref.watch(paneViewLanguagesProvider);
  std::optional<PaneView> found;
  forEachPaneSight(*machine, [&](const MeshPaneSight& seen) {
    // Returning true goes on to the next sight; the false below ends the walk at the first match.
    if (seen.pane.id != target.pane) return true;
    found = fleetPaneView(machine->connectionId, seen, fleetPaneIsActive(*machine, seen.pane), languages);
    return false;
  });
  return found ? *found : PaneView::empty(target);
});

QHash<QString, PaneView> fleetPaneViews(const MachineState& machine, const PaneViewLanguages& languages) {
  QHash<QString, PaneView> out;
  forEachPaneSight(machine, [&](const MeshPaneSight& seen) {
    // The insert would replace an earlier view of the same pane, so the check is what keeps the
    // first sight, in step with the early stop in paneViewProvider.
    if (!out.contains(seen.pane.id))
      out.insert(seen.pane.id, fleetPaneView(machine.connectionId, seen, fleetPaneIsActive(machine, seen.pane), languages));
    return true;
  });
  return out;
}

}  // namespace wendrake
