// The WebSocket transport against the test daemon on loopback, and the rule for
// which hosts are reached without a proxy.
#include "app/services/daemon/websocket_daemon_transport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>

#include "app/services/daemon/daemon_frame.h"
#include "runtime/async/microtask.h"
#include "runtime/clock/fake_clock.h"
#include "tests/peers/test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;
using testing::pumpEvents;
using Opened = Result<std::shared_ptr<WebSocketDaemonTransport>, WebSocketConnectError>;

// Only IP literals can count as direct. A name does not, not even "localhost", and neither does an
// empty host.
TEST(DaemonProxyTest, DirectScopeHostsAreIpLiteralsOfLocalRanges) {
  struct Case {
    const char* host;
    bool direct;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", true},     {"127.9.9.9", true},   {"::1", true},          {"169.254.3.4", true},
      {"fe80::1", true},       {"febf::1", true},     {"fec0::1", false},     {"10.1.2.3", true},
      {"172.16.0.1", true},    {"172.31.255.1", true}, {"172.32.0.1", false}, {"172.15.0.1", false},
      {"192.168.1.20", true},  {"192.169.1.1", false}, {"100.64.0.1", true},  {"100.127.255.255", true},
      {"100.128.0.1", false},  {"100.63.0.1", false}, {"fd12::5", true},      {"fc00::1", true},
      {"fe00::1", false},      {"8.8.8.8", false},    {"2001:db8::1", false}, {"localhost", false},
      {"daemon.lan", false},   {"[fd12::5]", true},   {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(isDirectScopeHost(QString::fromLatin1(c.host)), c.direct);
  }
}

TEST(DaemonProxyTest, OtherHostsFollowTheEnvironment) {
  // One proxy is given with a scheme and one without, and both forms must yield host and port. The
  // entry ".corp" stands for a suffix and matches hub.corp.
  const std::map<std::string, QString> env = {
      {"http_proxy", "http://proxy.example:3128"},
      {"https_proxy", "secure.example:8443"},
      {"no_proxy", "skip.example,.corp"},
  };
  // An unset variable is answered with an empty string, so the tests do not depend on the
  // environment they run in.
  const EnvironmentLookup lookup = [&](const char* name) {
    auto it = env.find(name);
    return it == env.end() ? QString() : it->second;
  };
  struct Case {
    const char* url;
    QNetworkProxy::ProxyType type;
    const char* host;
    quint16 port;
  };
  // Local literals go direct even though a proxy is set and no_proxy does not list them. For the
  // others the scheme chooses the variable, http_proxy for ws and https_proxy for wss, unless
  // no_proxy names the host.
  const std::vector<Case> cases = {
      {"ws://192.168.1.20:8787/ws", QNetworkProxy::NoProxy, "", 0},
      {"ws://[fd12::5]:8787/ws", QNetworkProxy::NoProxy, "", 0},
      {"ws://172.32.0.1:8787/ws", QNetworkProxy::HttpProxy, "proxy.example", 3128},
      {"ws://100.128.0.1:8787/ws", QNetworkProxy::HttpProxy, "proxy.example", 3128},
      {"ws://daemon.lan:8787/ws", QNetworkProxy::HttpProxy, "proxy.example", 3128},
      {"wss://relay.example/ws", QNetworkProxy::HttpProxy, "secure.example", 8443},
      {"wss://skip.example/ws", QNetworkProxy::NoProxy, "", 0},
      {"wss://hub.corp/ws", QNetworkProxy::NoProxy, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const QNetworkProxy proxy = daemonFindProxy(QUrl(QString::fromLatin1(c.url)), lookup);
    EXPECT_EQ(proxy.type(), c.type);
    if (c.type != QNetworkProxy::NoProxy) {
      EXPECT_EQ(proxy.hostName(), c.host);
      EXPECT_EQ(proxy.port(), c.port);
    }
  }
  // With no variables set, a named host is reached directly.
  const QNetworkProxy none = daemonFindProxy(QUrl("ws://daemon.lan/"), [](const char*) { return QString(); });
  EXPECT_EQ(none.type(), QNetworkProxy::NoProxy);
}

class WebSocketDaemonTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(daemon.listen(), 0); }

  // Returns null when the connection fails or does not finish, so callers assert on it first. The
  // 5000 ms run on the fake clock and cannot expire while real traffic is awaited.
  std::shared_ptr<WebSocketDaemonTransport> open(const QString& path = "/ws?token=x",
                                                 std::optional<HttpHeaders> headers = std::nullopt) {
    auto outcome = start(WebSocketDaemonTransport::connect(QUrl(daemon.url() + path), Millis(5000), headers));
    if (!waitFor([&] { return outcome->has_value(); }) || !(*outcome)->ok()) return nullptr;
    return (*outcome)->value();
  }

  struct Received {
    std::vector<QByteArray> chunks;
    QStringList errors;
    bool done = false;
  };
  // The listeners write into the given record, so it has to outlive the subscription. The tests
  // declare the record first, which makes it the last to be destroyed.
  Subscription record(WebSocketDaemonTransport& t, Received& into) {
    return t.bytes().listen([&into](const QByteArray& c) { into.chunks.push_back(c); },
                            [&into](const QString& e) { into.errors << e; }, [&into] { into.done = true; });
  }

  FakeClock clock;
  peers::TestDaemon daemon;
};

