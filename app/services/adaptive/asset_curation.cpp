#include "app/services/adaptive/asset_curation.h"

#include <limits>

#include <QUrl>

#include "app/services/auth/auth_notifier.h"
#include "app/services/hub/hub_url.h"
#include "runtime/async/write_chain.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"
#include "runtime/json/json.h"
#include "runtime/net/http_client.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

constexpr Millis kCurateTimeout{8'000};

QString curationEntryKey(const QString& paneKey, const QString& contextKey) {
  return paneKey + QChar(u'\0') + contextKey;
}

// A missing, empty or unreadable record reads as an empty object.
Json readCurationRecord(const PreferenceStore& prefs, const char* key) {
  const std::optional<QString> text = prefs.getString(QString::fromLatin1(key));
  if (!text || text->isEmpty()) return Json::object();
  std::optional<Json> parsed = json::parse(text->toUtf8());
  return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

void writeCurationRecord(PreferenceStore& prefs, const char* key, const Json& record) {
  const auto written = prefs.setString(QString::fromLatin1(key), QString::fromStdString(record.dump()));
  if (!written) consoleLog(u"assets", QStringLiteral("could not store %1").arg(QString::fromLatin1(key)), LogLevel::warn);
}

// Removes the pane's entries whose context is not `keep`.
void dropOtherContexts(Json& record, const QString& paneKey, const std::string& keep) {
  const std::string prefix = json::toStd(paneKey + QChar(u'\0'));
  for (auto it = record.begin(); it != record.end();) {
    if (it.key() != keep && it.key().rfind(prefix, 0) == 0)
      it = record.erase(it);
    else
      ++it;
  }
}

QString curationText(const Json& object, const char* key) {
  if (!object.contains(key)) return {};
  return object[key].is_string() ? QString::fromStdString(object[key].get<std::string>()) : QString();
}

CachedAssetCuration cachedCurationFromJson(const Json& entry) {
  CachedAssetCuration out;
  if (!entry.is_object()) return out;
  out.slateId = curationText(entry, "s");
  if (entry.contains("r") && entry["r"].is_array())
    for (const auto& i : entry["r"])
      if (i.is_number()) out.rankedIndices.push_back(static_cast<int>(i.get<double>()));
  if (entry.contains("n") && entry["n"].is_array())
    for (const auto& a : entry["n"])
      if (a.is_object()) out.snapshot.push_back({curationText(a, "kind"), curationText(a, "target")});
  out.source = curationText(entry, "src");
  out.model = curationText(entry, "m");
  if (entry.contains("t") && entry["t"].is_number()) out.timeMs = entry["t"].get<qint64>();
  return out;
}

}  // namespace

AssetCurationCandidate curationCandidateOf(const PaneAsset& asset) {
  return {asset.kind, curationSafeTarget(asset), asset.lastSeenAtMs, asset.occurrences};
}

AssetCurationResult assetCurationResultFromJson(const QByteArray& body) {
  const std::optional<Json> parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return {};
  const Json& o = *parsed;
  AssetCurationResult out;
  for (const char* key : {"slateId", "source", "model"})
    if (o.contains(key) && !o[key].is_string() && !o[key].is_null()) return {};
  if (o.contains("rankedIndices")) {
    if (!o["rankedIndices"].is_array()) return {};
    for (const auto& i : o["rankedIndices"])
      if (i.is_number()) out.rankedIndices.push_back(static_cast<int>(i.get<double>()));
  }
  if (o.contains("droppedForBudget") && !o["droppedForBudget"].is_number() && !o["droppedForBudget"].is_null()) return {};
  out.slateId = curationText(o, "slateId");
  out.source = curationText(o, "source");
  out.model = curationText(o, "model");
  return out;
}

QCoro::Task<AssetCurationResult> curateAssets(QString accessToken, std::vector<AssetCurationCandidate> candidates,
                                              QString hubAddress, QString paneKey, QString paneSummary,
                                              QString paneTitle) {
  if (candidates.empty() || hubAddress.isEmpty() || accessToken.isEmpty()) co_return AssetCurationResult{};
  const QUrl url(hubHttpBase(hubAddress) + QString::fromLatin1(kCurateAssetsPath));
  if (!mayCarryToken(url)) co_return AssetCurationResult{};
  Json list = Json::array();
  for (const auto& c : candidates)
    list.push_back({{"kind", json::toStd(paneAssetKindName(c.kind))},
                    {"target", json::toStd(c.target)},
                    {"lastSeenAtMs", c.lastSeenAtMs},
                    {"occurrences", c.occurrences}});
  Json body = {{"paneKey", json::toStd(paneKey)},
               {"paneTitle", json::toStd(paneTitle)},
               {"paneSummary", json::toStd(paneSummary)},
               {"candidates", std::move(list)}};
  HttpRequest request{.method = "POST", .url = url, .json = std::move(body), .bearerToken = accessToken};
  request.connectionTimeout = kCurateTimeout;
  request.connectTimeout = kCurateTimeout;
  request.answerTimeout = kCurateTimeout;
  request.responseTimeout = Millis{0};
  HttpClient client;
  auto sending = client.send(std::move(request));
  auto answer = co_await std::move(sending);
  if (!answer || answer.value().status != 200) co_return AssetCurationResult{};
  co_return assetCurationResultFromJson(answer.value().body);
}

AssetCurationStore::AssetCurationStore(PreferenceStore& prefs) : prefs_(prefs), writes_(std::make_unique<WriteChain>()) {}

AssetCurationStore::~AssetCurationStore() = default;

QString AssetCurationStore::contextKey(const QString& title, const QString& summary) {
  const QString t = title.trimmed();
  const QString s = summary.trimmed();
  if (t.isEmpty() && s.isEmpty()) return QString(QChar(0x2205));
  const QString joined = t + QChar(u'\0') + s;
  quint32 hash = 0x811C9DC5u;
  for (const QChar ch : joined) {
    hash ^= ch.unicode();
    hash *= 16777619u;
  }
  return QString::number(hash, 16);
}

std::optional<CachedAssetCuration> AssetCurationStore::getCuration(const QString& paneKey, const QString& contextKey) {
  const std::string key = json::toStd(curationEntryKey(paneKey, contextKey));
  const Json record = readCurationRecord(prefs_, kAssetCurationCacheKey);
  if (!record.contains(key)) return std::nullopt;
  CachedAssetCuration hit = cachedCurationFromJson(record[key]);
  const qint64 now = Clock::current().wallMillis();
  PreferenceStore* prefs = &prefs_;
  writes_->enqueue([prefs, key, now, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    Json latest = readCurationRecord(*prefs, kAssetCurationCacheKey);
    if (!latest.contains(key) || !latest[key].is_object()) return;
    latest[key]["t"] = now;
    writeCurationRecord(*prefs, kAssetCurationCacheKey, latest);
  });
  return hit;
}

void AssetCurationStore::putCuration(const QString& paneKey, const QString& contextKey,
                                     const CachedAssetCuration& curation) {
  const std::string key = json::toStd(curationEntryKey(paneKey, contextKey));
  Json entry = Json::object();
  entry["s"] = json::toStd(curation.slateId);
  Json ranked = Json::array();
  for (int i : curation.rankedIndices) ranked.push_back(i);
  entry["r"] = std::move(ranked);
  Json snapshot = Json::array();
  for (const auto& [kind, target] : curation.snapshot)
    snapshot.push_back({{"kind", json::toStd(kind)}, {"target", json::toStd(target)}});
  entry["n"] = std::move(snapshot);
  entry["src"] = json::toStd(curation.source);
  entry["m"] = json::toStd(curation.model);
  entry["t"] = curation.timeMs;
  PreferenceStore* prefs = &prefs_;
  const QString pane = paneKey;
  writes_->enqueue([prefs, key, pane, entry, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    Json record = readCurationRecord(*prefs, kAssetCurationCacheKey);
    dropOtherContexts(record, pane, key);
    record[key] = entry;
    while (record.size() > static_cast<std::size_t>(kMaxCurations)) {
      auto oldest = record.begin();
      qint64 oldestT = std::numeric_limits<qint64>::max();
      for (auto it = record.begin(); it != record.end(); ++it) {
        const qint64 t = it->is_object() && it->contains("t") && (*it)["t"].is_number() ? (*it)["t"].get<qint64>() : 0;
        if (t < oldestT) {
          oldestT = t;
          oldest = it;
        }
      }
      record.erase(oldest);
    }
    writeCurationRecord(*prefs, kAssetCurationCacheKey, record);
  });
}

std::map<QString, QString> AssetCurationStore::getVotes(const QString& paneKey, const QString& contextKey) const {
  std::map<QString, QString> out;
  const std::string key = json::toStd(curationEntryKey(paneKey, contextKey));
  const Json record = readCurationRecord(prefs_, kAssetVotesKey);
  if (!record.contains(key) || !record[key].is_object()) return out;
  for (auto it = record[key].begin(); it != record[key].end(); ++it)
    if (it->is_string()) out[QString::fromStdString(it.key())] = QString::fromStdString(it->get<std::string>());
  return out;
}

void AssetCurationStore::putVote(const QString& paneKey, const QString& contextKey, const QString& target,
                                 const QString& vote) {
  const std::string key = json::toStd(curationEntryKey(paneKey, contextKey));
  PreferenceStore* prefs = &prefs_;
  const QString pane = paneKey;
  const std::string t = json::toStd(target);
  const std::string v = json::toStd(vote);
  writes_->enqueue([prefs, key, pane, t, v, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    Json record = readCurationRecord(*prefs, kAssetVotesKey);
    dropOtherContexts(record, pane, key);
    if (!record.contains(key) || !record[key].is_object()) record[key] = Json::object();
    record[key][t] = v;
    while (record.size() > static_cast<std::size_t>(kMaxVoteEntries)) record.erase(record.begin());
    writeCurationRecord(*prefs, kAssetVotesKey, record);
  });
}

void AssetCurationStore::clearPane(const QString& paneKey) {
  PreferenceStore* prefs = &prefs_;
  const QString pane = paneKey;
  writes_->enqueue([prefs, pane, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    for (const char* name : {kAssetCurationCacheKey, kAssetVotesKey}) {
      Json record = readCurationRecord(*prefs, name);
      dropOtherContexts(record, pane, std::string());
      writeCurationRecord(*prefs, name, record);
    }
  });
}

Future<void> AssetCurationStore::drained() const { return writes_->drained(); }

}  // namespace wendrake
