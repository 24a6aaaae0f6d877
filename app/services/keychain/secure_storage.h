#pragma once
// The one access to the secure credential store: one operation per secret, fixed key
// names, values stored as "b64:" + Base64 of the UTF-8 text. Build a fresh service for
// each task; it keeps no state of its own beyond the store it talks to. The service
// must outlive every task it returns. Nothing here logs a value.

#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "runtime/core/result.h"

namespace wendrake {

struct SecureStorageError {
  enum class Kind {
    platform,   // the platform store is there but the operation failed
    noBackend,  // no platform store on this host (and no fallback took over)
    format,     // a stored "b64:" value does not decode
    io,         // the fallback file could not be written
  };
  Kind kind;
  QString message;
  bool operator==(const SecureStorageError&) const = default;
};

template <class T>
using SecureResult = Result<T, SecureStorageError>;

class SecureStoreBridge;
class ResilientSecretStore;
class FileSecretStore;

class SecureStorageService {
 public:
  static constexpr const char* kAccountRefreshToken = "account_refresh_token";
  static constexpr const char* kAccountSessionMetadata = "account_session_metadata";
  static constexpr const char* kAccountClientDeviceId = "account_client_device_id";
  static constexpr const char* kGatewayToken = "gateway_token";
  // The password of the account that scripted sign-ins of remote device control use.
  static constexpr const char* kDeviceControlTestPassword = "device_control_test_password";
  static constexpr const char* kPasswordPrefix = "password_";
  static constexpr const char* kPrivateKeyPrefix = "privatekey_";
  static constexpr const char* kPassphrasePrefix = "passphrase_";

  // The file fallback is on only on Linux hosts, over the process-wide fallback file.
  explicit SecureStorageService(SecureStoreBridge& platform);
  // For tests: the fallback switched explicitly, over a given fallback file store
  // (null: the process-wide one). `fallbackFile` must outlive the service.
  SecureStorageService(SecureStoreBridge& platform, bool fileFallback, FileSecretStore* fallbackFile = nullptr);
  ~SecureStorageService();
  SecureStorageService(const SecureStorageService&) = delete;
  SecureStorageService& operator=(const SecureStorageService&) = delete;

  QCoro::Task<SecureResult<void>> saveAccountRefreshToken(QString token);
  QCoro::Task<SecureResult<std::optional<QString>>> getAccountRefreshToken();
  QCoro::Task<SecureResult<void>> deleteAccountRefreshToken();
  // Stored as {"account_id", "device_id", "family_id", "username"} in that order.
  QCoro::Task<SecureResult<void>> saveAccountSessionMetadata(QString accountId, QString deviceId,
                                                             QString familyId, QString username);
  // The text members of the stored object; none when absent or when it does not
  // decode or parse as an object. A failure of the store itself is still an error.
  QCoro::Task<SecureResult<std::optional<std::map<QString, QString>>>> getAccountSessionMetadata();
  QCoro::Task<SecureResult<void>> deleteAccountSessionMetadata();
  // Deletes the refresh token and the session metadata together; fails with an error
  // of either once both have finished.
  QCoro::Task<SecureResult<void>> deleteAccountAuth();
  QCoro::Task<SecureResult<void>> saveAccountClientDeviceId(QString id);
  QCoro::Task<SecureResult<std::optional<QString>>> getAccountClientDeviceId();
  QCoro::Task<SecureResult<void>> saveGatewayToken(QString token);
  QCoro::Task<SecureResult<std::optional<QString>>> getGatewayToken();
  QCoro::Task<SecureResult<void>> deleteGatewayToken();
  QCoro::Task<SecureResult<void>> saveDeviceControlTestPassword(QString password);
  QCoro::Task<SecureResult<std::optional<QString>>> getDeviceControlTestPassword();
  // Deleting a password that is not there is ok.
  QCoro::Task<SecureResult<void>> deletePassword(QString connectionId);
  // The "password_", "privatekey_" and "passphrase_" entries of one connection; fails
  // with the first error once all three were tried.
  QCoro::Task<SecureResult<void>> deleteConnectionSecretsFor(QString connectionId);
  // Deletes every "password_", "privatekey_" and "passphrase_" entry and the gateway
  // token, all at once; fails with one of their errors once all have finished. Other
  // entries (the refresh token, the offline grants) stay.
  QCoro::Task<SecureResult<void>> deleteConnectionSecrets();

  // The stored form of a value, and back: text without the prefix is returned as it
  // is; a "b64:" text that is not strict Base64 of valid UTF-8 is none.
  static QString encodeValue(const QString& value);
  static std::optional<QString> decodeValue(const QString& stored);

 private:
  QCoro::Task<SecureResult<std::optional<QString>>> readDecoded(QString key);

  std::unique_ptr<ResilientSecretStore> store_;
};

}  // namespace wendrake
