#include "app/services/auth/account_records.h"

namespace wendrake {
namespace {

struct Validated {
  bool operator==(const Validated&) const = default;
};

RecordResult<Validated> validateWorkspace(const Json& json) {
  RecordReader r(json);
  r.requiredText("workspace_id");
  for (const char* key : {"workspace_type", "display_name", "role", "account_id", "org_id", "slug", "username"}) {
    r.expectText(key);
  }
  return r.finish(Validated{});
}

RecordResult<Validated> validateDebugGrant(const Json& json) {
  RecordReader r(json);
  r.expectText("device_id");
  r.expectText("data_scope");
  (void)r.optionalWholeNumber("granted_at");
  (void)r.optionalWholeNumber("expires_at");
  return r.finish(Validated{});
}

RecordResult<Validated> validateDebugAccess(const Json& json) {
  RecordReader r(json);
  r.records("grants", validateDebugGrant);
  return r.finish(Validated{});
}

}  // namespace

RecordResult<AuthSession> AuthSession::fromJson(const Json& json) {
  RecordReader r(json);
  AuthSession s;
  s.accountId = r.requiredText("account_id");
  s.deviceId = r.requiredText("device_id");
  s.familyId = r.requiredText("family_id");
  s.refreshToken = r.requiredText("refresh_token");
  s.accessToken = r.requiredText("access_token");
  s.accessExpiresAt = r.requiredWholeNumber("access_expires_at");
  return r.finish(std::move(s));
}

RecordResult<AuthSession> AuthSession::fromRefreshJson(const Json& json) {
  RecordReader r(json);
  AuthSession s;
  s.refreshToken = r.requiredText("refresh_token");
  s.accessToken = r.requiredText("access_token");
  s.accessExpiresAt = r.requiredWholeNumber("access_expires_at");
  return r.finish(std::move(s));
}

RecordResult<ExemptionInfo> ExemptionInfo::fromJson(const Json& json) {
  RecordReader r(json);
  ExemptionInfo e;
  e.fullCapture = r.boolean("full_capture");
  r.expectBoolean("unlimited_retention");
  return r.finish(e);
}

RecordResult<ConsentInfo> ConsentInfo::fromJson(const Json& json) {
  RecordReader r(json);
  ConsentInfo c;
  c.privacyPanelNeeded = r.boolean("privacy_panel_needed");
  (void)r.optionalWholeNumber("current_version");
  return r.finish(c);
}

RecordResult<EncryptionInfo> EncryptionInfo::fromJson(const Json& json) {
  RecordReader r(json);
  EncryptionInfo e;
  e.encrypted = r.boolean("encrypted");
  e.deployedClasses = json::textItems(r.list("deployed_classes"));
  r.expectText("cohort");
  r.expectBoolean("end_to_end");
  return r.finish(std::move(e));
}

RecordResult<AccountMachineInfo> AccountMachineInfo::fromJson(const Json& json) {
  RecordReader r(json);
  AccountMachineInfo m;
  m.machineId = r.requiredText("machine_id");
  m.publicKey = r.text("public_key");
  m.createdAt = r.requiredWholeNumber("created_at");
  m.revokedAt = r.optionalWholeNumber("revoked_at");
  m.accessRole = r.text("access_role", QStringLiteral("admin"));
  m.isOwner = r.boolean("is_owner", true);
  return r.finish(std::move(m));
}

RecordResult<AccountDeviceInfo> AccountDeviceInfo::fromJson(const Json& json) {
  RecordReader r(json);
  AccountDeviceInfo d;
  d.deviceId = r.requiredText("device_id");
  d.deviceName = r.text("device_name");
  d.createdAt = r.requiredWholeNumber("created_at");
  d.lastSeen = r.optionalWholeNumber("last_seen");
  d.revokedAt = r.optionalWholeNumber("revoked_at");
  return r.finish(std::move(d));
}

RecordResult<AccountInfo> AccountInfo::fromJson(const Json& json) {
  RecordReader r(json);
  AccountInfo a;
  a.accountId = r.requiredText("account_id");
  a.username = r.requiredText("username");
  const std::optional<QString> role = r.optionalText("role");
  a.role = role && (*role == u"admin" || *role == u"owner") ? *role : QStringLiteral("member");
  a.exemptions = r.nestedRecord("exemptions", ExemptionInfo::fromJson).value_or(ExemptionInfo{});
  a.consent = r.nestedRecord("consent", ConsentInfo::fromJson).value_or(ConsentInfo{});
  a.encryption = r.nestedRecord("encryption", EncryptionInfo::fromJson).value_or(EncryptionInfo{});
  a.devices = r.records("devices", AccountDeviceInfo::fromJson);
  a.machines = r.records("machines", AccountMachineInfo::fromJson);
  r.records("workspaces", validateWorkspace);
  r.nestedRecord("debug_access", validateDebugAccess);
  return r.finish(std::move(a));
}

RecordResult<DaemonCapabilityResult> DaemonCapabilityResult::fromJson(const Json& json) {
  RecordReader r(json);
  DaemonCapabilityResult d;
  d.token = r.requiredText("token");
  d.expiresAt = r.requiredWholeNumber("expires_at");
  r.expectText("public_key");
  r.expectText("alg");
  return r.finish(std::move(d));
}

RecordResult<EnrollmentCodeResult> EnrollmentCodeResult::fromJson(const Json& json) {
  RecordReader r(json);
  EnrollmentCodeResult e;
  e.code = r.requiredText("code");
  e.expiresAt = r.requiredWholeNumber("expires_at");
  e.capabilityPublicKey = r.optionalText("capability_public_key");
  e.installCommand = r.optionalText("install_command");
  e.installCommandWindows = r.optionalText("install_command_windows");
  return r.finish(std::move(e));
}

RecordResult<PairingClaimResult> PairingClaimResult::fromJson(const Json& json) {
  RecordReader r(json);
  PairingClaimResult p;
  p.daemonId = r.requiredText("daemon_id");
  r.requiredText("account_id");
  p.enrolledAt = r.requiredWholeNumber("enrolled_at");
  return r.finish(std::move(p));
}

}  // namespace wendrake
