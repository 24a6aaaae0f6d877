// The hub that `make run` starts listens on loopback, where every local user and any
// web page the user has open can reach it: each door opens only to the demo
// accounts' own tokens, sent as the client sends them. The peers program with its
// tmux server (`make run`) and without (`make peers`) has these doors, and its daemon
// serves only a connection that authenticated with a token the hub issued for it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QWebSocket>

#include "tests/peers/daemon_wire.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/hub_device_commands.h"
#include "tests/peers/hub_session_history.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::waitFor;

// Without a connection or a readable status line the status stays 0, which matches no row, and the
// body stays null.
struct Answer {
  int status = 0;
  Json body;
};

// One request written by hand, so that its Host and Origin are what a browser or a
// rebound name would send; the answer is read until the hub closes.
Answer ask(quint16 port, const QByteArray& method, const QByteArray& target, const QByteArray& headers,
           const QByteArray& body = {}) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return {};
  // The given headers are pasted in as they are, so each must end with its own line break.
  // "Connection: close" makes the hub end the connection after its answer, and that end is how the
  // loop below knows the answer is complete.
  QByteArray request = method + ' ' + target + " HTTP/1.1\r\n" + headers + "Connection: close\r\n";
  if (!body.isEmpty()) request += "Content-Type: application/json\r\n";
  request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
  socket.write(request);
  QByteArray got;
  // Each poll also moves the bytes that have arrived into the buffer, so a long answer is gathered
  // piece by piece while waiting.
  waitFor([&] {
    got += socket.readAll();
    return socket.state() == QAbstractSocket::UnconnectedState;
  });
  got += socket.readAll();
  // "HTTP/1.1 200 OK" splits at the spaces, and the second part is the code. An empty answer has
  // fewer than two parts and gives 0.
  const QList<QByteArray> status = got.left(got.indexOf("\r\n")).split(' ');
  // The blank line after the headers is four bytes with the preceding line end, hence the body
  // starts 4 further on. A body that is not JSON becomes a null value and does not fail the
  // request.
  const qsizetype bodyAt = got.indexOf("\r\n\r\n");
  return {status.size() >= 2 ? status[1].toInt() : 0,
          bodyAt < 0 ? Json() : json::parse(got.mid(bodyAt + 4)).value_or(Json())};
}

// The port belongs to the value: the hub refuses its own address with another port. The line break
// at the end lets callers join header lines with a plus.
QByteArray hostOf(const peers::TestHub& hub) { return "Host: 127.0.0.1:" + QByteArray::number(hub.port()) + "\r\n"; }

QByteArray bearer(const QString& token) { return "Authorization: Bearer " + token.toUtf8() + "\r\n"; }

// Any failure gives an empty string, so callers must check for that before using the token.
QString signIn(const peers::TestHub& hub, const char* username, const char* password) {
  const Answer answer = ask(hub.port(), "POST", "/v1/auth/login", hostOf(hub),
                            json::dumpBytes(Json{{"username", username}, {"password", password}}));
  return answer.status == 200 ? json::readQString(answer.body, "access_token").value_or(QString()) : QString();
}

class SharedHubDoorsTest : public ::testing::Test {
 protected:
  // The accounts and the machine are added directly before lockDown, because sign-up over HTTP is
  // refused afterwards. Only demo gets a machine; member is a valid account without one, which
  // separates "not signed in" (401) from "not permitted" (403).
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    demo = accounts.addUser(QStringLiteral("demo"), QStringLiteral("pw"));
    member = accounts.addUser(QStringLiteral("member"), QStringLiteral("pw2"));
    accounts.addMachine(demo, QStringLiteral("tmux-demo"));
    accounts.lockDown([this](const QString& what) { refusals << what; });
  }

  // The accounts and the history are built on a reference to the hub, so it must stay declared
  // before them: members are built in this order and destroyed in reverse.
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  peers::HubSessionHistory history{hub};
  QString demo;
  QString member;
  QStringList refusals;
};

