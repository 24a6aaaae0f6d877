/*
 * Wires the search history holder to the preference store and describes what the account purge
 * removes and resets for it.
 */
#include "app/providers/search_history_provider.h"

#include "app/providers/preferences_provider.h"
#include "app/services/auth/account_data_purge.h"
#include "runtime/async/completer.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

NotifierProvider<SearchHistoryNotifier> searchHistoryProvider(
    "searchHistoryProvider",
    [](Ref& ref) {
      // The holder takes a future of the store; the store is already at hand, so the completer is
      // completed before its future is handed over.
      Completer<PreferenceStore*> store;
      store.complete(ref.read(preferenceStoreProvider));
      return std::make_unique<SearchHistoryNotifier>(store.future());
    },
    Lifetime::keepAlive);

PurgeParticipant searchHistoryPurgeParticipant() {
  return PurgeParticipant{
      .label = QStringLiteral("searchHistory"),
      .keys = {QString::fromLatin1(kSearchHistoryKey)},
      .reset = [](ProviderContainer& container) { container.invalidate(searchHistoryProvider); },
  };
}

}  // namespace wendrake
