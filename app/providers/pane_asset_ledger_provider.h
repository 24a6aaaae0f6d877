#pragma once
// The pane assets as the application holds them: the ledger of what each pane showed,
// the store of the hub's curation answers, and the hub call that curates.

#include <memory>

#include "app/services/adaptive/asset_curation.h"
#include "app/services/adaptive/pane_asset_ledger.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct PurgeParticipant;

extern NotifierProvider<PaneAssetLedger> paneAssetLedgerProvider;  // keepAlive

extern Provider<std::shared_ptr<AssetCurationStore>> assetCurationStoreProvider;  // keepAlive

// The account's token and the hub address of the container.
extern Provider<AssetCurator> assetCuratorProvider;  // keepAlive

// The ledger's and the suggestions' preference records and their reset.
PurgeParticipant paneAssetsPurgeParticipant();

}  // namespace wendrake
