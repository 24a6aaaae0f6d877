// The daemons' own server framing: the word-wise unmask against the byte-wise one,
// Qt's WebSocket client talking to it (sizes on both sides of each length form,
// fragments, ping, closes either way, abort), and hostile frames written by hand.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QWebSocket>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "tests/peers/peer_web_socket.h"
#include "tests/peers/request_head.h"
#include "tests/peers/upgrade_listener.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using peers::PeerWebSocket;
using testing::waitFor;

TEST(PeerWebSocketTest, WordUnmaskAnswersAsTheByteOneAndAsTheStandardsExample) {
  std::mt19937 rng(20261219);
  for (int round = 0; round < 2000; ++round) {
    // Sizes of 0 to 69 cover an empty payload, ones shorter than a machine word, and several whole
    // words with a tail left over.
    const std::size_t size = rng() % 70;
    const std::size_t offset = rng() % 8;  // misaligned starts
    const std::uint32_t key = rng();
    const unsigned phase = rng() % 4;
    // The eight spare bytes make room for the largest offset, 7. The whole buffers are compared,
    // so a word-wise write that strays outside the payload shows up as well.
    std::vector<char> a(size + 8), b;
    for (char& c : a) c = char(rng());
    b = a;
    peers::unmaskWebSocketPayloadPlain(a.data() + offset, size, key, phase);
    peers::unmaskWebSocketPayload(b.data() + offset, size, key, phase);
    ASSERT_EQ(a, b) << "round " << round << " size " << size << " phase " << phase;
  }
  // "Hello" masked with 37 fa 21 3d.
  char masked[] = {char(0x7f), char(0x9f), char(0x4d), char(0x51), char(0x58)};
  // The key's most significant byte applies first: 0x7f ^ 0x37 is 0x48, 'H'. The fifth byte wraps
  // round to the first key byte again: 0x58 ^ 0x37 is 0x6f, 'o'.
  peers::unmaskWebSocketPayload(masked, 5, 0x37fa213d, 0);
  EXPECT_EQ(QByteArray(masked, 5), QByteArray("Hello"));
  EXPECT_EQ(peers::webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
}

// A listener whose every upgrade becomes a PeerWebSocket that echoes what it gets.
struct EchoServer {
  std::vector<std::unique_ptr<PeerWebSocket>> sockets;
  std::vector<QByteArray> binaries;
  std::vector<QString> texts;
  std::optional<std::pair<int, QString>> closed;
  qint64 maxMessage = PeerWebSocket::kDefaultMaxMessageBytes;
  // The lambdas capture `this`, so an EchoServer must stay where it was built. They answer through
  // sockets.back(), which is the sender only because each test has at most one upgraded client per
  // server.
  peers::UpgradeListener listener{[this](QTcpSocket* tcp, const peers::RequestHead& head) {
    PeerWebSocket::Handlers h;
    h.binary = [this](const QByteArray& b) {
      binaries.push_back(b);
      sockets.back()->sendBinaryMessage(b);
    };
    h.text = [this](const QString& t) {
      texts.push_back(t);
      sockets.back()->sendTextMessage(t);
    };
    h.closed = [this](int code, const QString& reason) { closed = {code, reason}; };
    // maxMessage is read at the moment of the upgrade, so a test that wants another limit has to
    // set it before its client connects.
    sockets.push_back(std::make_unique<PeerWebSocket>(tcp, head, std::move(h), maxMessage));
  }};
  // Port 0 lets the system choose a free one. The listener has to be declared above this member,
  // since members are initialised in declaration order.
  quint16 port = listener.listen(0);
  QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)); }
};

bool openClient(QWebSocket& client, const EchoServer& server) {
  client.open(server.url());
  return waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; });
}

