#pragma once
// HTTP exchanges as values: send() completes with the response or a typed error,
// never throws for a failed exchange. Time-outs run on the runtime clock.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/async/alive.h"
#include "runtime/clock/clock.h"
#include "runtime/core/result.h"
#include "runtime/json/json.h"
#include "runtime/net/http_headers.h"

class QNetworkAccessManager;

namespace wendrake {

inline constexpr Millis kDefaultHttpConnectTimeout{15'000};
inline constexpr Millis kDefaultHttpResponseTimeout{60'000};
// Enough for any JSON answer of the account and hub APIs; callers that fetch more
// raise it per request.
inline constexpr qint64 kDefaultHttpMaxBodyBytes = 1 << 20;
// The message of an exchange refused because its credentials would travel in the clear.
inline constexpr char kCredentialRefused[] = "refused: credentials go over plain http only to a loopback host";

// A body streamed from disk as it goes out: `prefix`, the bytes of the file at
// `path`, then `suffix`, with the exact content length. The file is read while the
// request is sent, never whole into memory.
struct HttpFileBody {
  QByteArray prefix;
  QString path;
  QByteArray suffix;
};

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  HttpHeaders headers;
  // A JSON body wins over `body`; it goes out in key order as application/json.
  std::optional<Json> json;
  QByteArray body;
  // Wins over `json` and `body`. A file that cannot be opened fails the exchange with
  // kind transport before anything is sent.
  std::optional<HttpFileBody> fileBody;
  // Sent as "Authorization: Bearer <token>". Never logged. A request with credentials
  // (this, an "Authorization" header or carriesSecret) follows redirects only within
  // its origin, and goes only over TLS or to a loopback host: to any other address
  // it fails with kind transport and kCredentialRefused before anything is sent.
  QString bearerToken;
  // The body carries a secret of its own (a password, a refresh token, a one-time code).
  bool carriesSecret = false;
  // Until the connection is up and the request (with its body) has gone out; zero
  // for none.
  Millis connectionTimeout{0};
  // Until the response headers begin to arrive; zero for none.
  Millis connectTimeout = kDefaultHttpConnectTimeout;
  // From the request (with its body) having gone out until the response headers
  // begin to arrive; zero for none.
  Millis answerTimeout{0};
  // The whole exchange; zero for none.
  Millis responseTimeout = kDefaultHttpResponseTimeout;
  // The longest body accepted: a longer one (declared or as it streams in) ends the
  // exchange at once with an error of kind tooLarge.
  qint64 maxBodyBytes = kDefaultHttpMaxBodyBytes;
  // Names the exchange in the usage report.
  QString usageTag;
};

class HttpResponse {
 public:
  int status = 0;
  HttpHeaders headers;
  QByteArray body;
  // Approximate bytes on the wire, headers included.
  qint64 bytesSent = 0;
  qint64 bytesReceived = 0;
  // From send() until the request (with its body) had gone out, on the runtime clock;
  // none when the network stack did not say.
  std::optional<Millis> sentAfter;

  QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
  // The body parsed on first use; none when it is not JSON.
  const std::optional<Json>& json() const;

 private:
  mutable std::shared_ptr<const std::optional<Json>> parsed_;
};

struct HttpError {
  enum class Kind {
    status,     // the server answered with a status outside 2xx
    transport,  // no answer: refused, reset, name not found, TLS, ...
    timeout,    // a time-out of the request ran out
    cancelled,  // the client was destroyed or cancelAll() was called
    tooLarge,   // the response body went past the request's maxBodyBytes
  };
  Kind kind = Kind::transport;
  int status = 0;
  // The server's error code: a string "error" or "code" field of a JSON body.
  QString code;
  QString message;
  // The answer's body, for kind status; never part of describe().
  QByteArray body;
  qint64 bytesSent = 0;
  qint64 bytesReceived = 0;
  // The answer's headers, for kind status; never part of describe().
  HttpHeaders headers;
  // As HttpResponse::sentAfter.
  std::optional<Millis> sentAfter;

  // For logs: the kind, status, code and message, nothing of the request.
  QString describe() const;
};

class HttpClient {
 public:
  // Called after every exchange, failed ones included.
  using UsageHook = std::function<void(const QString& tag, qint64 bytesSent, qint64 bytesReceived)>;

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Always completes: destroying the client completes pending exchanges as cancelled.
  QCoro::Task<Result<HttpResponse, HttpError>> send(HttpRequest request);

  // Ends every pending exchange with an error of kind cancelled.
  void cancelAll();

  void setUsageHook(UsageHook hook) { usageHook_ = std::move(hook); }

  // Requests of every client in the process that are not yet known to be out (sent,
  // answered or ended). A test that moves a fake clock past the connection time-out
  // waits for none, as the hub may hold a request before its client hears it left.
  static int requestsOnTheirWay();

  struct Exchange;

 private:
  std::unique_ptr<QNetworkAccessManager> manager_;
  std::vector<std::weak_ptr<Exchange>> pending_;
  UsageHook usageHook_;
  AliveFlag alive_;
};

}  // namespace wendrake
