#pragma once
// The search history as a provider variable, over the preference store, and its part
// of the account purge.

#include "app/services/search/search_history_store.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct PurgeParticipant;

extern NotifierProvider<SearchHistoryNotifier> searchHistoryProvider;  // keepAlive

// Removes "search_history_v1" and invalidates the holder.
PurgeParticipant searchHistoryPurgeParticipant();

}  // namespace wendrake
