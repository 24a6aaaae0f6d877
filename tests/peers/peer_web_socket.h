#pragma once
// The server side of one WebSocket connection, framed here rather than by
// QWebSocketServer. Qt unmasks a client's payload one byte at a time and copies each
// frame again into its message, which made the stand-in daemon, not the client, the
// slowest part of a file transfer on loopback. This reads each payload straight into
// its message and unmasks it a word at a time.
//
// RFC 6455 as a daemon speaks it: text, binary, continuation, ping, pong and close.
// A client frame that is not masked, sets a reserved bit, or breaks the rules of
// control frames and fragments closes with 1002; a message above the size limit
// with 1009.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QTcpSocket;

namespace wendrake::peers {

struct RequestHead;

// XORs `data` with the four-byte `key` (network order), starting `phase` bytes into
// it; `Plain` a byte at a time, the other a word at a time. Both answer the same.
void unmaskWebSocketPayloadPlain(char* data, std::size_t size, std::uint32_t key, unsigned phase);
void unmaskWebSocketPayload(char* data, std::size_t size, std::uint32_t key, unsigned phase);

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
QByteArray webSocketAccept(const QByteArray& key);

class PeerWebSocket {
 public:
  struct Handlers {
    std::function<void(const QByteArray&)> binary;
    std::function<void(const QString&)> text;
    // Once, when the TCP connection has ended: once a close began, the code and reason
    // of the first close frame either side sent (also when the client then just hung
    // up); else, after a broken frame or abort(), 1006 and no reason.
    std::function<void(int code, const QString& reason)> closed;
  };

  static constexpr qint64 kDefaultMaxMessageBytes = qint64(1) << 30;

  // Whether `head` is a well-formed version 13 upgrade.
  static bool acceptsUpgrade(const RequestHead& head);
  // Answers `status` (400 unless given) and ends the connection.
  static void refuseUpgrade(QTcpSocket* socket, int status = 400);

  // Takes `socket`, whose request `head` is still unread on it, and answers the
  // upgrade: 101 when acceptsUpgrade, else as refuseUpgrade. Destroying it while open
  // sends a close frame (1001) and ends the connection.
  PeerWebSocket(QTcpSocket* socket, const RequestHead& head, Handlers handlers,
                qint64 maxMessageBytes = kDefaultMaxMessageBytes);
  ~PeerWebSocket();
  PeerWebSocket(const PeerWebSocket&) = delete;
  PeerWebSocket& operator=(const PeerWebSocket&) = delete;

  // Upgraded and still connected, with no close begun by either side.
  bool isOpen() const;

  // Each message in one unmasked frame; nothing once a close began.
  void sendBinaryMessage(const QByteArray& message);
  void sendTextMessage(const QString& message);
  // Begins the close handshake; the connection ends when the client answers.
  void close(int code = 1000, const QString& reason = {});
  // Ends the TCP connection at once, no close frame.
  void abort();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace wendrake::peers
