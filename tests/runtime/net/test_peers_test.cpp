// The test peers themselves, driven by plain sockets so that nothing of the
// client stands between the test and the wire.
#include <gtest/gtest.h>

#include <QNetworkRequest>
#include <QTcpSocket>
#include <QWebSocket>

#include "runtime/clock/fake_clock.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using peers::DaemonFaults;
using peers::DaemonMessage;
using peers::DaemonReply;
using peers::HubRequest;
using peers::HubResponse;
using testing::waitFor;

// The cast keeps the low byte of values above 127, so a frame can mix hex numbers and characters
// in one list.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(static_cast<char>(v));
  return out;
}

// A plain WebSocket that keeps everything it receives.
struct RawClient {
  QWebSocket socket;
  std::vector<QByteArray> binary;
  QStringList text;

  RawClient() {
    // Both handlers capture this and append in arrival order, so a RawClient must stay where it
    // was built.
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& b) { binary.push_back(b); });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& t) { text << t; });
  }

  // The headers travel with the upgrade request, so they are set before the socket opens. False
  // means that no connection came up while waitFor was waiting.
  bool open(const QUrl& url, const HttpHeaders& headers = {}) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    socket.open(request);
    return waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
  }
};

class TestDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(daemon.listen(), 0);
    daemon.on("Ping", [](const DaemonMessage& m, const DaemonReply& reply) {
      // Echoes seq, or 0 without one, and adds binary data, a type that plain JSON text lacks.
      reply(Json{{"type", "Pong"}, {"seq", m.map.value("seq", 0)}, {"blob", Json::binary({1, 2, 3})}});
    });
  }

  FakeClock clock;
  peers::TestDaemon daemon;
};

// {"type":"Ping","seq":5} written out by hand.
const QByteArray kPingFrame = bytes({0x01, 0x00, 0x00, 0x00, 0x10, 0x82, 0xA4, 't', 'y', 'p', 'e',
                                     0xA4, 'P',  'i',  'n',  'g',  0xA3, 's',  'e', 'q', 0x05});
// {"type":"Pong","seq":5,"blob":<bin 01 02 03>}
const QByteArray kPongFrame =
    bytes({0x01, 0x00, 0x00, 0x00, 0x1A, 0x83, 0xA4, 't', 'y', 'p', 'e',  0xA4, 'P',  'o',  'n', 'g',
           0xA3, 's',  'e',  'q',  0x05, 0xA4, 'b',  'l', 'o', 'b', 0xC4, 0x03, 0x01, 0x02, 0x03});

TEST_F(TestDaemonTest, FrameRoundTripThroughAPlainWebSocket) {
  daemon.on("Twice", [](const DaemonMessage&, const DaemonReply& reply) {
    reply(Json{{"type", "One"}});
    reply(Json{{"type", "Two"}});
  });
  RawClient client;
  ASSERT_TRUE(client.open(QUrl(daemon.url() + "/v1/attach?c=1"), {{"X-Probe", "p"}}));

  // These bytes are written by hand and not built by TestDaemon::frame, so a mistake shared by
  // frame() and unframe() would still show here.
  client.socket.sendBinaryMessage(kPingFrame);
  ASSERT_TRUE(waitFor([&] { return client.binary.size() == 1; }));
  EXPECT_EQ(client.binary[0].toHex(' '), kPongFrame.toHex(' '));

  client.socket.sendBinaryMessage(peers::TestDaemon::frame(Json{{"type", "Twice"}}));
  // The list keeps growing: one Pong plus the two replies to Twice makes 3.
  ASSERT_TRUE(waitFor([&] { return client.binary.size() == 3; }));
  EXPECT_EQ(peers::TestDaemon::unframe(client.binary[1]), (Json{{"type", "One"}}));
  EXPECT_EQ(peers::TestDaemon::unframe(client.binary[2]), (Json{{"type", "Two"}}));

  ASSERT_EQ(daemon.messages().size(), 2u);
  EXPECT_EQ(daemon.messages()[0].type(), "Ping");
  EXPECT_EQ(daemon.messages()[0].map, (Json{{"type", "Ping"}, {"seq", 5}}));
  EXPECT_EQ(daemon.messagesOfType("Twice").size(), 1u);
  ASSERT_EQ(daemon.connections().size(), 1u);
  EXPECT_EQ(daemon.connections()[0].path, "/v1/attach");
  EXPECT_EQ(daemon.connections()[0].query, "c=1");
  EXPECT_EQ(daemon.connections()[0].header("x-probe"), "p");
  EXPECT_TRUE(daemon.frameErrors().empty());
}

