// The tmux-backed test daemon, driven by a bare WebSocket client on loopback; its
// frames are also read with the client's own decoder, so the client takes them.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include "app/models/hub_tree.h"
#include "app/navigation/wendrake_location.h"
#include "app/services/daemon/daemon_message_decoder.h"
#include "app/services/terminal/font_calculator.h"
#include "tests/peers/daemon_identity.h"
#include "tests/peers/daemon_wire.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/tmux_command_line.h"
#include "tests/peers/tmux_hub_fleet.h"
#include "tests/peers/tmux_pane_capture.h"
#include "tests/peers/tmux_test_daemon.h"
#include "tests/peers/tmux_tree_listing.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using peers::TmuxTestDaemon;
using testing::waitFor;

// Deadline in milliseconds for waits whose answer has to come through tmux or its shell. Waits
// that name no limit, such as those for a connection to open, run on waitFor's own default.
constexpr int kTmuxWaitMs = 8000;

// Whether a process is gone (a zombie counts as gone: it runs nothing).
bool processGone(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  // Once a process is reaped its /proc entry disappears, so a stat file that cannot be opened
  // means the process is gone.
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  // The line reads "pid (name) state ...", and the name may itself hold spaces and parentheses.
  // Only the last ')' surely ends it: in "12 (a) b) Z 1" the state letter stands two characters
  // after that one. Text without a ')' or cut off before the state counts as still running, so the
  // caller keeps waiting.
  const qsizetype close = text.lastIndexOf(')');
  return close >= 0 && close + 2 < text.size() && text[close + 2] == 'Z';
}

// A bare WebSocket client that speaks the framed protocol.
struct FrameClient {
  QWebSocket socket;
  // Every binary message that readDaemonFrame could read, in order of arrival. waitForFrame hands
  // out pointers into this vector, and a frame that arrives later may reallocate it, so read what
  // a pointer shows before waiting again.
  std::vector<Json> frames;
  QStringList texts;
  QStringList undecodable;  // what the client's decoder refused, with its reason

  FrameClient() {
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& bytes) {
      // Two readers see each message: the test's own frame reader takes all of it, the client's
      // decoder the bytes after the first five. What the first refuses never reaches `frames`.
      // What only the second refuses is noted in `undecodable` and still kept, so a test can find
      // the frame and complain about its form separately.
      std::optional<Json> map = peers::readDaemonFrame(bytes);
      if (!map) {
        undecodable << QStringLiteral("bad frame");
        return;
      }
      if (auto decoded = daemon::decodeInbound(bytes.mid(5)); !decoded) undecodable << decoded.error().message;
      frames.push_back(std::move(*map));
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& t) { texts << t; });
  }

  bool open(const QString& url) {
    socket.open(QUrl(url));
    // False when the connection is not up in time. Tests assert on it, because anything sent
    // before that point would not reach the daemon.
    return waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
  }

  void send(const Json& map) { socket.sendBinaryMessage(peers::buildDaemonFrame(map)); }

  // The first frame of `type` from index `from` on that `pred` accepts.
  const Json* waitForFrame(const char* type, std::size_t from = 0,
                           const std::function<bool(const Json&)>& pred = nullptr) {
    // Stays null when the wait runs out, which is why waitFor's own result is not looked at. Each
    // poll scans again from `from`, so a frame that had already arrived also counts. To get the
    // answer to a new request, take frames.size() before sending and pass it as `from`; otherwise
    // an older frame of the same type is returned.
    const Json* found = nullptr;
    waitFor(
        [&] {
          for (std::size_t i = from; i < frames.size(); ++i) {
            if (frames[i].value("type", "") == type && (!pred || pred(frames[i]))) {
              found = &frames[i];
              return true;
            }
          }
          return false;
        },
        kTmuxWaitMs);
    return found;
  }

  bool authenticate(const QString& token) {
    // Taken before sending, so that an AuthOk from an earlier handshake on this connection does
    // not count. An AuthFail is not looked for here: a refused token returns false only after the
    // full wait, and authAnswer is the quicker way to expect a refusal.
    const std::size_t from = frames.size();
    send(Json{{"type", "Auth"}, {"token", json::toStd(token)}});
    return waitForFrame("AuthOk", from) != nullptr;
  }

  // "AuthOk" or "AuthFail", whichever the daemon answers `token` with; empty without an answer.
  std::string authAnswer(const QString& token) {
    const std::size_t from = frames.size();
    send(Json{{"type", "Auth"}, {"token", json::toStd(token)}});
    std::string answer;
    waitFor(
        [&] {
          // The scan stops at the first of the two answers after the request, and the outer check
          // ends the wait with it. A later answer cannot replace the one already found.
          for (std::size_t i = from; i < frames.size() && answer.empty(); ++i) {
            const std::string type = frames[i].value("type", "");
            if (type == "AuthOk" || type == "AuthFail") answer = type;
          }
          return !answer.empty();
        },
        kTmuxWaitMs);
    return answer;
  }
};

// One JSON request to the test hub, as any local program could make it: the status
// and the body.
std::pair<int, Json> hubPost(const QString& url, const Json& body, const QString& bearer = {}) {
  QNetworkAccessManager net;
  QNetworkRequest request{QUrl(url)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  if (!bearer.isEmpty()) request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
  // The reply is declared after the manager and so is destroyed before it. The manager is the
  // reply's parent and would otherwise delete it a second time.
  std::unique_ptr<QNetworkReply> reply(net.post(request, json::dumpBytes(body)));
  waitFor([&] { return reply->isFinished(); });
  // A request that got no HTTP answer has no status attribute and gives 0, and a body that is not
  // JSON gives a null Json. Callers can therefore test for 200 alone before they read the body.
  return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
          json::parse(reply->readAll()).value_or(Json())};
}

// The status line a hand-made WebSocket upgrade to 127.0.0.1:`port` is answered with.
QByteArray upgradeStatusLine(quint16 port, const QByteArray& extraHeaders) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return {};
  // The request is written by hand so that the headers are exactly these and a refusal's status
  // line can be read. `extraHeaders` goes in just before the blank line that ends the request, so
  // each header in it must bring its own "\r\n"; an empty value adds nothing.
  socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
               extraHeaders + "\r\n");
  waitFor([&] { return socket.canReadLine(); }, kTmuxWaitMs);
  return socket.readLine().trimmed();
}

