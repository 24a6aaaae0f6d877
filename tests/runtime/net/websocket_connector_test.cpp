/*
 * Runs WebSocketConnector against a local TestHub and checks what an attempt yields: an open
 * socket, or an error with a kind and a message. The fixture starts an attempt with connect() and
 * takes the socket out with open(), while waitFor() lets both ends make progress. Time-outs count
 * on the fixture's FakeClock, so an attempt runs into its limit when a test advances that clock,
 * not through a slow machine. Further tests follow an open socket to its close through
 * whenClosed(), bound what is buffered for a receiver, and check the proxy chosen for a URL.
 */
#include "runtime/net/websocket_connector.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QWebSocket>

#include "runtime/clock/fake_clock.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using peers::HubRequest;
using peers::HubResponse;
using testing::start;
using testing::waitFor;

using ConnectResult = Result<std::unique_ptr<QWebSocket>, WebSocketConnectError>;

class WebSocketConnectorTest : public ::testing::Test {
 protected:
  // A zero from listen() is a fatal failure here, and gtest then skips the test body, so no test
  // builds URLs from a hub that is not listening.
  void SetUp() override { ASSERT_NE(hub.listen(), 0); }

  // Starts the attempt and returns without waiting. The outcome stays empty until the attempt
  // ends, so callers check has_value() before they look inside. The 5000 ms default counts on the
  // fake clock and does not run out while a test leaves that clock alone.
  testing::Outcome<ConnectResult> connect(const QUrl& url, HttpHeaders headers = {}, Millis timeout = Millis(5000)) {
    return start(connector.connect(url, std::move(headers), timeout));
  }

  // Returns null both when the wait runs out and when the attempt failed, so callers assert on the
  // pointer. The socket is moved out of the outcome, which makes this good for one call per
  // outcome.
  std::unique_ptr<QWebSocket> open(const testing::Outcome<ConnectResult>& outcome) {
    if (!waitFor([&] { return outcome->has_value(); }) || !(*outcome)->ok()) return nullptr;
    return std::move((*outcome)->value());
  }

  // Listening without a port number lets the system pick one. The probe stops listening when it is
  // destroyed on return, which leaves a port number that nobody answers on.
  static quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
  }

  // Members are destroyed in reverse order, so the clock declared first outlives the hub and the
  // connector.
  FakeClock clock;
  peers::TestHub hub;
  WebSocketConnector connector;
};

