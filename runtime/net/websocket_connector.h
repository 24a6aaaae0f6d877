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
#include "runtime/net/token_route.h"

class QWebSocket;

namespace wendrake {

inline constexpr Millis kDefaultWebSocketConnectTimeout{15'000};
// The largest message (and so frame) a peer may send unless the caller says more.
inline constexpr qint64 kDefaultWebSocketMaxMessageBytes = 1 << 20;
// The close code for a peer that sent more than the socket takes ("message too big").
inline constexpr int kWebSocketTooMuchData = 1009;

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

// The message of a connect refused because its credentials would travel in the clear.
inline constexpr char kWebSocketCredentialRefused[] =
    "refused: credentials go over plain ws:// only to a loopback host";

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
  // A message or a single frame above `bytes` closes the socket with 1009. What is
  // kept for the caller until it listens (below) may reach twice that, so one message
  // of the largest size always fits; past it the held messages are dropped and the
  // socket is closed with 1009 and a reason.
  void setMaxIncomingMessageBytes(qint64 bytes) { maxMessageBytes_ = bytes; }
  // A socket that may not carry what it is meant to fails connect() with kind refused
  // and kWebSocketCredentialRefused, before anything is sent.
  void setCredentials(WebSocketCredentials credentials) { credentials_ = credentials; }

  // Completes once the socket is open or has failed. The connector may go away
  // meanwhile. Messages (and a close) that come in before the caller connects to
  // the socket are held and emitted, in order, on the turn after the first
  // connection to textMessageReceived, binaryMessageReceived or disconnected.
  // Failures carry the close code and reason when the socket closed during the attempt.
  QCoro::Task<Result<std::unique_ptr<QWebSocket>, WebSocketConnectError>> connect(
      QUrl url, HttpHeaders headers = {}, Millis timeout = kDefaultWebSocketConnectTimeout);

 private:
  ProxyDecision decide_;
  qint64 maxMessageBytes_ = kDefaultWebSocketMaxMessageBytes;
  WebSocketCredentials credentials_ = WebSocketCredentials::carried;
};

// Completes with the close code and reason once `socket` has closed: 1006 when the
// link broke without a close handshake or the socket was destroyed first. For a
// socket that is no longer open it completes at once with the code it reports.
Future<WebSocketClose> whenClosed(QWebSocket* socket);

}  // namespace wendrake
