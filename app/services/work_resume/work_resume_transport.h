#pragma once
// The two requests every call of the hub's work service makes, as raw replies: one
// HTTP client per request (connection time-out 8 s, the whole exchange bounded by the
// caller's time-out), the bearer token only where a token may travel, the body read
// as strict UTF-8. The status is not judged here; the endpoint operations do that.

#include <optional>
#include <stdexcept>

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "runtime/clock/clock.h"

namespace wendrake {

inline constexpr Millis kWorkConnectionTimeout{8'000};
// Reply bodies quoted in failure texts are cut here: they reach the feed's error,
// telemetry and the console.
inline constexpr qsizetype kWorkFailureBodyLimit = 2000;

struct WorkResumeReply {
  int status = 0;
  QString body;
  std::optional<QString> serverTiming;  // the "server-timing" header, whatever the status
  // GET: until the request had gone out (connected and written); POST: always 0.
  qint64 connectMs = 0;
  // GET: from the request having gone out to the end of the body; POST: the whole exchange.
  qint64 roundtripMs = 0;

  bool operator==(const WorkResumeReply&) const = default;
};

// What a work call raises: a failed or timed-out exchange, a refused address, a body
// that is not UTF-8 or not JSON, or a status the endpoint does not accept.
class WorkResumeError : public std::runtime_error {
 public:
  explicit WorkResumeError(const QString& message);
  QString message() const { return QString::fromUtf8(what()); }
  // The form the feed shows: "Exception: " + message.
  QString printable() const { return QStringLiteral("Exception: ") + message(); }
};

// "Exception: " + the failure's text, for any exception.
QString workFailureText(const std::exception& failure);

// The endpoint a failure text names: the path after "/v1/work/" (else after "/v1/").
QString workEndpointOf(const QUrl& url);
// None when a token may go to `url`; else "work/<endpoint> refused: insecure hub address".
std::optional<QString> workAddressRefusal(const QUrl& url);
// "work/<endpoint> <status>: <body cut to 2000 characters>".
QString workStatusFailureText(const QString& endpoint, int status, const QString& body);

// Throws WorkResumeError on a refused address, a failed exchange, the time-out and a
// body that is not valid UTF-8; every status comes back as a reply.
QCoro::Task<WorkResumeReply> workResumeGet(QUrl url, std::optional<QString> token, Millis timeout);
QCoro::Task<WorkResumeReply> workResumePost(QUrl url, std::optional<QString> token, QString jsonBody, Millis timeout);

}  // namespace wendrake
