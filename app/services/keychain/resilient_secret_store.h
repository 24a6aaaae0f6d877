#pragma once
// The platform's secure store with, on Linux hosts only, the app-local fallback file
// (owner-only) for hosts whose keyring is missing or fails (locked, refused). The
// first such failure of a store is logged once. Without the fallback every platform
// failure reaches the caller.
//
// The platform store cannot list its entries, so the store keeps a key index of its
// own inside the platform store (kKeyIndexKey, a JSON array of key names, no values):
// a key joins the index before its value is written and leaves it after its value is
// deleted, so the index never misses a stored key. Index updates of every store in
// the process run one after another. Keys written to the platform store by others
// (the offline grants) are not in it and readAll() does not see them.

#include <map>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "app/services/keychain/secure_storage.h"

namespace wendrake {

struct SecureStoreError;

class ResilientSecretStore {
 public:
  static constexpr const char* kKeyIndexKey = "wendrake_secure_store_keys_v1";

  // True on Linux hosts, false elsewhere.
  static bool fallbackEnabledOnThisHost();

  // `file` null: the process-wide fallback file. Both must outlive this store.
  ResilientSecretStore(SecureStoreBridge& platform, bool fileFallback, FileSecretStore* file = nullptr);

  // The platform's value wins; with the fallback on, a key the platform does not
  // hold (or cannot be asked for) is looked up in the file.
  QCoro::Task<SecureResult<std::optional<QString>>> read(QString key);
  QCoro::Task<SecureResult<void>> write(QString key, QString value);
  // With the fallback on, the key also leaves the file.
  QCoro::Task<SecureResult<void>> remove(QString key);
  // The file's entries (fallback on) overlaid with the platform's indexed entries.
  QCoro::Task<SecureResult<std::map<QString, QString>>> readAll();

  bool fileFallback() const { return fileFallback_; }

 private:
  bool recoverable(const SecureStoreError& error) const;
  // Logs the first recoverable failure of this store; later ones stay quiet.
  void noteRecoverable(const SecureStoreError& error);
  FileSecretStore& file();

  SecureStoreBridge& platform_;
  bool fileFallback_;
  FileSecretStore* file_;
  bool loggedRecoverable_ = false;
};

}  // namespace wendrake
