#include "app/services/adaptive/pane_asset_ledger.h"

#include <algorithm>
#include <cmath>

#include "app/services/adaptive/asset_curation.h"
#include "app/services/terminal/terminal_link_candidate.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/core/log.h"
#include "runtime/json/json.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr Millis kSaveDelay{1000};

void ledgerLog(const QString& message) { consoleLog(u"pane-assets", message, LogLevel::warn); }

// What a candidate is recorded as: a URL without what may carry a secret.
std::optional<PaneAsset> sightingOf(const TerminalLinkCandidate& candidate) {
  if (candidate.isDir) return std::nullopt;
  PaneAsset asset;
  asset.target = candidate.target.trimmed();
  if (asset.target.isEmpty()) return std::nullopt;
  asset.kind = candidate.isUrl ? PaneAssetKind::url : PaneAsset::classifyPath(asset.target);
  if (asset.kind == PaneAssetKind::url) asset.target = curationSafeTarget(asset);
  if (asset.target.isEmpty()) return std::nullopt;
  return asset;
}

Json assetToJson(const PaneAsset& asset) {
  Json o = Json::object();
  o["kind"] = json::toStd(paneAssetKindName(asset.kind));
  o["target"] = json::toStd(asset.target);
  o["firstSeenAtMs"] = asset.firstSeenAtMs;
  o["lastSeenAtMs"] = asset.lastSeenAtMs;
  o["occurrences"] = asset.occurrences;
  return o;
}

// A stored number, truncated; a value of another type is an error, not a default.
bool storedNumber(const Json& o, const char* key, qint64 fallback, qint64* out, QString* error) {
  const Json* v = json::member(o, key);
  if (!v || v->is_null()) {
    *out = fallback;
    return true;
  }
  if (!v->is_number()) {
    *error = QStringLiteral("\"%1\" is not a number").arg(QString::fromLatin1(key));
    return false;
  }
  *out = v->is_number_integer() ? v->get<qint64>() : static_cast<qint64>(std::trunc(v->get<double>()));
  return true;
}

// Nothing for an entry that is skipped; false on an error that fails the restore.
bool assetFromJson(const Json& o, std::optional<PaneAsset>* out, QString* error) {
  out->reset();
  const Json* target = json::member(o, "target");
  const Json* kind = json::member(o, "kind");
  if (!target || !target->is_string() || target->get<std::string>().empty()) return true;
  if (!kind || !kind->is_string()) return true;
  const std::optional<PaneAssetKind> k = paneAssetKindFromName(QString::fromStdString(kind->get<std::string>()));
  if (!k) return true;
  PaneAsset a;
  a.kind = *k;
  a.target = QString::fromStdString(target->get<std::string>());
  if (!storedNumber(o, "firstSeenAtMs", 0, &a.firstSeenAtMs, error)) return false;
  if (!storedNumber(o, "lastSeenAtMs", a.firstSeenAtMs, &a.lastSeenAtMs, error)) return false;
  if (!storedNumber(o, "occurrences", 1, &a.occurrences, error)) return false;
  *out = std::move(a);
  return true;
}

}  // namespace

QList<PaneAsset> PaneAssetLedgerState::assetsOf(const QString& ledgerKey) const {
  const QList<PaneAsset>* list = panes.find(ledgerKey);
  return list ? *list : QList<PaneAsset>{};
}

PaneAssetLedger::PaneAssetLedger(PreferenceStore* prefs)
    : Notifier(PaneAssetLedgerState{}), prefs_(prefs), saveTimer_(std::make_unique<Timer>()), restoreTimer_(std::make_unique<Timer>()) {}

PaneAssetLedger::~PaneAssetLedger() = default;

qint64 PaneAssetLedger::_now() {
  qint64 now = Clock::current().wallMicros() / 1000;
  if (now <= lastNow_) now = lastNow_ + 1;
  lastNow_ = now;
  return now;
}

