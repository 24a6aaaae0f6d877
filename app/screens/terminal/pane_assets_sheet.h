#pragma once
// The bottom sheet of what one pane's output mentioned: "Suggested" (the hub's
// ranking, with useful / not useful votes) and "All" (files and links). Rows open,
// insert into the pane's input, or from their menu copy and remove. The curation is
// asked once per opening unless a fresh cached one still fits the pane's content.

#include <functional>
#include <map>
#include <memory>

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/services/adaptive/asset_curation.h"
#include "app/services/adaptive/pane_asset.h"

class QLabel;
class QTabWidget;
class QVBoxLayout;
class QStackedWidget;

namespace wendrake {

class AppButton;
class Consumer;
class ProviderContainer;

struct PaneAssetsSheetInputs {
  QString ledgerKey;  // connection id, a zero character, pane id
  std::function<void(QString path)> onOpen;
  std::function<void(QString text)> onInsert;
  QString paneKey;  // connection id ":" session ":" pane id
  QString paneTitle;
  QString paneSummary;
};

// Whether a cached curation is out of date: 8 or more new live targets, or new ones
// at 40 % or more of the cached set. Vanished targets do not count; an empty cached
// set never progresses.
bool assetLedgerProgressed(const QSet<QString>& cachedTargets, const QSet<QString>& liveTargets);

// "just now", "5m", "3h", "2d"; empty for a time below 1.
QString paneAssetAgo(qint64 lastSeenMs, qint64 nowMs);

// An asset from a cached snapshot entry: the kind by name, else classified.
PaneAsset paneAssetFromSnapshot(const QString& kindName, const QString& target);

class PaneAssetsSheet : public ScopedView<> {
  Q_OBJECT

 public:
  static constexpr int kSuggestedPage = 10;
  static constexpr qint64 kFreshCurationMs = 600'000;
  static constexpr int kCurationThreshold = 5;  // more assets than this are curated

  PaneAssetsSheet(ProviderContainer& container, PaneAssetsSheetInputs inputs, QWidget* parent = nullptr);
  ~PaneAssetsSheet() override;

  QString contextKey() const;
  const QList<PaneAsset>& snapshot() const { return snapshot_; }
  const AssetCurationResult& curation() const { return curation_; }
  bool loaded() const { return loaded_; }
  bool slateLogged() const { return slateLogged_; }
  bool curated() const { return curation_.isCurated(); }
  const std::map<int, QString>& votes() const { return votes_; }
  // The snapshot indices the Suggested tab shows (curated only).
  QList<int> shownSuggestions() const;
  // Indices the curated list would show before the page limit.
  QList<int> suggestedCandidates() const;
  int hubRequests() const { return hubRequests_; }

  void vote(int snapshotIndex, const QString& vote);
  void openAsset(const PaneAsset& asset);
  void insertAsset(const PaneAsset& asset);
  void copyAsset(const PaneAsset& asset);
  void removeAsset(const PaneAsset& asset);
  void clearAll();
  void showMenu(const PaneAsset& asset);
  void expand();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<PaneAsset> live() const;
  QCoro::Task<void> _requestCuration();
  void _applyPersistedVotes();
  void _logSlateOnce(const QList<int>& displayed);
  void render(Consumer& c) override;
  void fillSuggested(QVBoxLayout& column);
  void fillDetected(QVBoxLayout& column, const QList<PaneAsset>& assets);
  QWidget* row(const PaneAsset& asset, std::optional<int> snapshotIndex);
  void showMessage(const QString& text);

  ProviderContainer& container_;
  PaneAssetsSheetInputs inputs_;
  QList<PaneAsset> snapshot_;
  AssetCurationResult curation_;
  bool loaded_ = false;
  bool slateLogged_ = false;
  bool expanded_ = false;
  std::map<int, QString> votes_;
  int hubRequests_ = 0;
  QLabel* title_ = nullptr;
  AppButton* clear_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QLabel* empty_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QWidget* suggestedPage_ = nullptr;
  QWidget* allPage_ = nullptr;
  QColor surface_, text_, muted_, accent_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