TEST_F(WebSocketConnectorTest, ExtraHeadersReachThePeer) {
  auto socket = open(
      connect(QUrl(hub.wsUrl() + "?v=2"), {{"Authorization", "Bearer access-1"}, {"X-Wendrake-Workspace-Id", "ws-9"}}));
  ASSERT_TRUE(socket);
  // The client may see the handshake finish before the hub has recorded its side, so wait for the
  // hub's count before reading the record.
  ASSERT_TRUE(waitFor([&] { return hub.openConnectionCount() == 1; }));
  const auto& seen = hub.connections().front();
  // The hub reports path and query apart: "/ws?v=2" arrives as "/ws" and "v=2".
  EXPECT_EQ(seen.path, "/ws");
  EXPECT_EQ(seen.query, "v=2");
  EXPECT_EQ(seen.header("Authorization"), "Bearer access-1");
  EXPECT_EQ(seen.header("X-Wendrake-Workspace-Id"), "ws-9");
  // Nothing of a finished attempt stays on the clock.
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(WebSocketConnectorTest, ASocketGoesOnlyWhereWhatItCarriesMayTravel) {
  // The loopback rows need the hub's real port, because they are expected to connect.
  const QString port = QString::number(QUrl(hub.wsUrl()).port());
  struct Case {
    const char* name;
    QString url;
    WebSocketCredentials credentials;
    // True means the connector turns the URL down by itself. False says no more than that the
    // attempt may start; a remote row still ends in a time-out.
    bool refused;
  };
  using enum WebSocketCredentials;
  // 203.0.113.0/24 is a documentation range: nothing answers there.
  const std::vector<Case> cases = {
      {"a token over plain ws:// to a remote host", "ws://203.0.113.7/ws", carried, true},
      {"a token over plain ws:// to a remote name", "ws://hub.example.com/ws", carried, true},
      {"a token over http://", "http://203.0.113.7/ws", carried, true},
      {"a token to no host", "ws:///ws", carried, true},
      {"a token over wss:// to a remote host", "wss://203.0.113.7/ws", carried, false},
      {"a token to a proven peer over plain ws://", "ws://203.0.113.7/ws", verifiedPeer, false},
      {"nothing secret over plain ws://", "ws://203.0.113.7/ws", none, false},
      {"a token over plain ws:// to 127.0.0.1", "ws://127.0.0.1:" + port + "/ws", carried, false},
      {"a token over plain ws:// to localhost", "ws://localhost:" + port + "/ws", carried, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connector.setCredentials(c.credentials);
    auto outcome = connect(QUrl(c.url), {}, Millis(1'000));
    if (c.refused) {
      // There is no waitFor() before this check on purpose: the answer has to be there as soon as
      // connect() returns.
      ASSERT_TRUE(outcome->has_value()) << "refused at once, before anything is sent";
      ASSERT_FALSE((*outcome)->ok());
      EXPECT_EQ((*outcome)->error().kind, WebSocketConnectError::Kind::refused);
      // A port where nothing listens also gives the kind refused, so the message is what tells
      // this refusal from a network one.
      EXPECT_EQ((*outcome)->error().message, QString::fromLatin1(kWebSocketCredentialRefused));
      continue;
    }
    // Nothing answers a remote address here: the connect time-out ends the try.
    const bool remote = !QUrl(c.url).host().startsWith(u"127.") && QUrl(c.url).host() != u"localhost";
    // For a remote row each poll moves the clock on by 100 ms, so ten polls reach the 1000 ms
    // limit. Loopback rows leave the clock still, or polling could time out a handshake that is
    // going well.
    ASSERT_TRUE(waitFor([&] {
      if (remote) clock.advance(Millis(100));
      return outcome->has_value();
    }));
    if (remote) {
      ASSERT_FALSE((*outcome)->ok());
      // The attempt may fail in whatever way the network gives, but not through the credential
      // rule.
      EXPECT_NE((*outcome)->error().message, QString::fromLatin1(kWebSocketCredentialRefused));
    } else {
      EXPECT_TRUE((*outcome)->ok()) << (*outcome)->error().message.toStdString();
    }
  }
  // Just the two loopback rows reach the hub. Their sockets are gone by now, yet connections()
  // still lists them, so the size counts all connections made during the test.
  EXPECT_EQ(hub.connections().size(), 2u);
}

TEST_F(WebSocketConnectorTest, MessagesSentWithTheUpgradeAreNotLost) {
  // The hub pushes from inside its connected callback, before the test has a socket to listen on.
  // The connector has to hold these messages and hand them on once a receiver is attached.
  hub.onConnected([&](const peers::HubWsConnection& c) {
    hub.push(c.id, Json{{"type", "hello"}, {"n", 1}});
    hub.push(c.id, Json{{"type", "hello"}, {"n", 2}});
  });
  auto outcome = connect(QUrl(hub.wsUrl()));
  // Declared before the socket so that it is destroyed after it; the slot below writes to it by
  // reference.
  QStringList received;
  std::unique_ptr<QWebSocket> socket;
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
  ASSERT_TRUE((*outcome)->ok());
  socket = std::move((*outcome)->value());
  QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&](const QString& t) { received << t; });
  ASSERT_TRUE(waitFor([&] { return received.size() >= 2; }));
  // Sent after the held messages came through, to show that live delivery follows them in order
  // and that nothing is repeated.
  hub.push(Json{{"type", "later"}});
  ASSERT_TRUE(waitFor([&] { return received.size() >= 3; }));
  EXPECT_EQ(received, (QStringList{R"({"type":"hello","n":1})", R"({"type":"hello","n":2})", R"({"type":"later"})"}));
}

TEST_F(WebSocketConnectorTest, FailuresAreTypedValues) {
  // A WebSocket upgrade begins as an ordinary GET request, which is why plain HTTP routes can
  // stand in for a peer that misbehaves during the handshake.
  hub.route("GET", "/hangup", [](const HubRequest&) { return HubResponse::closeConnection(); });
  hub.route("GET", "/gone", [](const HubRequest&) { return HubResponse::error(410, "gone"); });
  struct Case {
    const char* name;
    QUrl url;
    // An answer that is not an upgrade, such as 410, counts as refused just like a port nobody
    // listens on; a connection that ends without an answer counts as closed.
    WebSocketConnectError::Kind kind;
  };
  const std::vector<Case> cases = {
      {"nothing listens", QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(freePort())),
       WebSocketConnectError::Kind::refused},
      {"upgrade answered with 410", QUrl(QStringLiteral("ws://127.0.0.1:%1/gone").arg(hub.port())),
       WebSocketConnectError::Kind::refused},
      {"closed during the handshake", QUrl(QStringLiteral("ws://127.0.0.1:%1/hangup").arg(hub.port())),
       WebSocketConnectError::Kind::closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = connect(c.url);
    ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
    ASSERT_FALSE((*outcome)->ok());
    EXPECT_EQ((*outcome)->error().kind, c.kind) << (*outcome)->error().message.toStdString();
  }
}

TEST_F(WebSocketConnectorTest, ConnectTimeOutRunsOnTheRuntimeClock) {
  hub.route("GET", "/stall", [](const HubRequest&) { return HubResponse::silence(); });
  auto outcome = connect(QUrl(QStringLiteral("ws://127.0.0.1:%1/stall").arg(hub.port())), {}, Millis(3000));
  // Move the clock only once the request has reached the hub, so that the time-out is known to
  // strike during the handshake.
  ASSERT_TRUE(waitFor([&] { return hub.requestsTo("/stall").size() == 1; }));

  // At 2999 of 3000 ms the attempt must still be pending; the single millisecond further down
  // reaches the limit exactly and ends it.
  clock.advance(Millis(2999));
  EXPECT_FALSE(outcome->has_value());
  clock.advance(Millis(1));
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
  ASSERT_FALSE((*outcome)->ok());
  EXPECT_EQ((*outcome)->error().kind, WebSocketConnectError::Kind::timeout);
}

TEST_F(WebSocketConnectorTest, CloseCodeAndReasonOfThePeerAreReported) {
  struct Case {
    const char* name;
    std::function<void(peers::TestHub&, int)> end;
    // 4001 travels in the peer's close frame. 1006 is never sent: the WebSocket standard reserves
    // it for the local side to report a connection that ended without a close frame.
    int code;
    QString reason;
  };
  const std::vector<Case> cases = {
      {"close frame", [](peers::TestHub& h, int id) { h.close(id, 4001, "bye now"); }, 4001, "bye now"},
      {"dropped without a close frame", [](peers::TestHub& h, int id) { h.drop(id); }, 1006, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto socket = open(connect(QUrl(hub.wsUrl())));
    ASSERT_TRUE(socket);
    // lastOpenConnection() gives 0 while no connection is open, so this waits for the hub's side
    // of the new socket.
    ASSERT_TRUE(waitFor([&] { return hub.lastOpenConnection() != 0; }));
    // The future is passed as a parameter, not captured: a coroutine keeps its parameters in its
    // own frame, while captures would die with the temporary lambda at the end of this statement.
    // Calling whenClosed() before the peer ends the connection makes sure the close is seen.
    auto closed = start([](Future<WebSocketClose> f) -> QCoro::Task<WebSocketClose> {
      co_return co_await f;
    }(whenClosed(socket.get())));
    c.end(hub, hub.lastOpenConnection());
    ASSERT_TRUE(waitFor([&] { return closed->has_value(); }));
    const WebSocketClose& close = **closed;
    EXPECT_EQ(close.code, c.code);
    EXPECT_EQ(close.reason, c.reason);
  }
}

TEST_F(WebSocketConnectorTest, MessagesAboveTheLimitCloseTheSocketWith1009) {
  constexpr qint64 kLimit = 64 * 1024;
  connector.setMaxIncomingMessageBytes(kLimit);
  struct Case {
    const char* name;
    qint64 size;
    bool delivered;
  };
  const std::vector<Case> cases = {{"at the limit", kLimit, true}, {"one byte over", kLimit + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto socket = open(connect(QUrl(hub.wsUrl())));
    ASSERT_TRUE(socket);
    ASSERT_TRUE(waitFor([&] { return hub.lastOpenConnection() != 0; }));
    const int id = hub.lastOpenConnection();
    QStringList received;
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&](const QString& t) { received << t; });
    auto closed = start([](Future<WebSocketClose> f) -> QCoro::Task<WebSocketClose> {
      co_return co_await f;
    }(whenClosed(socket.get())));

    // The letter x is one byte in UTF-8, so the character count is also the message size in bytes:
    // 65536 passes and 65537 does not.
    hub.pushText(id, QString(c.size, u'x'));
    // Follows the large message in both rows: it must arrive after one at the limit and must not
    // arrive after one that is too long.
    hub.push(id, Json{{"type", "after"}});
    // Connection ids count from 1 in the order of connecting, so id - 1 is the index. Holding a
    // reference lets the later checks of open see the current state.
    const auto& record = hub.connections()[static_cast<std::size_t>(id - 1)];
    if (c.delivered) {
      ASSERT_TRUE(waitFor([&] { return received.size() == 2; }));
      EXPECT_EQ(received.front().size(), c.size);
      EXPECT_TRUE(record.open);
      // Closing from this side completes the pending whenClosed() task before the socket goes at
      // the end of the round.
      socket->close();
      ASSERT_TRUE(waitFor([&] { return closed->has_value(); }));
      continue;
    }
    ASSERT_TRUE(waitFor([&] { return closed->has_value(); }));
    EXPECT_EQ((*closed)->code, kWebSocketTooMuchData);
    EXPECT_TRUE(received.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !record.open; }));
  }
}

