#include "app/services/auth/account_records.h"

#include <cmath>
#include <limits>

namespace wendrake {
namespace {

// Reads members of one object; the first mistake is kept and later reads do nothing.
class Reader {
 public:
  explicit Reader(const Json& object) : object_(object) {
    if (!object.is_object()) error_ = QStringLiteral("expected an object");
  }

  bool ok() const { return !error_; }
  const RecordError& error() const { return *error_; }

  QString text(const char* key) {
    const Json* v = present(key);
    if (!v) return missing(key), QString();
    if (!v->is_string()) return wrong(key, "text"), QString();
    return QString::fromStdString(v->get<std::string>());
  }

  std::optional<QString> optText(const char* key) {
    const Json* v = present(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) return wrong(key, "text"), std::nullopt;
    return QString::fromStdString(v->get<std::string>());
  }

  qint64 number(const char* key) {
    const Json* v = present(key);
    if (!v) return missing(key), 0;
    return toNumber(key, *v).value_or(0);
  }

  std::optional<qint64> optNumber(const char* key) {
    const Json* v = present(key);
    if (!v) return std::nullopt;
    return toNumber(key, *v);
  }

  std::optional<bool> optBool(const char* key) {
    const Json* v = present(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) return wrong(key, "boolean"), std::nullopt;
    return v->get<bool>();
  }

  // A list member; an empty list when absent.
  const Json* optList(const char* key) {
    static const Json kEmpty = Json::array();
    const Json* v = present(key);
    if (!v) return &kEmpty;
    if (!v->is_array()) return wrong(key, "list"), &kEmpty;
    return v;
  }

  // The member when it is an object, else null (no mistake).
  const Json* objectOrNull(const char* key) {
    const Json* v = present(key);
    return v && v->is_object() ? v : nullptr;
  }

  // Takes the mistake of a nested record.
  void nested(const char* key, const RecordError& inner) {
    if (!error_) error_ = QString::fromLatin1(key) + QStringLiteral(".") + inner;
  }

 private:
  // The member, or null when the object lacks it or holds null there.
  const Json* present(const char* key) const {
    if (error_) return nullptr;
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  std::optional<qint64> toNumber(const char* key, const Json& v) {
    if (v.is_number_integer()) {
      if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) {
        return wrong(key, "number"), std::nullopt;
      }
      return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
      const double d = std::trunc(v.get<double>());
      if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return wrong(key, "number"), std::nullopt;
      return static_cast<qint64>(d);
    }
    return wrong(key, "number"), std::nullopt;
  }

  void missing(const char* key) {
    if (!error_) error_ = QString::fromLatin1(key) + QStringLiteral(": missing");
  }
  void wrong(const char* key, const char* type) {
    if (!error_) error_ = QString::fromLatin1(key) + QStringLiteral(": expected ") + QLatin1String(type);
  }

