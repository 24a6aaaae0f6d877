#include "app/services/hub/phone_log_upload.h"

#include "runtime/core/gzip.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QUrl>
#include <QUuid>

#include <zlib.h>

#include "app/services/auth/auth_notifier.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/hub/hub_link.h"
#include "app/services/hub/hub_url.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/usage/data_usage_service.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/net/http_client.h"

namespace wendrake {

namespace {

constexpr double kPhoneLogBaseAnswerSeconds = 45.0;
constexpr double kPhoneLogMaxAnswerSeconds = 180.0;
constexpr double kPhoneLogKibPerSecond = 20.0;

void phoneLogLine(const char* message, const Json& ctx) {
  PhoneDiagnosticLog::instance().add(QStringLiteral("phone_log"), QString::fromLatin1(message), ctx);
}

Json jsonTextOrNull(const std::optional<QString>& text) { return text ? Json(json::toStd(*text)) : Json(); }

}  // namespace

Millis phoneLogAnswerTimeout(qint64 compressedBytes) {
  const double kb = double(compressedBytes) / 1024.0;
  const double seconds =
      std::clamp(kb / kPhoneLogKibPerSecond + kPhoneLogBaseAnswerSeconds, kPhoneLogBaseAnswerSeconds,
                 kPhoneLogMaxAnswerSeconds);
  return Millis(qint64(std::llround(seconds)) * 1000);
}

// The one zlib call of the upload.

PhoneLogUpload::PhoneLogUpload(HubLink& link) : link_(link) {
  recordUploadBytes = [](qint64 txBytes) {
    DataUsageService::instance().recordBytes(UsageCategory::activityLogs, 0, txBytes);
  };
}

PhoneLogUpload::~PhoneLogUpload() = default;

QCoro::Task<void> PhoneLogUpload::handleRequest(Json request) {
  const Json* idValue = json::member(request, "id");
  const QString requestId = idValue && idValue->is_string() ? QString::fromStdString(idValue->get<std::string>())
                                                            : QUuid::createUuid().toString(QUuid::WithoutBraces);
  Json ctx = Json::object();
  ctx["request_id"] = json::toStd(requestId);
  ctx["hub_url"] = jsonTextOrNull(link_.book().hubUrl);
  phoneLogLine("request_received", ctx);
  _postStatusDetached(QStringLiteral("received"), requestId);
  (void)co_await upload(requestId, QStringLiteral("hub_request"));
}

QCoro::Task<bool> PhoneLogUpload::pushNow() {
  const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  Json ctx = Json::object();
  ctx["request_id"] = json::toStd(requestId);
  ctx["hub_url"] = jsonTextOrNull(link_.book().hubUrl);
  phoneLogLine("manual_push_requested", ctx);
  co_return co_await upload(requestId, QStringLiteral("manual_push"));
}

QCoro::Task<bool> PhoneLogUpload::upload(QString requestId, QString trigger) {
  const AliveToken alive = alive_.token();
  const std::optional<ClientIdentity> identity = link_.deps().clientIdentity();
  const qint64 startedMs = Clock::current().wallMillis();

  co_await Telemetry::instance().flushNow();
  auto log = co_await PhoneDiagnosticLog::instance().snapshot();
  if (!alive) co_return false;
  if (!log) co_return co_await _fail(requestId, log.error());
  const Json logMap = std::move(log).value();

  const std::optional<QString> hubUrl = link_.currentHubUrl();
  if (!hubUrl || hubUrl->isEmpty()) co_return co_await _fail(requestId, QStringLiteral("hub URL unavailable"));
  const QString base = hubHttpBase(*hubUrl);
  const QString token = link_.deps().auth().state().token();
  const QUrl uploadUrl(base + QStringLiteral("/phone-logs/upload"));
  if (!token.isEmpty() && !mayCarryToken(uploadUrl)) {
    co_return co_await _fail(requestId,
                             QStringLiteral("hub address is plain http to a remote host; the log stays on the device"));
  }
  _postStatusDetached(QStringLiteral("started"), requestId);

  Json body = Json::object();
  body["request_id"] = json::toStd(requestId);
  body["trigger"] = json::toStd(trigger);
  body["client_id"] = identity ? Json(json::toStd(identity->clientId)) : Json();
  body["client_name"] = identity ? Json(json::toStd(identity->clientName)) : Json();
  const qint64 capturedMs = Clock::current().wallMillis();
  body["captured_at_ms"] = capturedMs;
  body["elapsed_ms"] = capturedMs - startedMs;
  body["log"] = logMap;
  Json recordings = Json::object();
  std::optional<QString> recorderError;
  try {
    recordings = co_await link_.seams().recorderSnapshot();
  } catch (const std::exception& e) {
    recorderError = QString::fromUtf8(e.what());
  }
  if (!alive) co_return false;
  if (recorderError) co_return co_await _fail(requestId, *recorderError);
  body["recordings"] = std::move(recordings);
  const QByteArray compressed = gzipCompress(QByteArray::fromStdString(json::dump(body)), 6);
  if (compressed.isEmpty()) co_return co_await _fail(requestId, QStringLiteral("gzip failed"));

  const double kb = double(compressed.size()) / 1024.0;
  const Millis answerTimeout = phoneLogAnswerTimeout(compressed.size());
  const qint64 uploadKb = std::llround(kb);
  const qint64 logBytes = json::asInt(logMap.value("bytes", Json(0))).value_or(0);

  bool succeeded = false;
  for (int attempt = 1; attempt <= kPhoneLogAttempts && !succeeded; ++attempt) {
    // A client per attempt, closed with it.
    auto http = std::make_unique<HttpClient>();
    HttpRequest request{.method = "POST",
                        .url = uploadUrl,
                        .headers = {{"content-type", "application/json; charset=utf-8"},
                                    {"content-encoding", "gzip"}},
                        .body = compressed,
                        .bearerToken = token,
                        // Reaching the hub is bounded by the connection time-out, which
                        // falls before the open time-out; the answer time-out runs once
                        // the request is out, and the whole exchange ends within both.
                        .connectionTimeout = std::min(kPhoneLogConnectTimeout, kPhoneLogOpenTimeout),
                        .connectTimeout = Millis(0),
                        .answerTimeout = answerTimeout,
                        .responseTimeout = kPhoneLogOpenTimeout + answerTimeout};
    recordUploadBytes(compressed.size());
    auto result = co_await http->send(std::move(request));
    http.reset();
    if (!alive) co_return false;
    if (result || result.error().kind == HttpError::Kind::status) {
      const int status = result ? result.value().status : result.error().status;
      succeeded = status >= 200 && status <= 299;
      const char* event = succeeded ? "upload_ok" : "upload_failed";
      Json ctx = Json::object();
      ctx["request_id"] = json::toStd(requestId);
      ctx["status"] = status;
      ctx["attempt"] = attempt;
      ctx["upload_kb"] = uploadKb;
      ctx["bytes"] = logBytes;
      phoneLogLine(event, ctx);
      Json tctx = Json::object();
      tctx["request_id"] = json::toStd(requestId);
      tctx["status"] = status;
      tctx["attempt"] = attempt;
      Telemetry::instance().info(QStringLiteral("phone_log"), QString::fromLatin1(event), tctx);
      continue;
    }
    const QString error = result.error().describe();
    Json ctx = Json::object();
    ctx["request_id"] = json::toStd(requestId);
    ctx["attempt"] = attempt;
    ctx["upload_kb"] = uploadKb;
    ctx["error"] = json::toStd(error);
    phoneLogLine("upload_attempt_error", ctx);
    if (attempt == kPhoneLogAttempts) co_return co_await _fail(requestId, error);
    co_await delay(kPhoneLogRetryPause);
    if (!alive) co_return false;
  }
  _postStatusDetached(succeeded ? QStringLiteral("ok") : QStringLiteral("failed"), requestId, std::nullopt, uploadKb);
  co_return succeeded;
}

QCoro::Task<bool> PhoneLogUpload::_fail(const QString& requestId, const QString& error) {
  Json ctx = Json::object();
  ctx["request_id"] = json::toStd(requestId);
  ctx["error"] = json::toStd(error);
  phoneLogLine("upload_error", ctx);
  Telemetry::instance().warn(QStringLiteral("phone_log"), QStringLiteral("upload_error"), ctx);
  _postStatusDetached(QStringLiteral("failed"), requestId, error);
  co_return false;
}

void PhoneLogUpload::_postStatusDetached(const QString& phase, const QString& requestId,
                                         const std::optional<QString>& error, std::optional<qint64> uploadKb) {
  spawn(_postStatus(phase, requestId, error, uploadKb), "phone log status");
}

QCoro::Task<void> PhoneLogUpload::_postStatus(QString phase, QString requestId, std::optional<QString> error,
                                              std::optional<qint64> uploadKb) {
  const std::optional<QString> hubUrl = link_.currentHubUrl();
  if (!hubUrl || hubUrl->isEmpty()) co_return;
  const QUrl url(hubHttpBase(*hubUrl) + QStringLiteral("/phone-logs/status"));
  const QString token = link_.deps().auth().state().token();
  if (!token.isEmpty() && !mayCarryToken(url)) co_return;
  const std::optional<ClientIdentity> identity = link_.deps().clientIdentity();
  Json body = Json::object();
  body["request_id"] = json::toStd(requestId);
  body["phase"] = json::toStd(phase);
  body["client_id"] = identity ? Json(json::toStd(identity->clientId)) : Json();
  if (error) body["error"] = json::toStd(*error);
  if (uploadKb) body["upload_kb"] = *uploadKb;
  // Its own client: a report outlives neither the process nor its time-out, and the
  // upload never waits for it.
  auto http = std::make_shared<HttpClient>();
  HttpRequest request{.method = "POST",
                      .url = url,
                      .json = std::move(body),
                      .bearerToken = token,
                      .connectTimeout = kPhoneLogStatusTimeout,
                      .responseTimeout = kPhoneLogStatusTimeout};
  (void)co_await http->send(std::move(request));
}

}  // namespace wendrake