// Builds an Input frame with the text as an array of byte values. The cast matters where char is
// signed: the UTF-8 byte 0xC3 must go out as 195, not as -61. Without a delivery id the key is
// left out altogether instead of being sent empty.
Json inputFrame(const QByteArray& text, qint64 seq, const QString& delivery = {}) {
  Json data = Json::array();
  for (char c : text) data.push_back(static_cast<unsigned char>(c));
  Json m{{"type", "Input"}, {"data", std::move(data)}, {"client_seq", seq}, {"actor_id", 7}};
  if (!delivery.isEmpty()) m["delivery_id"] = json::toStd(delivery);
  return m;
}

// The resume fields are zero or empty, so the client claims no screen from before and the tests
// can expect a whole checkpoint in return. `generation` is the number the checkpoint must carry
// back. The same fields serve for "SwitchAttach", with only the type changed.
Json attachFrame(const QString& pane, qint64 generation, const char* type = "Attach") {
  return Json{{"type", type},        {"session", "demo"},      {"window", 0},          {"pane", json::toStd(pane)},
              {"attach_generation", generation}, {"client_id", "c"}, {"resume_seq", 0}, {"client_stream_epoch", ""},
              {"client_content_hash", ""},       {"client_journal_end", 0}, {"viewport_id", "v1"}, {"hot", true},
              {"intent", true},                   {"scrollback_mode", "auto"}};
}

// The screen a client holds: a checkpoint's rows with each patch written in, each
// patch checked against the state it names as its base.
struct HeldScreen {
  QStringList rows;
  qint64 seq = 0;
  QString hash;
  QString epoch;
  // Counts patches whose base was not the state held. Such a patch is still written in and its own
  // state taken over, so one lost patch counts once and not again for each patch after it.
  int brokenChain = 0;

  void apply(const Json& frame) {
    const QString type = json::readQString(frame, "type").value_or(QString());
    if (type == QLatin1String("TerminalCheckpoint")) {
      rows = json::readQString(frame, "content").value_or(QString()).split(u'\n');
    } else if (type == QLatin1String("TerminalPatch")) {
      // All three must match what the previous frame left behind. A field missing from the patch
      // reads as an empty optional, which equals no value, and so also counts as a break.
      if (json::readInt(frame, "base_seq") != seq || json::readQString(frame, "base_hash") != hash ||
          json::readQString(frame, "stream_epoch") != epoch) {
        ++brokenChain;
      }
      for (const Json& row : frame.value("rows", Json::array())) {
        // Patch rows are numbered from 0 and each replaces a whole row. A row past the end first
        // grows the list with empty ones: with 3 rows held, y = 5 adds three and then sets the
        // sixth. Rows that the patch does not name stay as they were.
        const auto y = static_cast<qsizetype>(row.value("y", 0));
        while (rows.size() <= y) rows << QString();
        rows[y] = json::readQString(row, "text").value_or(QString());
      }
    } else {
      return;
    }
    // The frame's own state becomes the base that the next patch must name. This has to come after
    // the comparison above, which needs the old values. Frames of other types returned earlier and
    // leave the screen as it was.
    seq = json::readInt(frame, "seq").value_or(0);
    hash = json::readQString(frame, "content_hash").value_or(QString());
    epoch = json::readQString(frame, "stream_epoch").value_or(QString());
  }

  QString text() const { return rows.join(u'\n'); }
};

// Gives each test a daemon of its own, with its own tmux server, demo pane and token, and checks
// afterwards that none of it is left running. No test can see sessions or typed text left by
// another.
class TmuxTestDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon = std::make_unique<TmuxTestDaemon>();
    QString why;
    ASSERT_TRUE(daemon->start(&why)) << qPrintable(why);
    ASSERT_NE(daemon->listen(), 0);
    // The token is built from the daemon's id, and the check set below accepts exactly this string
    // until something replaces it. The lambda keeps its own copy, so it does not depend on the
    // fixture's member.
    token = QStringLiteral("cap_fixture_") + daemon->daemonId();
    daemon->setTokenCheck([t = token](const QString& given) { return given == t; });
  }

  // Nothing of tmux outlives the daemon: no server, no shell, no socket.
  void TearDown() override {
    if (!daemon) return;
    // The socket path and both process ids have to be read while the daemon still exists, because
    // the reset below destroys the object that knows them.
    const QString socket = daemon->tmux().socketPath();
    const qint64 server = daemon->tmux().serverPid();
    const qint64 shell = daemon->tmux().shellPid();
    // Without a real pid the check further down would prove nothing: /proc/0/stat cannot be
    // opened, so processGone(0) is true and a server that was never found would pass as ended.
    ASSERT_GT(server, 0);
    ASSERT_GT(shell, 0);
    daemon.reset();
    EXPECT_TRUE(waitFor([&] { return processGone(server) && processGone(shell); }, kTmuxWaitMs))
        << "tmux server " << server << " or shell " << shell << " still runs";
    EXPECT_FALSE(QFile::exists(socket));
  }

  // The pane as tmux itself shows it.
  QString capture(const QString& pane) const {
    return daemon->tmux().run({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), pane}).out;
  }

  // An authenticated client attached to the demo pane, holding its screen.
  void attachDemo(FrameClient& client, HeldScreen& screen, qint64 generation = 3) {
    // Waits for the shell's prompt before attaching. A shell that is still starting leaves the
    // pane blank, and the first checkpoint would then lack the "$" row that tests compare with.
    ASSERT_TRUE(waitFor([&] { return capture(daemon->demoPaneId()).startsWith(u'$'); }, kTmuxWaitMs));
    ASSERT_TRUE(client.open(daemon->url()));
    ASSERT_TRUE(client.authenticate(token));
    const std::size_t from = client.frames.size();
    client.send(attachFrame(daemon->demoPaneId(), generation));
    const Json* checkpoint = client.waitForFrame("TerminalCheckpoint", from);
    ASSERT_NE(checkpoint, nullptr);
    screen.apply(*checkpoint);
  }

  std::unique_ptr<TmuxTestDaemon> daemon;
  QString token;
};

