#include "app/services/auth/auth_client.h"

#include <QUrl>

#include "app/services/usage/data_usage_models.h"
#include "app/services/usage/data_usage_service.h"
#include "runtime/core/log.h"
#include "runtime/net/http_client.h"

namespace wendrake {
namespace {

// GET and DELETE carry no body; they are counted as this many bytes sent.
constexpr qint64 kBodilessRequestBytes = 128;

AuthClient::UsageRecorder& usageRecorder() {
  static AuthClient::UsageRecorder recorder;
  return recorder;
}

void recordUsage(qint64 rx, qint64 tx) {
  if (rx <= 0 && tx <= 0) return;
  if (auto& recorder = usageRecorder()) {
    recorder(rx, tx);
  } else {
    DataUsageService::instance().recordBytes(UsageCategory::auth, rx, tx);
  }
}

QString segment(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

void addDeviceFields(Json& body, const QString& deviceName, const QString& clientDeviceId) {
  if (const QString name = deviceName.trimmed(); !name.isEmpty()) body["device_name"] = json::toStd(name);
  if (const QString id = clientDeviceId.trimmed(); !id.isEmpty()) body["client_device_id"] = json::toStd(id);
}

// The hub's error code of a refusal: the text form of a non-null "error", else "http_<status>".
QString refusalCode(int status, const QByteArray& body) {
  const std::optional<Json> parsed = json::parse(body);
  if (parsed && parsed->is_object()) {
    auto it = parsed->find("error");
    if (it != parsed->end() && !it->is_null()) {
      return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(json::dump(*it));
    }
  }
  return QStringLiteral("http_%1").arg(status);
}

AuthFailure fromHttpError(const HttpError& error) {
  switch (error.kind) {
    case HttpError::Kind::status:
      return AuthFailure::fromHttp(error.status, refusalCode(error.status, error.body));
    case HttpError::Kind::timeout:
      return AuthFailure::of(AuthFailure::Kind::timeout, error.describe());
    case HttpError::Kind::cancelled:
      return AuthFailure::of(AuthFailure::Kind::cancelled, error.describe());
    case HttpError::Kind::transport:
    case HttpError::Kind::tooLarge:
      break;
  }
  return AuthFailure::of(AuthFailure::Kind::transport, error.describe());
}

// A success answer: an empty body is an empty object; a body that is not a JSON
// object is logged and read as an empty object too (the record parse then fails).
Json successBody(const QString& path, const QByteArray& body) {
  if (body.isEmpty()) return Json::object();
  const std::optional<Json> parsed = json::parse(body);
  if (parsed && parsed->is_object()) return *parsed;
  consoleLog(u"auth", path + QStringLiteral(": non-JSON 2xx body: ") +
                          (parsed ? QStringLiteral("not a JSON object") : QStringLiteral("invalid JSON")));
  return Json::object();
}

template <class T>
AuthResult<T> record(RecordResult<T> parsed) {
  if (!parsed) return fail(AuthFailure::of(AuthFailure::Kind::format, parsed.error().describe()));
  return std::move(parsed).value();
}

HttpRequest baseRequest(const QString& base, const QString& path, QByteArray method) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = QUrl(base + path);
  request.connectTimeout = kAuthRequestTimeout;
  request.responseTimeout = kAuthRequestTimeout;
  request.usageTag = QStringLiteral("auth");
  // Every account call carries a password, a code, a refresh token or the bearer.
  request.carriesSecret = true;
  return request;
}

void attachBearer(HttpRequest& request, const QString& bearer, bool always) {
  if (!bearer.isEmpty()) {
    request.bearerToken = bearer;
  } else if (always) {
    request.headers.push_back({"Authorization", "Bearer "});
  }
}

}  // namespace

void AuthClient::setUsageRecorder(UsageRecorder recorder) { usageRecorder() = std::move(recorder); }

AuthClient::AuthClient(QString httpBase)
    : base_(std::move(httpBase)), owned_(std::make_shared<HttpClient>()), http_(owned_.get()) {}

AuthClient::AuthClient(QString httpBase, HttpClient& http) : base_(std::move(httpBase)), http_(&http) {}

QCoro::Task<AuthResult<Json>> AuthClient::sendJson(QByteArray method, QString path, std::optional<Json> body,
                                                   QString bearer, bool alwaysBearer) const {
  HttpRequest request = baseRequest(base_, path, std::move(method));
  attachBearer(request, bearer, alwaysBearer);
  recordUsage(0, body ? json::dumpBytes(*body).size() : kBodilessRequestBytes);
  if (body) request.json = std::move(*body);
  const std::shared_ptr<HttpClient> keep = owned_;
  auto result = co_await http_->send(std::move(request));
  if (!result) {
    recordUsage(result.error().body.size(), 0);
    co_return fail(fromHttpError(result.error()));
  }
  recordUsage(result.value().body.size(), 0);
  co_return successBody(path, result.value().body);
}

QCoro::Task<AuthResult<Json>> AuthClient::getJson(QString path, QString bearer) const {
  auto task = sendJson("GET", std::move(path), std::nullopt, std::move(bearer), false);
  co_return co_await std::move(task);
}

QCoro::Task<AuthResult<Json>> AuthClient::postJson(QString path, Json body, QString bearer) const {
  auto task = sendJson("POST", std::move(path), std::move(body), std::move(bearer), false);
  co_return co_await std::move(task);
}

QCoro::Task<AuthResult<Json>> AuthClient::patchJson(QString path, Json body, QString bearer) const {
  auto task = sendJson("PATCH", std::move(path), std::move(body), std::move(bearer), true);
  co_return co_await std::move(task);
}

QCoro::Task<AuthResult<void>> AuthClient::deleteRequest(QString path, QString bearer) const {
  HttpRequest request = baseRequest(base_, path, "DELETE");
  attachBearer(request, bearer, true);
  recordUsage(0, kBodilessRequestBytes);
  const std::shared_ptr<HttpClient> keep = owned_;
  auto result = co_await http_->send(std::move(request));
  if (!result) co_return fail(fromHttpError(result.error()));
  const int status = result.value().status;
  if (status != 200 && status != 204) {
    co_return fail(AuthFailure::fromHttp(status, refusalCode(status, result.value().body)));
  }
  co_return AuthResult<void>();
}

QCoro::Task<AuthResult<AuthSession>> AuthClient::session(QString path, Json body) const {
  auto answer = co_await postJson(path, std::move(body), QString());
  if (!answer) co_return fail(answer.error());
  co_return record(AuthSession::fromJson(answer.value()));
}

QCoro::Task<AuthResult<AuthSession>> AuthClient::login(QString username, QString password, QString deviceName,
                                                       QString clientDeviceId) const {
  Json body{{"username", json::toStd(username)}, {"password", json::toStd(password)}};
  addDeviceFields(body, deviceName, clientDeviceId);
  co_return co_await session(QStringLiteral("/v1/auth/login"), std::move(body));
}

QCoro::Task<AuthResult<AuthSession>> AuthClient::signup(QString username, QString password, QString deviceName,
                                                        QString clientDeviceId) const {
  Json body{{"username", json::toStd(username)}, {"password", json::toStd(password)}};
  addDeviceFields(body, deviceName, clientDeviceId);
  co_return co_await session(QStringLiteral("/v1/auth/signup"), std::move(body));
}

QCoro::Task<AuthResult<AuthSession>> AuthClient::redeemOAuthSession(QString code, QString deviceName,
                                                                    QString clientDeviceId,
                                                                    std::optional<QString> codeVerifier) const {
  Json body{{"code", json::toStd(code)}};
  if (codeVerifier) body["code_verifier"] = json::toStd(*codeVerifier);
  addDeviceFields(body, deviceName, clientDeviceId);
  co_return co_await session(QStringLiteral("/v1/auth/oauth/session"), std::move(body));
}

QCoro::Task<AuthResult<AuthSession>> AuthClient::refresh(QString refreshToken) const {
  Json body{{"refresh_token", json::toStd(refreshToken)}};
  auto answer = co_await postJson(QStringLiteral("/v1/auth/refresh"), std::move(body), QString());
  if (!answer) co_return fail(answer.error());
  co_return record(AuthSession::fromRefreshJson(answer.value()));
}

QCoro::Task<AuthResult<void>> AuthClient::logout(QString accessToken, std::optional<QString> refreshToken) const {
  Json body = Json::object();
  if (refreshToken) body["refresh_token"] = json::toStd(*refreshToken);
  auto answer = co_await postJson(QStringLiteral("/v1/auth/logout"), std::move(body), accessToken);
  if (!answer) co_return fail(answer.error());
  co_return AuthResult<void>();
}

QCoro::Task<AuthResult<AccountInfo>> AuthClient::me(QString accessToken) const {
  auto answer = co_await getJson(QStringLiteral("/v1/auth/me"), accessToken);
  if (!answer) co_return fail(answer.error());
  co_return record(AccountInfo::fromJson(answer.value()));
}

QCoro::Task<AuthResult<DaemonCapabilityResult>> AuthClient::issueDaemonCapability(
    QString accessToken, QString daemonId, QString route, int ttlSeconds, std::optional<QString> workspaceId) const {
  Json body{{"route", json::toStd(route)}, {"scopes", Json::array({"terminal", "files"})}};
  if (workspaceId && !workspaceId->trimmed().isEmpty()) body["workspace_id"] = json::toStd(workspaceId->trimmed());
  body["ttl_seconds"] = ttlSeconds;
  const QString path = QStringLiteral("/v1/auth/daemons/") + segment(daemonId) + QStringLiteral("/capability");
  auto answer = co_await postJson(path,
                                  std::move(body), accessToken);
  if (!answer) co_return fail(answer.error());
  co_return record(DaemonCapabilityResult::fromJson(answer.value()));
}

QCoro::Task<AuthResult<DaemonCapabilityResult>> AuthClient::issueOfflineDirectGrant(QString accessToken,
                                                                                    QString daemonId) const {
  const QString path = QStringLiteral("/v1/auth/daemons/") + segment(daemonId) + QStringLiteral("/offline-grant");
  auto answer = co_await postJson(path, Json::object(), accessToken);
  if (!answer) co_return fail(answer.error());
  co_return record(DaemonCapabilityResult::fromJson(answer.value()));
}

QCoro::Task<AuthResult<EnrollmentCodeResult>> AuthClient::createEnrollmentCode(QString accessToken,
                                                                               std::optional<int> ttlSeconds) const {
  Json body = Json::object();
  if (ttlSeconds) body["ttl_seconds"] = *ttlSeconds;
  auto answer = co_await postJson(QStringLiteral("/v1/auth/daemons/enrollment-codes"), std::move(body), accessToken);
  if (!answer) co_return fail(answer.error());
  co_return record(EnrollmentCodeResult::fromJson(answer.value()));
}

QCoro::Task<AuthResult<Json>> AuthClient::revokeMachine(QString accessToken, QString daemonId) const {
  const QString path = QStringLiteral("/v1/auth/daemons/") + segment(daemonId) + QStringLiteral("/revoke");
  co_return co_await postJson(path,
                              Json::object(), accessToken);
}

QCoro::Task<AuthResult<Json>> AuthClient::uninstallMachine(QString accessToken, QString daemonId) const {
  Json body{{"keep_config", false}};
  const QString path = QStringLiteral("/v1/auth/daemons/") + segment(daemonId) + QStringLiteral("/uninstall");
  co_return co_await postJson(path,
                              std::move(body), accessToken);
}

QCoro::Task<AuthResult<void>> AuthClient::deleteDevice(QString accessToken, QString deviceId) const {
  const QString path = QStringLiteral("/v1/auth/devices/") + segment(deviceId);
  co_return co_await deleteRequest(path, accessToken);
}

QCoro::Task<AuthResult<void>> AuthClient::renameDevice(QString accessToken, QString deviceId, QString name) const {
  Json body{{"device_name", json::toStd(name)}};
  const QString path = QStringLiteral("/v1/auth/devices/") + segment(deviceId);
  auto answer = co_await patchJson(path, std::move(body), accessToken);
  if (!answer) co_return fail(answer.error());
  co_return AuthResult<void>();
}

QCoro::Task<AuthResult<PairingClaimResult>> AuthClient::claimPairingCode(QString accessToken, QString code) const {
  const QString path = QStringLiteral("/v1/auth/pairing-codes/") + segment(code) + QStringLiteral("/claim");
  auto answer = co_await postJson(path,
                                  Json::object(), accessToken);
  if (!answer) co_return fail(answer.error());
  co_return record(PairingClaimResult::fromJson(answer.value()));
}

QCoro::Task<AuthResult<PairCommands>> AuthClient::pairCommands() const {
  auto answer = co_await getJson(QStringLiteral("/v1/public/install-metadata"), QString());
  if (!answer) co_return fail(answer.error());
  RecordReader r(answer.value());
  PairCommands out{.pairCommand = r.text("pair_command"), .pairCommandWindows = r.text("pair_command_windows")};
  if (!r.ok()) co_return fail(AuthFailure::of(AuthFailure::Kind::format, r.error()->describe()));
  if (out.pairCommand.isEmpty() || out.pairCommandWindows.isEmpty()) {
    co_return fail(AuthFailure::of(AuthFailure::Kind::state, QStringLiteral("hub did not supply a pairing command")));
  }
  co_return out;
}

QCoro::Task<AuthResult<void>> AuthClient::recordPrivacyConsent(QString accessToken, Json panelState,
                                                               Json preferences) const {
  Json body{{"panel_state", std::move(panelState)}};
  if (!preferences.empty()) body["preferences"] = std::move(preferences);
  auto answer = co_await postJson(QStringLiteral("/v1/auth/privacy-consent"), std::move(body), accessToken);
  if (!answer) co_return fail(answer.error());
  co_return AuthResult<void>();
}

}  // namespace wendrake