TEST_F(SharedHubDoorsTest, EveryHttpRouteNeedsATokenTheHubIssuedOnItsOwnLoopbackName) {
  const QString token = signIn(hub, "demo", "pw");
  ASSERT_FALSE(token.isEmpty());
  const QString memberToken = signIn(hub, "member", "pw2");
  ASSERT_FALSE(memberToken.isEmpty());
  // The claims are unsigned: the same ones with a later expiry are not a token the
  // hub issued.
  Json claims = *json::parse(QByteArray::fromBase64(token.section(u'.', 1, 1).toLatin1(), QByteArray::Base64UrlEncoding));
  // Only the expiry changes, by 3600. The forged token therefore has the right form and believable
  // claims, and can be refused only because the hub did not issue it.
  claims["exp"] = claims.value("exp", qint64(0)) + 3600;
  const QString forged = peers::makeAccessToken(claims);
  const QByteArray host = hostOf(hub);
  const QByteArray port = QByteArray::number(hub.port());
  const QByteArray restore = json::dumpBytes(Json{{"node", "tmux-demo"}, {"session", "demo"}});
  const QByteArray login = json::dumpBytes(Json{{"username", "demo"}, {"password", "pw"}});

  // Each refused row has one thing wrong. The Origin and Host rows with a token carry a valid one,
  // and the web page signing in has the right password, so their 403 comes from the header alone.
  // Sign-up and sign-in need no token, the other routes answer 401 without a valid one.
  const struct {
    const char* what;
    QByteArray method;
    QByteArray target;
    QByteArray headers;
    QByteArray body;
    int status;
    const char* error;
  } rows[] = {
      {"sign-up is closed", "POST", "/v1/auth/signup", host,
       json::dumpBytes(Json{{"username", "mallory"}, {"password", "x"}}), 403, "signup_closed"},
      {"no token", "GET", "/v1/auth/me", host, {}, 401, "invalid_access_token"},
      {"a token the hub never issued", "GET", "/v1/auth/me", host + bearer(forged), {}, 401, "invalid_access_token"},
      {"a web page's request", "GET", "/v1/auth/me", host + bearer(token) + "Origin: http://example.com\r\n", {}, 403,
       "origin_refused"},
      {"an opaque origin", "GET", "/v1/auth/me", host + bearer(token) + "Origin: null\r\n", {}, 403, "origin_refused"},
      {"a web page signing in", "POST", "/v1/auth/login", host + "Origin: http://example.com\r\n", login, 403,
       "origin_refused"},
      {"a rebound name", "GET", "/v1/auth/me", "Host: attacker.example:" + port + "\r\n" + bearer(token), {}, 403,
       "host_refused"},
      {"another port", "GET", "/v1/auth/me", "Host: 127.0.0.1:1\r\n" + bearer(token), {}, 403, "host_refused"},
      {"no Host", "GET", "/v1/auth/me", bearer(token), {}, 403, "host_refused"},
      {"a restore with any Authorization", "POST", "/v1/mesh/session-restore", host + "Authorization: x\r\n", restore,
       401, "invalid_access_token"},
      {"the member asks for the demo machine", "POST", "/v1/auth/daemons/tmux-demo/capability",
       host + bearer(memberToken), "{}", 403, "machine_not_permitted"},
      {"the member asks for an offline grant", "POST", "/v1/auth/daemons/tmux-demo/offline-grant",
       host + bearer(memberToken), "{}", 403, "machine_not_permitted"},
      {"the demo account asks for a machine it lacks", "POST", "/v1/auth/daemons/other/capability", host + bearer(token),
       "{}", 403, "machine_not_permitted"},
      {"the demo account", "GET", "/v1/auth/me", host + bearer(token), {}, 200, ""},
      {"the demo account by the name localhost", "GET", "/v1/auth/me",
       "Host: localhost:" + port + "\r\n" + bearer(token), {}, 200, ""},
      {"the demo account restores", "POST", "/v1/mesh/session-restore", host + bearer(token), restore, 200, ""},
      {"the demo account's capability", "POST", "/v1/auth/daemons/tmux-demo/capability", host + bearer(token), "{}", 200,
       ""},
  };
  for (const auto& row : rows) {
    const Answer answer = ask(hub.port(), row.method, row.target, row.headers, row.body);
    EXPECT_EQ(answer.status, row.status) << row.what;
    // Only refusals carry an error code; the empty string in the 200 rows is a filler and is not
    // compared.
    if (row.status != 200) {
      EXPECT_EQ(answer.body.value("error", std::string()), row.error) << row.what;
    }
  }
  EXPECT_TRUE(signIn(hub, "mallory", "x").isEmpty()) << "a refused sign-up made no account";
  EXPECT_EQ(history.restoreBodies().size(), 1u) << "only the demo account's restore ran";
  // These are, in row order, member asking for tmux-demo, demo asking for "other" and demo asking
  // for its own machine. The offline-grant row is not counted here. A request without permission
  // is recorded too, but with no token.
  ASSERT_EQ(accounts.capabilityRequests().size(), 3u);
  EXPECT_FALSE(accounts.capabilityRequests()[0].token);
  EXPECT_FALSE(accounts.capabilityRequests()[1].token);
  EXPECT_TRUE(accounts.capabilityRequests()[2].token);
  // An Origin header or the Authorization value "x" occurs only in rows the hub refused, so
  // finding either in the list would mean that a refused request was stored.
  for (const peers::HubRequest& request : hub.requests()) {
    EXPECT_TRUE(request.header("Origin").isEmpty()) << "a refused request is not kept: " << qPrintable(request.path);
    EXPECT_NE(request.header("Authorization"), "x") << "a refused request is not kept: " << qPrintable(request.path);
  }
  EXPECT_FALSE(refusals.join(u'\n').contains(token)) << "no token in what the refusals say";
}

