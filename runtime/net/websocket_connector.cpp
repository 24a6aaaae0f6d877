#include "runtime/net/websocket_connector.h"

#include <QHostAddress>
#include <QMetaMethod>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QPointer>
#include <QWebSocket>
#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include "runtime/async/microtask.h"
#include "runtime/clock/timer.h"
#include "runtime/net/token_route.h"

namespace wendrake {
namespace {

constexpr int kAbnormalClose = 1006;

using EarlyMessage = std::variant<QString, QByteArray>;

// Roughly what one held message costs beyond its bytes.
constexpr qint64 kHeldMessageOverhead = 64;

// The socket handed to the caller. The connector resumes its caller on a later turn,
// and messages that come in with the upgrade are emitted before anyone listens, so
// it holds them, and a close, until the first receiver of a message signal or of
// disconnected() is connected, and emits them again on the turn after that. What it
// holds is bounded: a peer that floods the socket before anyone listens is closed
// instead of filling memory.
class HandoverSocket final : public QWebSocket {
 public:
  explicit HandoverSocket(qint64 maxHeldBytes) : maxHeldBytes_(maxHeldBytes) {
    QObject::connect(this, &QWebSocket::textMessageReceived, holder_.get(),
                     [this](const QString& text) { hold(text, text.size()); });
    QObject::connect(this, &QWebSocket::binaryMessageReceived, holder_.get(),
                     [this](const QByteArray& bytes) { hold(bytes, bytes.size()); });
    QObject::connect(this, &QWebSocket::disconnected, holder_.get(), [this] { heldClose_ = true; });
  }

  bool holdsMessages() const { return !held_.empty(); }

  // The attempt is over: from now on, a new receiver releases what is held.
  void handOver() {
    handedOver_ = true;
    if (held_.empty() && !heldClose_ && !overflowed_) holder_.reset();
  }

 protected:
  void connectNotify(const QMetaMethod& signal) override {
    QWebSocket::connectNotify(signal);
    if (!handedOver_ || !holder_) return;
    if (signal != QMetaMethod::fromSignal(&QWebSocket::textMessageReceived) &&
        signal != QMetaMethod::fromSignal(&QWebSocket::binaryMessageReceived) &&
        signal != QMetaMethod::fromSignal(&QWebSocket::disconnected)) {
      return;
    }
    holder_.reset();
    scheduleMicrotask([self = QPointer<QWebSocket>(this), held = std::move(held_), closed = heldClose_] {
      for (const auto& message : held) {
        if (!self) return;
        if (const auto* text = std::get_if<QString>(&message)) {
          emit self->textMessageReceived(*text);
        } else {
          emit self->binaryMessageReceived(std::get<QByteArray>(message));
        }
      }
      if (self && closed) emit self->disconnected();
    });
  }

 private:
  void hold(EarlyMessage message, qint64 size) {
    if (overflowed_) return;
    heldBytes_ += size + kHeldMessageOverhead;
    if (heldBytes_ <= maxHeldBytes_) {
      held_.push_back(std::move(message));
      return;
    }
    // The close is still held, so a receiver that comes later learns of the end.
    overflowed_ = true;
    std::vector<EarlyMessage>().swap(held_);
    close(QWebSocketProtocol::CloseCodeTooMuchData,
          QStringLiteral("more than %1 bytes before the receiver was ready").arg(maxHeldBytes_));
  }

  const qint64 maxHeldBytes_;
  std::unique_ptr<QObject> holder_ = std::make_unique<QObject>();
  std::vector<EarlyMessage> held_;
  qint64 heldBytes_ = 0;
  bool heldClose_ = false;
  bool handedOver_ = false;
  bool overflowed_ = false;
};

struct Attempt {
  Completer<void> done;
  Timer timer;
  // Scopes the signal connections of the attempt: destroying it ends them all.
  std::unique_ptr<QObject> context = std::make_unique<QObject>();
  bool connected = false;
  bool closeHandshake = false;
  std::optional<WebSocketConnectError> error;

  void failWith(WebSocketConnectError e) {
    if (connected || error) return;
    error = std::move(e);
    done.complete();
  }
};

WebSocketConnectError::Kind socketErrorKind(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return WebSocketConnectError::Kind::refused;
    case QAbstractSocket::RemoteHostClosedError:
      return WebSocketConnectError::Kind::closed;
    default:
      return WebSocketConnectError::Kind::transport;
  }
}

// Without a close handshake the socket still reports its initial code (1000).
WebSocketClose closeOf(const QWebSocket& socket, bool handshake) {
  if (!handshake) return {kAbnormalClose, {}};
  return {static_cast<int>(socket.closeCode()), socket.closeReason()};
}

}  // namespace

QNetworkProxy defaultWebSocketProxy(const QUrl& url) {
  const QString host = url.host();
  const QHostAddress address(host);
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
      (!address.isNull() && address.isLoopback())) {
    return QNetworkProxy(QNetworkProxy::NoProxy);
  }
  // The system's proxy settings are kept per http/https address.
  QUrl asHttp = url;
  asHttp.setScheme(url.scheme() == QLatin1String("wss") ? QStringLiteral("https") : QStringLiteral("http"));
  const auto proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(asHttp));
  return proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
}