TEST_F(TestDaemonTest, FaultsShapeTheReplies) {
  struct Case {
    const char* name;
    DaemonFaults faults;
    QByteArray expected;  // empty: no reply at all
  };
  // A frame is a version byte, four length bytes with the high byte first, and the payload. The
  // expected values are the sound Pong with only the faulty part changed: 999 is 0x3E7, hence 0x03
  // and 0xE7 at the end of the length, with everything from offset 5 left as it was.
  const std::vector<Case> cases = {
      {"bad version byte", {.versionByte = 2}, QByteArray("\x02") + kPongFrame.mid(1)},
      {"oversized length", {.declaredLength = 999}, bytes({0x01, 0x00, 0x00, 0x03, 0xE7}) + kPongFrame.mid(5)},
      {"truncated frame", {.truncateTo = 7}, kPongFrame.left(7)},
      {"no answer", {.noAnswer = true}, QByteArray()},
  };
  RawClient client;
  ASSERT_TRUE(client.open(QUrl(daemon.url())));
  // The marker makes a missing reply visible: in the no-answer case it is the only frame to
  // arrive, so the test need not wait out some arbitrary time.
  const QByteArray marker = peers::TestDaemon::frame(Json{{"type", "Marker"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.binary.clear();
    daemon.setFaults(c.faults);
    const std::size_t before = daemon.messages().size();
    client.socket.sendBinaryMessage(kPingFrame);
    // The faults may be lifted only after the daemon has received the Ping, or the reply could be
    // built without them.
    ASSERT_TRUE(waitFor([&] { return daemon.messages().size() == before + 1; }));
    // What the daemon sends after the Ping's handling trails any reply on the same connection.
    daemon.setFaults({});
    daemon.sendBytes(daemon.lastOpenConnection(), marker);
    ASSERT_TRUE(waitFor([&] { return !client.binary.empty() && client.binary.back() == marker; }));
    std::vector<QByteArray> expected;
    if (!c.expected.isEmpty()) expected.push_back(c.expected);
    expected.push_back(marker);
    EXPECT_EQ(client.binary, expected);
  }
}

TEST_F(TestDaemonTest, DelayedRepliesWaitForTheRuntimeClock) {
  daemon.setFaults({.replyDelay = Millis(2000)});
  RawClient client;
  ASSERT_TRUE(client.open(QUrl(daemon.url())));
  client.socket.sendBinaryMessage(kPingFrame);
  // The clock has to stand still until the daemon has the message, because the reply's delay
  // cannot start before that.
  ASSERT_TRUE(waitFor([&] { return daemon.messages().size() == 1; }));

  clock.advance(Millis(1999));
  const QByteArray marker = peers::TestDaemon::frame(Json{{"type", "Marker"}});
  // Sent one millisecond before the reply is due, the marker arrives first and proves that the
  // Pong is still held back.
  daemon.sendBytes(marker);
  ASSERT_TRUE(waitFor([&] { return client.binary.size() == 1; }));
  EXPECT_EQ(client.binary[0], marker);

  clock.advance(Millis(1));
  ASSERT_TRUE(waitFor([&] { return client.binary.size() == 2; }));
  EXPECT_EQ(client.binary[1], kPongFrame);
}

TEST_F(TestDaemonTest, MalformedFramesFromTheClientAreRecordedNotHandled) {
  struct Case {
    QByteArray frame;
    QString reason;
  };
  // Each row fails one check and passes those before it: header size, version, declared against
  // actual length, MessagePack, map. The second row, for one, has a matching length of 1 and fails
  // on its version alone.
  const std::vector<Case> cases = {
      {bytes({0x01, 0x00, 0x00}), "shorter than the header"},
      {bytes({0x02, 0x00, 0x00, 0x00, 0x01, 0xC0}), "version 2"},
      {bytes({0x01, 0x00, 0x00, 0x00, 0x05, 0xC0}), "length 5 for 1 payload bytes"},
      {bytes({0x01, 0x00, 0x00, 0x00, 0x01, 0xC1}), "not MessagePack"},
      {bytes({0x01, 0x00, 0x00, 0x00, 0x01, 0x90}), "payload is not a map"},
  };
  RawClient client;
  ASSERT_TRUE(client.open(QUrl(daemon.url())));
  for (const Case& c : cases) client.socket.sendBinaryMessage(c.frame);
  client.socket.sendTextMessage("{\"type\":\"Ping\"}");
  // The extra error is the text message: it looks like a proper Ping, but only binary messages are
  // taken as frames.
  ASSERT_TRUE(waitFor([&] { return daemon.frameErrors().size() == cases.size() + 1; }));
  // Everything went over one connection, so errors are recorded in sending order and the index
  // ties each to its row. A bad frame must not end the connection, or the later rows would go
  // unrecorded.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(daemon.frameErrors()[i].reason, cases[i].reason);
    EXPECT_EQ(daemon.frameErrors()[i].bytes, cases[i].frame);
  }
  EXPECT_EQ(daemon.frameErrors().back().reason, "text message");
  EXPECT_TRUE(daemon.messages().empty());
  EXPECT_TRUE(client.binary.empty());
}

TEST_F(TestDaemonTest, ClosesWithACodeOrAbortsAndRecordsHowTheClientClosed) {
  struct Case {
    const char* name;
    std::function<void(peers::TestDaemon&, RawClient&)> end;
    // The code the daemon keeps for the ended connection. 1006 is the WebSocket code for an end
    // without a close frame; it is not sent over the wire, so both aborts are recorded with it.
    int recorded;
  };
  const std::vector<Case> cases = {
      {"daemon closes", [](peers::TestDaemon& d, RawClient&) { d.closeAll(4002, "maintenance"); }, 4002},
      {"daemon aborts", [](peers::TestDaemon& d, RawClient&) { d.abortAll(); }, 1006},
      {"client closes",
       [](peers::TestDaemon&, RawClient& c) {
         // The enum has no name for 4100, a code from the range left to applications, hence the
         // cast.
         c.socket.close(static_cast<QWebSocketProtocol::CloseCode>(4100), "done");
       },
       4100},
      {"client aborts", [](peers::TestDaemon&, RawClient& c) { c.socket.abort(); }, 1006},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client;
    ASSERT_TRUE(client.open(QUrl(daemon.url())));
    // The client can be connected before the daemon has registered it, and closeAll() would then
    // find nothing to close. The count of 1 also shows that the previous round's connection is
    // gone.
    ASSERT_TRUE(waitFor([&] { return daemon.openConnectionCount() == 1; }));
    c.end(daemon, client);
    ASSERT_TRUE(waitFor([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
    // Ended connections stay in the list with open cleared, so back() is still this round's. The
    // two ends notice the end separately, hence two waits.
    ASSERT_TRUE(waitFor([&] { return !daemon.connections().back().open; }));
    EXPECT_EQ(daemon.connections().back().closeCode, c.recorded);
  }
  // What the client saw of the daemon's own endings.
  RawClient closed;
  ASSERT_TRUE(closed.open(QUrl(daemon.url())));
  ASSERT_TRUE(waitFor([&] { return daemon.openConnectionCount() == 1; }));
  daemon.closeAll(4003, "bye");
  ASSERT_TRUE(waitFor([&] { return closed.socket.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(static_cast<int>(closed.socket.closeCode()), 4003);
  EXPECT_EQ(closed.socket.closeReason(), "bye");
}

class TestHubTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(hub.listen(), 0); }

  FakeClock clock;
  peers::TestHub hub;
};

TEST_F(TestHubTest, SeveralRequestsOnOneConnectionAnswerInOrder) {
  // This catch-all is registered first and still gives way to the two more specific routes below;
  // only /nowhere falls through to its 500.
  hub.routePrefix("", "/", [](const HubRequest&) { return HubResponse::error(500, "shadowed"); });
  hub.route("POST", "/a", [](const HubRequest& r) { return HubResponse::raw(r.body.toUpper(), "text/plain", 201); });
  hub.routePrefix("GET", "/b/", [](const HubRequest& r) { return HubResponse::raw(r.queryItem("x").toUtf8()); });

  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, hub.port());
  ASSERT_TRUE(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
  // Three requests go out in one write, so the hub must find where each ends from Content-Length
  // or the blank line. The close header on the last one makes the hub hang up, which is what ends
  // the wait below.
  socket.write(
      "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
      "GET /b/c?x=hi%20there HTTP/1.1\r\nHost: h\r\n\r\n"
      "GET /nowhere HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  QByteArray answer;
  ASSERT_TRUE(waitFor([&] {
    answer += socket.readAll();
    return socket.state() == QAbstractSocket::UnconnectedState;
  }));
  answer += socket.readAll();

  const QList<QByteArray> statuses = [&] {
    QList<QByteArray> out;
    // The searched prefix is 9 characters long, so at + 9 is where the three-digit status starts.
    // Searching on from at + 1 finds the next answer.
    for (qsizetype at = answer.indexOf("HTTP/1.1 "); at >= 0; at = answer.indexOf("HTTP/1.1 ", at + 1)) {
      out << answer.mid(at + 9, 3);
    }
    return out;
  }();
  EXPECT_EQ(statuses, (QList<QByteArray>{"201", "200", "500"}));
  EXPECT_NE(answer.indexOf("\r\n\r\nABC"), -1);
  EXPECT_NE(answer.indexOf("\r\n\r\nhi there"), -1);

  ASSERT_EQ(hub.requests().size(), 3u);
  EXPECT_EQ(hub.requests()[0].body, "abc");
  EXPECT_EQ(hub.requests()[1].path, "/b/c");
  // The record keeps the query as it was sent, while queryItem() decodes it, as the "hi there" in
  // the answer shows.
  EXPECT_EQ(hub.requests()[1].query, "x=hi%20there");
  EXPECT_EQ(hub.requests()[0].connection, hub.requests()[2].connection);
}

TEST_F(TestHubTest, WebSocketHandlersReplyUnlessSilent) {
  // A handler returns a list of replies. It can dereference m.json because it is chosen by the
  // type found inside the parsed message.
  hub.onMessage("hello", [](const peers::HubWsMessage& m) {
    return std::vector<Json>{Json{{"type", "welcome"}, {"to", m.json->value("name", "")}}};
  });
  RawClient client;
  ASSERT_TRUE(client.open(QUrl(hub.wsUrl())));

  client.socket.sendTextMessage(R"({"type":"hello","name":"ada"})");
  ASSERT_TRUE(waitFor([&] { return client.text.size() == 1; }));
  EXPECT_EQ(client.text[0], R"({"type":"welcome","to":"ada"})");

  hub.setSilent(true);
  client.socket.sendTextMessage(R"({"type":"hello","name":"bob"})");
  client.socket.sendTextMessage("not json");
  ASSERT_TRUE(waitFor([&] { return hub.messages().size() == 3; }));
  // Silence holds back replies but not push(). As the marker is the second text to arrive, neither
  // the second hello nor the broken message was answered.
  hub.push(Json{{"type", "marker"}});
  ASSERT_TRUE(waitFor([&] { return client.text.size() == 2; }));
  EXPECT_EQ(client.text[1], R"({"type":"marker"})");

  EXPECT_EQ(hub.messagesOfType("hello").size(), 2u);
  // A text that does not parse is still recorded word for word, with json left empty.
  EXPECT_FALSE(hub.messages()[2].json.has_value());
  EXPECT_EQ(hub.messages()[2].text, "not json");
}

}  // namespace
}  // namespace wendrake
