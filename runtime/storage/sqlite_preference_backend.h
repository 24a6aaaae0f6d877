#pragma once
// Preferences in one SQLite file (WAL journal, synchronous=FULL). Each write is its
// own transaction, committed and synced to the disk before it returns, so a write
// reported as done survives a crash and a power cut alike. A file that is not a database or fails its
// integrity check, on open or while loading, is renamed aside with its -wal and
// -shm files (never deleted), reported in the open report and on the console, and
// a fresh empty file takes its place.
// Needs no application object: it uses only QString and QFile of Qt.

#include <memory>

#include "runtime/storage/preference_backend.h"

struct sqlite3;
struct sqlite3_stmt;

namespace wendrake {

class SqlitePreferenceBackend final : public PreferenceBackend {
 public:
  static Result<std::unique_ptr<SqlitePreferenceBackend>, PreferenceError> open(const QString& path);
  ~SqlitePreferenceBackend() override;
  SqlitePreferenceBackend(const SqlitePreferenceBackend&) = delete;
  SqlitePreferenceBackend& operator=(const SqlitePreferenceBackend&) = delete;

  const QString& path() const { return path_; }

  Result<PreferenceSnapshot, PreferenceError> loadAll() override;
  Result<void, PreferenceError> write(const QString& key, const PreferenceValue& value) override;
  Result<void, PreferenceError> remove(const QString& key) override;
  Result<void, PreferenceError> clear() override;

  struct Connection;

 private:
  explicit SqlitePreferenceBackend(QString path);

  // Opens the file; a damaged one is moved aside and replaced once.
  Result<void, PreferenceError> connect();
  Result<void, PreferenceError> recoverFromDamage(const QString& reason);

  QString path_;
  std::unique_ptr<Connection> connection_;
  PreferenceOpenReport report_;
};

}  // namespace wendrake