void PaneAssetLedger::recordTerminalLinks(const QString& ledgerKey,
                                          const std::optional<QList<TerminalLinkCandidate>>& candidates) {
  if (!candidates || candidates->isEmpty()) {
    lastFrameKeys_[ledgerKey].shown.clear();
    return;
  }
  // Identities first, marked where they stand with this frame's number: the common
  // frame shows what the last one showed, and needs no more.
  FrameKeys& keys = lastFrameKeys_[ledgerKey];
  const quint64 frame = ++keys.frame;
  const qsizetype previousCount = keys.shown.size();
  qsizetype stillShown = 0;
  QList<PaneAsset> sightings;
  QList<bool> wasShown;
  sightings.reserve(candidates->size());
  wasShown.reserve(candidates->size());
  for (const TerminalLinkCandidate& candidate : *candidates) {
    std::optional<PaneAsset> asset = sightingOf(candidate);
    if (!asset) continue;
    PaneAssetId id{asset->kind, asset->target};
    const auto at = keys.shown.find(id);
    bool shownBefore = false;
    if (at == keys.shown.end()) {
      keys.shown.insert(std::move(id), frame);
    } else {
      if (*at == frame) continue;  // the first candidate wins
      *at = frame;
      shownBefore = true;
      ++stillShown;
    }
    sightings.push_back(std::move(*asset));
    wasShown.push_back(shownBefore);
  }
  if (sightings.isEmpty()) {
    keys.shown.clear();
    return;
  }
  if (stillShown == previousCount && sightings.size() == stillShown) return;
  if (stillShown < previousCount) keys.shown.removeIf([frame](const auto& entry) { return entry.value() != frame; });

  const qint64 now = _now();
  const qsizetype paneAt = state().panes.indexOf(ledgerKey);
  const QList<PaneAsset>* held = paneAt < 0 ? nullptr : &state().panes.entries()[paneAt].second;
  AssetIndex& index = assetIndex_[ledgerKey];
  // The in-place merge needs the list as commits leave it: newest first, older than
  // now, one entry an identity. Restored or seeded lists may be otherwise.
  const bool regular =
      !held || (held->size() == index.size() && (held->isEmpty() || held->front().lastSeenAtMs < now) &&
                std::is_sorted(held->begin(), held->end(), [](const PaneAsset& a, const PaneAsset& b) {
                  return a.lastSeenAtMs > b.lastSeenAtMs;
                }));
  if (!regular) {
    _mergeIrregular(ledgerKey, sightings, wasShown, now);
    return;
  }
  QList<PaneAsset> fresh;
  QList<qsizetype> again;
  for (qsizetype i = 0; i < sightings.size(); ++i) {
    PaneAsset& seen = sightings[i];
    const auto at = index.constFind(PaneAssetId{seen.kind, seen.target});
    if (at == index.cend()) {
      seen.firstSeenAtMs = now;
      seen.lastSeenAtMs = now;
      seen.occurrences = 1;
      fresh.push_back(std::move(seen));
    } else if (!wasShown[i]) {
      // Its last-seen time finds it: the list is sorted by it, ties scanned.
      const qint64 lastSeen = *at;
      auto it = std::lower_bound(held->begin(), held->end(), lastSeen,
                                 [](const PaneAsset& a, qint64 t) { return a.lastSeenAtMs > t; });
      while (it != held->end() && !(it->kind == seen.kind && it->target == seen.target)) ++it;
      if (it != held->end()) again.push_back(it - held->begin());
    }
  }
  if (fresh.isEmpty() && again.isEmpty()) return;

  updateState([&](PaneAssetLedgerState& next) {
    if (paneAt < 0) next.panes.insert(ledgerKey, {});
    QList<PaneAsset>* list = &next.panes.valueAt(paneAt < 0 ? next.panes.size() - 1 : paneAt);
    // Seen again: to the front in their old order, as a stable sort by time puts them.
    for (const qsizetype at : again) {
      PaneAsset& a = (*list)[at];
      a.lastSeenAtMs = now;
      a.occurrences += 1;
      index.insert(PaneAssetId{a.kind, a.target}, now);
    }
    if (!again.isEmpty())
      std::stable_partition(list->begin(), list->end(), [now](const PaneAsset& a) { return a.lastSeenAtMs == now; });
    // New ones after them, in the frame's order.
    for (const PaneAsset& a : fresh) index.insert(PaneAssetId{a.kind, a.target}, now);
    if (again.isEmpty()) {
      for (qsizetype i = fresh.size(); i-- > 0;) list->prepend(std::move(fresh[i]));
    } else {
      for (qsizetype i = 0; i < fresh.size(); ++i) list->insert(again.size() + i, std::move(fresh[i]));
    }
    if (list->size() > kMaxAssetsPerPane) {
      for (qsizetype i = kMaxAssetsPerPane; i < list->size(); ++i)
        index.remove(PaneAssetId{(*list)[i].kind, (*list)[i].target});
      list->resize(kMaxAssetsPerPane);
    }
    _evictBeyondLimit(next, ledgerKey);
    return true;
  });
  _schedulePersist();
}

