#include "app/services/hub/hub_bearer_request.h"

#include <QUrl>

#include "app/services/auth/auth_notifier.h"
#include "app/services/hub/hub_url.h"
#include "runtime/core/log.h"
#include "runtime/net/http_client.h"

namespace wendrake {

QCoro::Task<std::optional<Json>> hubBearerRequestJson(HubBearerAccess access, HubBearerRequest request) {
  const QString hubUrl = access.hubUrl();
  if (hubUrl.isEmpty()) co_return std::nullopt;
  AuthNotifier& auth = access.auth();
  const AliveToken authAlive = auth.aliveToken();
  QCoro::Task<void> freshening = auth.ensureFreshForHub();
  co_await std::move(freshening);
  if (!authAlive) co_return std::nullopt;
  const QString token = auth.state().token();
  if (token.isEmpty()) co_return std::nullopt;
  const QUrl url(hubHttpBase(hubUrl) + request.path);
  const QString what = QString::fromLatin1(request.method) + u' ' + request.path;
  if (!mayCarryToken(url)) {
    consoleLog(request.logName, request.errorText + what + QStringLiteral(": the address may not carry the token"),
               LogLevel::warn);
    co_return std::nullopt;
  }
  HttpRequest http{.method = request.method, .url = url, .json = request.body, .bearerToken = token};
  http.connectTimeout = request.timeout;
  http.responseTimeout = request.timeout;
  HttpClient client;
  auto sending = client.send(std::move(http));
  auto answer = co_await std::move(sending);
  if (!answer) {
    const HttpError& e = answer.error();
    if (e.kind == HttpError::Kind::status) {
      consoleLog(request.logName,
                 request.failedText + what + QStringLiteral(": ") + QString::number(e.status) + u' ' +
                     QString::fromUtf8(e.body),
                 LogLevel::warn);
    } else {
      consoleLog(request.logName, request.errorText + what + QStringLiteral(": ") + e.describe(), LogLevel::warn);
    }
    co_return std::nullopt;
  }
  const std::optional<Json>& parsed = answer.value().json();
  if (!parsed) {
    consoleLog(request.logName, request.errorText + what + QStringLiteral(": the answer is not JSON"), LogLevel::warn);
    co_return std::nullopt;
  }
  if (!parsed->is_object()) co_return std::nullopt;
  co_return *parsed;
}

}  // namespace wendrake