TEST_F(WebSocketDaemonTransportTest, CarriesFramesBothWaysAndNamesItself) {
  auto transport = open("/ws?token=secret", HttpHeaders{{"X-Wendrake-Workspace-Id", "w1"}});
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->protocolTransport(), "ws");
  EXPECT_EQ(transport->diagnosticTransport(), "daemon_ws");
  // The target leaves out the query, so the token does not show up in what is reported.
  EXPECT_EQ(transport->target(), daemon.url() + "/ws");
  EXPECT_EQ(transport->diagnosticCloseCode(), std::nullopt);
  ASSERT_TRUE(waitFor([&] { return daemon.connections().size() == 1; }));
  EXPECT_EQ(daemon.connections()[0].header("x-wendrake-workspace-id"), "w1");

  Received got;
  Subscription sub = record(*transport, got);
  const int id = daemon.lastOpenConnection();
  const QByteArray frame = peers::TestDaemon::frame(Json{{"type", "Pong"}, {"seq", 1}});
  daemon.sendBytes(id, frame);
  // An empty message gives no chunk. The text sent after it arrives as the second chunk, which
  // shows that the empty one was skipped and not just late.
  daemon.sendBytes(id, QByteArray());
  daemon.sendText(id, QStringLiteral("hé"));
  ASSERT_TRUE(waitFor([&] { return got.chunks.size() == 2; }));
  EXPECT_EQ(got.chunks[0], frame);
  EXPECT_EQ(got.chunks[1], QStringLiteral("hé").toUtf8());

  auto sent = start(transport->send(encodeFrameLocal(QByteArray::fromHex("81a474797065a450696e67"))));
  ASSERT_TRUE(waitFor([&] { return daemon.messagesOfType("Ping").size() == 1; }));
  ASSERT_TRUE(sent->has_value());
  EXPECT_TRUE((*sent)->ok());
  // The transport must pass the encoded frame on unchanged, or the daemon would note a frame
  // error.
  EXPECT_TRUE(daemon.frameErrors().empty());
}

TEST_F(WebSocketDaemonTransportTest, CloseEndsBytesAndTheSocket) {
  auto transport = open();
  ASSERT_NE(transport, nullptr);
  Received got;
  Subscription sub = record(*transport, got);
  // The transport is passed as a parameter, not captured. The lambda object dies at the end of
  // this statement, while a coroutine keeps its parameters until it finishes. Returning true gives
  // the waiting code a value to look for.
  auto closed = start([](std::shared_ptr<WebSocketDaemonTransport> t) -> QCoro::Task<bool> {
    co_await t->close();
    co_return true;
  }(transport));
  // Checked without running the event loop: the byte stream ends as soon as close() starts and
  // does not wait for the peer.
  EXPECT_TRUE(got.done);
  ASSERT_TRUE(waitFor([&] { return closed->has_value() && daemon.openConnectionCount() == 0; }));
  EXPECT_TRUE(got.errors.isEmpty());
  EXPECT_TRUE(daemon.connections()[0].closeCode != 0);
}

// A peer that answers the upgrade and then stops reading, as a stalled proxy does:
// whatever the client sends next piles up in its own socket.
struct StalledPeer {
  QTcpServer server;
  QTcpSocket* socket = nullptr;
  bool upgraded = false;

  quint16 listen() {
    // Port 0 tells the caller that listening failed.
    if (!server.listen(QHostAddress::LocalHost)) return 0;
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      socket = server.nextPendingConnection();
      // When this small buffer is full, Qt stops reading from the system socket. The system's
      // buffers then fill too, and the client can no longer get rid of its bytes.
      socket->setReadBufferSize(64 * 1024);
      QObject::connect(socket, &QTcpSocket::readyRead, [this] {
        // From the upgrade on, nothing is taken out of the buffer, and that is what stalls the
        // link.
        if (upgraded) return;
        const QByteArray request = socket->readAll();
        // 19 is the length of the header name with its colon and space, so the key starts right
        // behind it.
        const qsizetype at = request.indexOf("Sec-WebSocket-Key: ") + 19;
        const QByteArray key = request.mid(at, request.indexOf("\r\n", at) - at);
        // RFC 6455 fixes this value: the SHA-1 of the client's key followed by a constant GUID, in
        // Base64. A client that finds something else here refuses the upgrade.
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
        upgraded = true;
      });
    });
    return server.serverPort();
  }
};