void PaneAssetLedger::_mergeIrregular(const QString& ledgerKey, const QList<PaneAsset>& sightings,
                                      const QList<bool>& wasShown, qint64 now) {
  QList<PaneAsset> merged = state().assetsOf(ledgerKey);
  QHash<PaneAssetId, qsizetype> positions;
  positions.reserve(merged.size() + sightings.size());
  for (qsizetype i = 0; i < merged.size(); ++i) positions.insert(PaneAssetId{merged[i].kind, merged[i].target}, i);
  bool changed = false;
  for (qsizetype i = 0; i < sightings.size(); ++i) {
    PaneAsset seen = sightings[i];
    PaneAssetId id{seen.kind, seen.target};
    const auto at = positions.constFind(id);
    if (at == positions.cend()) {
      seen.firstSeenAtMs = now;
      seen.lastSeenAtMs = now;
      seen.occurrences = 1;
      positions.insert(std::move(id), merged.size());
      merged.push_back(std::move(seen));
      changed = true;
    } else if (!wasShown[i]) {
      PaneAsset& again = merged[*at];
      again.lastSeenAtMs = now;
      again.occurrences += 1;
      changed = true;
    }
  }
  if (changed) _commit(ledgerKey, std::move(merged));
}

PaneAssetLedger::AssetIndex PaneAssetLedger::_indexOf(const QList<PaneAsset>& assets) {
  AssetIndex index;
  index.reserve(assets.size());
  for (const PaneAsset& a : assets) index.insert(PaneAssetId{a.kind, a.target}, a.lastSeenAtMs);
  return index;
}

void PaneAssetLedger::_commit(const QString& ledgerKey, QList<PaneAsset> assets) {
  // Stable, so assets of one frame keep the merged order (older ones first).
  std::stable_sort(assets.begin(), assets.end(),
                   [](const PaneAsset& a, const PaneAsset& b) { return a.lastSeenAtMs > b.lastSeenAtMs; });
  if (assets.size() > kMaxAssetsPerPane) assets.resize(kMaxAssetsPerPane);
  assetIndex_.insert(ledgerKey, _indexOf(assets));
  PaneAssetLedgerState next = state();
  next.panes.insert(ledgerKey, std::move(assets));
  _evictBeyondLimit(next, ledgerKey);
  setState(std::move(next));
  _schedulePersist();
}

void PaneAssetLedger::_evictBeyondLimit(PaneAssetLedgerState& next, const QString& writtenKey) {
  if (next.panes.size() <= kMaxPanes) return;
  const QString* oldest = nullptr;
  qint64 oldestNewest = 0;
  for (const auto& [key, list] : next.panes) {
    const qint64 newest = list.isEmpty() ? 0 : list.front().lastSeenAtMs;
    if (!oldest || newest < oldestNewest) {
      oldest = &key;
      oldestNewest = newest;
    }
  }
  // The pane being written is never the one evicted; the map then keeps one more
  // pane until a later commit.
  if (!oldest || *oldest == writtenKey) return;
  const QString evicted = *oldest;
  next.panes.remove(evicted);
  lastFrameKeys_.remove(evicted);
  assetIndex_.remove(evicted);
}

void PaneAssetLedger::replacePane(const QString& ledgerKey, QList<PaneAsset> assets) {
  PaneAssetLedgerState next = state();
  if (assets.isEmpty()) {
    next.panes.remove(ledgerKey);
    assetIndex_.remove(ledgerKey);
  } else {
    assetIndex_.insert(ledgerKey, _indexOf(assets));
    next.panes.insert(ledgerKey, std::move(assets));
  }
  setState(std::move(next));
  _schedulePersist();
}

