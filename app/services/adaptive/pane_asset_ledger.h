#pragma once
// Every pane's collected assets, newest first, by ledger key (connection id, a zero
// character, pane id). The collector that fills it from the pane's output writes
// through replacePane; the assets sheet removes and clears.

#include <map>

#include <QList>
#include <QString>

#include "app/services/adaptive/pane_asset.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct PaneAssetLedgerState {
  std::map<QString, QList<PaneAsset>> panes;
  bool operator==(const PaneAssetLedgerState&) const = default;

  // The pane's list, empty when it has none.
  QList<PaneAsset> assetsOf(const QString& ledgerKey) const;
};

class PaneAssetLedger final : public Notifier<PaneAssetLedgerState> {
 public:
  PaneAssetLedger() : Notifier(PaneAssetLedgerState{}) {}

  // Puts the pane's whole list (newest first); an empty list drops the pane.
  void replacePane(const QString& ledgerKey, QList<PaneAsset> assets);
  // Removes one asset by its key; the pane goes when its list empties. Unknown keys
  // change nothing.
  void remove(const QString& ledgerKey, const QString& assetKey);
  // Forgets the pane's list.
  void clear(const QString& ledgerKey);
};

extern NotifierProvider<PaneAssetLedger> paneAssetLedgerProvider;  // keepAlive

}  // namespace wendrake
