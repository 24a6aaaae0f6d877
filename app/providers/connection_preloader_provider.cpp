/*
 * Supplies the preloader with callbacks into the application's providers and ties its disposal to
 * its own provider. The callbacks read at call time and watch nothing, so changed connections,
 * tree or display size reach the preloader without rebuilding it and losing its cache.
 */
#include "app/providers/connection_preloader_provider.h"

#include "app/models/attention_item.h"
#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/providers/connections_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/queue_ranker_provider.h"
#include "app/providers/terminal_display_provider.h"
#include "app/services/attention/queue_ranker.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/ssh/connection_preloader.h"
#include "app/services/terminal/terminal_content.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

ConnectionPreloaderSources connectionPreloaderSourcesFor(ProviderContainer& container) {
  // A plain pointer copied into the callbacks; the container must outlive the preloader that
  // stores them.
  ProviderContainer* c = &container;
  ConnectionPreloaderSources sources;
  sources.connections = [c] { return c->state(connectionsProvider).connections; };
  sources.actionableItems = [c] { return c->read(actionableAttentionItemsProvider); };
  sources.requestPaneContent = [c](QString nodeIp, QString paneId, int maxLines) {
    return c->read(hubProvider).requestPaneContent(std::move(nodeIp), std::move(paneId), maxLines);
  };
  sources.fetchTreeSnapshot = [c] { return c->read(hubProvider).fetchTreeSnapshot(); };
  // Returns the snapshot the hub state already holds, possibly none, whereas fetchTreeSnapshot
  // asks the hub for one.
  sources.pushedTreeSnapshot = [c] { return c->state(hubProvider).treeSnapshot; };
  sources.applyTree = [c](const HubTreeSnapshot& snapshot) {
    // Taken by value, so the resolver stays intact while the update below changes the mesh state.
    const PaneKeyResolver resolver = c->read(paneKeyResolverProvider);
    c->read(meshStateProvider).updateTreeFromHub(snapshot, resolver);
  };
  sources.displaySize = [c] {
    const TerminalDisplayState& display = c->state(terminalDisplayProvider);
    // Width comes first, then height.
    return std::pair<int, int>{display.paneWidth, display.paneHeight};
  };
  return sources;
}

Provider<QList<AttentionItem>> actionableAttentionItemsProvider(
    "actionableAttentionItemsProvider", [](Ref& ref) { return ref.watch(queueRankerProvider).actionable(); },
    Lifetime::keepAlive);

Provider<std::shared_ptr<ConnectionPreloader>> connectionPreloaderProvider(
    "connectionPreloaderProvider",
    [](Ref& ref) {
      auto preloader = std::make_shared<ConnectionPreloader>(connectionPreloaderSourcesFor(ref.container()));
      // The dispose callback holds the preloader weakly, so it does not prolong its life and does
      // nothing if it is already gone.
      std::weak_ptr<ConnectionPreloader> weak = preloader;
      ref.onDispose([weak] {
        if (auto p = weak.lock()) p->dispose();
      });
      return preloader;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