TEST_F(TmuxTestDaemonTest, AuthChecksTheHubTokenAndAnnouncesTheViewportCapabilities) {
  FrameClient client;
  ASSERT_TRUE(client.open(daemon->url()));
  // Requests before the handshake are not served.
  client.send(Json{{"type", "ListTree"}, {"request_id", 1}});
  // The token is refused and the right one is then sent on the same connection, so this test also
  // requires that a refusal leaves the connection open for another try.
  client.send(Json{{"type", "Auth"}, {"token", "cap_1_other-daemon"}});
  const Json* refused = client.waitForFrame("AuthFail");
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(json::readQString(*refused, "reason"), QStringLiteral("invalid token"));

  ASSERT_TRUE(client.authenticate(token));
  const Json* ok = client.waitForFrame("AuthOk");
  const QStringList capabilities = json::readStringList(*ok, "capabilities").value_or(QStringList());
  EXPECT_TRUE(capabilities.contains(QStringLiteral("viewport-projection-leases")));
  EXPECT_TRUE(capabilities.contains(QStringLiteral("viewport-scroll-sync")));
  // Answers go out in order, so a Tree for the early request would be here by now.
  EXPECT_TRUE(std::none_of(client.frames.begin(), client.frames.end(),
                           [](const Json& f) { return f.value("type", "") == "Tree"; }));
  // Nothing the daemon sent during the handshake may be refused by the client's own decoder; the
  // message lists the reasons if something was.
  EXPECT_TRUE(client.undecodable.isEmpty()) << qPrintable(client.undecodable.join(u'\n'));
}

// Behind "Auth" is a real shell on a loopback port that any local user or web page
// can find: only a token the hub issued for this daemon opens it, the hub issues one
// only to a bearer it signed in, and an upgrade that a browser sent goes nowhere.
TEST_F(TmuxTestDaemonTest, OnlyATokenTheHubIssuedOpensTheShellAndNoWebPageGetsAnUpgrade) {
  peers::TestHub hub;
  ASSERT_NE(hub.listen(), 0);
  peers::HubAccounts accounts(hub);
  const QString account = accounts.addUser(QStringLiteral("demo"), QStringLiteral("pw"));
  // The check from SetUp accepts only the fixture's token. The fleet is the one object here given
  // both the hub and the daemon, so the two rows below that expect hub-issued tokens to open the
  // shell depend on it being built first.
  peers::TmuxHubFleet fleet(hub, accounts, *daemon, account);
  const auto [signInStatus, session] =
      hubPost(hub.httpBase() + QStringLiteral("/v1/auth/login"), Json{{"username", "demo"}, {"password", "pw"}});
  ASSERT_EQ(signInStatus, 200);
  const QString bearer = json::readQString(session, "access_token").value_or(QString());
  auto issue = [&](const QString& bearerToken, const QString& daemonId, const char* kind) {
    const auto [status, body] = hubPost(
        hub.httpBase() + QStringLiteral("/v1/auth/daemons/%1/%2").arg(daemonId, QLatin1String(kind)), Json::object(),
        bearerToken);
    // Any status but 200 gives an empty string, so one helper serves both kinds of check: a token
    // that must be issued is asserted not empty, and a refusal is expected to be empty.
    return status == 200 ? json::readQString(body, "token").value_or(QString()) : QString();
  };
  const QString capability = issue(bearer, daemon->daemonId(), "capability");
  const QString grant = issue(bearer, daemon->daemonId(), "offline-grant");
  // The hub must issue this one too, as the assertion below requires. Telling it apart from a
  // token for this daemon is then the daemon's task, which the "another daemon's capability" row
  // tests.
  const QString foreign = issue(bearer, QStringLiteral("other-daemon"), "capability");
  ASSERT_FALSE(capability.isEmpty());
  ASSERT_FALSE(grant.isEmpty());
  ASSERT_FALSE(foreign.isEmpty());

  // The access token's claims are unsigned: the same claims with a later expiry
  // are not a token the hub gave out.
  Json claims = *json::parse(QByteArray::fromBase64(bearer.section(u'.', 1, 1).toLatin1(), QByteArray::Base64UrlEncoding));
  // The claims are the middle of the token's dot-separated parts, base64url-encoded JSON. Moving
  // the expiry by 3600 gives a token that is well formed and readable but differs from the one
  // issued, so the hub cannot accept it on its contents alone.
  claims["exp"] = claims.value("exp", qint64(0)) + 3600;
  EXPECT_TRUE(issue(peers::makeAccessToken(claims), daemon->daemonId(), "capability").isEmpty());
  EXPECT_TRUE(issue(QString(), daemon->daemonId(), "capability").isEmpty());

  // The forged rows keep a token's first two parts and put this ending after them. A foreign
  // "cap_9f_other-daemon" becomes "cap_9f" plus "_" and this daemon's id, and the added digit
  // turns "cap_9f" into "cap_9f0". Both look right in form and must still be refused.
  const QString tail = QLatin1Char('_') + daemon->daemonId();
  const struct {
    const char* what;
    QString token;
    bool opens;
  } rows[] = {
      {"the first capability a counting hub would issue", QStringLiteral("cap_1") + tail, false},
      {"the first offline grant a counting hub would issue", QStringLiteral("grant_1") + tail, false},
      {"another daemon's capability", foreign, false},
      {"another daemon's capability renamed for this one", foreign.section(u'_', 0, 1) + tail, false},
      {"the capability with a digit more", capability.section(u'_', 0, 1) + u'0' + tail, false},
      {"no token", QString(), false},
      {"the capability the hub issued", capability, true},
      {"the offline grant the hub issued", grant, true},
  };
  for (const auto& row : rows) {
    // Each row gets a new connection, so no answer can rest on a token that an earlier row had
    // accepted.
    FrameClient client;
    ASSERT_TRUE(client.open(daemon->url())) << row.what;
    EXPECT_EQ(client.authAnswer(row.token), row.opens ? "AuthOk" : "AuthFail") << row.what;
  }

  // Browsers put an Origin header on a WebSocket handshake, and "null" is what they send for a
  // page without a usable origin. The two refused requests cover a loopback page as well as that
  // case, and a header name in lower case, since HTTP header names ignore case. With no Origin at
  // all the same request must be upgraded.
  EXPECT_EQ(upgradeStatusLine(daemon->port(), "Origin: http://127.0.0.1:8000\r\n"), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(upgradeStatusLine(daemon->port(), "origin: null\r\n"), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(upgradeStatusLine(daemon->port(), ""), "HTTP/1.1 101 Switching Protocols") << "the client sends no Origin";
}

// The daemon `make run` starts keeps no record of what a connection sends before its
// "Auth" is accepted: another local user cannot fill its memory without a token.
TEST_F(TmuxTestDaemonTest, BehindTheDoorNothingBeforeAnAcceptedAuthIsRecorded) {
  // Only this test asks for the stricter mode. It has to be set before the client connects, so
  // that it covers everything sent on the connection.
  daemon->requireAuthentication();
  FrameClient client;
  ASSERT_TRUE(client.open(daemon->url()));
  client.send(Json{{"type", "ListTree"}, {"request_id", 1}});
  // The text ends in "\r", so if it reached the shell it would run as a command. The check on
  // writtenDeliveryIds at the end shows that "d1" was never written.
  client.send(inputFrame("echo typed-before-auth\r", 1, QStringLiteral("d1")));
  client.socket.sendBinaryMessage(QByteArray(4096, 'x'));
  EXPECT_EQ(client.authAnswer(QStringLiteral("cap_1_") + daemon->daemonId()), "AuthFail");
  // Waiting for the refusal first makes these checks mean something: the three earlier messages
  // have been handled by then. The AuthFail itself is not in the record of sent frames either.
  EXPECT_TRUE(daemon->messages().empty());
  EXPECT_TRUE(daemon->sent().empty());

  ASSERT_TRUE(client.authenticate(token));
  const std::size_t from = client.frames.size();
  client.send(Json{{"type", "Ping"}, {"seq", 5}});
  ASSERT_NE(client.waitForFrame("Pong", from), nullptr);
  // The accepted Auth is the boundary and is not recorded itself, while the answer to it is. That
  // leaves one received message, the Ping, and two sent frames, AuthOk and then Pong.
  ASSERT_EQ(daemon->messages().size(), 1u) << "only what came after the accepted Auth";
  EXPECT_EQ(daemon->messages()[0].type(), QStringLiteral("Ping"));
  ASSERT_EQ(daemon->sent().size(), 2u);
  EXPECT_EQ(daemon->sent()[0].type(), QStringLiteral("AuthOk"));
  EXPECT_TRUE(daemon->writtenDeliveryIds().isEmpty());
  for (const Json& frame : client.frames) EXPECT_NE(frame.value("type", ""), "Tree");
}

// The probe connects and sends nothing, not even an Auth. The daemon's answer is a text message,
// so it lands in `texts` and not among the binary frames.
TEST_F(TmuxTestDaemonTest, ProbeAnswersWithTheNonceSignedByTheIdentityKey) {
  FrameClient probe;
  const QString nonce = QStringLiteral("AbCdEfGhIjKlMnOpQrStUv");
  ASSERT_TRUE(probe.open(daemon->url() + QStringLiteral("/probe?nonce=") + nonce));
  ASSERT_TRUE(waitFor([&] { return !probe.texts.isEmpty(); }, kTmuxWaitMs));
  const Json banner = *json::parse(probe.texts.front().toUtf8());
  EXPECT_EQ(banner.value("type", ""), "daemon_identity");
  EXPECT_EQ(json::readQString(banner, "daemon_id"), daemon->daemonId());
  const QByteArray sig = QByteArray::fromBase64(json::readQString(banner, "sig").value_or(QString()).toLatin1());
  const QByteArray key = QByteArray::fromBase64(daemon->publicKeyBase64().toLatin1());
  // An Ed25519 signature has 64 bytes and a public key 32. The verify call takes no length for
  // either and reads that many regardless, so a shorter value must stop the test here.
  ASSERT_EQ(sig.size(), 64);
  ASSERT_EQ(key.size(), 32);
  // What is signed is the nonce's bytes and nothing else; a signature over the whole banner would
  // not verify.
  const QByteArray message = nonce.toUtf8();
  EXPECT_EQ(crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.constData()),
                                        reinterpret_cast<const unsigned char*>(message.constData()),
                                        static_cast<unsigned long long>(message.size()),
                                        reinterpret_cast<const unsigned char*>(key.constData())),
            0);
}

