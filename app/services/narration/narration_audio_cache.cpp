/*
 * Keeps synthesised phrases as PCM files next to a manifest, with a hash for lookup, an ordered
 * map for insertion order and a running byte total that must change together. The disk is first
 * used when get or put calls _ensureReady; if the folder cannot be made, folder_ stays empty, get
 * misses and put stores nothing. A hit or a store takes a new stamp and schedules a delayed
 * manifest save, and put evicts the lowest stamps before that save is scheduled.
 */
#include "app/services/narration/narration_audio_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace {

const QString kCacheTag = QStringLiteral("NarrationAudioCache");

void cacheLog(const QString& message) { consoleLog(kCacheTag, message, LogLevel::debug); }

QString defaultCacheParent() {
  // Tests point every folder under one root; the cache follows it.
  if (const QString root = AppFolders::overriddenRoot(); !root.isEmpty()) return root + QStringLiteral("/cache");
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  return cache.isEmpty() ? AppFolders::temporary() : cache;
}

// Whole numbers are read directly because a qint64 beyond 2^53 can lose digits as a double. A
// fractional number is cut toward zero: 2.9 gives 2.
std::optional<qint64> cacheInteger(const Json& j, const char* key) {
  const Json* v = json::member(j, key);
  if (!v || !v->is_number()) return std::nullopt;
  if (v->is_number_integer()) return v->get<qint64>();
  return static_cast<qint64>(v->get<double>());
}

}  // namespace

Json NarrationCacheEntry::toJson() const { return Json{{"sr", sampleRate}, {"b", bytes}, {"u", stamp}}; }

std::optional<NarrationCacheEntry> NarrationCacheEntry::fromJson(const Json& j) {
  const auto sr = cacheInteger(j, "sr");
  const auto b = cacheInteger(j, "b");
  const auto u = cacheInteger(j, "u");
  if (!sr || !b || !u) return std::nullopt;
  return NarrationCacheEntry{.sampleRate = int(*sr), .bytes = *b, .stamp = *u};
}

NarrationAudioCache::NarrationAudioCache(qint64 limitBytes, std::optional<QString> parentFolder)
    : limit_(limitBytes), parent_(std::move(parentFolder)) {}

NarrationAudioCache::~NarrationAudioCache() = default;

