#pragma once
// The account purge's registry of one container, and the purge run over it. The
// registry is created with the stores it clears and the participants of the holders
// built into the application; later holders add theirs when they are created.

#include <memory>

#include <qcoro/qcorotask.h>

#include "app/services/auth/account_data_purge.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ProviderContainer;

// Owned by the container for its lifetime: fleet, connections, selection, journal,
// navigation, route restoration, direct URLs, route history, screen cache, and the
// participants other holders offer (downloads, work items, input queue, pane assets,
// lexicon, plugins, extension switches, snippets, search history).
extern Provider<std::shared_ptr<AccountPurgeRegistry>> accountPurgeRegistryProvider;  // keepAlive

// One purge of `container`'s account data (see AccountDataPurge::run).
QCoro::Task<void> runAccountDataPurge(ProviderContainer& container);
// Completes once no purge of `container` is running or queued.
QCoro::Task<void> waitAccountDataPurgeIdle(ProviderContainer& container);

}  // namespace wendrake