void PaneAssetLedger::remove(const QString& ledgerKey, const QString& assetKey) {
  const QList<PaneAsset>* current = state().panes.find(ledgerKey);
  if (!current) return;
  QList<PaneAsset> kept = *current;
  if (kept.removeIf([&](const PaneAsset& a) { return a.key() == assetKey; }) == 0) return;
  replacePane(ledgerKey, std::move(kept));
}

void PaneAssetLedger::clear(const QString& ledgerKey) {
  if (!state().panes.contains(ledgerKey)) return;
  PaneAssetLedgerState next = state();
  next.panes.remove(ledgerKey);
  lastFrameKeys_.remove(ledgerKey);
  assetIndex_.remove(ledgerKey);
  setState(std::move(next));
  _schedulePersist();
}

void PaneAssetLedger::_schedulePersist() {
  if (!prefs_) return;
  saveTimer_->start(kSaveDelay, [this] { _persist(); });
}

void PaneAssetLedger::_persist() {
  if (!prefs_) return;
  const auto written = prefs_->setString(QString::fromLatin1(kPaneAssetsPrefKey), _encodeLedger(state()));
  if (!written) ledgerLog(QStringLiteral("persist failed: ") + written.error().message);
}

QString PaneAssetLedger::_encodeLedger(const PaneAssetLedgerState& state) {
  if (state.panes.empty()) return {};
  Json o = Json::object();
  for (const auto& [key, list] : state.panes) {
    Json items = Json::array();
    for (const PaneAsset& a : list) items.push_back(assetToJson(a));
    o[json::toStd(key)] = std::move(items);
  }
  return QString::fromStdString(json::dump(o));
}

std::optional<InsertionMap<QString, QList<PaneAsset>>> PaneAssetLedger::_decodeLedger(const QString& text,
                                                                                       QString* error) {
  InsertionMap<QString, QList<PaneAsset>> out;
  std::string parseError;
  const std::optional<Json> parsed = json::parse(text.toUtf8(), &parseError);
  if (!parsed) {
    *error = QStringLiteral("not JSON: ") + QString::fromStdString(parseError);
    return std::nullopt;
  }
  if (!parsed->is_object()) return out;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    if (!it->is_array()) continue;
    QList<PaneAsset> list;
    for (const Json& element : *it) {
      if (!element.is_object()) continue;
      std::optional<PaneAsset> asset;
      if (!assetFromJson(element, &asset, error)) return std::nullopt;
      if (asset) list.push_back(std::move(*asset));
    }
    if (!list.isEmpty()) out.insert(QString::fromStdString(it.key()), std::move(list));
  }
  return out;
}

void PaneAssetLedger::_restore() {
  if (!prefs_) return;
  const std::optional<QString> text = prefs_->getString(QString::fromLatin1(kPaneAssetsPrefKey));
  if (!text || text->isEmpty()) return;
  QString error;
  std::optional<InsertionMap<QString, QList<PaneAsset>>> decoded = _decodeLedger(*text, &error);
  if (!decoded) {
    ledgerLog(QStringLiteral("restore failed: ") + error);
    return;
  }
  if (decoded->empty()) return;
  PaneAssetLedgerState next;
  next.panes = std::move(*decoded);
  // Panes recorded since start keep their lists, in the stored order where stored.
  for (const auto& [key, list] : state().panes) next.panes.insert(key, list);
  assetIndex_.clear();
  for (const auto& [key, list] : next.panes) assetIndex_.insert(key, _indexOf(list));
  setState(std::move(next));
}

void PaneAssetLedger::scheduleRestore() {
  restoreTimer_->start(Millis{0}, [this] { _restore(); });
}

void PaneAssetLedger::cancelPendingSave() {
  saveTimer_->stop();
  restoreTimer_->stop();
}

void PaneAssetLedger::resetForPurge() {
  cancelPendingSave();
  lastFrameKeys_.clear();
  assetIndex_.clear();
  setState(PaneAssetLedgerState{});
}

}  // namespace wendrake
