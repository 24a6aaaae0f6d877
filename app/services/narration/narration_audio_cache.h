#pragma once
// Synthesised phrases on disk, so a phrase spoken once with a voice plays again
// without the network: one headerless s16le mono file per phrase under
// "<cache>/narration_audio/<sha256>.pcm" and "manifest.json" with each file's
// sample rate, length and last use. Bounded by size, least recently used out first.
// Nothing raises: every file error is a miss or a phrase not stored.

#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QString>

#include "runtime/clock/timer.h"
#include "runtime/json/json.h"

namespace wendrake {

inline constexpr qint64 kNarrationCacheLimitBytes = 64LL * 1024 * 1024;
inline constexpr Millis kNarrationManifestSaveDelay{2'000};

struct NarrationCachedAudio {
  QByteArray pcm;
  int sampleRate = 0;
};

struct NarrationCacheEntry {
  int sampleRate = 0;
  qint64 bytes = 0;
  qint64 stamp = 0;  // last use, ms since the epoch, strictly increasing in a cache

  Json toJson() const;
  // None when a field is missing or not a number.
  static std::optional<NarrationCacheEntry> fromJson(const Json& j);
  bool operator==(const NarrationCacheEntry&) const = default;
};

class NarrationAudioCache {
 public:
  // `parentFolder` holds "narration_audio"; none: the per-application cache folder
  // (the temporary folder when there is none).
  explicit NarrationAudioCache(qint64 limitBytes = kNarrationCacheLimitBytes,
                               std::optional<QString> parentFolder = std::nullopt);
  ~NarrationAudioCache();
  NarrationAudioCache(const NarrationAudioCache&) = delete;
  NarrationAudioCache& operator=(const NarrationAudioCache&) = delete;

  // The phrase's audio for the voice, which becomes the most recently used; none on
  // a miss. An entry whose file has vanished is forgotten.
  std::optional<NarrationCachedAudio> get(const QString& phrase, const QString& voiceId);
  // Stores a phrase not cached yet (the first audio of a phrase and voice stays),
  // then evicts down to the limit. Empty PCM stores nothing.
  void put(const QString& phrase, const QString& voiceId, int sampleRate, const QByteArray& pcm);

  // Lower-case hex SHA-256 of the voice id, U+0000 and the trimmed phrase.
  static QString key(const QString& phrase, const QString& voiceId);
  // 64 lower-case hex digits: the only manifest keys taken (they name files that
  // are deleted).
  static bool isValidKey(const QString& key);

  // Writes the manifest now if a save is pending.
  void flush();

  // --- inspection ---
  qint64 totalBytes() const { return total_; }
  std::size_t entryCount() const { return entries_.size(); }
  std::optional<NarrationCacheEntry> entry(const QString& key) const;
  // Keys by insertion order.
  std::vector<QString> keys() const;
  // "" while disabled (or before first use).
  QString folder() const { return folder_.value_or(QString()); }

 private:
  void _ensureReady();
  void _loadManifest();
  qint64 _stamp();
  void _evictIfNeeded();
  void _scheduleSave();
  void _saveManifest();
  void _remove(const QString& key);
  QString _pathOf(const QString& key) const;

  struct Slot {
    NarrationCacheEntry entry;
    quint64 order = 0;
  };

  qint64 limit_;
  std::optional<QString> parent_;
  bool prepared_ = false;
  std::optional<QString> folder_;
  QHash<QString, Slot> entries_;
  std::map<quint64, QString> order_;  // insertion order
  quint64 nextOrder_ = 0;
  qint64 total_ = 0;
  qint64 lastStamp_ = 0;
  Debouncer save_{kNarrationManifestSaveDelay};
};

}  // namespace wendrake
