#pragma once
// The records the hub's account API answers with. Each fromJson reads one JSON
// object and fails as a whole (with the key at fault) when a required key is
// missing or a key has the wrong type. Numbers may be integers or reals and are
// truncated. Times are Unix seconds.

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "runtime/json/record_reader.h"

namespace wendrake {

// Answer of sign-in, sign-up, OAuth redemption and refresh.
struct AuthSession {
  QString accountId;
  QString deviceId;
  QString familyId;
  QString refreshToken;
  QString accessToken;
  qint64 accessExpiresAt = 0;

  static RecordResult<AuthSession> fromJson(const Json& json);
  // The refresh answer carries only the tokens and the expiry; the ids stay empty.
  static RecordResult<AuthSession> fromRefreshJson(const Json& json);
  bool operator==(const AuthSession&) const = default;
};

struct ExemptionInfo {
  bool fullCapture = false;
  static RecordResult<ExemptionInfo> fromJson(const Json& json);
  bool operator==(const ExemptionInfo&) const = default;
};

struct ConsentInfo {
  bool privacyPanelNeeded = false;
  static RecordResult<ConsentInfo> fromJson(const Json& json);
  bool operator==(const ConsentInfo&) const = default;
};

struct EncryptionInfo {
  bool encrypted = false;
  QStringList deployedClasses;
  static RecordResult<EncryptionInfo> fromJson(const Json& json);
  bool operator==(const EncryptionInfo&) const = default;
};

// A machine (a daemon) of the account.
struct AccountMachineInfo {
  QString machineId;
  QString publicKey;
  qint64 createdAt = 0;
  std::optional<qint64> revokedAt;  // none: the machine is active
  QString accessRole = QStringLiteral("admin");
  bool isOwner = true;

  static RecordResult<AccountMachineInfo> fromJson(const Json& json);
  bool operator==(const AccountMachineInfo&) const = default;
};

// A client device of the account.
struct AccountDeviceInfo {
  QString deviceId;
  QString deviceName;
  qint64 createdAt = 0;
  std::optional<qint64> lastSeen;
  std::optional<qint64> revokedAt;

  static RecordResult<AccountDeviceInfo> fromJson(const Json& json);
  bool operator==(const AccountDeviceInfo&) const = default;
};

// Answer of "/v1/auth/me".
struct AccountInfo {
  QString accountId;
  QString username;
  QString role = QStringLiteral("member");  // "admin", "owner" or "member"
  ExemptionInfo exemptions;
  ConsentInfo consent;
  EncryptionInfo encryption;
  std::vector<AccountDeviceInfo> devices;
  std::vector<AccountMachineInfo> machines;

  static RecordResult<AccountInfo> fromJson(const Json& json);
  bool operator==(const AccountInfo&) const = default;
};

// A hub-issued daemon capability token or offline grant.
struct DaemonCapabilityResult {
  QString token;
  qint64 expiresAt = 0;

  static RecordResult<DaemonCapabilityResult> fromJson(const Json& json);
  bool operator==(const DaemonCapabilityResult&) const = default;
};

struct EnrollmentCodeResult {
  QString code;
  qint64 expiresAt = 0;
  std::optional<QString> capabilityPublicKey;
  std::optional<QString> installCommand;
  std::optional<QString> installCommandWindows;

  static RecordResult<EnrollmentCodeResult> fromJson(const Json& json);
  bool operator==(const EnrollmentCodeResult&) const = default;
};

struct PairCommands {
  QString pairCommand;
  QString pairCommandWindows;
  bool operator==(const PairCommands&) const = default;
};

struct PairingClaimResult {
  QString daemonId;
  qint64 enrolledAt = 0;

  static RecordResult<PairingClaimResult> fromJson(const Json& json);
  bool operator==(const PairingClaimResult&) const = default;
};

}  // namespace wendrake
