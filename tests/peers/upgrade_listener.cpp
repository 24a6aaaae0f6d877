/*
 * Accepts loopback connections and routes each by its request head, which is only peeked at so the
 * receiver can still read it. inspect() runs again on new data until the head is complete or bad,
 * then picks the raw callback, the Qt WebSocket server, the plain HTTP callback or an abort. For
 * the Qt path the head waits in `heads_` until the upgraded socket appears. watchClose stands
 * apart and reports how a socket ended.
 */
#include "tests/peers/upgrade_listener.h"

#include <QTcpSocket>
#include <QWebSocket>

#include "tests/peers/peer_web_socket.h"

namespace wendrake::peers {

UpgradeListener::UpgradeListener(WantsUpgrade wantsUpgrade, HttpHandoff http, Upgraded upgraded)
    : wantsUpgrade_(std::move(wantsUpgrade)), http_(std::move(http)), upgraded_(std::move(upgraded)) {
  QObject::connect(&tcp_, &QTcpServer::newConnection, &tcp_, [this] {
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, &tcp_, [this, socket] { inspect(socket); });
      // Bytes may have come before readyRead was connected, so the first look doesn't wait for the
      // signal.
      inspect(socket);
    }
  });
  QObject::connect(&ws_, &QWebSocketServer::newConnection, &ws_, [this] {
    while (QWebSocket* socket = ws_.nextPendingConnection()) {
      RequestHead head;
      if (auto it = heads_.find(socket->peerPort()); it != heads_.end()) {
        head = std::move(it->second);
        heads_.erase(it);
      }
      upgraded_(socket, head);
    }
  });
}

// The null `upgraded` is not reached as long as `upgrade` is not empty: inspect() then takes the
// raw_ branch and leaves ws_ unused.
UpgradeListener::UpgradeListener(RawUpgrade upgrade)
    : UpgradeListener([](const RequestHead&) { return true; }, nullptr, nullptr) {
  raw_ = std::move(upgrade);
}

quint16 UpgradeListener::listen(quint16 port) {
  if (!tcp_.listen(QHostAddress::LocalHost, port)) return 0;
  return tcp_.serverPort();
}

void UpgradeListener::inspect(QTcpSocket* socket) {
  RequestHead head;
  const HeadParse parsed = parseRequestHead(socket->peek(socket->bytesAvailable()), head);
  if (parsed == HeadParse::incomplete) return;
  // From here on the connection belongs to one side or the other.
  QObject::disconnect(socket, &QTcpSocket::readyRead, &tcp_, nullptr);
  // Asked once: a peer's answer may record the request.
  const bool upgrade = parsed == HeadParse::complete && wantsUpgrade_(head);
  if (upgrade && raw_) {
    // Only a well-formed upgrade becomes a connection, as with Qt's server.
    if (PeerWebSocket::acceptsUpgrade(head)) {
      raw_(socket, head);
    } else {
      PeerWebSocket::refuseUpgrade(socket);
    }
  } else if (upgrade) {
    // Stored before the hand-over, so the newConnection handler finds it however soon the
    // handshake ends.
    heads_[socket->peerPort()] = std::move(head);
    ws_.handleConnection(socket);
  } else if (http_) {
    http_(socket);
  } else {
    socket->abort();
  }
}

void watchClose(QWebSocket* socket, const std::shared_ptr<CloseWatch>& watch,
                std::function<void(int code, const QString& reason)> closed) {
  // Whichever of close and error comes first decides: an error first sets `broken`, so a later
  // aboutToClose is ignored and the result is 1006 with no reason.
  QObject::connect(socket, &QWebSocket::aboutToClose, socket, [watch] {
    if (!watch->broken) watch->handshake = true;
  });
  QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [watch] {
    if (!watch->handshake) watch->broken = true;
  });
  QObject::connect(socket, &QWebSocket::disconnected, socket, [socket, watch, closed = std::move(closed)] {
    if (watch->handshake && !watch->aborted) {
      closed(static_cast<int>(socket->closeCode()), socket->closeReason());
    } else {
      closed(kAbnormalClose, QString());
    }
  });
}

}  // namespace wendrake::peers