TEST(PeerWebSocketTest, QtsClientGetsEveryMessageBackWholeInEveryLengthFormAndFragmented) {
  EchoServer server;
  ASSERT_NE(server.port, 0);
  QWebSocket client;
  std::vector<QByteArray> back;
  QObject::connect(&client, &QWebSocket::binaryMessageReceived, [&](const QByteArray& b) { back.push_back(b); });
  QStringList textsBack;
  QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& t) { textsBack << t; });
  ASSERT_TRUE(openClient(client, server));
  struct Case {
    qint64 size;
    quint64 frameSize;  // the client splits messages into frames of this size
  };
  // 125/126 and 65535/65536 are the sizes where the length form changes. The fragmented cases
  // leave a short last frame: 100000 bytes in frames of 777 make 129 frames, and 3 MiB makes six
  // full ones.
  const std::vector<Case> cases{{0, 512 * 1024},      {1, 512 * 1024},   {125, 512 * 1024},     {126, 512 * 1024},
                                {65535, 512 * 1024},  {65536, 512 * 1024}, {3 << 20, 512 * 1024}, {100000, 777},
                                {(1 << 20) + 3, 4093}};
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    QByteArray payload(c.size, Qt::Uninitialized);
    for (char& ch : payload) ch = char(rng());
    client.setOutgoingFrameSize(c.frameSize);
    back.clear();
    client.sendBinaryMessage(payload);
    // The wait is for a message to arrive, not for bytes, so the empty payload works too. Clearing
    // `back` before each send makes its front the answer to this very case.
    ASSERT_TRUE(waitFor([&] { return !back.empty(); }, 20000)) << c.size;
    EXPECT_EQ(back.front(), payload) << "size " << c.size << " frames of " << c.frameSize;
    EXPECT_EQ(server.binaries.back(), payload);
  }
  client.sendTextMessage(QStringLiteral("grüße, 世界"));
  ASSERT_TRUE(waitFor([&] { return !textsBack.isEmpty(); }));
  EXPECT_EQ(textsBack.front(), QStringLiteral("grüße, 世界"));

  // A ping is answered with its own payload.
  bool ponged = false;
  QObject::connect(&client, &QWebSocket::pong, [&](quint64, const QByteArray& p) { ponged = p == "are you there"; });
  client.ping("are you there");
  ASSERT_TRUE(waitFor([&] { return ponged; }));
}