TEST_F(SharedHubDoorsTest, ABodyOrAListOfRequestsBeyondItsBoundIsNotKept) {
  const QString token = signIn(hub, "demo", "pw");
  ASSERT_FALSE(token.isEmpty());
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, hub.port());
  ASSERT_TRUE(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
  // Only the head is sent: the answer comes before any of the body is waited for.
  socket.write("POST /v1/mesh/session-restore HTTP/1.1\r\n" + hostOf(hub) + bearer(token) +
               "Content-Length: 70000000\r\n\r\n");
  // No body byte was sent, so the hub must have decided from the announced length of 70000000.
  // Waiting for the body first would leave this check without an answer.
  ASSERT_TRUE(waitFor([&] { return socket.canReadLine(); }));
  EXPECT_EQ(socket.readLine().trimmed(), "HTTP/1.1 413 Payload Too Large");

  // A second hub with a limit of two makes the trimming visible after a few requests, without
  // touching the fixture's hub.
  peers::TestHub small;
  ASSERT_NE(small.listen(), 0);
  small.requireAccess({.isIssuedToken = [](const QString& t) { return t == u"good"; }, .keptRequests = 2});
  // The requests are /n0 to /n3. With room for two, the oldest go first and /n2 and /n3 remain.
  for (int i = 0; i < 4; ++i) {
    ask(small.port(), "GET", "/n" + QByteArray::number(i), hostOf(small) + "Authorization: Bearer good\r\n");
  }
  // This one has no token: it raises the refused count but must not push /n2 out of the list.
  ask(small.port(), "GET", "/refused", hostOf(small));
  ASSERT_EQ(small.requests().size(), 2u);
  EXPECT_EQ(small.requests()[0].path, u"/n2");
  EXPECT_EQ(small.requests()[1].path, u"/n3");
  EXPECT_EQ(small.refusedCount(), 1);
}

// The status line a hand-made upgrade to "/ws" is answered with.
QByteArray upgradeStatus(quint16 port, const QByteArray& headers) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return {};
  // These lines already make a complete upgrade request, so whether it is answered with 101 or 403
  // depends on the Host and Origin the caller adds.
  socket.write("GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
               headers + "\r\n");
  // A timeout is not reported: the line read next is then empty and equals no expected status.
  waitFor([&] { return socket.canReadLine(); });
  return socket.readLine().trimmed();
}

struct WsClient {
  QWebSocket socket;
  QStringList received;
  bool closed = false;
  int closeCode = 0;

  // The handlers are connected before the socket opens, so no early message or close is missed.
  // They hold a pointer to this object, which must stay where it is while the socket lives.
  bool open(const QString& url) {
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) { received << text; });
    QObject::connect(&socket, &QWebSocket::disconnected, [this] {
      closed = true;
      closeCode = socket.closeCode();
    });
    socket.open(QUrl(url));
    return waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
  }
  void send(const Json& message) { socket.sendTextMessage(QString::fromStdString(json::dump(message))); }
  // Text that does not parse counts as an empty object, whose type is the empty string, so it
  // matches no type asked for.
  bool got(const char* type) const {
    for (const QString& text : received) {
      if (json::parse(text.toUtf8()).value_or(Json::object()).value("type", std::string()) == type) return true;
    }
    return false;
  }
};

