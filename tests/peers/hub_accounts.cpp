#include "tests/peers/hub_accounts.h"

#include <QRandomGenerator>
#include <QUrl>

#include "runtime/clock/clock.h"

namespace wendrake::peers {
namespace {

QByteArray base64Url(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The path segments of the request as sent, each percent-decoded on its own, so an
// encoded slash stays inside its segment.
QStringList segments(const HubRequest& request) {
  QByteArray target = request.target.isEmpty() ? request.path.toUtf8() : request.target;
  if (const qsizetype mark = target.indexOf('?'); mark >= 0) target.truncate(mark);
  QStringList out;
  for (const QByteArray& piece : target.split('/')) {
    if (!piece.isEmpty()) out.push_back(QUrl::fromPercentEncoding(piece));
  }
  return out;
}

std::optional<Json> claimsOf(const QString& token) {
  const QStringList parts = token.split(u'.');
  if (parts.size() != 3) return std::nullopt;
  QByteArray payload = parts[1].toLatin1();
  const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding);
  if (!decoded) return std::nullopt;
  return json::parse(*decoded);
}

qint64 now() { return Clock::current().wallSeconds(); }

HubResponse ok(const Json& body = Json::object()) { return HubResponse::json(body); }

}  // namespace

QString makeAccessToken(const Json& claims) {
  const QByteArray header = base64Url(R"({"alg":"EdDSA","typ":"JWT"})");
  return QString::fromLatin1(header + '.' + base64Url(json::dumpBytes(claims)) + '.' + base64Url("test-signature"));
}

HubAccounts::HubAccounts(TestHub& hub) : hub_(hub) {
  hub_.routePrefix("*", QStringLiteral("/v1/auth/"), [this](const HubRequest& r) { return dispatch(r); });
  hub_.route("GET", QStringLiteral("/v1/public/install-metadata"), [this](const HubRequest& r) { return dispatch(r); });
  hub_.route("GET", QStringLiteral("/nodes"), [this](const HubRequest& r) { return dispatch(r); });
}

HubAccounts::~HubAccounts() { hub_.clearRoutes(); }

QString HubAccounts::next(const char* prefix) { return QString::fromLatin1(prefix) + QString::number(++counter_); }

// Digits no one can guess, so that another local user cannot sign in or reach a
// daemon by counting: 18 of them, drawn from the system's random source.
QString HubAccounts::secret(const char* prefix) {
  const quint64 drawn = QRandomGenerator::system()->generate64() % 1'000'000'000'000'000'000ULL;
  return QString::fromLatin1(prefix) + QStringLiteral("%1").arg(drawn, 18, 10, QLatin1Char('0'));
}

QString HubAccounts::issueAccessToken(const Json& claims) {
  QString token = makeAccessToken(claims);
  accessTokens_.insert(token);
  return token;
}

bool HubAccounts::isIssuedDaemonToken(const QString& token, const QString& daemonId) const {
  const auto it = daemonTokens_.find(token);
  return it != daemonTokens_.end() && it->second == daemonId;
}

QString HubAccounts::addUser(const QString& username, const QString& password, const QString& accountId) {
  User user{.accountId = accountId.isEmpty() ? next("acct_") : accountId, .username = username, .password = password};
  users_.push_back(user);
  return user.accountId;
}

void HubAccounts::addMachine(const QString& accountId, const QString& machineId, std::optional<qint64> revokedAt) {
  // An active machine is listed once, however often it is granted.
  for (const auto& [id, revoked] : machines_[accountId]) {
    if (id == machineId && !revoked && !revokedAt) return;
  }
  machines_[accountId].push_back({machineId, revokedAt});
}

void HubAccounts::addOAuthCode(const QString& code, const QString& username, std::optional<QString> verifier) {
  oauthCodes_[code] = username;
  if (verifier) oauthVerifiers_[code] = *verifier;
}

void HubAccounts::addPairingCode(const QString& code, const QString& daemonId) { pairingCodes_[code] = daemonId; }

QString HubAccounts::seedSession(const QString& username, const QString& deviceId) {
  const User* user = userByName(username);
  if (!user) return {};
  Family family{.familyId = next("fam_"), .accountId = user->accountId, .deviceId = deviceId, .refreshToken = secret("rt_")};
  devices_.push_back({.deviceId = deviceId, .accountId = user->accountId, .name = QStringLiteral("seeded"), .createdAt = now()});
  families_[family.familyId] = family;
  return family.refreshToken;
}

void HubAccounts::scriptNext(const QString& path, HubResponse response) { scripted_[path].push_back(std::move(response)); }

void HubAccounts::scriptAlways(const QString& path, std::optional<HubResponse> response) {
  if (response) {
    always_[path] = std::move(*response);
  } else {
    always_.erase(path);
  }
}

void HubAccounts::forgetSessions() {
  families_.clear();
  retiredTokens_.clear();
  accessTokens_.clear();
}

QString HubAccounts::currentRefreshToken(const QString& familyId) const {
  auto it = families_.find(familyId);
  return it == families_.end() || revokedFamilies_.count(familyId) ? QString() : it->second.refreshToken;
}

const HubAccounts::User* HubAccounts::userByName(const QString& username) const {
  for (const User& user : users_) {
    if (user.username == username) return &user;
  }
  return nullptr;
}

const HubAccounts::User* HubAccounts::userByAccount(const QString& accountId) const {
  for (const User& user : users_) {
    if (user.accountId == accountId) return &user;
  }
  return nullptr;
}

std::optional<QString> HubAccounts::bearerAccount(const HubRequest& request) const {
  const QByteArray header = request.header("Authorization");
  if (!header.startsWith("Bearer ")) return std::nullopt;
  return accountOfToken(QString::fromLatin1(header.mid(7)));
}

std::optional<QString> HubAccounts::accountOfToken(const QString& token) const {
  const std::optional<Json> claims = claimsOf(token);
  if (!claims) return std::nullopt;
  const auto account = json::readQString(*claims, "acct");
  const auto family = json::readQString(*claims, "fam");
  const auto expires = json::readInt(*claims, "exp");
  if (!account || !family || !expires || *expires <= now()) return std::nullopt;
  // The claims are unsigned: only a token this hub handed out counts.
  if (!accessTokens_.count(token)) return std::nullopt;
  if (revokedFamilies_.count(*family) || !families_.count(*family)) return std::nullopt;
  return account;
}

void HubAccounts::lockDown(std::function<void(const QString& what)> refused) {
  lockedDown_ = true;
  hub_.requireAccess({.isIssuedToken = [this](const QString& token) { return isIssuedAccessToken(token); },
                      .openPaths = {QStringLiteral("/v1/auth/login"), QStringLiteral("/v1/auth/refresh"),
                                    QStringLiteral("/v1/auth/oauth/session"), QStringLiteral("/v1/auth/signup"),
                                    QStringLiteral("/v1/public/install-metadata")},
                      .onRefused = std::move(refused)});
}

bool HubAccounts::mayUseMachine(const QString& accountId, const QString& machineId) const {
  if (machineAccess_.count({accountId, machineId})) return true;
  const auto it = machines_.find(accountId);
  if (it == machines_.end()) return false;
  for (const auto& [id, revoked] : it->second) {
    if (id == machineId && !revoked) return true;
  }
  return false;
}

std::optional<QString> HubAccounts::bearerRole(const HubRequest& request) const {
  const std::optional<QString> account = bearerAccount(request);
  if (!account) return std::nullopt;
  const auto it = roles_.find(*account);
  return it == roles_.end() ? QStringLiteral("member") : it->second;
}

void HubAccounts::setMachineAccess(const QString& accountId, const QString& machineId, const QString& accessRole,
                                   bool isOwner) {
  machineAccess_[{accountId, machineId}] = {accessRole, isOwner};
}

void HubAccounts::setEncryption(const QString& accountId, bool encrypted, const QStringList& deployedClasses) {
  encryption_[accountId] = {encrypted, deployedClasses};
}

HubResponse HubAccounts::dispatch(const HubRequest& request) {
  if (auto it = scripted_.find(request.path); it != scripted_.end() && !it->second.empty()) {
    HubResponse response = std::move(it->second.front());
    it->second.pop_front();
    return response;
  }
  if (auto it = always_.find(request.path); it != always_.end()) return it->second;
  if (auto it = delayedNext_.find(request.path); it != delayedNext_.end() && !it->second.empty()) {
    const Millis by = it->second.front();
    it->second.pop_front();
    return answer(request).delayed(by);
  }
  return answer(request);
}

HubResponse HubAccounts::issueSession(const User& user, const Json& body, bool refreshForm, const QString& deviceHint) {
  DeviceSeen seen{.clientDeviceId = json::readQString(body, "client_device_id"),
                  .deviceName = json::readQString(body, "device_name")};
  devicesSeen_.push_back(seen);
  // The same installation keeps its device id across sign-ins.
  QString deviceId = deviceHint;
  if (deviceId.isEmpty()) {
    const QString key = seen.clientDeviceId.value_or(QString());
    for (const Device& device : devices_) {
      if (!key.isEmpty() && device.accountId == user.accountId && device.deviceId == QStringLiteral("dev_") + key) {
        deviceId = device.deviceId;
      }
    }
    if (deviceId.isEmpty()) {
      deviceId = key.isEmpty() ? next("dev_") : QStringLiteral("dev_") + key;
      devices_.push_back({.deviceId = deviceId,
                          .accountId = user.accountId,
                          .name = seen.deviceName.value_or(QString()),
                          .createdAt = now()});
    }
  }
  Family family{.familyId = next("fam_"), .accountId = user.accountId, .deviceId = deviceId, .refreshToken = secret("rt_")};
  families_[family.familyId] = family;
  const qint64 expires = now() + accessTtl_;
  const QString access = issueAccessToken(Json{{"acct", json::toStd(user.accountId)},
                                              {"sub", json::toStd(deviceId)},
                                              {"fam", json::toStd(family.familyId)},
                                              {"exp", expires},
                                              {"jti", json::toStd(next("at_"))}});
  Json out = Json::object();
  if (!refreshForm) {
    out["account_id"] = json::toStd(user.accountId);
    out["device_id"] = json::toStd(deviceId);
    out["family_id"] = json::toStd(family.familyId);
  }
  out["refresh_token"] = json::toStd(family.refreshToken);
  out["access_token"] = json::toStd(access);
  out["access_expires_at"] = expires;
  return ok(out);
}

HubResponse HubAccounts::answer(const HubRequest& request) {
  const QStringList seg = segments(request);
  const Json body = request.json().value_or(Json::object());
  const QByteArray& method = request.method;
  auto is = [&seg](std::initializer_list<const char*> parts) {
    if (seg.size() != static_cast<qsizetype>(parts.size())) return false;
    qsizetype i = 0;
    for (const char* part : parts) {
      if (part[0] != '*' && seg[i] != QLatin1String(part)) return false;
      ++i;
    }
    return true;
  };
  const HubResponse unauthorized = HubResponse::error(401, QStringLiteral("invalid_access_token"));

  if (method == "GET" && is({"v1", "public", "install-metadata"})) {
    return ok(Json{{"pair_command", "wendrake-daemon pair"}, {"pair_command_windows", "wendrake-daemon.exe pair"}});
  }
  if (method == "POST" && is({"v1", "auth", "login"})) {
    const User* user = userByName(json::readQString(body, "username").value_or(QString()));
    if (!user || user->password != json::readQString(body, "password").value_or(QString())) {
      return HubResponse::error(401, QStringLiteral("invalid_credentials"));
    }
    return issueSession(*user, body, false);
  }
  if (method == "POST" && is({"v1", "auth", "signup"})) {
    if (lockedDown_) return HubResponse::error(403, QStringLiteral("signup_closed"));
    const QString username = json::readQString(body, "username").value_or(QString());
    if (username.isEmpty() || userByName(username)) return HubResponse::error(409, QStringLiteral("username_taken"));
    addUser(username, json::readQString(body, "password").value_or(QString()));
    return issueSession(*userByName(username), body, false);
  }
  if (method == "POST" && is({"v1", "auth", "oauth", "session"})) {
    auto code = oauthCodes_.find(json::readQString(body, "code").value_or(QString()));
    if (code == oauthCodes_.end()) return HubResponse::error(401, QStringLiteral("invalid_oauth_code"));
    if (auto v = oauthVerifiers_.find(code->first);
        v != oauthVerifiers_.end() && json::readQString(body, "code_verifier") != v->second) {
      return HubResponse::error(401, QStringLiteral("invalid_code_verifier"));
    }
    const User* user = userByName(code->second);
    oauthCodes_.erase(code);
    if (!user) return HubResponse::error(401, QStringLiteral("invalid_oauth_code"));
    return issueSession(*user, body, false);
  }
  if (method == "POST" && is({"v1", "auth", "refresh"})) {
    const QString token = json::readQString(body, "refresh_token").value_or(QString());
    presented_.push_back(token);
    if (auto retired = retiredTokens_.find(token); retired != retiredTokens_.end()) {
      // A retired token presented again: the family is taken to be stolen.
      revokedFamilies_.insert(retired->second);
      return HubResponse::error(401, QStringLiteral("family_revoked"));
    }
    for (auto& [id, family] : families_) {
      if (family.refreshToken != token) continue;
      if (revokedFamilies_.count(id)) return HubResponse::error(401, QStringLiteral("family_revoked"));
      retiredTokens_[token] = id;
      family.refreshToken = secret("rt_");
      const qint64 expires = now() + accessTtl_;
      const QString access = issueAccessToken(Json{{"acct", json::toStd(family.accountId)},
                                                  {"sub", json::toStd(family.deviceId)},
                                                  {"fam", json::toStd(id)},
                                                  {"exp", expires},
                                                  {"jti", json::toStd(next("at_"))}});
      return ok(Json{{"refresh_token", json::toStd(family.refreshToken)},
                     {"access_token", json::toStd(access)},
                     {"access_expires_at", expires}});
    }
    return HubResponse::error(401, QStringLiteral("invalid_refresh_token"));
  }

  const std::optional<QString> account = bearerAccount(request);
  if (method == "POST" && is({"v1", "auth", "logout"})) {
    if (!account) return unauthorized;
    const QString token = json::readQString(body, "refresh_token").value_or(QString());
    for (auto& [id, family] : families_) {
      if (!token.isEmpty() && family.refreshToken == token) revokedFamilies_.insert(id);
    }
    return ok();
  }
  if (!account) return unauthorized;

  if (method == "GET" && is({"nodes"})) {
    auto it = nodes_.find(*account);
    return ok(Json{{"nodes", it == nodes_.end() ? Json::array() : it->second}});
  }
  if (method == "GET" && is({"v1", "auth", "me"})) {
    const User* user = userByAccount(*account);
    Json devices = Json::array();
    for (const Device& device : devices_) {
      if (device.accountId != *account || device.deleted) continue;
      Json entry{{"device_id", json::toStd(device.deviceId)},
                 {"device_name", json::toStd(device.name)},
                 {"created_at", device.createdAt}};
      if (auto seen = lastSeen_.find(device.deviceId); seen != lastSeen_.end() && seen->second) {
        entry["last_seen"] = *seen->second;
      }
      devices.push_back(std::move(entry));
    }
    Json machines = Json::array();
    for (const auto& [id, revoked] : machines_[*account]) {
      Json machine{{"machine_id", json::toStd(id)}, {"created_at", now()}};
      machine["revoked_at"] = revoked ? Json(*revoked) : Json(nullptr);
      if (auto access = machineAccess_.find({*account, id}); access != machineAccess_.end()) {
        machine["access_role"] = json::toStd(access->second.accessRole);
        machine["is_owner"] = access->second.isOwner;
      }
      if (auto keys = machineKeys_.find({*account, id}); keys != machineKeys_.end()) {
        for (const auto& [k, v] : keys->second.items()) machine[k] = v;
      }
      machines.push_back(std::move(machine));
    }
    Json me{{"account_id", json::toStd(*account)},
            {"username", json::toStd(user ? user->username : QString())},
            {"role", json::toStd(roles_.count(*account) ? roles_[*account] : QStringLiteral("member"))},
            {"devices", std::move(devices)},
            {"machines", std::move(machines)}};
    if (auto full = fullCapture_.find(*account); full != fullCapture_.end()) {
      me["exemptions"] = Json{{"full_capture", full->second}};
    }
    if (auto consent = privacyPanelNeeded_.find(*account); consent != privacyPanelNeeded_.end()) {
      me["consent"] = Json{{"privacy_panel_needed", consent->second}};
    }
    if (auto enc = encryption_.find(*account); enc != encryption_.end()) {
      Json classes = Json::array();
      for (const QString& c : enc->second.second) classes.push_back(json::toStd(c));
      me["encryption"] = Json{{"encrypted", enc->second.first}, {"deployed_classes", std::move(classes)}};
    }
    return ok(me);
  }
  if (method == "POST" && is({"v1", "auth", "daemons", "enrollment-codes"})) {
    const qint64 ttl = json::readInt(body, "ttl_seconds").value_or(600);
    return ok(Json{{"code", json::toStd(secret("enr_"))},
                   {"expires_at", now() + ttl},
                   {"install_command", "curl -fsSL https://hub.test/install | sh"},
                   {"install_command_windows", "irm https://hub.test/install.ps1 | iex"}});
  }
  if (method == "PUT" && (is({"v1", "auth", "daemons", "*", "auto-update"}) ||
                          is({"v1", "auth", "daemons", "*", "manage-agent-hooks"}))) {
    const std::string key = seg[4] == QLatin1String("auto-update") ? "auto_update_enabled" : "manage_agent_hooks";
    if (!body.contains("enabled") || !body["enabled"].is_boolean()) {
      return HubResponse::error(400, QStringLiteral("enabled_required"));
    }
    machineKeys_[{*account, seg[3]}][key] = body["enabled"];
    return ok(Json{{"machine_id", json::toStd(seg[3])}, {key, body["enabled"]}});
  }
  const bool grantsDaemonToken = method == "POST" && (is({"v1", "auth", "daemons", "*", "capability"}) ||
                                                      is({"v1", "auth", "daemons", "*", "offline-grant"}));
  if (grantsDaemonToken && lockedDown_ && !mayUseMachine(*account, seg[3])) {
    if (seg[4] == u"capability") {
      capabilityRequests_.push_back({seg[3], json::readQString(body, "route").value_or(QString()),
                                     json::readQString(body, "workspace_id"), std::nullopt});
    }
    return HubResponse::error(403, QStringLiteral("machine_not_permitted"));
  }
  if (method == "POST" && is({"v1", "auth", "daemons", "*", "capability"})) {
    const qint64 ttl = json::readInt(body, "ttl_seconds").value_or(300);
    const QString token = secret("cap_") + u'_' + seg[3];
    daemonTokens_[token] = seg[3];
    capabilityRequests_.push_back({seg[3], json::readQString(body, "route").value_or(QString()),
                                   json::readQString(body, "workspace_id"), token});
    return ok(Json{{"token", json::toStd(token)},
                   {"expires_at", now() + ttl},
                   {"public_key", "test-public-key"},
                   {"alg", "EdDSA"}});
  }
  if (method == "POST" && is({"v1", "auth", "daemons", "*", "offline-grant"})) {
    const QString token = secret("grant_") + u'_' + seg[3];
    daemonTokens_[token] = seg[3];
    return ok(Json{{"token", json::toStd(token)}, {"expires_at", now() + offlineGrantTtl_}});
  }
  if (method == "POST" && (is({"v1", "auth", "daemons", "*", "revoke"}) || is({"v1", "auth", "daemons", "*", "uninstall"}))) {
    const bool uninstall = seg[4] == u"uninstall";
    Json out{{"ok", true}, {"machine_id", json::toStd(seg[3])}};
    if (uninstall) {
      out["uninstall"] = "uninstalled";
      out["partial"] = false;
    } else {
      out["daemon_retired"] = false;
    }
    out["remaining_members"] = 0;
    if (auto scripted = removalAnswers_.find(seg[3]); scripted != removalAnswers_.end()) {
      for (auto it = scripted->second.begin(); it != scripted->second.end(); ++it) out[it.key()] = it.value();
      removalAnswers_.erase(scripted);
    }
    for (auto& [id, revoked] : machines_[*account]) {
      if (id == seg[3] && !revoked) revoked = now();
    }
    return ok(out);
  }
  if (is({"v1", "auth", "devices", "*"}) && (method == "DELETE" || method == "PATCH")) {
    for (Device& device : devices_) {
      if (device.accountId != *account || device.deviceId != seg[3] || device.deleted) continue;
      if (method == "DELETE") {
        device.deleted = true;
        return HubResponse::raw({}, "application/json", 204);
      }
      device.name = json::readQString(body, "device_name").value_or(device.name);
      return ok();
    }
    return HubResponse::error(404, QStringLiteral("device_not_found"));
  }
  if (method == "POST" && is({"v1", "auth", "pairing-codes", "*", "claim"})) {
    auto code = pairingCodes_.find(seg[3]);
    if (code == pairingCodes_.end()) return HubResponse::error(404, QStringLiteral("pairing_code_not_found"));
    const QString daemon = code->second;
    pairingCodes_.erase(code);
    addMachine(*account, daemon);
    if (onPairingClaimed) onPairingClaimed(*account, daemon);
    return ok(Json{{"daemon_id", json::toStd(daemon)}, {"account_id", json::toStd(*account)}, {"enrolled_at", now()}});
  }
  if (method == "POST" && is({"v1", "auth", "privacy-consent"})) return ok();
  return HubResponse::error(404, QStringLiteral("not_found"));
}

}  // namespace wendrake::peers
