/*
 * Turns provider state into row lists in two independent ways. The family keeps one provider per
 * set of row kinds: the set becomes a bit key, the key finds or creates the member, and that
 * member watches only the sources its kinds call for before handing them to buildWorkRows. The
 * pane source instead walks the listed panes of the saved connections, fills rows and open targets
 * in the same pass, and applies the groupings last. Both recompute from the watched state and keep
 * nothing between runs except the family's map of members.
 */
#include "app/providers/work_feed_list_provider.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "app/models/mesh_state.h"
#include "app/providers/closing_panes_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/groupings_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/work_feed_provider.h"
#include "app/providers/work_list_source_provider.h"
#include "app/services/pane_state/pane_titles.h"
#include "app/services/work_list/groupings.h"
#include "app/services/work_list/work_list_source.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

constexpr WorkRowKind kAllRowKinds[] = {WorkRowKind::strand, WorkRowKind::pane, WorkRowKind::visit};

// Inverse of keyOf: a kind whose enum value is 2 is tested with 1 << 2 = 4, so key 5 yields the
// kinds with values 0 and 2. Bits outside kAllRowKinds are ignored; a new kind must be added there
// or both directions drop it.
WorkRowKinds kindsOfKey(std::uint8_t key) {
  WorkRowKinds kinds;
  for (WorkRowKind kind : kAllRowKinds) {
    if (key & (1u << static_cast<unsigned>(kind))) kinds.insert(kind);
  }
  return kinds;
}

// Watching is conditional so that, say, a visit-only provider is not recomputed on mesh or feed
// changes. The closing view is watched for every set.
WorkRows computeWorkRows(Ref& ref, WorkRowKinds kinds) {
  WorkRowsSources sources{.kinds = kinds};
  sources.closing = &ref.watch(paneClosingViewProvider);
  const bool panes = kinds.contains(WorkRowKind::pane);
  const bool strands = kinds.contains(WorkRowKind::strand);
  if (strands || panes) sources.titles = &ref.watch(paneTitleMapProvider);
  if (strands) sources.feed = &ref.watch(workFeedProvider).items;
  if (panes) {
    if (strands) sources.feed = &ref.watch(workFeedProvider).items;
    sources.connections = &ref.watch(connectionsProvider).connections;
    sources.mesh = &ref.watch(meshStateProvider);
    sources.selectedConnectionId = ref.watch(selectedConnectionIdProvider);
  }
  // Declared outside the branch because sources holds only a pointer to it, which must stay valid
  // until buildWorkRows returns.
  NavigationHistoryRecentPages visits;
  if (kinds.contains(WorkRowKind::visit)) {
    visits = ref.watch(navigationHistoryProvider).recentPages();
    sources.visits = &visits;
  }
  return buildWorkRows(sources);
}

}  // namespace

WorkRowsFamily::WorkRowsFamily() = default;
WorkRowsFamily::~WorkRowsFamily() = default;

std::uint8_t WorkRowsFamily::keyOf(WorkRowKinds kinds) {
  std::uint8_t key = 0;
  for (WorkRowKind kind : kAllRowKinds) {
    if (kinds.contains(kind)) key |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind));
  }
  return key;
}

const Provider<WorkRows>& WorkRowsFamily::operator()(WorkRowKinds kinds) const {
  const std::uint8_t key = keyOf(kinds);
  auto it = members_.find(key);
  if (it == members_.end()) {
    const WorkRowKinds canonical = kindsOfKey(key);
    // Each provider sits behind a unique_ptr, so the returned reference survives later insertions,
    // and nothing here erases a member.
    it = members_
             .emplace(key, std::make_unique<Provider<WorkRows>>(
                               "workRows", [canonical](Ref& ref) { return computeWorkRows(ref, canonical); },
                               Lifetime::keepAlive))
             .first;
  }
  return *it->second;
}

const WorkRowsFamily workRowsProvider;

bool WorkListSourceData::operator==(const WorkListSourceData& other) const {
  // With equal sizes, finding every key of one hash in the other proves the key sets equal, so no
  // reverse pass is needed and hash order does not matter.
  if (items != other.items || targets.size() != other.targets.size()) return false;
  for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
    auto found = other.targets.constFind(it.key());
    if (found == other.targets.cend()) return false;
    const WorkListTarget& a = it.value();
    const WorkListTarget& b = found.value();
    if (a.connectionId != b.connectionId || a.sessionName != b.sessionName || a.windowIndex != b.windowIndex ||
        a.paneId != b.paneId) {
      return false;
    }
  }
  return true;
}

bool isNeedsYouRow(const WorkListItem& row) { return !row.container && row.attention == WorkAttention::needsYou; }

std::vector<WorkListItem> needsYouRows(const std::vector<WorkListItem>& items) {
  std::vector<WorkListItem> out;
  std::copy_if(items.begin(), items.end(), std::back_inserter(out), isNeedsYouRow);
  return out;
}

Provider<WorkListSourceData> workListSourceProvider(
    "workListSource",
    [](Ref& ref) {
      const QList<Connection>& connections = ref.watch(connectionsProvider).connections;
      const MeshState& mesh = ref.watch(meshStateProvider);
      const std::optional<QString> selected = ref.watch(selectedConnectionIdProvider);
      const PaneViewLanguages& languages = ref.watch(paneViewLanguagesProvider);
      WorkListSourceData out;
      std::vector<WorkListItem> rows;
      // Each machine's views in one walk, when its first pane is listed.
      QHash<QString, QHash<QString, PaneView>> views;
      forEachListedPane(connections, mesh, [&](const Connection& connection, const MachineState& machine,
                                               const MeshPane& pane, const QString& key) {
        out.targets.insert(key, WorkListTarget{connection.id, pane.session.name, pane.window.index, pane.pane.id});
        auto machineViews = views.find(pane.connectionId);
        if (machineViews == views.end()) {
          const MachineState* own = mesh.machine(pane.connectionId);
          // A machine the mesh does not know is cached with an empty map, so its panes get the
          // empty view below and still make a row.
          machineViews = views.insert(pane.connectionId, own ? fleetPaneViews(*own, languages) : QHash<QString, PaneView>());
        }
        const PaneView view = machineViews->value(pane.pane.id, PaneView::empty(pane.ref()));
        std::optional<QString> emoji;
        // An identity title gets no emoji even when the projection has one.
        if (view.projection && view.titleSource != PaneTitleSource::identity) emoji = view.projection->titleEmoji;
        // Focus needs both the selected connection and that machine's current target to match, so
        // the same pane id on another connection is not marked.
        rows.push_back(workItemFromMeshPane(
            pane, {.connectionId = connection.id,
                   .focused = selected == connection.id && machine.currentTarget() == pane.pane.id,
                   .machine = connection.name,
                   .title = view.primaryLabel,
                   .titleOriginal = paneViewOriginalTitle(&view),
                   .titleEmoji = emoji}));
      });
      out.items = applyGroupings(std::move(rows), ref.watch(groupingsProvider));
      return out;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