// Closing a link whose peer stopped reading: the unsent bytes would hold the socket
// open for as long as the program runs, so past the bound it is cut. Both the
// orderly close and the one that does not wait.
TEST_F(WebSocketDaemonTransportTest, ALinkWhosePeerStoppedReadingIsCutOnceTheCloseBoundRunsOut) {
  for (const bool orderly : {true, false}) {
    SCOPED_TRACE(orderly ? "close" : "forceClose");
    // A fresh peer for each round, since the link of the first ends up cut.
    StalledPeer peer;
    const quint16 port = peer.listen();
    ASSERT_NE(port, 0);
    auto opened = start(WebSocketDaemonTransport::connect(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)),
                                                          Millis(5000)));
    ASSERT_TRUE(waitFor([&] { return opened->has_value(); }));
    ASSERT_TRUE((*opened)->ok());
    std::shared_ptr<WebSocketDaemonTransport> transport = (*opened)->value();
    const QByteArray frame = encodeFrameLocal(QByteArray(1024 * 1024, '\x03'));
    // 48 frames of 1 MiB are far more than the peer's 64 KiB read buffer takes, so much of it
    // stays unsent on the client's side.
    constexpr qint64 kFrames = 48;
    // The results are dropped on purpose, as these sends need not finish while the peer reads
    // nothing.
    for (int i = 0; i < kFrames; ++i) (void)start(transport->send(frame));

    std::shared_ptr<std::optional<bool>> closed;
    if (orderly) {
      closed = start([](std::shared_ptr<WebSocketDaemonTransport> t) -> QCoro::Task<bool> {
        co_await t->close();
        co_return true;
      }(transport));
    } else {
      transport->forceClose();
    }
    // The two ways of closing show their end differently: the orderly one by its finished task,
    // the forced one by the close code that appears.
    const auto ended = [&] { return orderly ? closed->has_value() : transport->diagnosticCloseCode().has_value(); };
    (void)pumpEvents(200);
    // Without this check, a close that finished early would pass for one that was cut at the
    // bound.
    ASSERT_FALSE(ended()) << "the peer reads nothing, so the close cannot finish by itself";
    clock.advance(WebSocketDaemonTransport::kCloseBound);
    ASSERT_TRUE(waitFor(ended, 2000)) << "cut once the bound ran out";

    // The peer reads again and finds the link reset, most of what was sent never came.
    qint64 received = 0;
    // A size of 0 means no limit, so the socket starts reading again and can come upon the reset.
    peer.socket->setReadBufferSize(0);
    QObject::connect(peer.socket, &QTcpSocket::readyRead, [&] { received += peer.socket->readAll().size(); });
    // Bytes already in the buffer may cause no new readyRead signal, so they are fetched by hand.
    received += peer.socket->readAll().size();
    EXPECT_TRUE(waitFor([&] { return peer.socket->state() == QAbstractSocket::UnconnectedState; }, 5000));
    // Had the client flushed everything before ending, all 48 frames would have arrived.
    EXPECT_LT(received, kFrames * frame.size());
  }
}