Json registerWith(const QString& token) {
  Json m{{"v", 1}, {"type", "client_register"}, {"client_id", "c"}};
  // Null and empty differ here: QString() leaves the field out, while an empty literal sends it
  // with an empty value. The refused cases below use both.
  if (!token.isNull()) m["access_token"] = json::toStd(token);
  return m;
}

TEST_F(SharedHubDoorsTest, TheWebSocketServesOnlyAConnectionThatRegisteredWithAnIssuedToken) {
  const QString token = signIn(hub, "demo", "pw");
  ASSERT_FALSE(token.isEmpty());
  const QByteArray port = QByteArray::number(hub.port());
  // Host and Origin are checked during the upgrade, but the token is not: a request without one
  // still gets 101 and has to register over the open socket.
  EXPECT_EQ(upgradeStatus(hub.port(), hostOf(hub) + "Origin: http://example.com\r\n"), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(upgradeStatus(hub.port(), "Host: attacker.example:" + port + "\r\n"), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(upgradeStatus(hub.port(), hostOf(hub)), "HTTP/1.1 101 Switching Protocols");

  int routines = 0;
  hub.onMessage(QStringLiteral("run_routine"), [&](const peers::HubWsMessage&) {
    ++routines;
    return std::vector<Json>{};
  });
  // The expiry is 2 to the 40th, or 1099511627776 seconds, far in the future, so the refusal
  // cannot be put down to an expired token. The LL suffix is needed because the shift does not fit
  // a 32-bit int.
  const QString forged = peers::makeAccessToken(Json{{"acct", json::toStd(demo)}, {"fam", "f"}, {"exp", 1LL << 40}});
  // The cases are a command without registering, a bare JSON string where an object is expected,
  // and registrations with a missing, an empty and a forged token.
  const Json refused[] = {
      Json{{"type", "run_routine"}, {"routine", "kill"}},
      Json("client_register"),
      registerWith(QString()),
      registerWith(QStringLiteral("")),
      registerWith(forged),
  };
  for (const Json& first : refused) {
    const std::string what = json::dump(first);
    WsClient client;
    ASSERT_TRUE(client.open(hub.wsUrl())) << what;
    client.send(first);
    client.send(Json{{"type", "run_routine"}, {"routine", "kill"}});
    // The heartbeat is answered while the client waits for its sign-in.
    client.send(Json{{"type", "ping"}, {"seq", 7}, {"ts", 1}});
    // Messages on one connection arrive in order, so the pong shows that the hub has already dealt
    // with the two before it. Only then does the absence of register_ack below mean a refusal and
    // not merely a late answer.
    EXPECT_TRUE(waitFor([&] { return client.got("pong"); })) << what;
    EXPECT_FALSE(client.got("register_ack")) << what;
    hub.push(Json{{"type", "tree_snapshot"}});
    // The client's socket is open at this point, yet the count is 0: it covers admitted
    // connections, not open sockets.
    EXPECT_EQ(hub.openConnectionCount(), 0) << what;
  }
  EXPECT_EQ(routines, 0);
  EXPECT_TRUE(hub.messages().empty()) << "nothing an unadmitted connection sent is kept";

  // The client opens, then registers; a connection that never registers (newer
  // here) gets no push and no device command.
  int connectedSeen = 0;
  hub.onConnected([&](const peers::HubWsConnection&) { ++connectedSeen; });
  WsClient client;
  ASSERT_TRUE(client.open(hub.wsUrl()));
  // A stale token first, then the refreshed one, as the client registers again.
  client.send(registerWith(forged));
  // A refused registration must not end or block the connection, or a client whose token went
  // stale could not recover on the same socket.
  client.send(registerWith(token));
  ASSERT_TRUE(waitFor([&] { return client.got("register_ack"); }));
  WsClient lurker;
  ASSERT_TRUE(lurker.open(hub.wsUrl()));
  // Two sockets are open but the handler ran once, so it is registration that counts as
  // connecting, not the upgrade.
  EXPECT_EQ(connectedSeen, 1);
  EXPECT_EQ(hub.openConnectionCount(), 1);
  peers::HubDeviceCommands commands(hub);
  EXPECT_FALSE(commands.send(QStringLiteral("status")).isEmpty());
  hub.push(Json{{"type", "pane_state"}, {"pane_states", Json::array()}});
  // Both messages are awaited on the admitted client, which proves that they were really sent
  // before the other connection is checked for silence.
  ASSERT_TRUE(waitFor([&] { return client.got("device_command") && client.got("pane_state"); }));
  client.send(Json{{"type", "run_routine"}, {"routine", "noop"}});
  // The same kind of message was ignored from the refused clients; the count of exactly 1 comes
  // from the admitted one.
  ASSERT_TRUE(waitFor([&] { return routines == 1; }));
  // This is checked last, after several round trips with the other client, so that a message sent
  // here by mistake would have had time to arrive.
  EXPECT_TRUE(lurker.received.isEmpty());
  EXPECT_FALSE(lurker.closed) << "a silent connection is left alone, and served nothing";
}

// The peers program started with `arguments` ("--tmux" as `make run` starts it, none
// as `make peers` does), and what it printed ("hub", "daemon", ...).
class PeersProgram {
 public:
  // False means that the program is not beside the test binary or that no password line came
  // within 30 seconds.
  bool start(const QStringList& arguments) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/wendrake-testpeers");
    if (!QFileInfo::exists(program)) return false;
    process_.start(program, arguments);
    // Each line is a name, a space and a value. The split is at the first space, so a value may
    // contain more of them, and lines without a name before a space are skipped.
    return waitFor([&] {
      while (process_.canReadLine()) {
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        const qsizetype space = line.indexOf(u' ');
        if (space > 0) printed_.insert(line.left(space), line.mid(space + 1));
      }
      // The password line is the sign that the program is ready. Output is not read after this, so
      // the hub, daemon and daemon-id lines must have come by then.
      return printed_.contains(QStringLiteral("password"));
    }, 30000);
  }
  // The program is asked to end and is killed if it has not done so within 5 seconds. The last
  // wait lets a killed process finish before the QProcess member is destroyed.
  ~PeersProgram() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }
  // A name that was not printed gives an empty string.
  QString printed(const char* name) const { return printed_.value(QString::fromLatin1(name)); }
  quint16 hubPort() const { return quint16(QUrl(printed("hub")).port()); }

 private:
  QProcess process_;
  QHash<QString, QString> printed_;
};