QString NarrationAudioCache::key(const QString& phrase, const QString& voiceId) {
  QByteArray bytes = voiceId.toUtf8();
  // The zero byte keeps the two parts apart: without it voice "ab" with phrase "c" and voice "a"
  // with phrase "bc" would both hash "abc" and share one file.
  bytes.append('\0');
  bytes.append(phrase.trimmed().toUtf8());
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool NarrationAudioCache::isValidKey(const QString& key) {
  if (key.size() != 64) return false;
  return std::all_of(key.begin(), key.end(), [](QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
  });
}

QString NarrationAudioCache::_pathOf(const QString& key) const { return *folder_ + QLatin1Char('/') + key + ".pcm"; }

void NarrationAudioCache::_ensureReady() {
  if (prepared_) return;
  // Set before the work is tried, so a failed setup is not repeated on each call and the cache
  // stays off for the life of this object.
  prepared_ = true;
  const QString parent = parent_.value_or(defaultCacheParent());
  const QString folder = parent + QStringLiteral("/narration_audio");
  // Narrated pane text is the user's: the folder is closed to others from its first run.
  if (parent.isEmpty() || !AppFolders::makeOwnerOnlyFolder(folder)) {
    cacheLog(QStringLiteral("audio cache init failed: cannot create ") + folder);
    return;
  }
  // Has to be set before _loadManifest, which dereferences folder_ to build its paths.
  folder_ = folder;
  _loadManifest();
}

void NarrationAudioCache::_loadManifest() {
  QFile file(*folder_ + QStringLiteral("/manifest.json"));
  if (!file.exists()) return;
  bool ok = file.open(QIODevice::ReadOnly);
  const std::optional<Json> manifest = ok ? json::parse(file.readAll()) : std::nullopt;
  ok = manifest && manifest->is_object();
  if (ok) {
    for (auto it = manifest->begin(); it != manifest->end(); ++it) {
      const QString k = QString::fromStdString(it.key());
      const std::optional<NarrationCacheEntry> e = NarrationCacheEntry::fromJson(it.value());
      // One bad entry rejects the whole manifest. A negative length would lower total_ and let the
      // folder grow past its limit.
      if (!isValidKey(k) || !e || e->bytes < 0) {
        ok = false;
        break;
      }
      if (entries_.contains(k)) continue;
      entries_.insert(k, Slot{*e, nextOrder_});
      order_.emplace(nextOrder_++, k);
      total_ += e->bytes;
      // Starting from the highest stamp on record makes the next _stamp() newer than every loaded
      // entry.
      lastStamp_ = std::max(lastStamp_, e->stamp);
    }
  }
  if (ok) return;
  // A manifest that cannot be read would leave every file it named on disk for good:
  // the folder starts empty instead.
  cacheLog(QStringLiteral("audio cache manifest unreadable; starting empty"));
  // Entries read before the bad one are already counted, so they go together with their bytes.
  entries_.clear();
  order_.clear();
  total_ = 0;
  QDir dir(*folder_);
  for (const QString& name : dir.entryList({QStringLiteral("*.pcm")}, QDir::Files)) dir.remove(name);
}

qint64 NarrationAudioCache::_stamp() {
  qint64 now = Clock::current().wallMillis();
  // A clock that stands still or goes back still gives a rising stamp: with lastStamp_ 5000 and a
  // clock of 4990 the result is 5001. Eviction order depends on this.
  if (now <= lastStamp_) now = lastStamp_ + 1;
  lastStamp_ = now;
  return now;
}

std::optional<NarrationCachedAudio> NarrationAudioCache::get(const QString& phrase, const QString& voiceId) {
  _ensureReady();
  if (!folder_) return std::nullopt;
  const QString k = key(phrase, voiceId);
  auto it = entries_.find(k);
  if (it == entries_.end()) return std::nullopt;
  QFile file(_pathOf(k));
  if (!file.exists()) {
    _remove(k);
    return std::nullopt;
  }
  // A file that exists but does not open is a plain miss: its entry stays, so a later get can
  // still succeed.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  NarrationCachedAudio out{file.readAll(), it->entry.sampleRate};
  it->entry.stamp = _stamp();
  _scheduleSave();
  return out;
}

void NarrationAudioCache::put(const QString& phrase, const QString& voiceId, int sampleRate, const QByteArray& pcm) {
  _ensureReady();
  if (!folder_ || pcm.isEmpty()) return;
  const QString k = key(phrase, voiceId);
  if (entries_.contains(k)) return;
  QSaveFile file(_pathOf(k));
  // QSaveFile puts the data under its final name only at commit, so a short write leaves no
  // partial file there. The entry is added only after the commit.
  if (!file.open(QIODevice::WriteOnly) || file.write(pcm) != pcm.size() || !file.commit()) return;
  AppFolders::makeOwnerOnlyFile(_pathOf(k));
  const NarrationCacheEntry e{.sampleRate = sampleRate, .bytes = pcm.size(), .stamp = _stamp()};
  entries_.insert(k, Slot{e, nextOrder_});
  order_.emplace(nextOrder_++, k);
  total_ += e.bytes;
  _evictIfNeeded();
  _scheduleSave();
}

// Drops the record only; _evictIfNeeded deletes the file itself. The entry is erased last because
// its byte count and order number are read through the iterator.
void NarrationAudioCache::_remove(const QString& k) {
  auto it = entries_.find(k);
  if (it == entries_.end()) return;
  total_ -= it->entry.bytes;
  order_.erase(it->order);
  entries_.erase(it);
}

void NarrationAudioCache::_evictIfNeeded() {
  if (total_ <= limit_) return;
  std::vector<std::pair<qint64, QString>> byUse;
  byUse.reserve(entries_.size());
  // A separate list is walked because _remove changes entries_ on the way.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) byUse.emplace_back(it->entry.stamp, it.key());
  std::sort(byUse.begin(), byUse.end());
  // Goes from the oldest stamp up and stops as soon as the total fits: with a limit of 100 and
  // entries of 60 and then 50 bytes, dropping the 60 is enough. The entry put has just added has
  // the newest stamp, so it goes only when it exceeds the limit alone.
  for (const auto& [stamp, k] : byUse) {
    if (total_ <= limit_) break;
    QFile::remove(_pathOf(k));
    _remove(k);
  }
}

void NarrationAudioCache::_scheduleSave() {
  save_.call([this] { _saveManifest(); });
}

void NarrationAudioCache::flush() { save_.flush(); }

void NarrationAudioCache::_saveManifest() {
  if (!folder_) return;
  Json manifest = Json::object();
  for (const auto& [order, k] : order_) manifest[k.toStdString()] = entries_.value(k).entry.toJson();
  QSaveFile file(*folder_ + QStringLiteral("/manifest.json"));
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(json::dumpBytes(manifest));
  if (file.commit()) AppFolders::makeOwnerOnlyFile(file.fileName());
}

std::optional<NarrationCacheEntry> NarrationAudioCache::entry(const QString& k) const {
  auto it = entries_.find(k);
  if (it == entries_.end()) return std::nullopt;
  return it->entry;
}

std::vector<QString> NarrationAudioCache::keys() const {
  std::vector<QString> out;
  out.reserve(order_.size());
  for (const auto& [order, k] : order_) out.push_back(k);
  return out;
}

}  // namespace wendrake