TEST_F(TmuxTestDaemonTest, TreeListingAndHubFleetDescribeTheDemoPane) {
  FrameClient client;
  ASSERT_TRUE(client.open(daemon->url()));
  ASSERT_TRUE(client.authenticate(token));
  client.send(Json{{"type", "ListTree"}, {"request_id", 41}});
  const Json* tree = client.waitForFrame("Tree");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(json::readInt(*tree, "request_id"), 41);
  const QString listing = json::readQString(*tree, "output").value_or(QString());
  const QList<QStringList> lines = peers::tmuxListingLines(listing);
  // Has to be an assertion that ends the test, since the first line is taken right below. A fresh
  // daemon has one session with one pane, hence one line.
  ASSERT_EQ(lines.size(), 1) << qPrintable(listing);
  const QStringList& f = lines.front();
  EXPECT_EQ(f.size(), 29);
  EXPECT_EQ(f[0], QStringLiteral("demo"));
  EXPECT_EQ(f[7], daemon->demoPaneId());
  EXPECT_EQ(f[8], QStringLiteral("1"));
  EXPECT_EQ(f[9], QStringLiteral("80"));
  EXPECT_EQ(f[10], QStringLiteral("24"));
  EXPECT_EQ(f[14], QStringLiteral("sh"));

  // The hub's machine for the same tree, as the client reads it.
  peers::TestHub hub;
  ASSERT_NE(hub.listen(), 0);
  peers::HubAccounts accounts(hub);
  peers::TmuxHubFleet fleet(hub, accounts, *daemon, accounts.addUser(QStringLiteral("demo"), QStringLiteral("pw")));
  // The fleet's frame goes through the client's own parser, so a field that the fleet spells
  // differently from what the client reads shows up as a failure here.
  const auto snapshot = HubTreeSnapshot::fromJson(fleet.snapshotFrame());
  ASSERT_TRUE(snapshot.ok());
  ASSERT_EQ(snapshot.value().machines.size(), 1);
  const HubTreeMachine& machine = snapshot.value().machines.front();
  EXPECT_EQ(machine.node, daemon->daemonId());
  EXPECT_EQ(machine.directWebSocketUrls, QStringList{daemon->url()});
  EXPECT_EQ(machine.daemonPublicKey, daemon->publicKeyBase64());
  ASSERT_EQ(machine.sessions.size(), 1);
  ASSERT_EQ(machine.sessions.front().windows.size(), 1);
  EXPECT_EQ(machine.sessions.front().windows.front().panes.front().paneId, daemon->demoPaneId());

  const auto location = WendrakeLocation::tryParse(fleet.paneLocationLink(daemon->demoPaneId()));
  ASSERT_TRUE(location.has_value());
  const auto* pane = location->as<TerminalPaneLocation>();
  ASSERT_NE(pane, nullptr);
  // The link is parsed back and compared with an address put together by hand from the fleet's
  // connection id, the pane id, session "demo" and window 0. A link that loses or swaps one of
  // these no longer names the same location.
  const PaneAddress expected{PaneRef{fleet.connectionId(), daemon->demoPaneId()}, QStringLiteral("demo"), 0};
  EXPECT_TRUE(pane->address.sameLocation(expected));
}