// A client of the daemon's framed protocol: each map it sends, and the maps it got.
struct DaemonLink {
  QWebSocket socket;
  QList<Json> received;

  bool open(const QString& url) {
    // Frames that do not decode are dropped, so indexes into the received list count readable maps
    // only.
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& frame) {
      if (auto map = peers::readDaemonFrame(frame)) received << *map;
    });
    socket.open(QUrl(url));
    return waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
  }
  void send(const Json& map) { socket.sendBinaryMessage(peers::buildDaemonFrame(map)); }
  bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
  // The type of the first map received after `from`, waiting for one; empty if none came.
  std::string nextType(qsizetype from) {
    // The caller takes the list's size before sending and passes it here: with two maps already
    // there, from is 2 and the third map, at index 2, is the reply. Later maps do not change the
    // result.
    waitFor([&] { return received.size() > from; }, 3000);
    return received.size() > from ? received[from].value("type", std::string()) : std::string();
  }
};

// The parameter is the mode's name, which picks the program's arguments and also ends the test's
// name.
class PeersProgramDoorsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PeersProgramDoorsTest, TheHubAndTheDaemonOpenOnlyToTheDemoAccountsTokens) {
  PeersProgram peers;
  const QString mode = QString::fromLatin1(GetParam());
  ASSERT_TRUE(peers.start(mode == u"tmux" ? QStringList{QStringLiteral("--tmux")} : QStringList{}))
      << "wendrake-testpeers is built beside the tests and prints its account";
  const quint16 port = peers.hubPort();
  ASSERT_NE(port, 0);
  const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
  const QByteArray daemonId = peers.printed("daemon-id").toUtf8();
  const Answer login = ask(port, "POST", "/v1/auth/login", host,
                           json::dumpBytes(Json{{"username", "demo"}, {"password", json::toStd(peers.printed("password"))}}));
  ASSERT_EQ(login.status, 200);
  const QByteArray demoBearer = bearer(QString::fromStdString(login.body.value("access_token", std::string())));