QCoro::Task<Result<std::unique_ptr<QWebSocket>, WebSocketConnectError>> WebSocketConnector::connect(QUrl url,
                                                                                                    HttpHeaders headers,
                                                                                                    Millis timeout) {
  const bool allowed = credentials_ == WebSocketCredentials::none ||
                       mayCarryToken(url, credentials_ == WebSocketCredentials::verifiedPeer);
  if (!allowed) {
    co_return fail(WebSocketConnectError{.kind = WebSocketConnectError::Kind::refused,
                                         .message = QString::fromLatin1(kWebSocketCredentialRefused),
                                         .closeCode = 0,
                                         .closeReason = {}});
  }
  const qint64 maxBytes = std::max<qint64>(maxMessageBytes_, 1);
  auto socket = std::make_unique<HandoverSocket>(2 * maxBytes);
  socket->setProxy(decide_ ? decide_(url) : defaultWebSocketProxy(url));
  // One frame may carry a whole message, so both get the same bound.
  socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(maxBytes));
  socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(maxBytes));
  QNetworkRequest request(url);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);

  auto attempt = std::make_shared<Attempt>();
  std::weak_ptr<Attempt> weak = attempt;
  HandoverSocket* raw = socket.get();
  QObject* context = attempt->context.get();
  QObject::connect(raw, &QWebSocket::connected, context, [weak] {
    auto a = weak.lock();
    if (!a || a->error) return;
    a->connected = true;
    a->done.complete();
  });
  QObject::connect(raw, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context,
                   [weak, raw](QAbstractSocket::SocketError error) {
                     if (auto a = weak.lock()) {
                       const WebSocketClose close = closeOf(*raw, a->closeHandshake);
                       a->failWith({.kind = socketErrorKind(error),
                                    .message = raw->errorString(),
                                    .closeCode = close.code,
                                    .closeReason = close.reason});
                     }
                   });
  QObject::connect(raw, &QWebSocket::aboutToClose, context, [weak] {
    if (auto a = weak.lock()) a->closeHandshake = true;
  });
  QObject::connect(raw, &QWebSocket::disconnected, context, [weak, raw] {
    auto a = weak.lock();
    if (!a || a->connected) return;
    // The socket may report the end before the error that caused it.
    const QAbstractSocket::SocketError error = raw->error();
    const WebSocketClose close = closeOf(*raw, a->closeHandshake);
    a->failWith(
        {.kind = error == QAbstractSocket::UnknownSocketError ? WebSocketConnectError::Kind::closed : socketErrorKind(error),
         .message = error == QAbstractSocket::UnknownSocketError ? QStringLiteral("closed during the handshake")
                                                                 : raw->errorString(),
         .closeCode = close.code,
         .closeReason = close.reason});
  });
  if (timeout > Millis(0)) {
    attempt->timer.start(timeout, [weak, timeout] {
      if (auto a = weak.lock()) {
        a->failWith({.kind = WebSocketConnectError::Kind::timeout,
                     .message = QStringLiteral("not open within %1 ms").arg(timeout.count())});
      }
    });
  }

  raw->open(request);
  co_await attempt->done.future();

  attempt->timer.stop();
  attempt->context.reset();
  if (!attempt->connected) {
    raw->abort();
    co_return fail(std::move(*attempt->error));
  }
  if (raw->state() != QAbstractSocket::ConnectedState && !raw->holdsMessages()) {
    const WebSocketClose close = closeOf(*raw, attempt->closeHandshake);
    co_return fail(WebSocketConnectError{.kind = WebSocketConnectError::Kind::closed,
                                         .message = QStringLiteral("closed right after the handshake"),
                                         .closeCode = close.code,
                                         .closeReason = close.reason});
  }
  raw->handOver();
  co_return std::unique_ptr<QWebSocket>(std::move(socket));
}

namespace {

// A close counts as a handshake when it began before any socket error; an abrupt
// end shows the error first.
struct CloseWatch {
  Completer<WebSocketClose> done;
  bool handshake = false;
  bool broken = false;
};

}  // namespace

Future<WebSocketClose> whenClosed(QWebSocket* socket) {
  auto watch = std::make_shared<CloseWatch>();
  if (!socket || socket->state() == QAbstractSocket::UnconnectedState) {
    watch->done.complete(socket ? WebSocketClose{static_cast<int>(socket->closeCode()), socket->closeReason()}
                                : WebSocketClose{kAbnormalClose, {}});
    return watch->done.future();
  }
  watch->handshake = socket->state() == QAbstractSocket::ClosingState;
  QObject::connect(socket, &QWebSocket::aboutToClose, socket, [watch] {
    if (!watch->broken) watch->handshake = true;
  });
  QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [watch] {
    if (!watch->handshake) watch->broken = true;
  });
  QObject::connect(socket, &QWebSocket::disconnected, socket,
                   [watch, socket] { watch->done.complete(closeOf(*socket, watch->handshake)); });
  QObject::connect(socket, &QObject::destroyed, [watch] { watch->done.complete(WebSocketClose{kAbnormalClose, {}}); });
  return watch->done.future();
}

}  // namespace wendrake
