#pragma once
// The app-local fallback of the secure store on Linux hosts: "secret_fallback.json" in
// the application-support folder, one JSON object of key -> stored text. The process
// keeps one store over that file, so every secure-store instance sees and rewrites the
// same copy and no writer loses another's entries. Every rewrite replaces the file
// atomically with a new one that is owner-only (0600) from its creation, inside a
// folder closed to others (0700). Single-threaded, like the rest of the app.

#include <map>
#include <optional>

#include <QByteArray>
#include <QString>

#include "app/services/keychain/secure_storage.h"

namespace wendrake {

// Replaces `path` with `bytes`: a temporary file created 0600 beside it, written,
// flushed to disk, renamed over `path`, and the folder flushed. The folder is closed
// to others (0700) first; one that is not ours fails the write. On failure `path` is
// as it was and no temporary file is left. Once the rename has succeeded the write
// has succeeded: the new file is what any reader sees, so a failed folder flush is
// only logged.
Result<void, QString> writeSecretFileAtomically(const QString& path, const QByteArray& bytes);

// Tests: replaces the folder flush (true when it succeeded); null restores the real one.
using SecretFolderSync = bool (*)(const QByteArray& folder);
void setSecretFolderSyncForTesting(SecretFolderSync sync);

// The text members of the JSON object in `path`; empty when the file is missing,
// unreadable or not a JSON object. Never fails.
std::map<QString, QString> readSecretFile(const QString& path);

class FileSecretStore {
 public:
  static constexpr const char* kFileName = "secret_fallback.json";

  // The one store of the process, over the default path; created on first use.
  static FileSecretStore& processWide();

  // Over `path`; an empty path means the default, computed on first use.
  explicit FileSecretStore(QString path = {});
  FileSecretStore(const FileSecretStore&) = delete;
  FileSecretStore& operator=(const FileSecretStore&) = delete;

  // The file is read once, on the first operation; afterwards the copy in memory is used.
  std::optional<QString> read(const QString& key);
  // Change the copy and rewrite the file; a failed rewrite leaves the copy as it was.
  SecureResult<void> write(const QString& key, const QString& value);
  SecureResult<void> remove(const QString& key);
  std::map<QString, QString> readAll();

 private:
  // The file's path, or none when the application-support folder cannot be found.
  std::optional<QString> resolvePath();
  void load();
  SecureResult<void> rewrite(const std::map<QString, QString>& next);

  QString path_;
  std::map<QString, QString> entries_;
  bool loaded_ = false;
};

}  // namespace wendrake
