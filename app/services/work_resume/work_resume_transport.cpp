/*
 * Carries one GET or POST to the work service and returns status, body and timings, or raises
 * WorkResumeError. Both public requests only fill in an HttpRequest and pass it to workExchange,
 * which refuses an unsuitable address, sends, decodes the body and splits the time. Any HTTP
 * status comes back as a reply, so callers must judge it themselves. The text helpers give
 * failures the common "work/<endpoint>" form.
 */
#include "app/services/work_resume/work_resume_transport.h"

#include <QStringDecoder>
#include <algorithm>

#include "app/services/hub/hub_url.h"
#include "runtime/net/http_client.h"

namespace wendrake {

namespace {

// Stateless decoding treats a character cut off at the end of the bytes as an error instead of
// waiting for more input.
QString workStrictUtf8(const QByteArray& bytes, bool* ok) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoder works only when its result is converted to a QString, so the error flag is
  // meaningful from here on and not before.
  QString text = decoder(bytes);
  *ok = !decoder.hasError();
  return text;
}

// A GET counts its time until the request had gone out as `connectMs` and the rest
// as the round trip; a POST counts the whole exchange as the round trip.
QCoro::Task<WorkResumeReply> workExchange(HttpRequest request, bool splitConnect) {
  // Comes before a client exists, so neither the request nor its token leaves for a refused
  // address.
  if (const std::optional<QString> refusal = workAddressRefusal(request.url)) throw WorkResumeError(*refusal);
  // The clock is read again after the wait rather than held: the exchange may end
  // after whoever installed the clock has gone.
  const Millis began = Clock::current().monotonic();
  request.connectionTimeout = kWorkConnectionTimeout;
  request.connectTimeout = Millis(0);
  request.usageTag = QStringLiteral("work");
  // Its own client: nothing of one call (idle connections, a hung socket) outlives it.
  auto client = std::make_unique<HttpClient>();
  auto result = co_await client->send(std::move(request));
  // Read before the client is torn down, so the teardown is not counted in the round trip.
  const Millis ended = Clock::current().monotonic();
  client.reset();

  WorkResumeReply reply;
  QByteArray body;
  // Points into `result`, which must stay alive and unchanged until the headers have been read.
  const HttpHeaders* headers = nullptr;
  std::optional<Millis> sentAfter;
  if (result) {
    reply.status = result.value().status;
    body = result.value().body;
    headers = &result.value().headers;
    // A status error is still an answer from the server, so it becomes an ordinary reply; other
    // kinds have no status to report and raise.
    sentAfter = result.value().sentAfter;
  } else if (result.error().kind == HttpError::Kind::status) {
    reply.status = result.error().status;
    body = result.error().body;
    headers = &result.error().headers;
    sentAfter = result.error().sentAfter;
  } else {
    throw WorkResumeError(result.error().describe());
  }
  if (hasHeader(*headers, "server-timing")) reply.serverTiming = QString::fromLatin1(headerValue(*headers, "server-timing"));
  bool ok = false;
  reply.body = workStrictUtf8(body, &ok);
  // Applies whatever the status, so an error reply with an undecodable body raises this text
  // instead of its status.
  if (!ok) throw WorkResumeError(QStringLiteral("the reply body is not valid UTF-8"));
  const Millis total = ended - began;
  if (splitConnect && sentAfter) {
    // The clamp keeps both parts non-negative and their sum equal to the total: 120 of 300 ms
    // gives 120 and 180, while 310 of 300 gives 300 and 0.
    const Millis connect = std::clamp(*sentAfter, Millis(0), total);
    reply.connectMs = connect.count();
    reply.roundtripMs = (total - connect).count();
  } else {
    // Also taken by a GET whose sending time is unknown; connectMs then stays 0.
    reply.roundtripMs = total.count();
  }
  co_return reply;
}

}  // namespace

// Stored as UTF-8, which is how message() and workFailureText read it back.
WorkResumeError::WorkResumeError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString workFailureText(const std::exception& failure) {
  return QStringLiteral("Exception: ") + QString::fromUtf8(failure.what());
}

QString workEndpointOf(const QUrl& url) {
  const QString path = url.path();
  // The longer prefix is tried first: "/v1/work/recap" gives "recap", where "/v1/" alone would
  // give "work/recap". The prefix may stand anywhere, so a base address with its own path works;
  // without either, the whole path is returned.
  for (const QLatin1String prefix : {QLatin1String("/v1/work/"), QLatin1String("/v1/")}) {
    const qsizetype at = path.indexOf(prefix);
    if (at >= 0) return path.mid(at + prefix.size());
  }
  return path;
}

std::optional<QString> workAddressRefusal(const QUrl& url) {
  if (mayCarryToken(url)) return std::nullopt;
  return QStringLiteral("work/%1 refused: insecure hub address").arg(workEndpointOf(url));
}

QString workStatusFailureText(const QString& endpoint, int status, const QString& body) {
  // All three values are filled in by one arg call, so a "%1" inside the body is not taken for a
  // placeholder.
  return QStringLiteral("work/%1 %2: %3").arg(endpoint, QString::number(status), body.left(kWorkFailureBodyLimit));
}

QCoro::Task<WorkResumeReply> workResumeGet(QUrl url, std::optional<QString> token, Millis timeout) {
  HttpRequest request{.method = "GET", .url = std::move(url), .bearerToken = token.value_or(QString())};
  request.responseTimeout = timeout;
  co_return co_await workExchange(std::move(request), true);
}

QCoro::Task<WorkResumeReply> workResumePost(QUrl url, std::optional<QString> token, QString jsonBody,
                                            Millis timeout) {
  HttpRequest request{.method = "POST", .url = std::move(url), .bearerToken = token.value_or(QString())};
  request.headers.push_back({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
  request.body = jsonBody.toUtf8();
  request.responseTimeout = timeout;
  co_return co_await workExchange(std::move(request), false);
}

}  // namespace wendrake