// Messages the peer sends with the upgrade arrive before the caller can listen.
TEST_F(WebSocketConnectorTest, WhatIsHeldBeforeAReceiverListensIsBounded) {
  constexpr int kLimit = 1024;
  connector.setMaxIncomingMessageBytes(kLimit);
  // The handler captures both by reference and reads them when the hub accepts a connection, so
  // they must be set before each connect().
  int count = 0;
  int size = 0;
  hub.onConnected([&](const peers::HubWsConnection& c) {
    for (int i = 0; i < count; ++i) hub.pushText(c.id, QString(size, u'm'));
    hub.push(c.id, Json{{"type", "last"}});
  });

  // One message of the largest size is always kept.
  count = 1;
  size = kLimit;
  auto socket = open(connect(QUrl(hub.wsUrl())));
  ASSERT_TRUE(socket);
  QStringList messages;
  QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&](const QString& t) { messages << t; });
  ASSERT_TRUE(waitFor([&] { return messages.size() == 2; }));
  EXPECT_EQ(messages.front().size(), kLimit);
  EXPECT_EQ(messages.back(), R"({"type":"last"})");
  // Destroyed here while messages still exists. The slot writes to messages, which is declared
  // after the socket and would otherwise be destroyed first.
  socket.reset();

  // Each message well within the limit, together far beyond it: the socket is closed
  // instead of holding them.
  count = 20;
  // Twenty messages of 512 characters make 10240, ten times the limit, although each is half of
  // it.
  size = kLimit / 2;
  auto flooded = connect(QUrl(hub.wsUrl()));
  ASSERT_TRUE(waitFor([&] { return flooded->has_value(); }));
  // The flood comes in before the socket is handed over, so the attempt itself fails and the error
  // carries the close code.
  ASSERT_FALSE((*flooded)->ok());
  const WebSocketConnectError& error = (*flooded)->error();
  EXPECT_EQ(error.kind, WebSocketConnectError::Kind::closed);
  EXPECT_EQ(error.closeCode, kWebSocketTooMuchData);
  EXPECT_FALSE(error.closeReason.isEmpty());
}

