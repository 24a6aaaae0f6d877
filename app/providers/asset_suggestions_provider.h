#pragma once
// How many of each pane's assets the hub suggests looking at, the number on the
// terminal's assets rail button. Kept in memory only: a pane is asked about again
// once its title or summary changes, 10 minutes pass or it gains or loses 8 assets.

#include <map>
#include <memory>
#include <set>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ProviderContainer;

struct AssetSuggestion {
  int suggestedCount = -1;  // -1 while not known
  QString contextKey;
  int assetCount = 0;
  qint64 timeMs = 0;
  bool operator==(const AssetSuggestion&) const = default;
};

struct AssetSuggestionsState {
  std::map<QString, AssetSuggestion> panes;  // by ledger key
  bool operator==(const AssetSuggestionsState&) const = default;

  // The pane's suggested count, -1 when it has none.
  int countOf(const QString& ledgerKey) const;
};

class AssetSuggestionsNotifier final : public Notifier<AssetSuggestionsState> {
 public:
  static constexpr int kMinAssets = 6;
  static constexpr qint64 kFreshForMs = 600'000;
  static constexpr int kAssetDrift = 8;

  explicit AssetSuggestionsNotifier(ProviderContainer& container);
  ~AssetSuggestionsNotifier() override;

  // Returns at once; asks the hub when the pane's count is missing or stale.
  void ensureFresh(QString accessToken, QString hubAddress, QString ledgerKey, QString curationKey,
                   QString paneSummary, QString paneTitle);
  bool inFlight(const QString& ledgerKey) const { return inFlight_.count(ledgerKey) > 0; }
  // Forgets every pane (after the account purge).
  void resetForPurge();

  QCoro::Task<void> _curate(QString accessToken, QString hubAddress, QString ledgerKey, QString curationKey,
                            QString contextKey, QString paneSummary, QString paneTitle);

 private:
  void _publish(const QString& ledgerKey, AssetSuggestion entry);

  ProviderContainer& container_;
  std::set<QString> inFlight_;
  // Curations started before a purge publish nothing after it.
  int generation_ = 0;
  // Expires with the notifier: a curation that outlives it touches nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern NotifierProvider<AssetSuggestionsNotifier> assetSuggestionsProvider;  // keepAlive

}  // namespace wendrake
