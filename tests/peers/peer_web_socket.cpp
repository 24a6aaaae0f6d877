#include "tests/peers/peer_web_socket.h"

#include <array>

#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <cstring>
#include <utility>

#include "tests/peers/request_head.h"

namespace wendrake::peers {
namespace {

enum Opcode : std::uint8_t { kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA };

constexpr int kProtocolError = 1002;
constexpr int kTooBig = 1009;
constexpr int kNormal = 1000;
constexpr int kAbnormal = 1006;
constexpr qint64 kMaxControlPayload = 125;
constexpr qint64 kOneWriteBelow = 16 * 1024;  // header and payload copied into one write

std::array<std::uint8_t, 4> keyBytes(std::uint32_t key) {
  return {std::uint8_t(key >> 24), std::uint8_t(key >> 16), std::uint8_t(key >> 8), std::uint8_t(key)};
}

QByteArray frameHeader(std::uint8_t opcode, qint64 size) {
  QByteArray h;
  h.reserve(10);
  h.append(char(0x80 | opcode));
  if (size < 126) {
    h.append(char(size));
  } else if (size <= 0xFFFF) {
    h.append(char(126));
    h.append(char(size >> 8));
    h.append(char(size));
  } else {
    h.append(char(127));
    for (int shift = 56; shift >= 0; shift -= 8) h.append(char(std::uint64_t(size) >> shift));
  }
  return h;
}

}  // namespace

void unmaskWebSocketPayloadPlain(char* data, std::size_t size, std::uint32_t key, unsigned phase) {
  const auto k = keyBytes(key);
  for (std::size_t i = 0; i < size; ++i) data[i] = char(std::uint8_t(data[i]) ^ k[(phase + i) & 3]);
}

void unmaskWebSocketPayload(char* data, std::size_t size, std::uint32_t key, unsigned phase) {
  const auto k = keyBytes(key);
  // The key as it falls on eight bytes from `data`; every eighth byte starts it again.
  std::uint8_t pattern[8];
  for (unsigned i = 0; i < 8; ++i) pattern[i] = k[(phase + i) & 3];
  std::uint64_t word;
  std::memcpy(&word, pattern, 8);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, data + i, 8);
    v ^= word;
    std::memcpy(data + i, &v, 8);
  }
  for (; i < size; ++i) data[i] = char(std::uint8_t(data[i]) ^ pattern[i & 7]);
}

