/*
 * Sends the preference requests to the hub and reduces each answer to a snapshot, a PutOutcome or
 * a bool. The requests share preferencesRequest for token, timeouts and headers, and the writing
 * calls read their answer through statusOf. Each method copies the client pointer and builds its
 * request before waiting, and afterwards uses only locals.
 */
#include "app/services/extensions/extension_preferences_api.h"

#include <QUrl>

#include "runtime/net/http_client.h"

namespace wendrake {
namespace {

constexpr auto kPreferencesPath = "/v1/account/extension-preferences";

// Encodes reserved characters as well, so "a/b" becomes "a%2Fb" and stays one path segment. The
// result is pure ASCII, which makes the Latin-1 conversion lossless.
QString component(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

}  // namespace

ExtensionPreferencesApi::ExtensionPreferencesApi(QString baseUrl, QString accessToken)
    : baseUrl_(std::move(baseUrl)), accessToken_(std::move(accessToken)), http_(std::make_shared<HttpClient>()) {}

namespace {

// The url must arrive already encoded: strict parsing makes a malformed one invalid instead of
// repairing it. Connecting and waiting for the response each get the 10 s limit separately.
HttpRequest preferencesRequest(QByteArray method, const QString& url, const QString& token) {
  return HttpRequest{.method = std::move(method),
                     .url = QUrl(url, QUrl::StrictMode),
                     .headers = {{"Content-Type", "application/json"}},
                     .bearerToken = token,
                     .connectTimeout = ExtensionPreferencesApi::kTimeout,
                     .responseTimeout = ExtensionPreferencesApi::kTimeout,
                     .usageTag = QStringLiteral("extension_preferences")};
}

// The status of the answer, also outside 2xx; 0 without one.
int statusOf(const Result<HttpResponse, HttpError>& result) {
  // A 404 reads as 404 whether it arrives as a response or as a status error; a failure without an
  // answer gives 0, which put treats as transient.
  if (result) return result.value().status;
  return result.error().kind == HttpError::Kind::status ? result.error().status : 0;
}

}  // namespace

// None means nothing was learned, and refresh then keeps its present choices. A 200 with valid
// JSON that is not an object still counts as read and gives the empty snapshot.
QCoro::Task<std::optional<ExtensionPreferenceSnapshot>> ExtensionPreferencesApi::fetch() const {
  const std::shared_ptr<HttpClient> http = http_;
  HttpRequest request = preferencesRequest("GET", baseUrl_ + QLatin1String(kPreferencesPath), accessToken_);
  const Result<HttpResponse, HttpError> result = co_await http->send(std::move(request));
  if (!result || result.value().status != 200) co_return std::nullopt;
  const std::optional<Json>& body = result.value().json();
  if (!body) co_return std::nullopt;
  co_return ExtensionPreferenceSnapshot::fromJson(*body);
}

QCoro::Task<PutOutcome> ExtensionPreferencesApi::put(bool enabled, ExtensionSubjectKind kind, QString subjectId) const {
  const std::shared_ptr<HttpClient> http = http_;
  HttpRequest request = preferencesRequest(
      "PUT", baseUrl_ + QLatin1String(kPreferencesPath) + QLatin1Char('/') + component(subjectId), accessToken_);
  Json body = Json::object();
  // The path carries only the bare id, so the kind has to travel in the body.
  body["subject_kind"] = json::toStd(extensionSubjectKindWire(kind));
  body["enabled"] = enabled;
  request.json = std::move(body);
  const Result<HttpResponse, HttpError> result = co_await http->send(std::move(request));
  const int status = statusOf(result);
  if (status == 200) {
    const std::optional<Json>& reply = result.value().json();
    // A missing or non-integer revision leaves 0; the write still counts as accepted.
    std::int64_t revision = 0;
    if (reply && reply->is_object()) {
      if (const auto it = reply->find("revision"); it != reply->end()) revision = json::asInt(*it).value_or(0);
    }
    co_return PutOutcome::acceptedAt(revision);
  }
  // The split decides what happens to the choice: a 403 makes the caller drop it, while a 503, a 0
  // or even a 204 keeps it for another try.
  if (status >= 400 && status <= 499) co_return PutOutcome::rejection();
  co_return PutOutcome::transient();
}

QCoro::Task<bool> ExtensionPreferencesApi::clearIntroductions() const {
  const std::shared_ptr<HttpClient> http = http_;
  HttpRequest request = preferencesRequest(
      "POST", baseUrl_ + QLatin1String(kPreferencesPath) + QStringLiteral("/introductions/clear"), accessToken_);
  const Result<HttpResponse, HttpError> result = co_await http->send(std::move(request));
  // Only an exact 200 is success; a refusal and a lost connection both give false.
  co_return statusOf(result) == 200;
}

// Takes the bare plugin id, not the "plugin:" key used in the snapshot maps.
QCoro::Task<bool> ExtensionPreferencesApi::acknowledgeIntroduction(QString pluginId) const {
  const std::shared_ptr<HttpClient> http = http_;
  HttpRequest request = preferencesRequest(
      "POST", baseUrl_ + QLatin1String(kPreferencesPath) + QStringLiteral("/introductions/") + component(pluginId),
      accessToken_);
  const Result<HttpResponse, HttpError> result = co_await http->send(std::move(request));
  co_return statusOf(result) == 200;
}

}  // namespace wendrake
