/*
 * Opens a QWebSocket in a spawned coroutine and turns its signals into transport events, which are
 * held until somebody listens. The state sits in a Core that the coroutine holds only weakly while
 * connecting, so a transport destroyed meanwhile leaves just a socket to discard. ready()
 * completes or fails with the opening, and sends throw until then. Once closing is set, errors and
 * disconnects are no longer published.
 */
#include "asr_client/src/ports/websocket_asr_transport.h"

#include <QWebSocket>
#include <stdexcept>

#include "runtime/async/await_within.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/net/websocket_connector.h"

namespace wendrake::asr {

void AsrTransportEvents::publish(const AsrTransportEvent& event) {
  // With A and B held before the first listen() and C arriving before the microtask runs, the
  // listener gets A, B, C in that order.
  if (!listened_ || releasing_) {
    held_.push_back(event);
    return;
  }
  stream_.add(event);
}

Subscription AsrTransportEvents::listen(AsrTransportChannel::Listener listener) {
  Subscription sub = stream_.listen(std::move(listener));
  if (!listened_) {
    listened_ = true;
    if (!held_.empty()) {
      // Held events go out on a later turn, after the caller has kept its subscription;
      // events that come meanwhile queue behind them.
      releasing_ = true;
      std::weak_ptr<const bool> alive = alive_;
      scheduleMicrotask([this, alive] {
        // The microtask can outlive this object, so the token is tested before any member is
        // touched.
        if (alive.expired()) return;
        releasing_ = false;
        for (AsrTransportEvent& e : std::exchange(held_, {})) stream_.add(e);
      });
    }
  }
  return sub;
}

// Shared so that a suspended close() can outlast the transport. The socket stays null until the
// opening succeeds, and closing is never set back to false.
struct WebSocketAsrTransport::Core {
  Completer<void> opened;
  std::unique_ptr<QWebSocket> socket;
  AsrTransportEvents events;
  bool closing = false;
};

namespace {

QCoro::Task<void> openSocket(std::weak_ptr<WebSocketAsrTransport::Core> weak, QUrl uri) {
  WebSocketConnector connector;
  auto result = co_await connector.connect(uri, {}, WebSocketAsrTransport::kOpenTimeout);
  auto core = weak.lock();
  // A socket nobody wants any more goes on a later turn: this may run inside its signals.
  const auto discard = [&result] {
    result.value()->abort();
    result.value().release()->deleteLater();
  };
  // The transport was destroyed during the connect; its completer went with it, so there is nobody
  // to tell.
  if (!core) {
    if (result) discard();
    co_return;
  }
  if (!result) {
    core->opened.completeError(std::make_exception_ptr(std::runtime_error(result.error().message.toStdString())));
    co_return;
  }
  // close() came during the connect, found no socket and returned at once, so the socket is
  // dropped here and ready() fails.
  if (core->closing) {
    discard();
    core->opened.completeError(std::make_exception_ptr(std::runtime_error("closed before open")));
    co_return;
  }
  core->socket = std::move(result.value());
  QWebSocket* socket = core->socket.get();
  // The handlers take a raw pointer because Core owns the socket; a shared one would form a cycle
  // that keeps both alive.
  WebSocketAsrTransport::Core* raw = core.get();
  QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [raw](const QString& text) {
    raw->events.publish({.kind = AsrTransportEvent::Kind::text, .text = text, .bytes = {}, .error = {}});
  });
  QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [raw](const QByteArray& bytes) {
    raw->events.publish({.kind = AsrTransportEvent::Kind::bytes, .text = {}, .bytes = bytes, .error = {}});
  });
  QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                   [raw, socket](QAbstractSocket::SocketError) {
                     if (raw->closing) return;
                     raw->events.publish({.kind = AsrTransportEvent::Kind::error,
                                          .text = {},
                                          .bytes = {},
                                          .error = socket->errorString()});
                   });
  QObject::connect(socket, &QWebSocket::disconnected, socket, [raw] {
    if (raw->closing) return;
    raw->events.publish({.kind = AsrTransportEvent::Kind::done, .text = {}, .bytes = {}, .error = {}});
  });
  // Completed last, so whoever awaited ready() finds the handlers attached and the socket in place
  // for sending.
  core->opened.complete();
}

QWebSocket& openSocketOf(WebSocketAsrTransport::Core& core) {
  if (!core.socket || core.closing || core.socket->state() != QAbstractSocket::ConnectedState) {
    throw std::runtime_error("speech socket is not open");
  }
  return *core.socket;
}

}  // namespace

WebSocketAsrTransport::WebSocketAsrTransport(const QUrl& uri) : core_(std::make_shared<Core>()) {
  spawn(openSocket(core_, uri), "speech socket open");
}

WebSocketAsrTransport::~WebSocketAsrTransport() {
  core_->closing = true;
  if (core_->socket) {
    // abort() can emit signals, and the socket may outlive Core until its deferred deletion; the
    // handlers must be gone before either.
    QObject::disconnect(core_->socket.get(), nullptr, nullptr, nullptr);
    core_->socket->abort();
    // The channel may go inside one of the socket's own signals.
    core_->socket.release()->deleteLater();
  }
}

void WebSocketAsrTransport::sendText(const QByteArray& jsonText) {
  openSocketOf(*core_).sendTextMessage(QString::fromUtf8(jsonText));
}

void WebSocketAsrTransport::sendBinary(const QByteArray& frame) { openSocketOf(*core_).sendBinaryMessage(frame); }

Subscription WebSocketAsrTransport::listen(Listener listener) { return core_->events.listen(std::move(listener)); }

Future<void> WebSocketAsrTransport::ready() { return core_->opened.future(); }

QCoro::Task<void> WebSocketAsrTransport::close() {
  std::shared_ptr<Core> core = core_;
  core->closing = true;
  if (!core->socket || core->socket->state() == QAbstractSocket::UnconnectedState) co_return;
  // The wait is set up before close() is called, so a close that finishes quickly is not missed.
  Future<WebSocketClose> closed = whenClosed(core->socket.get());
  core->socket->close();
  (void)co_await awaitWithin(closed, kCloseWait);
}

std::unique_ptr<AsrTransportChannel> defaultAsrTransportFactory(const QUrl& uri) {
  return std::make_unique<WebSocketAsrTransport>(uri);
}

}  // namespace wendrake::asr