QByteArray webSocketAccept(const QByteArray& key) {
  return QCryptographicHash::hash(key.trimmed() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
      .toBase64();
}

struct PeerWebSocket::State {
  // Ours once adopted, deleted later (it may be inside one of its signals); its
  // server may still delete it first, as a child.
  QPointer<QTcpSocket> socket;
  Handlers handlers;
  qint64 maxMessageBytes = 0;
  std::shared_ptr<int> alive = std::make_shared<int>(0);  // for handlers that end this object
  std::unique_ptr<QObject> context = std::make_unique<QObject>();

  bool upgraded = false;
  bool closeSent = false;
  bool closeReceived = false;
  bool aborted = false;
  bool failed = false;  // closed for a broken frame: no handshake to report
  bool reported = false;
  int closeCode = kAbnormal;  // of the first close frame, either way
  QString closeReason;

  // The frame being read.
  bool inFrame = false;
  std::uint8_t opcode = 0;
  bool fin = false;
  std::uint32_t key = 0;
  unsigned phase = 0;
  qint64 payloadLeft = 0;
  QByteArray control;
  qint64 controlFilled = 0;
  // The data message being read: its first frame's opcode (0 for none), its bytes.
  std::uint8_t messageOpcode = 0;
  QByteArray message;
  qint64 messageFilled = 0;

  bool connected() const { return socket && socket->state() == QAbstractSocket::ConnectedState; }

  void write(std::uint8_t op, const QByteArray& payload) {
    if (!connected()) return;
    QByteArray header = frameHeader(op, payload.size());
    if (payload.size() < kOneWriteBelow) {
      header.append(payload);
      socket->write(header);
    } else {
      socket->write(header);
      socket->write(payload);
    }
  }

  void sendClose(int code, const QString& reason) {
    if (closeSent) return;
    closeSent = true;
    if (!closeReceived) {
      closeCode = code;
      closeReason = reason;
    }
    QByteArray payload;
    payload.append(char(code >> 8));
    payload.append(char(code));
    payload.append(reason.toUtf8().left(int(kMaxControlPayload) - 2));
    write(kClose, payload);
  }

  // A broken client: the close frame and the end of the connection, no handshake.
  void fail(int code, const QString& reason) {
    sendClose(code, reason);
    failed = true;
    inFrame = false;
    if (socket) socket->disconnectFromHost();
  }

  void reportClosed() {
    if (reported) return;
    reported = true;
    const bool handshake = (closeSent || closeReceived) && !aborted && !failed;
    if (handlers.closed) handlers.closed(handshake ? closeCode : kAbnormal, handshake ? closeReason : QString());
  }

  void answerUpgrade(const RequestHead& head) {
    if (!PeerWebSocket::acceptsUpgrade(head)) return PeerWebSocket::refuseUpgrade(socket);
    socket->skip(head.length);
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                  webSocketAccept(head.header("Sec-WebSocket-Key")) + "\r\n\r\n");
    upgraded = true;
  }

  // Reads a frame header once all of it is there; false when it is not yet.
  bool readHeader() {
    std::uint8_t h[14];
    const qint64 got = socket->peek(reinterpret_cast<char*>(h), sizeof h);
    if (got < 2) return false;
    const std::uint8_t length7 = h[1] & 0x7F;
    const bool masked = h[1] & 0x80;
    const qint64 need = 2 + (length7 == 126 ? 2 : length7 == 127 ? 8 : 0) + (masked ? 4 : 0);
    if (got < need) return false;
    socket->skip(need);
    std::uint64_t length = length7;
    int at = 2;
    if (length7 == 126) {
      length = (std::uint64_t(h[2]) << 8) | h[3];
      at = 4;
    } else if (length7 == 127) {
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | h[2 + i];
      at = 10;
    }
    opcode = h[0] & 0x0F;
    fin = h[0] & 0x80;
    if ((h[0] & 0x70) != 0) return fail(kProtocolError, QStringLiteral("reserved bits set")), false;
    if (!masked) return fail(kProtocolError, QStringLiteral("client frames are masked")), false;
    if (length >> 63) return fail(kProtocolError, QStringLiteral("length out of range")), false;
    key = (std::uint32_t(h[at]) << 24) | (std::uint32_t(h[at + 1]) << 16) | (std::uint32_t(h[at + 2]) << 8) | h[at + 3];
    phase = 0;
    payloadLeft = qint64(length);
    if (opcode >= 0x8) {
      if (opcode != kClose && opcode != kPing && opcode != kPong) return fail(kProtocolError, QStringLiteral("unknown opcode")), false;
      if (!fin || payloadLeft > kMaxControlPayload) return fail(kProtocolError, QStringLiteral("bad control frame")), false;
      control.resize(payloadLeft);
      controlFilled = 0;
    } else {
      if (opcode != kContinuation && opcode != kText && opcode != kBinary) {
        return fail(kProtocolError, QStringLiteral("unknown opcode")), false;
      }
      if ((opcode == kContinuation) != (messageOpcode != 0)) {
        return fail(kProtocolError, QStringLiteral("fragments out of order")), false;
      }
      if (payloadLeft > maxMessageBytes - messageFilled) return fail(kTooBig, QStringLiteral("message too big")), false;
      if (opcode != kContinuation) messageOpcode = opcode;
      message.resize(messageFilled + payloadLeft);
    }
    inFrame = true;
    return true;
  }

  void finishControl() {
    if (opcode == kPing) {
      if (!closeSent) write(kPong, control);
      return;
    }
    if (opcode != kClose) return;
    if (control.size() == 1) return fail(kProtocolError, QStringLiteral("close payload too short"));
    const bool first = !closeSent && !closeReceived;
    closeReceived = true;
    if (first) {
      closeCode = control.isEmpty() ? kNormal : (std::uint8_t(control[0]) << 8) | std::uint8_t(control[1]);
      closeReason = QString::fromUtf8(control.mid(2));
    }
    if (!closeSent) {
      closeSent = true;
      write(kClose, control.left(2));
    }
    // The server ends the TCP connection once both close frames are out.
    socket->disconnectFromHost();
  }

  void finishMessage() {
    const std::uint8_t kind = std::exchange(messageOpcode, 0);
    QByteArray bytes = std::exchange(message, QByteArray());
    messageFilled = 0;
    if (closeSent || closeReceived) return;
    if (kind == kBinary) {
      if (handlers.binary) handlers.binary(bytes);
    } else if (handlers.text) {
      handlers.text(QString::fromUtf8(bytes));
    }
  }

  void readIncoming() {
    const std::weak_ptr<int> guard = alive;  // a handler may end this object
    // Bytes already read off the wire are taken even after the client hung up.
    while (upgraded && socket && (connected() || socket->bytesAvailable() > 0) && !closeReceived && !failed) {
      if (!inFrame && !readHeader()) return;
      if (payloadLeft > 0) {
        const qint64 n = std::min(payloadLeft, socket->bytesAvailable());
        if (n <= 0) return;
        char* to = opcode >= 0x8 ? control.data() + controlFilled : message.data() + messageFilled;
        const qint64 read = socket->read(to, n);
        if (read <= 0) return;
        unmaskWebSocketPayload(to, std::size_t(read), key, phase);
        phase = unsigned((phase + std::uint64_t(read)) & 3);
        payloadLeft -= read;
        (opcode >= 0x8 ? controlFilled : messageFilled) += read;
        if (payloadLeft > 0) continue;
      }
      inFrame = false;
      if (opcode >= 0x8) {
        finishControl();
      } else if (fin) {
        finishMessage();
      }
      if (guard.expired()) return;
    }
  }
};

