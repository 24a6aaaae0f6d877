#include "app/providers/fleet_view_providers.h"

#include "app/models/app_settings.h"
#include "app/models/connections_state.h"
#include "app/models/mesh_state.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/settings_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

PaneView fleetPaneView(const MeshPane& pane, const MachineState& machine, const PaneViewLanguages& languages) {
  const bool active = machine.cursor && machine.cursor->paneId == pane.pane.id;
  return PaneView::fromMeshPane(pane, languages.primary, languages.secondary, active);
}

}  // namespace

Provider<PaneViewLanguages> paneViewLanguagesProvider("paneViewLanguages", [](Ref& ref) {
  const AppSettings& settings = ref.watch(settingsProvider);
  PaneViewLanguages out{.primary = languageCode(settings.primaryLanguage)};
  if (settings.secondaryLanguage) out.secondary = languageCode(*settings.secondaryLanguage);
  return out;
});

Provider<QList<AttentionItem>> allAttentionItemsProvider(
    "allAttentionItems", [](Ref& ref) { return ref.watch(meshStateProvider).allAttentionItems(); });

Provider<PaneTitleMap> paneTitleMapProvider("paneTitleMap", [](Ref& ref) {
  const MeshState& mesh = ref.watch(meshStateProvider);
  const ConnectionsState& saved = ref.watch(connectionsProvider);
  const PaneViewLanguages& languages = ref.watch(paneViewLanguagesProvider);
  QHash<QString, QString> nodeKeys;
  for (const Connection& c : saved.connections) {
    if (const std::optional<QString> key = c.nodeKey()) nodeKeys.insert(c.id, *key);
  }
  PaneTitleMap out;
  for (const auto& [connectionId, machine] : mesh.machines) {
    const auto nodeKey = nodeKeys.constFind(connectionId);
    machine.forEachPane([&](const MeshPane& pane) {
      const PaneView view = fleetPaneView(pane, machine, languages);
      const QString suffix = u':' + pane.pane.id;
      out.byConnId.insert(connectionId + suffix, view);
      if (nodeKey != nodeKeys.constEnd()) out.byConnName.insert(*nodeKey + suffix, view);
      return true;
    });
  }
  return out;
});

ProviderFamily<PaneView, PaneRef> paneViewProvider("paneView", [](Ref& ref, const PaneRef& target) {
  const MeshState& mesh = ref.watch(meshStateProvider);
  const MachineState* machine = mesh.machine(target.connection);
  if (!machine) return PaneView::empty(target);
  const PaneViewLanguages& languages = ref.watch(paneViewLanguagesProvider);
  std::optional<PaneView> found;
  machine->forEachPane([&](const MeshPane& pane) {
    if (pane.pane.id != target.pane) return true;
    found = fleetPaneView(pane, *machine, languages);
    return false;
  });
  return found ? *found : PaneView::empty(target);
});

}  // namespace wendrake
