#pragma once
// Opening WebSockets with extra headers, a connect time-out on the runtime clock
// and a proxy chosen per host. Failures are values, never exceptions.

#include <qcoro/qcorotask.h>

#include <QNetworkProxy>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "runtime/async/completer.h"
#include "runtime/clock/clock.h"
#include "runtime/core/result.h"
#include "runtime/net/http_headers.h"

class QWebSocket;

namespace wendrake {

inline constexpr Millis kDefaultWebSocketConnectTimeout{15'000};

struct WebSocketConnectError {
  enum class Kind {
    timeout,    // connect and upgrade did not finish within the time-out
    refused,    // the connection or the upgrade was refused
    transport,  // any other socket error
    closed,     // the peer closed before the socket could be used
  };
  Kind kind = Kind::transport;
  QString message;
  int closeCode = 0;
  QString closeReason;
};

struct WebSocketClose {
  int code = 0;
  QString reason;
};

using ProxyDecision = std::function<QNetworkProxy(const QUrl&)>;

// No proxy for loopback hosts; for any other host the proxy the system names for
// the matching http/https address, or none.
QNetworkProxy defaultWebSocketProxy(const QUrl& url);

class WebSocketConnector {
 public:
  WebSocketConnector() = default;
  explicit WebSocketConnector(ProxyDecision decide) : decide_(std::move(decide)) {}

  void setProxyDecision(ProxyDecision decide) { decide_ = std::move(decide); }

  // Completes once the socket is open or has failed. The connector may go away
  // meanwhile. Messages (and a close) that come in before the caller connects to
  // the socket are held and emitted, in order, on the turn after the first
  // connection to textMessageReceived, binaryMessageReceived or disconnected.
  QCoro::Task<Result<std::unique_ptr<QWebSocket>, WebSocketConnectError>> connect(
      QUrl url, HttpHeaders headers = {}, Millis timeout = kDefaultWebSocketConnectTimeout);

 private:
  ProxyDecision decide_;
};

// Completes with the close code and reason once `socket` has closed: 1006 when the
// link broke without a close handshake or the socket was destroyed first. For a
// socket that is no longer open it completes at once with the code it reports.
Future<WebSocketClose> whenClosed(QWebSocket* socket);

}  // namespace wendrake