TEST_F(TmuxTestDaemonTest, AttachGivesThePromptThenPatchesShowTheEcho) {
  FrameClient client;
  HeldScreen screen;
  // A fatal assertion inside attachDemo only leaves that helper. The wrapper ends the test as
  // well, so that it does not go on with an empty screen; the other tests that attach do the same.
  ASSERT_NO_FATAL_FAILURE(attachDemo(client, screen, 5));
  const Json* checkpoint = client.waitForFrame("TerminalCheckpoint");
  EXPECT_EQ(json::readInt(*checkpoint, "attach_generation"), 5);
  EXPECT_EQ(json::readQString(*checkpoint, "pane_id"), daemon->demoPaneId());
  EXPECT_EQ(json::readInt(*checkpoint, "pane_width"), 80);
  EXPECT_EQ(json::readInt(*checkpoint, "pane_height"), 24);
  EXPECT_EQ(json::readInt(*checkpoint, "cursor_y"), 0);
  // The prompt is "$" and a blank, in columns 0 and 1, so the cursor waits in column 2.
  EXPECT_EQ(json::readInt(*checkpoint, "cursor_x"), 2);
  // capture-pane drops trailing blanks: the prompt row reads "$", the cursor after it.
  EXPECT_EQ(screen.rows.front(), QStringLiteral("$")) << qPrintable(screen.text());

  const std::size_t from = client.frames.size();
  client.send(inputFrame("echo hi\r", 1, QStringLiteral("d-echo")));
  const Json* ack = client.waitForFrame("InputAck", from);
  ASSERT_NE(ack, nullptr);
  EXPECT_EQ(json::readInt(*ack, "client_seq"), 1);
  EXPECT_EQ(json::readQString(*ack, "kind"), QStringLiteral("written"));
  EXPECT_EQ(json::readQString(*ack, "delivery_id"), QStringLiteral("d-echo"));

  ASSERT_TRUE(waitFor(
      [&] {
        // Each poll applies the frames that came since the last one, and the erase below then
        // drops them. A patch applied twice would no longer match its base and would raise
        // brokenChain for nothing. The erase also invalidates pointers into the tail of `frames`,
        // so `ack` must be finished with by now.
        for (std::size_t i = from; i < client.frames.size(); ++i) screen.apply(client.frames[i]);
        client.frames.erase(client.frames.begin() + static_cast<std::ptrdiff_t>(from), client.frames.end());
        // The row count is checked first because the screen may still be the bare prompt. The
        // expected rows are the typed line, its output "hi" and the next prompt.
        return screen.rows.size() > 2 && screen.rows[1] == QLatin1String("hi") &&
               screen.rows[2] == QLatin1String("$");
      },
      kTmuxWaitMs))
      << qPrintable(screen.text());
  EXPECT_EQ(screen.rows[0], QStringLiteral("$ echo hi"));
  EXPECT_EQ(screen.brokenChain, 0);
  EXPECT_TRUE(client.undecodable.isEmpty()) << qPrintable(client.undecodable.join(u'\n'));
}