// Two messages that come in one read are two turns: what the first one's listener
// queued runs before the second is handled (a screen frame is not held behind the
// acknowledgement that follows it).
TEST_F(WebSocketDaemonTransportTest, WorkQueuedByOneMessageRunsBeforeTheNextMessageOfTheSameRead) {
  StalledPeer peer;
  const quint16 port = peer.listen();
  ASSERT_NE(port, 0);
  auto opened =
      start(WebSocketDaemonTransport::connect(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)), Millis(5000)));
  ASSERT_TRUE(waitFor([&] { return opened->has_value(); }));
  ASSERT_TRUE((*opened)->ok());
  std::shared_ptr<WebSocketDaemonTransport> transport = (*opened)->value();
  QStringList order;
  Subscription sub = transport->bytes().listen([&order](const QByteArray& message) {
    order << QString::fromLatin1(message);
    const QString queued = QStringLiteral("after ") + QString::fromLatin1(message);
    // Queued from inside the listener, so its place in the list shows whether the second message
    // waited for it.
    scheduleMicrotask([&order, queued] { order << queued; });
  });
  // Unmasked binary frames from the server side, written together.
  const auto serverFrame = [](const QByteArray& payload) {
    // 0x82 marks a final binary frame. The single length byte works only for payloads of up to 125
    // bytes, which these are.
    return QByteArray(1, '\x82') + QByteArray(1, static_cast<char>(payload.size())) + payload;
  };
  // One write puts both frames into the same read. Two writes could arrive apart and would hide a
  // wrong order.
  peer.socket->write(serverFrame("one") + serverFrame("two"));
  ASSERT_TRUE(waitFor([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (QStringList{"one", "after one", "two", "after two"}));
}

TEST_F(WebSocketDaemonTransportTest, ThePeersCloseCodeAndAnAbruptEndAreReported) {
  struct Case {
    const char* name;
    bool abort;
    int code;
    QString reason;
  };
  // With a close handshake the peer's own code and reason come through. An aborted connection
  // brings neither, so 1006 and an empty reason are reported.
  const std::vector<Case> cases = {
      {"close handshake", false, 4001, "bye"},
      {"aborted connection", true, 1006, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = open();
    ASSERT_NE(transport, nullptr);
    Received got;
    Subscription sub = record(*transport, got);
    // The client can be open before the daemon has listed the connection, and 0 means that none is
    // open yet.
    ASSERT_TRUE(waitFor([&] { return daemon.lastOpenConnection() != 0; }));
    if (c.abort) {
      daemon.abort(daemon.lastOpenConnection());
    } else {
      daemon.close(daemon.lastOpenConnection(), c.code, c.reason);
    }
    // The byte stream has to end in both cases, also when the peer just vanishes.
    ASSERT_TRUE(waitFor([&] { return got.done; }));
    EXPECT_EQ(transport->diagnosticCloseCode(), c.code);
    EXPECT_EQ(transport->diagnosticCloseReason(), c.reason);
    transport->forceClose();
  }
}

// The socket's own bound sits above the daemon's frame cap, so the frame reader is
// the one to refuse an oversized frame; a message beyond both closes the socket.
TEST_F(WebSocketDaemonTransportTest, TakesAFrameAtTheFrameCapAndClosesOnAMessageAboveTheLimit) {
  // The socket's limit must leave room for the largest payload and its header. Otherwise the
  // socket would close on a frame that the protocol allows.
  static_assert(kDaemonWebSocketMaxMessageBytes > kMaxDaemonFramePayload + kDaemonFrameHeaderBytes);
  auto transport = open();
  ASSERT_NE(transport, nullptr);
  Received got;
  Subscription sub = record(*transport, got);
  ASSERT_TRUE(waitFor([&] { return daemon.lastOpenConnection() != 0; }));
  const int id = daemon.lastOpenConnection();

  QByteArray largest = encodeFrameLocal(QByteArray(kMaxDaemonFramePayload, '\x01'));
  daemon.sendBytes(id, largest);
  // This frame is large, so the wait is given a full minute.
  ASSERT_TRUE(waitFor([&] { return !got.chunks.empty(); }, 60'000));
  EXPECT_EQ(got.chunks.front().size(), largest.size());
  // Emptied so that the check further down speaks of the oversized message alone.
  got.chunks.clear();
  largest = QByteArray();

  // One byte above the limit is enough: nothing of the message may be delivered, and the stream
  // ends.
  daemon.sendBytes(id, QByteArray(kDaemonWebSocketMaxMessageBytes + 1, '\x02'));
  ASSERT_TRUE(waitFor([&] { return got.done; }, 60'000));
  EXPECT_TRUE(got.chunks.empty());
  EXPECT_EQ(transport->diagnosticCloseCode(), kWebSocketTooMuchData);
  ASSERT_TRUE(waitFor([&] { return daemon.openConnectionCount() == 0; }));
  // The daemon sees the same code, so the client told it why the connection was closed.
  EXPECT_EQ(daemon.connections()[0].closeCode, kWebSocketTooMuchData);
}

TEST_F(WebSocketDaemonTransportTest, OpeningFailuresComeBackUnchanged) {
  // The system accepts TCP connections for a listening server by itself, but nobody answers the
  // upgrade, so the opening can only time out.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  auto timedOut = start(WebSocketDaemonTransport::connect(
      QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(silent.serverPort())), Millis(3000)));
  // The clock is moved only after the connection has arrived, so the case tested is a silent peer
  // and not a slow connect.
  ASSERT_TRUE(waitFor([&] { return silent.hasPendingConnections(); }));
  clock.advance(Millis(3000));
  ASSERT_TRUE(waitFor([&] { return timedOut->has_value(); }));
  ASSERT_FALSE((*timedOut)->ok());
  EXPECT_EQ((*timedOut)->error().kind, WebSocketConnectError::Kind::timeout);

  // Read before close(), after which the server no longer reports a port. With no listener left
  // there, the next attempt is refused, and this must be told apart from the timeout.
  const quint16 port = silent.serverPort();
  silent.close();
  auto refused = start(WebSocketDaemonTransport::connect(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)),
                                                         Millis(3000)));
  ASSERT_TRUE(waitFor([&] { return refused->has_value(); }));
  ASSERT_FALSE((*refused)->ok());
  EXPECT_EQ((*refused)->error().kind, WebSocketConnectError::Kind::refused);
}

}  // namespace
}  // namespace wendrake