PeerWebSocket::PeerWebSocket(QTcpSocket* socket, const RequestHead& head, Handlers handlers, qint64 maxMessageBytes)
    : s_(std::make_unique<State>()) {
  s_->socket = socket;
  // A terminal server answers each key with small frames, as real daemons do with
  // TCP_NODELAY: under Nagle a key's answer waited for the client's delayed ACK of
  // the frame before (up to 40 ms), and the client sends the next key only then.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  s_->handlers = std::move(handlers);
  s_->maxMessageBytes = maxMessageBytes;
  State* s = s_.get();
  QObject::connect(socket, &QTcpSocket::readyRead, s->context.get(), [s] { s->readIncoming(); });
  QObject::connect(socket, &QTcpSocket::disconnected, s->context.get(), [s] { s->reportClosed(); });
  s->answerUpgrade(head);
  // A client waits for the answer before it sends frames; any that came early are
  // read on the next turn, once the caller holds this object.
  if (s->upgraded && socket->bytesAvailable() > 0) {
    QMetaObject::invokeMethod(s->context.get(), [s] { s->readIncoming(); }, Qt::QueuedConnection);
  }
}

PeerWebSocket::~PeerWebSocket() {
  s_->context.reset();
  if (!s_->socket) return;
  // Going away says so, as a server's socket does when it is destroyed.
  if (isOpen()) {
    s_->sendClose(1001, QStringLiteral("Connection closed"));
    s_->socket->flush();
    s_->socket->disconnectFromHost();
  } else if (s_->socket->state() != QAbstractSocket::UnconnectedState) {
    s_->socket->abort();
  }
  s_->socket->deleteLater();
}

bool PeerWebSocket::acceptsUpgrade(const RequestHead& head) {
  return head.isWebSocketUpgrade() && !head.header("Sec-WebSocket-Key").trimmed().isEmpty() &&
         head.header("Sec-WebSocket-Version").trimmed() == "13";
}

void PeerWebSocket::refuseUpgrade(QTcpSocket* socket, int status) {
  socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                "\r\nSec-WebSocket-Version: 13\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  socket->disconnectFromHost();
}

bool PeerWebSocket::isOpen() const { return s_->upgraded && s_->connected() && !s_->closeSent && !s_->closeReceived; }

void PeerWebSocket::sendBinaryMessage(const QByteArray& message) {
  if (isOpen()) s_->write(kBinary, message);
}

void PeerWebSocket::sendTextMessage(const QString& message) {
  if (isOpen()) s_->write(kText, message.toUtf8());
}

void PeerWebSocket::close(int code, const QString& reason) {
  if (isOpen()) s_->sendClose(code, reason);
}

void PeerWebSocket::abort() {
  if (!s_->socket || s_->socket->state() == QAbstractSocket::UnconnectedState) return;
  s_->aborted = true;
  s_->socket->abort();
}

}  // namespace wendrake::peers