// Each case printed alone on a cleared pane, then "|": the row the frames carry is
// what tmux keeps of it, `cursor_x` is where tmux put the cursor after it, and the
// client's width of that row must land on the same column.
TEST_F(TmuxTestDaemonTest, RowWidthsAreWhereTmuxPutsTheCursor) {
  // One printed text and what tmux makes of it. In "joiner before ASCII", a, U+200D and b are
  // printed, tmux keeps "ab", and that takes 2 cells; the "|" then stands in column 2 and the
  // cursor in column 3.
  struct Case {
    const char* name;
    std::u32string printed;
    std::u32string shown;  // the row as tmux keeps it, before the "|"
    int cells;             // tmux 3.3's cells for it
  };
  const Case cases[] = {
      {"check mark, watch, star", U"\u2705\u231A\u2B50", U"\u2705\u231A\u2B50", 6},
      {"heart, sun, suit with VS16", U"\u2764\uFE0F\u2600\uFE0F\u2665\uFE0F", U"\u2764\uFE0F\u2600\uFE0F\u2665\uFE0F", 3},
      {"thumbs up, medium skin", U"\U0001F44D\U0001F3FD", U"\U0001F44D\U0001F3FD", 4},
      {"family", U"\U0001F468\u200D\U0001F469\u200D\U0001F467", U"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},
      // The boy does not fit the family's cell and is dropped; the thumb is a cell of its own.
      {"family of four, then a thumb", U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466\U0001F44D",
       U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F44D", 4},
      {"joiner before ASCII", U"a\u200Db", U"ab", 2},
      {"joiner before an ideograph", U"a\u200D\u4E2D", U"a\u200D\u4E2D", 1},
      {"jamo syllables", U"\u1100\u1161 \u1100\u1161\u11A8", U"\u1100\u1161 \u1100\u1161\u11A8", 5},
      {"keycap", U"#\uFE0F\u20E3", U"#\uFE0F\u20E3", 1},
      {"flag", U"\U0001F1E9\U0001F1EA", U"\U0001F1E9\U0001F1EA", 2},
      {"accent", U"e\u0301", U"e\u0301", 1},
      {"unassigned", U"a\u0378b", U"ab", 2},
  };
  FrameClient client;
  HeldScreen screen;
  ASSERT_NO_FATAL_FAILURE(attachDemo(client, screen));
  // Index of the first frame not yet applied, carried from case to case. It starts past the
  // checkpoint that attachDemo has already written into the screen.
  std::size_t applied = client.frames.size();
  // -1 is no valid position, so the wait below cannot end before a frame has really brought a
  // cursor.
  int cursorX = -1, cursorY = -1;
  qint64 seq = 1;
  for (const Case& c : cases) {
    // The bytes go in as octal escapes of printf: the typed line stays ASCII. The
    // "\r" in front ends the previous case's read.
    QByteArray line = "\rprintf '\\033[H\\033[2J";
    for (const char byte : QString::fromUcs4(c.printed.data(), qsizetype(c.printed.size())).toUtf8()) {
      // printf reads up to three octal digits, so each byte is padded to three; a shorter escape
      // could swallow a digit printed after it. The byte 0xE2 becomes \342 and '#', which is 43 in
      // octal, becomes \043.
      line += '\\' + QByteArray::number(static_cast<unsigned char>(byte), 8).rightJustified(3, '0');
    }
    // The read holds the shell back, so no new prompt is drawn behind the "|" and the cursor stays
    // where the printed text left it.
    line += "|'; read x\r";
    client.send(inputFrame(line, seq, QStringLiteral("d-width-%1").arg(seq)));
    ++seq;
    const QString shown = QString::fromUcs4(c.shown.data(), qsizetype(c.shown.size())) + u'|';
    const bool printed = waitFor(
        [&] {
          for (; applied < client.frames.size(); ++applied) {
            const Json& frame = client.frames[applied];
            const std::string type = frame.value("type", "");
            if (type != "TerminalCheckpoint" && type != "TerminalPatch") continue;
            screen.apply(frame);
            cursorX = int(json::readInt(frame, "cursor_x").value_or(-1));
            cursorY = int(json::readInt(frame, "cursor_y").value_or(-1));
          }
          // The screen still shows the previous case until new frames arrive, so neighbouring
          // cases must differ in `shown`, as they do now. Two equal ones in a row could let the
          // second pass on the first one's screen.
          return !screen.rows.isEmpty() && screen.rows.front() == shown && cursorY == 0;
        },
        kTmuxWaitMs);
    ASSERT_TRUE(printed) << c.name << ": " << qPrintable(screen.rows.value(0));
    // The "|" takes one cell after the text. For "check mark, watch, star" the text fills 6 cells,
    // so the cursor is in column 7, and the client's width for the whole row must also be 7.
    EXPECT_EQ(cursorX, c.cells + 1) << c.name;
    EXPECT_EQ(FontCalculator::getTextDisplayWidth(shown), cursorX) << c.name;
    // The reverse mapping: the column before the cursor is the one that holds the "|", the last
    // UTF-16 unit of the row. In the first case column 6 must give offset 3, after three one-unit
    // characters two cells wide each.
    EXPECT_EQ(FontCalculator::columnToCharOffset(shown, cursorX - 1), shown.size() - 1) << c.name;
  }
  EXPECT_EQ(screen.brokenChain, 0);
}

TEST_F(TmuxTestDaemonTest, SemicolonsAreTypedAsTextNotTakenAsCommandSeparators) {
  FrameClient client;
  HeldScreen screen;
  ASSERT_NO_FATAL_FAILURE(attachDemo(client, screen));
  // One key at a time, a run ending in one, and a typed backslash before one.
  const char* const pieces[] = {";", "echo a;", "\\;", "b; c"};
  int seq = 1;
  for (const char* piece : pieces) {
    // tmux takes a ';' at the end of an argument as the end of a command, so each piece tries a
    // place where a semicolon could be lost. No piece holds "\r": the line is never run and stays
    // at the prompt, where the pieces joined must read ";echo a;\;b; c".
    client.send(inputFrame(piece, seq, QStringLiteral("d-semi-%1").arg(seq)));
    // The wait for this piece's acknowledgement keeps the pieces in order. Scanning from 0 does no
    // harm, since the sequence number picks out the right one.
    ASSERT_NE(client.waitForFrame("InputAck", 0,
                                  [&](const Json& a) { return json::readInt(a, "client_seq") == seq; }),
              nullptr);
    ++seq;
  }
  ASSERT_TRUE(waitFor([&] { return capture(daemon->demoPaneId()).contains(QLatin1String("$ ;echo a;\\;b; c")); },
                      kTmuxWaitMs))
      << qPrintable(capture(daemon->demoPaneId()));
}

TEST_F(TmuxTestDaemonTest, ADeliveryIdIsTypedOnceAcrossConnections) {
  FrameClient first;
  HeldScreen screen;
  ASSERT_NO_FATAL_FAILURE(attachDemo(first, screen));
  first.send(inputFrame("echo once-", 1, QStringLiteral("d-1")));
  ASSERT_NE(first.waitForFrame("InputAck", 0, [](const Json& a) { return a.value("kind", "") == "written"; }), nullptr);
  // The sequence number is new but the delivery id is not, and the id is what must decide. The new
  // connection below sends the same id with sequence 1 again and must get the same answer.
  first.send(inputFrame("echo once-", 2, QStringLiteral("d-1")));
  EXPECT_NE(first.waitForFrame("InputAck", 0, [](const Json& a) { return a.value("kind", "") == "duplicate"; }),
            nullptr);
  daemon->abortAll();

  // The replay after a reconnection comes on a new connection with the same id.
  FrameClient second;
  ASSERT_TRUE(second.open(daemon->url()));
  ASSERT_TRUE(second.authenticate(token));
  second.send(inputFrame("echo once-", 1, QStringLiteral("d-1")));
  const Json* replay = second.waitForFrame("InputAck");
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(json::readQString(*replay, "kind"), QStringLiteral("duplicate"));
  second.send(inputFrame("done\r", 2, QStringLiteral("d-2")));
  // The leading newline finds the command's output and not the typed line, which starts with "$ ".
  // Had the text been typed twice, the shell would run "echo once-echo once-done" and print
  // "once-echo once-done", and this wait would run out.
  ASSERT_TRUE(waitFor([&] { return capture(daemon->demoPaneId()).contains(QLatin1String("\nonce-done")); },
                      kTmuxWaitMs))
      << qPrintable(capture(daemon->demoPaneId()));
  EXPECT_EQ(capture(daemon->demoPaneId()).count(QLatin1String("echo once-done")), 1);
}

TEST_F(TmuxTestDaemonTest, TheWheelOverAShellScrollsItsHistoryInCopyModeAndTypesNothing) {
  FrameClient client;
  HeldScreen screen;
  ASSERT_NO_FATAL_FAILURE(attachDemo(client, screen));
  const QString pane = daemon->demoPaneId();
  // Fills the history: the command, 100 numbers and the new prompt make 102 rows, of which a pane
  // of 24 shows the last 24 and keeps 78 above. The 30 steps sent below therefore stay within the
  // history.
  client.send(inputFrame("seq 100\r", 1));
  ASSERT_TRUE(waitFor([&] { return capture(pane).contains(QLatin1String("\n100\n")); }, kTmuxWaitMs));
  // Reads tmux's own view as "in mode:scroll position". Outside copy mode the position is empty,
  // so a plain shell gives "0:", while 30 lines up gives "1:30".
  const auto mode = [&] {
    return daemon->tmux().run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), pane,
                               QStringLiteral("#{pane_in_mode}:#{scroll_position}")}).out.trimmed();
  };
  const auto wheel = [](int button, int steps) {
    QByteArray bytes;
    // A wheel step in the SGR mouse encoding is ESC [ < button ; column ; row M, where button 64
    // is wheel up and 65 wheel down.
    for (int i = 0; i < steps; ++i) bytes += "\x1b[<" + QByteArray::number(button) + ";10;10M";
    return bytes;
  };

  client.send(inputFrame(wheel(64, 30), 2));
  ASSERT_TRUE(waitFor([&] { return mode() == QLatin1String("1:30"); }, kTmuxWaitMs)) << qPrintable(mode());
  // A client's capture shows the history where copy mode is scrolled to.
  const std::optional<peers::TmuxPaneCapture> shown = peers::captureTmuxPane(daemon->tmux(), pane);
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(shown->inMode);
  // Scrolled 30 lines up, the pane ends 30 rows above the prompt and shows the numbers 48 to 71,
  // so the 100 must be out of sight.
  EXPECT_FALSE(shown->content().contains(QLatin1String("\n100\n"))) << qPrintable(shown->content());
  // More steps than the 30 needed to get back down. The surplus arrives about when copy mode ends
  // and must be dropped too, which the last check confirms by looking for report text at the
  // prompt.
  client.send(inputFrame(wheel(65, 100), 3));
  ASSERT_TRUE(waitFor([&] { return mode() == QLatin1String("0:"); }, kTmuxWaitMs))
      << "at the bottom copy mode ends: " << qPrintable(mode());
  EXPECT_FALSE(capture(pane).contains(QLatin1String("[<"))) << "no wheel report reached the shell";
}

