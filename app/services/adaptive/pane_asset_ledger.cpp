#include "app/services/adaptive/pane_asset_ledger.h"

namespace wendrake {

QList<PaneAsset> PaneAssetLedgerState::assetsOf(const QString& ledgerKey) const {
  const auto it = panes.find(ledgerKey);
  return it == panes.end() ? QList<PaneAsset>{} : it->second;
}

void PaneAssetLedger::replacePane(const QString& ledgerKey, QList<PaneAsset> assets) {
  auto next = state();
  if (assets.isEmpty())
    next.panes.erase(ledgerKey);
  else
    next.panes[ledgerKey] = std::move(assets);
  setState(std::move(next));
}

void PaneAssetLedger::remove(const QString& ledgerKey, const QString& assetKey) {
  auto next = state();
  const auto it = next.panes.find(ledgerKey);
  if (it == next.panes.end()) return;
  const qsizetype removed = it->second.removeIf([&](const PaneAsset& a) { return a.key() == assetKey; });
  if (removed == 0) return;
  if (it->second.isEmpty()) next.panes.erase(it);
  setState(std::move(next));
}

void PaneAssetLedger::clear(const QString& ledgerKey) {
  auto next = state();
  if (next.panes.erase(ledgerKey) == 0) return;
  setState(std::move(next));
}

NotifierProvider<PaneAssetLedger> paneAssetLedgerProvider(
    "paneAssetLedgerProvider", [](Ref&) { return std::make_unique<PaneAssetLedger>(); }, Lifetime::keepAlive);

}  // namespace wendrake
