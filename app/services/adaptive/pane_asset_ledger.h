#pragma once
// Every pane's collected assets, newest first, by ledger key (connection id, a zero
// character, pane id). The terminal screen feeds it each polled frame's link
// candidates; the assets sheet removes and clears. Panes keep their insertion order
// (eviction ties and "a pane keeps its place" depend on it); the whole ledger is saved
// one second after the last change and merged back in at start.

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "app/models/insertion_map.h"
#include "app/services/adaptive/pane_asset.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class PreferenceStore;
class Timer;
struct TerminalLinkCandidate;

inline constexpr char kPaneAssetsPrefKey[] = "wendrake_pane_assets_v1";

// An asset's identity as `PaneAsset::key` names it, without building that text: the
// ledger compares these on every frame.
struct PaneAssetId {
  PaneAssetKind kind = PaneAssetKind::path;
  QString target;
  bool operator==(const PaneAssetId&) const = default;
};
inline size_t qHash(const PaneAssetId& id, size_t seed = 0) {
  return qHashMulti(seed, static_cast<int>(id.kind), id.target);
}

struct PaneAssetLedgerState {
  InsertionMap<QString, QList<PaneAsset>> panes;
  bool operator==(const PaneAssetLedgerState&) const = default;

  // The pane's list, empty when it has none.
  QList<PaneAsset> assetsOf(const QString& ledgerKey) const;
};

class PaneAssetLedger final : public Notifier<PaneAssetLedgerState> {
 public:
  static constexpr int kMaxAssetsPerPane = 100;
  static constexpr int kMaxPanes = 60;

  // Without a store nothing is saved or restored.
  explicit PaneAssetLedger(PreferenceStore* prefs = nullptr);
  ~PaneAssetLedger() override;

  // One polled frame's sightings. An unchanged set of assets on screen costs one set
  // comparison and publishes nothing.
  void recordTerminalLinks(const QString& ledgerKey, const std::optional<QList<TerminalLinkCandidate>>& candidates);
  // Puts the pane's whole list (newest first); an empty list drops the pane. Only
  // tests seed a ledger this way.
  void replacePane(const QString& ledgerKey, QList<PaneAsset> assets);
  // Removes one asset by its key; the pane goes when its list empties. Unknown keys
  // change nothing. What is still on screen comes back on the next change of it.
  void remove(const QString& ledgerKey, const QString& assetKey);
  // Forgets the pane's list.
  void clear(const QString& ledgerKey);

  // Reads the stored ledger and merges it under what was recorded since start.
  void _restore();
  // The same on the next turn of the event loop, as the provider starts it: the first
  // frames may be recorded before it.
  void scheduleRestore();
  // Drops a pending save (the account purge deletes the record).
  void cancelPendingSave();
  // Empties the ledger and its frame memory without saving (after the purge).
  void resetForPurge();

  // Strictly increasing wall-clock milliseconds.
  qint64 _now();
  static QString _encodeLedger(const PaneAssetLedgerState& state);
  // Nothing on an error (with its text in `error`).
  static std::optional<InsertionMap<QString, QList<PaneAsset>>> _decodeLedger(const QString& text, QString* error);

  // Each held asset's identity with its last-seen time, as kept for the pane between
  // frames (empty for a pane without a list), and the panes that have one.
  using AssetIndex = QHash<PaneAssetId, qint64>;
  AssetIndex _assetIndex(const QString& ledgerKey) const { return assetIndex_.value(ledgerKey); }
  QList<QString> _indexedPanes() const { return assetIndex_.keys(); }
  static AssetIndex _indexOf(const QList<PaneAsset>& assets);

 private:
  // The identities on show in a pane's latest frame, each with the number of the frame
  // that last showed it: a frame updates them where they stand.
  struct FrameKeys {
    QHash<PaneAssetId, quint64> shown;
    quint64 frame = 0;
  };

  void _mergeIrregular(const QString& ledgerKey, const QList<PaneAsset>& sightings, const QList<bool>& wasShown,
                       qint64 now);
  void _commit(const QString& ledgerKey, QList<PaneAsset> assets);
  void _evictBeyondLimit(PaneAssetLedgerState& state, const QString& writtenKey);
  void _schedulePersist();
  void _persist();

  PreferenceStore* prefs_;
  // Never published: each pane's latest frame, and its list by identity (so a frame
  // with one new asset costs one lookup, not an index of the whole list).
  QHash<QString, FrameKeys> lastFrameKeys_;
  QHash<QString, AssetIndex> assetIndex_;
  std::unique_ptr<Timer> saveTimer_;
  std::unique_ptr<Timer> restoreTimer_;
  qint64 lastNow_ = 0;
};

}  // namespace wendrake
