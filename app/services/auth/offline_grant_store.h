#pragma once
// Offline direct-connection grants, one per daemon, kept under one secure-store key
// as a plain JSON array (no "b64:" wrapping). Each grant names the account it was
// issued to, and is only ever handed out for that account. Every read-change-write
// of the array runs through one gate, so overlapping updates lose nothing.

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "app/services/auth/auth_failure.h"
#include "runtime/async/serial_gate.h"
#include "runtime/json/json.h"

namespace wendrake {

class SecureStoreBridge;

inline constexpr char kOfflineGrantsKey[] = "wendrake_offline_direct_grants_v1";

struct OfflineGrant {
  QString daemonId;   // "daemon_id", not empty
  QString accountId;  // "account_id", not empty: the account the hub issued it to
  QString token;      // "token", not empty
  qint64 expiresAt = 0;  // "expires_at", integer Unix seconds

  // True while the whole second is before the expiry; no safety margin.
  bool isUsableAt(qint64 unixSeconds) const { return unixSeconds < expiresAt; }
  Json toJson() const;
  // None unless every field is present, of its type and (texts) not empty.
  static std::optional<OfflineGrant> fromJson(const Json& json);
  bool operator==(const OfflineGrant&) const = default;
};

class OfflineGrantStore {
 public:
  // `store` is the platform store itself and must outlive every call.
  explicit OfflineGrantStore(SecureStoreBridge& store);

  // The usable grant of the daemon issued to `accountId`, or none. Expired grants of
  // every daemon are removed on the way.
  QCoro::Task<AuthResult<std::optional<OfflineGrant>>> get(QString daemonId, QString accountId);
  // Sets the grant of its daemon, replacing an older one.
  QCoro::Task<AuthResult<void>> put(OfflineGrant grant);

 private:
  SecureStoreBridge& store_;
  SerialGate gate_;
};

}  // namespace wendrake
