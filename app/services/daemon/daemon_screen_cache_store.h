#pragma once
// The persisted half of the screen cache: one file per cached pane in a folder only
// this user can enter ("terminal-cache" under application support, 0700), each file
// 0600, named by the URL-safe Base64 of the cache key (connection + "::" + pane) and
// holding the entry's JSON object. Writes go through a temporary file and a rename,
// so a reader never sees half an entry. Screen text never goes to the preference store.

#include <optional>

#include <QString>
#include <QStringList>

#include "runtime/core/result.h"
#include "runtime/json/json.h"

namespace wendrake {

class PreferenceStore;

class DaemonScreenCacheStore {
 public:
  static constexpr int kMaxEntries = 16;
  static constexpr qint64 kMaxContentBytes = 786432;
  // The prefix of the entries an earlier version kept in the preference store.
  static constexpr const char* kLegacyPrefsPrefix = "daemon_terminal_cache:";

  // `folder` is made (0700) on the first write; the default is under application support.
  explicit DaemonScreenCacheStore(QString folder = defaultFolder());

  static QString defaultFolder();
  // "YzE6OiUz" for "c1::%3": URL-safe Base64 with "=" padding.
  static QString fileNameForCacheKey(const QString& cacheKey);

  const QString& folder() const { return folder_; }
  Result<void, QString> save(const QString& cacheKey, const Json& entry);
  // Stores an entry already written as JSON text (one object).
  Result<void, QString> saveText(const QString& cacheKey, const QByteArray& text);
  // None when missing, unreadable or not a JSON object.
  std::optional<Json> load(const QString& cacheKey) const;
  Result<void, QString> forget(const QString& cacheKey);
  // Keeps the kMaxEntries newest files by "cached_at_ms" (unreadable ones count as 0
  // and go first) and removes the rest and stray temporary files; returns how many went.
  int sweep();
  // Removes every legacy entry from the preference store; returns how many went.
  static int sweepLegacyPreferences(PreferenceStore& prefs);
  // The cache files present, by file name.
  QStringList fileNames() const;

 private:
  QString folder_;
};

}  // namespace wendrake