TEST_F(TmuxTestDaemonTest, ResizeAcksTheSizeTmuxReportsAndGrantsALease) {
  FrameClient client;
  HeldScreen screen;
  ASSERT_NO_FATAL_FAILURE(attachDemo(client, screen));
  const std::size_t from = client.frames.size();
  // The size differs from the pane's 80x24 in both directions, so an answer that merely repeats
  // the old size cannot pass.
  client.send(Json{{"type", "Resize"}, {"request_id", 9}, {"pane", json::toStd(daemon->demoPaneId())}, {"cols", 100},
                   {"rows", 30}, {"viewport_id", "v1"}, {"hot", true}, {"mode", "projection-lease"}});
  const Json* ack = client.waitForFrame("ResizeAck", from);
  ASSERT_NE(ack, nullptr);
  EXPECT_EQ(json::readInt(*ack, "request_id"), 9);
  EXPECT_EQ(json::readBool(*ack, "applied"), true);
  EXPECT_EQ(json::readInt(*ack, "actual_cols"), 100);
  EXPECT_EQ(json::readInt(*ack, "actual_rows"), 30);
  EXPECT_FALSE(json::readQString(*ack, "lease_id").value_or(QString()).isEmpty());
  const Json* lease = client.waitForFrame("LeaseState", from);
  ASSERT_NE(lease, nullptr);
  EXPECT_EQ(json::readQString(*lease, "status"), QStringLiteral("leasing"));
  // tmux is asked directly, so that the acknowledgement is checked against the real window and not
  // only against the numbers that were requested.
  const peers::TmuxCall size = daemon->tmux().run({QStringLiteral("display-message"), QStringLiteral("-p"),
                                            QStringLiteral("#{window_width}x#{window_height}")});
  EXPECT_EQ(size.out.trimmed(), QStringLiteral("100x30"));
  // A new geometry comes as a whole screen, never as a patch of the old one.
  EXPECT_NE(client.waitForFrame("TerminalCheckpoint", from,
                                [](const Json& c) { return c.value("pane_width", 0) == 100 && c.value("pane_height", 0) == 30; }),
            nullptr);
  EXPECT_TRUE(client.undecodable.isEmpty()) << qPrintable(client.undecodable.join(u'\n'));
}

TEST_F(TmuxTestDaemonTest, TmuxCommandRunsOnlyAllowedLinesAndTheServerSurvivesTheRest) {
  FrameClient client;
  ASSERT_TRUE(client.open(daemon->url()));
  ASSERT_TRUE(client.authenticate(token));
  struct Row {
    const char* line;
    bool ok;
  };
  const Row rows[] = {
      {"tmux kill-server", false},
      {"tmux select-window -t 'demo;kill-server':0", false},
      {"tmux select-window -t demo ; kill-server", false},
      {"tmux display-message -p '#(touch /tmp/wendrake-owned)'", false},
      {"tmux display-message -p '#{session_name}'", true},
      {"tmux select-window -t 'demo':0", true},
      {"tmux new-session -d -s extra", true},
  };
  qint64 id = 0;
  for (const Row& row : rows) {
    client.send(Json{{"type", "TmuxCommand"}, {"request_id", ++id}, {"command", row.line}});
    const Json* result =
        client.waitForFrame("CommandResult", 0, [id](const Json& r) { return r.value("request_id", 0) == id; });
    ASSERT_NE(result, nullptr) << row.line;
    EXPECT_EQ(json::readBool(*result, "ok"), row.ok) << row.line;
    // Request ids count from 1 in row order, so 5 is the session_name row; a row added before it
    // moves this number. The row that creates "extra" comes last for a similar reason: the
    // display-message names no target, and with a single session the answer can only be "demo".
    if (id == 5) {
      EXPECT_EQ(json::readQString(*result, "output"), QStringLiteral("demo\n"));
    }
  }
  // Had one of the refused kill-server lines reached tmux, the session would be gone. The listing
  // then counts one pane in "demo" and one in "extra", which also shows that the last allowed line
  // really ran.
  EXPECT_TRUE(daemon->tmux().run({QStringLiteral("has-session"), QStringLiteral("-t"), QStringLiteral("demo")}).ok);
  EXPECT_EQ(peers::tmuxListingLines(daemon->treeListing()).size(), 2);
}

