#include "app/providers/account_purge_registry_provider.h"

#include "app/providers/asr_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_topology_provider.h"
#include "app/providers/direct_daemon_url_cache_provider.h"
#include "app/providers/download_manager_provider.h"
#include "app/providers/extension_toggles_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/pane_asset_ledger_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/project_plugins_sync_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/snippets_provider.h"
#include "app/providers/work_items_provider.h"
#include "app/services/adaptive/pane_asset_ledger.h"
#include "app/services/daemon/daemon_screen_cache_store.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/route/daemon_route_history.h"
#include "app/services/route/direct_daemon_url_cache.h"
#include "app/providers/search_history_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

// The reset of a holder that rebuilds itself from storage.
std::function<void(ProviderContainer&)> purgeInvalidating(const ProviderBase& provider) {
  return [&provider](ProviderContainer& container) { container.invalidate(provider); };
}

void addBuiltInPurgeParticipants(AccountPurgeRegistry& registry) {
  registry.add({.label = QStringLiteral("mesh"),
                .keys = {QStringLiteral("mesh_state_v2"), QStringLiteral("active_sessions")},
                .quiesce =
                    [](ProviderContainer& container) {
                      // Only a holder that exists has a save to cancel.
                      if (container.exists(meshStateProvider)) container.read(meshStateProvider).cancelPendingSave();
                    },
                .reset = purgeInvalidating(meshStateProvider)});
  registry.add({.label = QStringLiteral("connections"),
                .keys = {QStringLiteral("connections")},
                .reset = purgeInvalidating(connectionsProvider)});
  registry.add({.label = QStringLiteral("selectedConnection"), .reset = purgeInvalidating(selectedConnectionIdProvider)});
  registry.add({.label = QStringLiteral("operationJournal"),
                .keys = {QStringLiteral("wendrake_operation_journal_v1")},
                .reset =
                    [](ProviderContainer& container) {
                      if (container.exists(operationJournalProvider)) container.read(operationJournalProvider).clear();
                      container.invalidate(operationJournalProvider);
                    }});
  registry.add({.label = QStringLiteral("navigationHistory"),
                .keys = {QStringLiteral("navigation_history_v1")},
                .reset = purgeInvalidating(navigationHistoryProvider)});
  registry.add({.label = QStringLiteral("routeRestoration"),
                .keys = {QStringLiteral("saved_route")},
                .reset = purgeInvalidating(routeRestorationProvider)});
  registry.add({.label = QStringLiteral("directDaemonUrlCache"),
                .keys = {QString::fromLatin1(kDirectDaemonUrlCacheKey)},
                .reset = purgeInvalidating(directDaemonUrlCacheProvider)});
  registry.add({.label = QStringLiteral("daemonRouteHistory"),
                .keys = {QString::fromLatin1(kDaemonRouteHistoryKey)},
                .reset = purgeInvalidating(daemonRouteHistoryProvider)});
  // Old screens: the legacy preference entries and the cache folder. The daemon link
  // drops its in-memory screens itself.
  registry.add({.label = QStringLiteral("screenCache"),
                .prefixes = {QString::fromLatin1(DaemonScreenCacheStore::kLegacyPrefsPrefix)},
                .folders = {DaemonScreenCacheStore::defaultFolder()}});
  registry.add(downloadManagerPurgeParticipant());
  registry.add(workItemsPurgeParticipant());
  registry.add(inputQueuePurgeParticipant());
  registry.add(paneAssetsPurgeParticipant());
  registry.add(asrLexiconPurgeParticipant());
  registry.add(projectPluginsPurgeParticipant());
  registry.add(extensionTogglesPurgeParticipant());
  registry.add(snippetsPurgeParticipant());
  registry.add(searchHistoryPurgeParticipant());
}

}  // namespace

Provider<std::shared_ptr<AccountPurgeRegistry>> accountPurgeRegistryProvider(
    "accountPurgeRegistryProvider",
    [](Ref& ref) {
      // The stores are looked up when a run needs them, as a run may follow a reset of either.
      ProviderContainer* container = &ref.container();
      auto registry = std::make_shared<AccountPurgeRegistry>(PurgeStores{
          .preferences = [container] { return container->read(preferenceStoreProvider); },
          .secrets = [container] { return container->read(secureStoreBridgeProvider); },
      });
      addBuiltInPurgeParticipants(*registry);
      return registry;
    },
    Lifetime::keepAlive);

QCoro::Task<void> runAccountDataPurge(ProviderContainer& container) {
  return AccountDataPurge::run(container.read(accountPurgeRegistryProvider), container);
}

QCoro::Task<void> waitAccountDataPurgeIdle(ProviderContainer& container) {
  return AccountDataPurge::waitIdle(container.read(accountPurgeRegistryProvider));
}

}  // namespace wendrake