  const Json& object_;
  std::optional<RecordError> error_;
};

template <class T>
AccountRecordResult<T> done(const Reader& r, T value) {
  if (!r.ok()) return fail(r.error());
  return value;
}

// Object elements of a list through `parse`; other elements are skipped.
template <class T, class Parse>
std::vector<T> readObjects(Reader& r, const char* key, Parse parse) {
  std::vector<T> out;
  const Json* list = r.optList(key);
  for (const Json& element : *list) {
    if (!r.ok()) break;
    if (!element.is_object()) continue;
    auto parsed = parse(element);
    if (!parsed) {
      r.nested(key, parsed.error());
      break;
    }
    out.push_back(std::move(parsed).value());
  }
  return out;
}

struct Validated {
  bool operator==(const Validated&) const = default;
};

AccountRecordResult<Validated> validateWorkspace(const Json& json) {
  Reader r(json);
  r.text("workspace_id");
  for (const char* key : {"workspace_type", "display_name", "role", "account_id", "org_id", "slug", "username"}) {
    r.optText(key);
  }
  return done(r, Validated{});
}

AccountRecordResult<Validated> validateDebugGrant(const Json& json) {
  Reader r(json);
  r.optText("device_id");
  r.optText("data_scope");
  r.optNumber("granted_at");
  r.optNumber("expires_at");
  return done(r, Validated{});
}

}  // namespace

AccountRecordResult<AuthSession> AuthSession::fromJson(const Json& json) {
  Reader r(json);
  AuthSession s;
  s.accountId = r.text("account_id");
  s.deviceId = r.text("device_id");
  s.familyId = r.text("family_id");
  s.refreshToken = r.text("refresh_token");
  s.accessToken = r.text("access_token");
  s.accessExpiresAt = r.number("access_expires_at");
  return done(r, std::move(s));
}

AccountRecordResult<AuthSession> AuthSession::fromRefreshJson(const Json& json) {
  Reader r(json);
  AuthSession s;
  s.refreshToken = r.text("refresh_token");
  s.accessToken = r.text("access_token");
  s.accessExpiresAt = r.number("access_expires_at");
  return done(r, std::move(s));
}

AccountRecordResult<ExemptionInfo> ExemptionInfo::fromJson(const Json& json) {
  Reader r(json);
  ExemptionInfo e;
  e.fullCapture = r.optBool("full_capture").value_or(false);
  r.optBool("unlimited_retention");
  return done(r, e);
}

AccountRecordResult<ConsentInfo> ConsentInfo::fromJson(const Json& json) {
  Reader r(json);
  ConsentInfo c;
  c.privacyPanelNeeded = r.optBool("privacy_panel_needed").value_or(false);
  r.optNumber("current_version");
  return done(r, c);
}

AccountRecordResult<EncryptionInfo> EncryptionInfo::fromJson(const Json& json) {
  Reader r(json);
  EncryptionInfo e;
  e.encrypted = r.optBool("encrypted").value_or(false);
  for (const Json& element : *r.optList("deployed_classes")) {
    if (element.is_string()) e.deployedClasses.push_back(QString::fromStdString(element.get<std::string>()));
  }
  r.optText("cohort");
  r.optBool("end_to_end");
  return done(r, std::move(e));
}

AccountRecordResult<AccountMachineInfo> AccountMachineInfo::fromJson(const Json& json) {
  Reader r(json);
  AccountMachineInfo m;
  m.machineId = r.text("machine_id");
  m.publicKey = r.optText("public_key").value_or(QString());
  m.createdAt = r.number("created_at");
  m.revokedAt = r.optNumber("revoked_at");
  m.accessRole = r.optText("access_role").value_or(QStringLiteral("admin"));
  m.isOwner = r.optBool("is_owner").value_or(true);
  return done(r, std::move(m));
}

AccountRecordResult<AccountDeviceInfo> AccountDeviceInfo::fromJson(const Json& json) {
  Reader r(json);
  AccountDeviceInfo d;
  d.deviceId = r.text("device_id");
  d.deviceName = r.optText("device_name").value_or(QString());
  d.createdAt = r.number("created_at");
  d.lastSeen = r.optNumber("last_seen");
  d.revokedAt = r.optNumber("revoked_at");
  return done(r, std::move(d));
}

AccountRecordResult<AccountInfo> AccountInfo::fromJson(const Json& json) {
  Reader r(json);
  AccountInfo a;
  a.accountId = r.text("account_id");
  a.username = r.text("username");
  const std::optional<QString> role = r.optText("role");
  a.role = role && (*role == u"admin" || *role == u"owner") ? *role : QStringLiteral("member");
  if (const Json* e = r.objectOrNull("exemptions")) {
    if (auto parsed = ExemptionInfo::fromJson(*e)) a.exemptions = parsed.value(); else r.nested("exemptions", parsed.error());
  }
  if (const Json* c = r.objectOrNull("consent")) {
    if (auto parsed = ConsentInfo::fromJson(*c)) a.consent = parsed.value(); else r.nested("consent", parsed.error());
  }
  if (const Json* e = r.objectOrNull("encryption")) {
    if (auto parsed = EncryptionInfo::fromJson(*e)) a.encryption = parsed.value(); else r.nested("encryption", parsed.error());
  }
  a.devices = readObjects<AccountDeviceInfo>(r, "devices", &AccountDeviceInfo::fromJson);
  a.machines = readObjects<AccountMachineInfo>(r, "machines", &AccountMachineInfo::fromJson);
  readObjects<Validated>(r, "workspaces", &validateWorkspace);
  if (const Json* debug = r.objectOrNull("debug_access")) {
    Reader inner(*debug);
    readObjects<Validated>(inner, "grants", &validateDebugGrant);
    if (!inner.ok()) r.nested("debug_access", inner.error());
  }
  return done(r, std::move(a));
}

AccountRecordResult<DaemonCapabilityResult> DaemonCapabilityResult::fromJson(const Json& json) {
  Reader r(json);
  DaemonCapabilityResult d;
  d.token = r.text("token");
  d.expiresAt = r.number("expires_at");
  r.optText("public_key");
  r.optText("alg");
  return done(r, std::move(d));
}

AccountRecordResult<EnrollmentCodeResult> EnrollmentCodeResult::fromJson(const Json& json) {
  Reader r(json);
  EnrollmentCodeResult e;
  e.code = r.text("code");
  e.expiresAt = r.number("expires_at");
  e.capabilityPublicKey = r.optText("capability_public_key");
  e.installCommand = r.optText("install_command");
  e.installCommandWindows = r.optText("install_command_windows");
  return done(r, std::move(e));
}

AccountRecordResult<PairingClaimResult> PairingClaimResult::fromJson(const Json& json) {
  Reader r(json);
  PairingClaimResult p;
  p.daemonId = r.text("daemon_id");
  r.text("account_id");
  p.enrolledAt = r.number("enrolled_at");
  return done(r, std::move(p));
}

}  // namespace wendrake
