/*
 * Asks a curation service which of a pane's assets are worth suggesting and keeps a count per pane
 * for display. ensureFresh decides whether a request is due, _curate runs it and stores the
 * ranking, and _publish replaces the state. A generation number, raised by each purge, keeps
 * results requested before it from being stored or shown afterwards.
 */
#include "app/providers/asset_suggestions_provider.h"

#include <cstdlib>
#include <vector>

#include "app/providers/pane_asset_ledger_provider.h"
#include "app/services/adaptive/asset_curation.h"
#include "app/services/adaptive/pane_asset_ledger.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

// Returns -1 for a pane without an entry, which callers can tell from 0, an entry with nothing to
// suggest.
int AssetSuggestionsState::countOf(const QString& ledgerKey) const {
  const auto it = panes.find(ledgerKey);
  return it == panes.end() ? -1 : it->second.suggestedCount;
}

AssetSuggestionsNotifier::AssetSuggestionsNotifier(ProviderContainer& container)
    : Notifier(AssetSuggestionsState{}), container_(container) {}

AssetSuggestionsNotifier::~AssetSuggestionsNotifier() = default;

void AssetSuggestionsNotifier::ensureFresh(QString accessToken, QString hubAddress, QString ledgerKey,
                                           QString curationKey, QString paneSummary, QString paneTitle) {
  if (inFlight(ledgerKey)) return;
  const qsizetype assets = container_.state(paneAssetLedgerProvider).assetsOf(ledgerKey).size();
  if (assets < kMinAssets) return;
  const QString contextKey = AssetCurationStore::contextKey(paneTitle, paneSummary);
  const auto it = state().panes.find(ledgerKey);
  if (it != state().panes.end()) {
    const AssetSuggestion& e = it->second;
    const qint64 age = Clock::current().wallMillis() - e.timeMs;
    // An entry is reused only if title and summary give the same context, it is young enough and
    // the asset count has hardly moved. The drift counts both ways: from 12 assets, 9 and 15 are
    // each a drift of 3.
    if (e.contextKey == contextKey && age < kFreshForMs && std::abs(assets - e.assetCount) < kAssetDrift) return;
  }
  // The arguments are passed by value because the task outlives this call.
  spawn(_curate(std::move(accessToken), std::move(hubAddress), std::move(ledgerKey), std::move(curationKey),
                contextKey, std::move(paneSummary), std::move(paneTitle)),
        "asset suggestions");
}

void AssetSuggestionsNotifier::_publish(const QString& ledgerKey, AssetSuggestion entry) {
  AssetSuggestionsState next = state();
  next.panes[ledgerKey] = std::move(entry);
  setState(std::move(next));
}

QCoro::Task<void> AssetSuggestionsNotifier::_curate(QString accessToken, QString hubAddress, QString ledgerKey,
                                                   QString curationKey, QString contextKey, QString paneSummary,
                                                   QString paneTitle) {
  // Set before the first suspension, so another ensureFresh for this pane returns at once while
  // the request runs.
  inFlight_.insert(ledgerKey);
  const auto it = state().panes.find(ledgerKey);
  const AssetSuggestion before = it == state().panes.end() ? AssetSuggestion{} : it->second;
  _publish(ledgerKey, before);
  const int generation = generation_;
  const std::weak_ptr<bool> alive = alive_;

  // The ranking refers to assets by position, so it must be resolved against this copy; the live
  // ledger may have changed by the time the answer arrives.
  const QList<PaneAsset> snapshot = container_.state(paneAssetLedgerProvider).assetsOf(ledgerKey);
  std::vector<AssetCurationCandidate> candidates;
  candidates.reserve(snapshot.size());
  for (const PaneAsset& asset : snapshot) candidates.push_back(curationCandidateOf(asset));
  auto curating = curateAssets(std::move(accessToken), std::move(candidates), std::move(hubAddress), curationKey,
                               std::move(paneSummary), std::move(paneTitle));
  const AssetCurationResult result = co_await std::move(curating);
  if (alive.expired()) co_return;

  // An answer without a slate id keeps the old count, yet the entry below still gets a new time
  // and context, so the next request waits for the usual freshness rules instead of following at
  // once.
  int count = before.suggestedCount;
  if (!result.slateId.isEmpty() && generation == generation_) {
    count = 0;
    for (int i : result.rankedIndices) {
      // Positions outside the snapshot and likely noise are not counted. With five assets, of
      // which number 2 is noise, a ranking of 0, 2 and 9 gives a count of 1.
      if (i >= 0 && i < snapshot.size() && !snapshot[i].isLikelyNoise()) ++count;
    }
    CachedAssetCuration cached{.slateId = result.slateId,
                               .rankedIndices = result.rankedIndices,
                               .source = result.source,
                               .model = result.model,
                               .timeMs = Clock::current().wallMillis()};
    // Kind and target are stored in snapshot order, so the cached positions can still be matched
    // to assets later.
    for (const PaneAsset& asset : snapshot) cached.snapshot.push_back({paneAssetKindName(asset.kind), asset.target});
    const std::shared_ptr<AssetCurationStore> store = container_.read(assetCurationStoreProvider);
    store->putCuration(curationKey, contextKey, cached);
    co_await store->drained();
    if (alive.expired()) co_return;
  }
  // Checked a second time because a purge may have happened while the store was draining;
  // publishing then would bring back an entry the purge had removed.
  if (generation == generation_) {
    _publish(ledgerKey, AssetSuggestion{count, contextKey, static_cast<int>(snapshot.size()),
                                        Clock::current().wallMillis()});
  }
  inFlight_.erase(ledgerKey);
}

// The generation is raised along with clearing the state, so a request still under way finds its
// number outdated and publishes nothing. Its in-flight mark stays until it ends.
void AssetSuggestionsNotifier::resetForPurge() {
  ++generation_;
  setState(AssetSuggestionsState{});
}

NotifierProvider<AssetSuggestionsNotifier> assetSuggestionsProvider(
    "assetSuggestionsProvider",
    [](Ref& ref) { return std::make_unique<AssetSuggestionsNotifier>(ref.container()); }, Lifetime::keepAlive);

}  // namespace wendrake