TEST_F(TmuxTestDaemonTest, AKilledPaneIsGoneFromTheNextTree) {
  ASSERT_TRUE(daemon->tmux().run({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
                                  QStringLiteral("extra")}).ok);
  FrameClient client;
  ASSERT_TRUE(client.open(daemon->url()));
  ASSERT_TRUE(client.authenticate(token));
  const auto paneIds = [&](qint64 request) {
    client.send(Json{{"type", "ListTree"}, {"request_id", request}});
    const Json* tree =
        client.waitForFrame("Tree", 0, [request](const Json& t) { return t.value("request_id", 0) == request; });
    QStringList ids;
    // Without an answer the list stays empty, so the size check in the caller fails with a clear
    // message and no null pointer is read.
    if (tree) {
      for (const QStringList& f : peers::tmuxListingLines(json::readQString(*tree, "output").value_or(QString()))) {
        ids << f[7];
      }
    }
    return ids;
  };
  const QStringList before = paneIds(1);
  ASSERT_EQ(before.size(), 2);
  // With exactly two panes, which the assertion above makes sure of, the exclusive or with 1 turns
  // index 0 into 1 and 1 into 0 and so picks the other pane.
  const QString extra = before.contains(daemon->demoPaneId()) ? before[before.indexOf(daemon->demoPaneId()) ^ 1] : QString();
  ASSERT_FALSE(extra.isEmpty());
  ASSERT_TRUE(daemon->tmux().run({QStringLiteral("kill-pane"), QStringLiteral("-t"), extra}).ok);
  EXPECT_EQ(paneIds(2), QStringList{daemon->demoPaneId()});

  // Switching to the killed pane fails; switching to a live one gives its screen.
  client.send(attachFrame(extra, 8, "SwitchAttach"));
  const Json* refused = client.waitForFrame("SwitchAttachResult");
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(json::readBool(*refused, "ok"), false);
  EXPECT_EQ(json::readQString(*refused, "pane"), extra);
  // The refused switch left a result of the same type in the list, so the search for the next one
  // must start after it.
  const std::size_t from = client.frames.size();
  client.send(attachFrame(daemon->demoPaneId(), 9, "SwitchAttach"));
  const Json* switched = client.waitForFrame("SwitchAttachResult", from);
  ASSERT_NE(switched, nullptr);
  EXPECT_EQ(json::readBool(*switched, "ok"), true);
  const Json* checkpoint = client.waitForFrame("TerminalCheckpoint", from);
  ASSERT_NE(checkpoint, nullptr);
  EXPECT_EQ(json::readInt(*checkpoint, "attach_generation"), 9);
  EXPECT_TRUE(client.undecodable.isEmpty()) << qPrintable(client.undecodable.join(u'\n'));
}

TEST(TmuxCommandLineTest, SplitsLikeAShellAndAllowsOnlyTheClientsCommands) {
  struct Row {
    const char* line;
    // The arguments expected back, without the leading "tmux", or none when the line must be
    // refused as a whole.
    std::optional<QStringList> args;  // none: refused
  };
  // Quoted and bare parts that touch form one word: "my session":2 becomes my session:2, and
  // 'it'\''s' becomes it's. Several refused rows are near misses of allowed ones, such as
  // new-session without -d or with a command after it, and display-message without -p. A semicolon
  // is refused even inside quotes, and $HOME is refused instead of being passed on as text.
  const Row rows[] = {
      {R"(tmux send-keys -t '%3' -X cancel)", QStringList{"send-keys", "-t", "%3", "-X", "cancel"}},
      {R"(tmux copy-mode -t "%3")", QStringList{"copy-mode", "-t", "%3"}},
      {R"(tmux select-window -t "my session":2)", QStringList{"select-window", "-t", "my session:2"}},
      {R"(tmux display-message -p -t %3 "#{pane_current_path}")",
       QStringList{"display-message", "-p", "-t", "%3", "#{pane_current_path}"}},
      {R"(tmux new-session -d -s 'it'\''s')", QStringList{"new-session", "-d", "-s", "it's"}},
      {R"(tmux new-session -d -s "a\"b\\c")", QStringList{"new-session", "-d", "-s", R"(a"b\c)"}},
      {"tmux kill-server", std::nullopt},
      {"tmux kill-pane -t %3", std::nullopt},
      {"tmux new-session -d -s x 'rm -rf ~'", std::nullopt},
      {"tmux new-session -s x", std::nullopt},
      {"tmux send-keys -t %3 -X copy-selection", std::nullopt},
      {"tmux send-keys -t %3 hello Enter", std::nullopt},
      {"tmux display-message '#{pane_id}'", std::nullopt},
      {"tmux display-message -p '#(id)'", std::nullopt},
      {"tmux select-window -t 'a;b'", std::nullopt},
      {"tmux select-window -t a; kill-server", std::nullopt},
      {"tmux select-window -t $HOME", std::nullopt},
      {"tmux select-window -t \"$(id)\"", std::nullopt},
      {"tmux select-window -t `id`", std::nullopt},
      {"tmux select-window -t 'open", std::nullopt},
      {"tmux copy-mode -t %3 && id", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    const auto result = peers::allowedTmuxArguments(QString::fromUtf8(row.line));
    // The result holds either the arguments or an error, so a null pointer here stands for a
    // refusal.
    const auto* args = std::get_if<QStringList>(&result);
    if (row.args) {
      // The error is read only when the assertion fails, because gtest evaluates the streamed
      // message only then. For an accepted line std::get would throw, as no error is held.
      ASSERT_NE(args, nullptr) << row.line << ": " << qPrintable(std::get<peers::ShellWordsError>(result).reason);
      EXPECT_EQ(*args, *row.args) << row.line;
    } else {
      EXPECT_EQ(args, nullptr) << row.line;
    }
  }
}

}  // namespace
}  // namespace wendrake