TEST(WebSocketProxy, LoopbackIsReachedDirectlyAndOtherHostsFollowTheSystem) {
  // The environment belongs to the whole process, so the old value is kept and put back for the
  // tests that run later.
  const QByteArray saved = qgetenv("http_proxy");
  qputenv("http_proxy", "http://proxy.example:3128");
  struct Case {
    const char* url;
    QNetworkProxy::ProxyType type;
  };
  const std::vector<Case> cases = {
      {"ws://127.0.0.1:9000/ws", QNetworkProxy::NoProxy},
      {"ws://127.8.9.10/ws", QNetworkProxy::NoProxy},
      {"ws://[::1]:9000/", QNetworkProxy::NoProxy},
      {"ws://localhost:9000/", QNetworkProxy::NoProxy},
      {"ws://machine.example:9000/", QNetworkProxy::HttpProxy},
      {"ws://192.168.1.20:9000/", QNetworkProxy::HttpProxy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const QNetworkProxy proxy = defaultWebSocketProxy(QUrl(QString::fromLatin1(c.url)));
    EXPECT_EQ(proxy.type(), c.type);
    if (c.type == QNetworkProxy::HttpProxy) {
      EXPECT_EQ(proxy.hostName(), "proxy.example");
      EXPECT_EQ(proxy.port(), 3128);
    }
  }
  // qgetenv() gives an empty array for an unset variable, so an empty value is restored by
  // unsetting it.
  if (saved.isEmpty()) {
    qunsetenv("http_proxy");
  } else {
    qputenv("http_proxy", saved);
  }
}

}  // namespace
}  // namespace wendrake