  const struct {
    const char* what;
    QByteArray method;
    QByteArray target;
    QByteArray headers;
    int status;
    const char* error;
  } rows[] = {
      {"sign-up is closed", "POST", "/v1/auth/signup", host, 403, "signup_closed"},
      {"no token", "GET", "/v1/auth/me", host, 401, "invalid_access_token"},
      {"a web page's request", "GET", "/v1/auth/me", host + demoBearer + "Origin: http://example.com\r\n", 403,
       "origin_refused"},
      {"a rebound name", "GET", "/v1/auth/me", "Host: attacker.example\r\n" + demoBearer, 403, "host_refused"},
      {"a machine the account lacks", "POST", "/v1/auth/daemons/other/capability", host + demoBearer, 403,
       "machine_not_permitted"},
      {"the demo account", "GET", "/v1/auth/me", host + demoBearer, 200, ""},
  };
  // The same "{}" body goes with each row, GET included. Sign-up still answers that it is closed,
  // not that the name and password are missing.
  for (const auto& row : rows) {
    const Answer answer = ask(port, row.method, row.target, row.headers, "{}");
    EXPECT_EQ(answer.status, row.status) << row.what;
    if (row.status != 200) {
      EXPECT_EQ(answer.body.value("error", std::string()), row.error) << row.what;
    }
  }
  // The capability is the token the daemon accepts, so it is fetched through the hub with the demo
  // account's sign-in and used in the handshake below.
  const Answer capability = ask(port, "POST", "/v1/auth/daemons/" + daemonId + "/capability", host + demoBearer, "{}");
  ASSERT_EQ(capability.status, 200);
  const std::string token = capability.body.value("token", std::string());
  ASSERT_FALSE(token.empty()) << json::dump(capability.body);

  // The daemon: a message before the handshake goes unanswered, a token the hub did
  // not issue (though in its form) is refused, and the demo account's is taken.
  // A message past the bound closes the connection before any handshake.
  DaemonLink link;
  ASSERT_TRUE(link.open(peers.printed("daemon")));
  // The second token has the issued form, with a number and this daemon's own id, so its form
  // alone must not be enough.
  const struct {
    const char* what;
    Json auth;
  } refused[] = {
      {"no token", Json{{"type", "Auth"}}},
      {"a token in the hub's form it never issued", Json{{"type", "Auth"}, {"token", "cap_1_" + daemonId.toStdString()}}},
  };
  // This goes out before the first Auth on the same link. If it were answered, the Pong would
  // arrive ahead of the AuthFail and nextType would report it in the first row.
  link.send(Json{{"type", "Ping"}, {"seq", 1}});
  for (const auto& row : refused) {
    const qsizetype from = link.received.size();
    link.send(row.auth);
    EXPECT_EQ(link.nextType(from), "AuthFail") << row.what;
  }
  qsizetype from = link.received.size();
  // The link is the one that was refused twice: a failed Auth leaves the connection open and a
  // later valid one is still accepted.
  link.send(Json{{"type", "Auth"}, {"token", token}});
  EXPECT_EQ(link.nextType(from), "AuthOk");
  from = link.received.size();
  link.send(Json{{"type", "Ping"}, {"seq", 2}});
  ASSERT_EQ(link.nextType(from), "Pong");
  // The reply must carry the second ping's number. A 1 here would mean that the early ping had
  // been held back and answered after the handshake.
  EXPECT_EQ(link.received[from].value("seq", 0), 2) << "the ping sent before the handshake was dropped";
  for (const Json& map : link.received) EXPECT_NE(map.value("seq", 0), 1) << "no answer to a message before Auth";

  DaemonLink flood;
  ASSERT_TRUE(flood.open(peers.printed("daemon")));
  // One byte over the bound, on a connection that has not authenticated.
  flood.socket.sendBinaryMessage(QByteArray(peers::DaemonAuthGate::kMaxMessageBytes + 1, '\0'));
  EXPECT_TRUE(waitFor([&] { return flood.closed(); }, 20000)) << "a message past 64 MiB ends the connection";
  // The daemon closes without an answer, not even an AuthFail.
  EXPECT_TRUE(flood.received.isEmpty());
}

// The name function makes the tests end in "plain" and "tmux"; without it gtest would number them
// 0 and 1.
INSTANTIATE_TEST_SUITE_P(Modes, PeersProgramDoorsTest, ::testing::Values("plain", "tmux"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace wendrake