TEST(PeerWebSocketTest, ClosesEitherWayReportTheirCodeAndAnAbortReportsNone) {
  {  // the client closes
    EchoServer server;
    QWebSocket client;
    ASSERT_TRUE(openClient(client, server));
    client.close(QWebSocketProtocol::CloseCode(4001), QStringLiteral("bye"));
    ASSERT_TRUE(waitFor([&] { return server.closed.has_value() && client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server.closed->first, 4001);
    EXPECT_EQ(server.closed->second, QStringLiteral("bye"));
    // The closed connection's object stays in `sockets`, so its state can still be asked for.
    EXPECT_FALSE(server.sockets.front()->isOpen());
  }
  {  // the server closes
    EchoServer server;
    QWebSocket client;
    ASSERT_TRUE(openClient(client, server));
    // The client's state says nothing certain about the server's vector, and front() on an empty
    // one is undefined, so the socket is waited for on its own.
    ASSERT_TRUE(waitFor([&] { return !server.sockets.empty(); }));
    server.sockets.front()->close(1008, QStringLiteral("nonce required"));
    ASSERT_TRUE(waitFor([&] { return server.closed.has_value() && client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(int(client.closeCode()), 1008);
    EXPECT_EQ(client.closeReason(), QStringLiteral("nonce required"));
    EXPECT_EQ(server.closed->first, 1008);
  }
  {  // the server's socket goes away while open, as when a daemon stops
    EchoServer server;
    QWebSocket client;
    ASSERT_TRUE(openClient(client, server));
    ASSERT_TRUE(waitFor([&] { return !server.sockets.empty(); }));
    // Destroying an open connection has to tell the client that the server is going away, code
    // 1001, rather than just drop it.
    server.sockets.clear();
    ASSERT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(int(client.closeCode()), 1001);
  }
  {  // the server aborts
    EchoServer server;
    QWebSocket client;
    ASSERT_TRUE(openClient(client, server));
    ASSERT_TRUE(waitFor([&] { return !server.sockets.empty(); }));
    server.sockets.front()->abort();
    // There is no wait here: abort() must have called the closed handler before it returns. 1006
    // is the code for a connection that ended without a close handshake.
    ASSERT_TRUE(server.closed.has_value());
    EXPECT_EQ(server.closed->first, 1006);
    ASSERT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    server.sockets.front()->sendBinaryMessage("after");  // nothing, no crash
  }
}

// A hand-written client: the raw bytes of frames, and what comes back.
struct RawClient {
  QTcpSocket socket;
  QByteArray got;

  bool upgrade(quint16 port, const QByteArray& key = "dGhlIHNhbXBsZSBub25jZQ==") {
    QObject::connect(&socket, &QTcpSocket::readyRead, [this] { got += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return false;
    QByteArray head = "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n";
    if (!key.isEmpty()) head += "Sec-WebSocket-Key: " + key + "\r\n";
    socket.write(head + "\r\n");
    // True means that a complete answer arrived, whether 101 or a refusal, so callers look at
    // `got` for the status. Frames that follow the head collect in the same buffer.
    return waitFor([&] { return got.contains("\r\n\r\n"); });
  }
  void frame(std::uint8_t first, const QByteArray& payload, bool masked = true, std::optional<qint64> claimed = {}) {
    QByteArray f;
    f.append(char(first));
    // `claimed` puts a length in the header that the payload does not have, so a huge message can
    // be announced without sending it.
    const qint64 n = claimed.value_or(payload.size());
    const char mask = masked ? char(0x80) : char(0);
    if (n < 126) {
      f.append(char(mask | char(n)));
    } else {
      // Everything from 126 up uses the 64-bit length, most significant byte first; the 16-bit
      // form is never written here.
      f.append(char(mask | 127));
      for (int shift = 56; shift >= 0; shift -= 8) f.append(char(quint64(n) >> shift));
    }
    QByteArray body = payload;
    if (masked) {
      const std::uint32_t key = 0x01020304;
      f.append("\x01\x02\x03\x04", 4);
      // Masking is an XOR, so the unmask function also applies it. The key's number must match the
      // four bytes just appended, with 0x01 first.
      peers::unmaskWebSocketPayloadPlain(body.data(), std::size_t(body.size()), key, 0);
    }
    socket.write(f + body);
  }
  bool ended() { return waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }); }
  // The close code of the first close frame after the upgrade's answer, if any.
  std::optional<int> closeCode() const {
    const qsizetype at = got.indexOf("\r\n\r\n") + 4;
    // Two header bytes and two code bytes are needed. A server's frames are not masked, so the
    // code can be read directly: 03 EA is 3 * 256 + 234 = 1002. The casts keep a byte such as EA
    // from turning negative.
    if (got.size() < at + 4 || std::uint8_t(got[at]) != 0x88) return std::nullopt;
    return (std::uint8_t(got[at + 2]) << 8) | std::uint8_t(got[at + 3]);
  }
};

TEST(PeerWebSocketTest, BrokenFramesCloseTheConnectionWithTheirCode) {
  struct Case {
    const char* name;
    std::function<void(RawClient&)> send;
    int code;
  };
  // The first byte holds the final-frame bit 0x80, the reserved bits and the opcode: 0xC2 is a
  // final binary frame with 0x40 set, and 0x09 is a ping without the final bit. The oversized
  // frame sends no payload, so its header alone must bring the 1009.
  const std::vector<Case> cases{
      {"unmasked", [](RawClient& c) { c.frame(0x82, "abc", false); }, 1002},
      {"reserved bit", [](RawClient& c) { c.frame(0xC2, "abc"); }, 1002},
      {"unknown opcode", [](RawClient& c) { c.frame(0x83, "abc"); }, 1002},
      {"long ping", [](RawClient& c) { c.frame(0x89, QByteArray(126, 'p')); }, 1002},
      {"fragmented ping", [](RawClient& c) { c.frame(0x09, "p"); }, 1002},
      {"continuation first", [](RawClient& c) { c.frame(0x80, "abc"); }, 1002},
      {"new message inside one", [](RawClient& c) { c.frame(0x02, "ab"); c.frame(0x82, "cd"); }, 1002},
      {"over the limit", [](RawClient& c) { c.frame(0x82, QByteArray(), true, qint64(1) << 40); }, 1009},
      {"close of one byte", [](RawClient& c) { c.frame(0x88, "x"); }, 1002},
  };
  for (const Case& c : cases) {
    EchoServer server;
    server.maxMessage = 1 << 20;
    RawClient client;
    ASSERT_TRUE(client.upgrade(server.port)) << c.name;
    EXPECT_TRUE(client.got.startsWith("HTTP/1.1 101")) << c.name;
    c.send(client);
    ASSERT_TRUE(client.ended()) << c.name;
    // The code is read only once the connection has ended, when the server's close frame must
    // already be in `got`.
    EXPECT_EQ(client.closeCode(), c.code) << c.name;
    ASSERT_TRUE(server.closed.has_value()) << c.name;
    // The server sent a close frame but this client never returns one, so its own handler reports
    // 1006 and not the code it sent.
    EXPECT_EQ(server.closed->first, 1006) << c.name;  // no handshake
    EXPECT_TRUE(server.binaries.empty()) << c.name;
  }
  {  // an upgrade without a key, and a plain request, are refused and make no connection
    EchoServer server;
    RawClient client;
    ASSERT_TRUE(client.upgrade(server.port, QByteArray()));
    EXPECT_TRUE(client.got.startsWith("HTTP/1.1 400")) << client.got.constData();
    EXPECT_TRUE(client.ended());
    RawClient plain;
    // upgrade() always writes the WebSocket headers, so the plain request is connected and sent by
    // hand.
    QObject::connect(&plain.socket, &QTcpSocket::readyRead, [&] { plain.got += plain.socket.readAll(); });
    plain.socket.connectToHost(QHostAddress::LocalHost, server.port);
    ASSERT_TRUE(waitFor([&] { return plain.socket.state() == QAbstractSocket::ConnectedState; }));
    plain.socket.write("GET /ws HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(plain.ended());
    EXPECT_TRUE(plain.got.startsWith("HTTP/1.1 400")) << plain.got.constData();
    EXPECT_TRUE(server.sockets.empty());
  }
}

}  // namespace
}  // namespace wendrake
