#pragma once
// The hub's ranking of a pane's assets and the local store of rankings and votes.
// The service never fails: any failure gives the empty result. The store keeps two
// preference records (curations, votes), each a JSON object keyed by pane key, a
// zero character and the context key; its writes are serialised, each re-reading
// the record it changes, so quick successive writes never lose one another.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/adaptive/pane_asset.h"
#include "runtime/async/completer.h"

namespace wendrake {

class PreferenceStore;
class WriteChain;

struct AssetCurationResult {
  QString slateId;
  QList<int> rankedIndices;
  QString source;
  QString model;
  bool operator==(const AssetCurationResult&) const = default;
  bool isCurated() const { return !slateId.isEmpty() && !rankedIndices.isEmpty(); }
};

struct AssetCurationCandidate {
  PaneAssetKind kind = PaneAssetKind::path;
  QString target;  // what is sent: a URL without query and fragment
  qint64 lastSeenAtMs = 0;
  qint64 occurrences = 1;
  bool operator==(const AssetCurationCandidate&) const = default;
};

// The candidate sent for `asset` (curationSafeTarget of its target).
AssetCurationCandidate curationCandidateOf(const PaneAsset& asset);

inline constexpr char kCurateAssetsPath[] = "/adaptive-chips/curate-assets";

// POST hubHttpBase(hubAddress) + kCurateAssetsPath with the bearer token, 8 s limits.
// Empty at once without candidates, hub address or token, or when the address may not
// carry the token.
QCoro::Task<AssetCurationResult> curateAssets(QString accessToken, std::vector<AssetCurationCandidate> candidates,
                                              QString hubAddress, QString paneKey, QString paneSummary,
                                              QString paneTitle);

// Reads a 200 answer; the empty result for anything but the expected object.
AssetCurationResult assetCurationResultFromJson(const QByteArray& body);

struct CachedAssetCuration {
  QString slateId;
  QList<int> rankedIndices;
  QList<std::pair<QString, QString>> snapshot;  // (kind name, target)
  QString source;
  QString model;
  qint64 timeMs = 0;
  bool operator==(const CachedAssetCuration&) const = default;
};

inline constexpr char kAssetCurationCacheKey[] = "wd_asset_curation_cache_v1";
inline constexpr char kAssetVotesKey[] = "wd_asset_votes_v1";

class AssetCurationStore {
 public:
  static constexpr int kMaxCurations = 40;
  static constexpr int kMaxVoteEntries = 200;

  explicit AssetCurationStore(PreferenceStore& prefs);
  ~AssetCurationStore();

  // FNV-1a (32 bit) of the trimmed title, a zero character and the trimmed summary,
  // in lower-case hexadecimal; "∅" when both are empty.
  static QString contextKey(const QString& title, const QString& summary);

  // A hit comes with the time it had; the stored entry is stamped with now.
  std::optional<CachedAssetCuration> getCuration(const QString& paneKey, const QString& contextKey);
  // Drops the pane's entries of other contexts and keeps the 40 newest entries.
  void putCuration(const QString& paneKey, const QString& contextKey, const CachedAssetCuration& curation);
  std::map<QString, QString> getVotes(const QString& paneKey, const QString& contextKey) const;
  // Drops the pane's entries of other contexts; keeps the 200 latest-inserted entries.
  void putVote(const QString& paneKey, const QString& contextKey, const QString& target, const QString& vote);
  // Every curation and vote of the pane, in all contexts.
  void clearPane(const QString& paneKey);
  // Completes once every write queued so far is stored.
  Future<void> drained() const;

 private:
  PreferenceStore& prefs_;
  std::unique_ptr<WriteChain> writes_;
  // Writes still queued when the store goes are dropped: the preference store they
  // would write may be gone too.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The hub call the sheet makes; tests of the sheet may replace it.
using AssetCurator = std::function<QCoro::Task<AssetCurationResult>(
    std::vector<AssetCurationCandidate> candidates, QString paneKey, QString paneTitle, QString paneSummary)>;

}  // namespace wendrake
