// The test daemon's standard answers, driven by a plain WebSocket so that nothing of
// the client stands between the test and the wire.
#include <gtest/gtest.h>

#include <QWebSocket>

#include "runtime/clock/fake_clock.h"
#include "tests/peers/test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using peers::DaemonAuthResult;
using peers::TestDaemon;
using testing::waitFor;

// Joins a real WebSocket to the test daemon and keeps the decoded maps in order of arrival. Most
// checks go through exchange(), which turns "no answer" into something that can be tested without
// a long wait.
class TestDaemonScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(daemon.listen(), 0);
    // Connected before the socket opens so that no early message is missed. Bytes that do not
    // unframe to a map are left out.
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& b) {
      if (auto map = TestDaemon::unframe(b)) received.push_back(*map);
    });
    socket.open(QUrl(daemon.url()));
    ASSERT_TRUE(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
  }

  // Sends one map and returns the daemon's answer (null when none came before a marker).
  Json exchange(const Json& map) {
    const std::size_t before = received.size();
    const std::size_t seen = daemon.messages().size();
    socket.sendBinaryMessage(TestDaemon::frame(map));
    // The marker may be sent only once the daemon has taken the request. An answer given while
    // handling it then travels ahead of the marker on the same ordered connection.
    if (!waitFor([&] { return daemon.messages().size() == seen + 1; })) return Json();
    const int marker = ++markers;
    daemon.send(daemon.lastOpenConnection(), Json{{"type", "Marker"}, {"n", marker}});
    // Markers count from 1, so a message without an "n" field reads as 0 and cannot be mistaken
    // for one.
    if (!waitFor([&] { return !received.empty() && received.back().value("n", 0) == marker; })) return Json();
    // An answer and the marker make two new messages, for example from 3 to 5. With the marker
    // alone there is one, and the result is null.
    return received.size() == before + 2 ? received[before] : Json();
  }

  FakeClock clock;
  TestDaemon daemon;
  QWebSocket socket;
  std::vector<Json> received;
  int markers = 0;
};

TEST_F(TestDaemonScriptTest, AuthFollowsItsScript) {
  daemon.setAuthOk({.host = "box", .capabilities = QStringList{"viewport-scroll-sync"}});
  // Queued results are used up in order: the first Auth is refused, the second gets no answer, and
  // the third falls back to the AuthOk set above.
  daemon.queueAuthResults({{DaemonAuthResult::Kind::refuse, "busy"}, {DaemonAuthResult::Kind::silent, std::nullopt}});
  EXPECT_EQ(exchange(Json{{"type", "Auth"}, {"token", "t"}}).dump(), R"({"type":"AuthFail","reason":"busy"})");
  EXPECT_TRUE(exchange(Json{{"type", "Auth"}, {"token", "t"}}).is_null());
  EXPECT_EQ(exchange(Json{{"type", "Auth"}, {"token", "t"}}).dump(),
            R"({"type":"AuthOk","host":"box","capabilities":["viewport-scroll-sync"],"protocol_version":1,)"
            R"("daemon_version":"0.0.0-test","daemon_build":1})");
  daemon.setExpectedToken(QStringLiteral("right"));
  EXPECT_EQ(exchange(Json{{"type", "Auth"}, {"token", "wrong"}})["type"], "AuthFail");
  EXPECT_EQ(exchange(Json{{"type", "Auth"}, {"token", "right"}})["type"], "AuthOk");
  // Tokens are recorded for the refused and the unanswered attempts too.
  EXPECT_EQ(daemon.authTokens(), (QStringList{"t", "t", "t", "wrong", "right"}));
}

TEST_F(TestDaemonScriptTest, PingsAndScriptedRequestsAreAnswered) {
  EXPECT_EQ(exchange(Json{{"type", "Ping"}, {"seq", 4}, {"hot", false}}).dump(), R"({"type":"Pong","seq":4})");
  daemon.setFaults({.noPongs = true});
  EXPECT_TRUE(exchange(Json{{"type", "Ping"}, {"seq", 5}, {"hot", false}}).is_null());
  daemon.setFaults({});

  // The scripted reply holds no request_id. The daemon copies it from the request, here 7, so one
  // script can serve many requests.
  daemon.scriptReply(QStringLiteral("ListTree"), Json{{"type", "Tree"}, {"output", "main: 1 windows"}});
  EXPECT_EQ(exchange(Json{{"type", "ListTree"}, {"request_id", 7}}).dump(),
            R"({"type":"Tree","output":"main: 1 windows","request_id":7})");
  EXPECT_TRUE(exchange(Json{{"type", "Unscripted"}, {"request_id", 8}}).is_null());
}

TEST_F(TestDaemonScriptTest, AMessageOfTheFaultTypeAbortsItsConnection) {
  daemon.setFaults({.abortOnType = QStringLiteral("Auth")});
  socket.sendBinaryMessage(TestDaemon::frame(Json{{"type", "Auth"}, {"token", "t"}}));
  // The two ends notice the break separately, so both are awaited before the close code is read.
  ASSERT_TRUE(waitFor([&] {
    return socket.state() == QAbstractSocket::UnconnectedState && !daemon.connections()[0].open;
  }));
  EXPECT_TRUE(received.empty());
  // 1006 is the WebSocket code for a connection that ended without a close frame. It is set
  // locally and does not travel on the wire.
  EXPECT_EQ(daemon.connections()[0].closeCode, 1006);
}

}  // namespace
}  // namespace wendrake
