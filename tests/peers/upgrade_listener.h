#pragma once
// One loopback port for plain HTTP and WebSocket upgrades: reads each new
// connection's request head without consuming it, then hands the connection to
// the WebSocket server or to the plain HTTP side.

#include <QTcpServer>
#include <QWebSocketServer>
#include <functional>
#include <map>
#include <memory>

#include "tests/peers/request_head.h"

class QTcpSocket;
class QWebSocket;

namespace wendrake::peers {

class UpgradeListener {
 public:
  using WantsUpgrade = std::function<bool(const RequestHead&)>;
  // Gets a connection whose bytes are all still unread. Null: such connections are closed.
  using HttpHandoff = std::function<void(QTcpSocket*)>;
  // Gets each upgraded socket (owned by the callee) with the head of its upgrade request.
  using Upgraded = std::function<void(QWebSocket*, const RequestHead&)>;

  // Gets each upgrade request's socket, the head still unread on it, for framing of
  // its own (PeerWebSocket).
  using RawUpgrade = std::function<void(QTcpSocket*, const RequestHead&)>;

  UpgradeListener(WantsUpgrade wantsUpgrade, HttpHandoff http, Upgraded upgraded);
  // Every well-formed WebSocket upgrade goes to `upgrade`; other complete heads get
  // 400, and broken ones are closed.
  explicit UpgradeListener(RawUpgrade upgrade);
  UpgradeListener(const UpgradeListener&) = delete;
  UpgradeListener& operator=(const UpgradeListener&) = delete;

  // Listens on 127.0.0.1; 0 picks a free port. Returns the port, 0 on failure.
  quint16 listen(quint16 port);
  quint16 port() const { return tcp_.serverPort(); }
  // Stops accepting connections; those already accepted are the caller's to end.
  void close() { tcp_.close(); }

 private:
  void inspect(QTcpSocket* socket);

  WantsUpgrade wantsUpgrade_;
  HttpHandoff http_;
  Upgraded upgraded_;
  RawUpgrade raw_;
  QTcpServer tcp_;
  QWebSocketServer ws_{QStringLiteral("wendrake-testpeers"), QWebSocketServer::NonSecureMode};
  // Heads of upgrades in progress, by the client's port (unique on loopback).
  std::map<quint16, RequestHead> heads_;
};

// How an upgraded socket ended. A socket that ends without a close handshake keeps
// reporting its initial close code, so the code is taken only after a handshake
// (the close began before any socket error) that was not our own abort.
struct CloseWatch {
  bool handshake = false;
  bool broken = false;
  bool aborted = false;  // set before aborting the socket ourselves
};
inline constexpr int kAbnormalClose = 1006;

// Calls `closed` with the code and reason once `socket` has disconnected.
void watchClose(QWebSocket* socket, const std::shared_ptr<CloseWatch>& watch,
                std::function<void(int code, const QString& reason)> closed);

}  // namespace wendrake::peers
