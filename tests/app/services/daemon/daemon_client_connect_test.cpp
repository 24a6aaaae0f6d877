// A DaemonClient connecting to the test daemon over real loopback WebSockets: the
// handshake, its failures, overtaken connects, link faults and the keepalive.
#include "app/services/daemon/daemon_client.h"

#include <gtest/gtest.h>

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "tests/peers/test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using peers::DaemonAuthOk;
using peers::DaemonAuthResult;
using peers::DaemonFaults;
using testing::Outcome;
using testing::start;
using testing::waitFor;

// The wait for the daemon's answer runs on the fake clock, so this limit is not reached unless a
// test advances the clock that far.
constexpr Millis kTimeout{5000};
using State = DaemonConnectionState;

struct ConnectUsage {
  UsageCategory category;
  qint64 rx;
  qint64 tx;
  bool operator==(const ConnectUsage&) const = default;
};

class DaemonClientConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(daemon.listen(), 0);
    previousSink_ = setConsoleSink([this](LogLevel, const QString& line) { lines << line; });
    makeClient();
  }

  // The client goes before the console sink is put back, so whatever it logs while shutting down
  // still lands in lines.
  void TearDown() override {
    subscriptions_.clear();
    client.reset();
    setConsoleSink(previousSink_);
  }

  // Replaces the client in the middle of a test too, so the listeners on the old one are dropped
  // first and the sinks are set anew. The recorded states and snapshots start empty, while lines,
  // events, usage, phone and disconnectCalls run on; a loop over cases that needs them fresh
  // resets them itself.
  void makeClient() {
    subscriptions_.clear();
    client = std::make_unique<DaemonClient>();
    client->setConnectionId(QStringLiteral("c1"));
    DaemonClientSinks& sinks = DaemonClientImpl::of(*client).sinks;
    sinks.recordUsage = [this](UsageCategory c, qint64 rx, qint64 tx) { usage.push_back({c, rx, tx}); };
    sinks.connectionEvent = [this](const QString& event, const std::optional<QString>&, const QString&,
                                   const ConnectionEventOptions&) { events << event; };
    // Source and message are joined with a slash, so a test sees "daemon.send/no_transport" as one
    // key.
    sinks.phoneLog = [this](const QString& source, const QString& message, const Json& ctx) {
      phone.push_back({source + "/" + message, ctx});
    };
    sinks.diagnosticsEnabled = [] { return true; };
    states.clear();
    snapshots.clear();
    subscriptions_.push_back(client->connectionStateStream().listen([this](State s) { states.push_back(s); }));
    subscriptions_.push_back(
        client->transportSnapshotStream().listen([this](const DaemonTransportSnapshot& s) { snapshots.push_back(s); }));
    client->setOnDisconnect([this] { ++disconnectCalls; });
  }

  QString url() const { return daemon.url() + "/ws"; }

  // Starts the connect without waiting for it; the result is there when has_value() turns true.
  // That gap is what the tests of overtaken connects use. The identity is taken as verified unless
  // a test says otherwise, since a plain ws direct route gets no token without it.
  Outcome<bool> connect(DaemonIdentity identity = DaemonIdentity::verified, Millis timeout = kTimeout,
                        DaemonClient::IsCurrent isCurrent = {}) {
    return start(client->connectViaDirectWebSocket(QStringLiteral("cap-token"), url(), timeout, isCurrent, identity));
  }

  // Connects and expects the link to come up.
  bool connected() {
    auto out = connect();
    return waitFor([&] { return out->has_value(); }) && **out && client->state() == State::authenticated;
  }

  // disconnect() has no result to poll, so a small coroutine turns its end into a bool. A failed
  // wait ends this helper, not the calling test, which goes on.
  void disconnect() {
    auto done = start([](DaemonClient& c) -> QCoro::Task<bool> {
      co_await c.disconnect();
      co_return true;
    }(*client));
    ASSERT_TRUE(waitFor([&] { return done->has_value(); }));
  }

  bool logged(const QString& line) const { return lines.contains(QStringLiteral("[DaemonClient] ") + line); }
  bool loggedStart(const QString& start) const {
    for (const QString& line : lines) {
      if (line.startsWith(QStringLiteral("[DaemonClient] ") + start)) return true;
    }
    return false;
  }

  FakeClock clock;
  peers::TestDaemon daemon;
  std::unique_ptr<DaemonClient> client;
  QStringList lines;
  QStringList events;
  std::vector<ConnectUsage> usage;
  std::vector<std::pair<QString, Json>> phone;
  std::vector<State> states;
  std::vector<DaemonTransportSnapshot> snapshots;
  int disconnectCalls = 0;

 private:
  LogSink previousSink_;
  std::vector<Subscription> subscriptions_;
};

TEST_F(DaemonClientConnectTest, AuthenticatesWithTheRouteTokenAndKeepsWhatTheDaemonAnnounced) {
  daemon.setAuthOk({.host = "box", .capabilities = QStringList{"viewport-scroll-sync", "other"},
                    .protocolVersion = 2, .daemonVersion = "1.2.3", .daemonBuild = 9});
  auto out = connect();
  ASSERT_TRUE(waitFor([&] { return out->has_value(); }));
  EXPECT_TRUE(**out);

  EXPECT_EQ(client->state(), State::authenticated);
  EXPECT_EQ(states, (std::vector<State>{State::connecting, State::authenticated}));
  // The first snapshot is taken while the socket opens and names no transport yet; the second has
  // it.
  const DaemonTransportSnapshot opening{std::nullopt, url(), "direct"};
  const DaemonTransportSnapshot open{"ws", url(), "direct"};
  EXPECT_EQ(snapshots, (std::vector<DaemonTransportSnapshot>{opening, open}));
  EXPECT_EQ(client->capabilities(), (QSet<QString>{"viewport-scroll-sync", "other"}));
  EXPECT_TRUE(client->supportsViewportScrollSync());
  EXPECT_FALSE(client->supportsFileImagePreviewCache());
  EXPECT_EQ(client->protocolVersion(), 2);
  EXPECT_EQ(client->daemonVersion(), "1.2.3");
  EXPECT_EQ(client->daemonBuild(), 9);
  EXPECT_EQ(client->transportConnectionId(), "c1");
  EXPECT_EQ(client->routeName(), "direct");
  EXPECT_EQ(client->transportName(), "ws");
  EXPECT_EQ(client->connectGeneration(), 1);
  EXPECT_TRUE(logged("Connected to box via direct websocket (ws)"));
  EXPECT_EQ(events, (QStringList{"connect_start", "socket_opened", "auth_ok"}));

  // The handshake carries exactly the token, and both of its frames are counted.
  const auto auths = daemon.messagesOfType("Auth");
  ASSERT_EQ(auths.size(), 1u);
  EXPECT_EQ(auths[0].map.dump(), R"({"type":"Auth","token":"cap-token"})");
  // The expected size is computed with the app's own encoder, so it follows the frame format. For
  // the daemon's answer the test asks merely for a count above 0.
  const qint64 authFrame = encodeFrameLocal(daemon::packMessage(daemon::encode(daemon::Auth{"cap-token"}))).size();
  EXPECT_NE(std::find(usage.begin(), usage.end(), ConnectUsage{UsageCategory::auth, 0, authFrame}), usage.end());
  EXPECT_TRUE(std::any_of(usage.begin(), usage.end(),
                          [](const ConnectUsage& u) { return u.category == UsageCategory::auth && u.rx > 0; }));
  for (const QString& line : lines) EXPECT_FALSE(line.contains("cap-token")) << line.toStdString();
}

TEST_F(DaemonClientConnectTest, MissingAnnouncementsTakeTheirDefaults) {
  struct Case {
    const char* name;
    DaemonAuthOk authOk;
  };
  // A protocol version of 0 is treated like a missing one and read as 1.
  const std::vector<Case> cases = {
      {"nothing announced", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"protocol version 0", {"box", QStringList{}, 0, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    daemon.setAuthOk(c.authOk);
    ASSERT_TRUE(connected());
    EXPECT_TRUE(client->capabilities().isEmpty());
    EXPECT_EQ(client->protocolVersion(), 1);
    EXPECT_EQ(client->daemonVersion(), "");
    EXPECT_EQ(client->daemonBuild(), 0);
    // Without this the next case would find the link still up for the same route, keep it and not
    // see the new announcement.
    disconnect();
    EXPECT_EQ(client->state(), State::disconnected);
    EXPECT_TRUE(client->capabilities().isEmpty());
  }
}

TEST_F(DaemonClientConnectTest, RefusedAndUnansweredHandshakesEndDisconnected) {
  struct Case {
    const char* name;
    DaemonAuthResult result;
    QString line;
    QString event;
  };
  const std::vector<Case> cases = {
      {"refused with a reason", {DaemonAuthResult::Kind::refuse, "token expired"},
       "Daemon transport auth failed: token expired", "auth_failed"},
      {"refused without a reason", {DaemonAuthResult::Kind::refuse, std::nullopt}, "Daemon transport auth failed: unknown",
       "auth_failed"},
      {"no answer", {DaemonAuthResult::Kind::silent, std::nullopt},
       "Daemon transport connect failed: daemon auth timed out", "connect_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeClient();
    events.clear();
    daemon.setAuthResult(c.result);
    // The daemon's record of messages runs on over the cases, so this one's Auth is recognised by
    // the count going up by one.
    const std::size_t authsBefore = daemon.messagesOfType("Auth").size();
    auto out = connect(DaemonIdentity::verified, Millis(3000));
    ASSERT_TRUE(waitFor([&] { return daemon.messagesOfType("Auth").size() == authsBefore + 1; }));
    // The Auth frame has arrived by now, so the client is waiting for the answer. The limit is
    // 3000 ms: at 2999 the connect is still open, and one more millisecond ends it.
    if (c.result.kind == DaemonAuthResult::Kind::silent) {
      clock.advance(Millis(2999));
      EXPECT_FALSE(out->has_value());
      clock.advance(Millis(1));
    }
    // The client's result and the daemon's view of the closed socket arrive separately, so both
    // are awaited.
    ASSERT_TRUE(waitFor([&] { return out->has_value() && daemon.openConnectionCount() == 0; }));
    EXPECT_FALSE(**out);
    EXPECT_TRUE(logged(c.line));
    EXPECT_TRUE(events.contains(c.event));
    EXPECT_EQ(client->state(), State::disconnected);
    EXPECT_EQ(states, (std::vector<State>{State::connecting, State::disconnected}));
    EXPECT_EQ(client->transport(), nullptr);
    EXPECT_EQ(client->routeTarget(), std::nullopt);
    // The disconnect callback is for links that were up; a handshake that failed does not reach
    // it.
    EXPECT_EQ(disconnectCalls, 0);
  }
}

TEST_F(DaemonClientConnectTest, TheTokenGoesToAPlainDirectSocketOnlyAfterTheDaemonProvedItself) {
  auto withheld = connect(DaemonIdentity::unverified);
  // No wait comes before this check: the refusal is decided before a socket is opened, so the
  // result is there as soon as the call returns.
  ASSERT_TRUE(withheld->has_value());
  EXPECT_FALSE(**withheld);
  EXPECT_TRUE(states.empty());
  EXPECT_TRUE(daemon.connections().empty());
  EXPECT_TRUE(loggedStart("Daemon token withheld: identity of " + url() + " not verified"));

  // A relay route sends it as before.
  auto relayed = start(DaemonClientImpl::of(*client).connector.connectViaRouteEndpoint(
      QStringLiteral("relay-token"), DaemonRouteEndpoint::regionalRelay(url(), "daemon-1"), {}, kTimeout));
  ASSERT_TRUE(waitFor([&] { return relayed->has_value(); }));
  EXPECT_TRUE(**relayed);
  EXPECT_EQ(daemon.authTokens(), QStringList{"relay-token"});
  EXPECT_TRUE(logged("Connected to test-daemon via regional relay (ws)"));
}

TEST(DaemonRouteEndpointTest, WhereTheDaemonTokenMayGo) {
  struct Case {
    const char* name;
    DaemonRouteEndpoint endpoint;
    bool allowed;
  };
  // A plain ws direct route needs a verified daemon, while wss is enough by itself. A relay gets
  // the token over wss; over plain ws it is refused for a remote host, though the loopback relay
  // in the test above was allowed.
  const std::vector<Case> cases = {
      {"ws direct, unverified", DaemonRouteEndpoint::direct("ws://192.168.1.5:8787/ws"), false},
      {"ws direct, verified", DaemonRouteEndpoint::direct("ws://192.168.1.5:8787/ws", DaemonIdentity::verified), true},
      {"wss direct", DaemonRouteEndpoint::direct("wss://box.example/ws"), true},
      {"hub proxy", DaemonRouteEndpoint::hubProxy(std::nullopt, "wss://hub.example/ws", "d 1"), true},
      {"plain regional relay away from this machine", DaemonRouteEndpoint::regionalRelay("ws://relay.example/r", "d1"), false},
      {"tls regional relay", DaemonRouteEndpoint::regionalRelay("wss://relay.example/r", "d1"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.endpoint.mayCarryDaemonToken(), c.allowed);
  }
  // The path /ws is replaced by /proxy/ and the machine's id, with the space in "d 1" encoded as
  // %20. The label keeps the id as it was given.
  const auto proxy = DaemonRouteEndpoint::hubProxy(std::nullopt, "wss://hub.example/ws", "d 1");
  EXPECT_EQ(proxy.uri.toString(QUrl::FullyEncoded), "wss://hub.example/proxy/d%201");
  EXPECT_EQ(proxy.daemonLabel, "d 1");
  // The sanitized target drops the query and the fragment, and with the query anything it carries;
  // the label is the host without its port.
  const auto direct = DaemonRouteEndpoint::direct("ws://10.0.0.2:8787/ws?token=abc#frag");
  EXPECT_EQ(direct.daemonLabel, "10.0.0.2");
  EXPECT_EQ(direct.sanitizedTarget(), "ws://10.0.0.2:8787/ws");
}

TEST_F(DaemonClientConnectTest, ConnectingAgainOverTheSameRouteKeepsTheLink) {
  ASSERT_TRUE(connected());
  // Same machine and same route, so this succeeds without a second handshake: one token at the
  // daemon and the generation still at 1.
  auto again = connect();
  ASSERT_TRUE(waitFor([&] { return again->has_value(); }));
  EXPECT_TRUE(**again);
  EXPECT_EQ(daemon.authTokens().size(), 1);
  EXPECT_EQ(client->connectGeneration(), 1);
  EXPECT_TRUE(logged("Skipping disconnect: already authenticated for c1 via " + url() + " (route direct)"));
}

TEST_F(DaemonClientConnectTest, ConnectingForAnotherMachineWithoutAPoolClosesTheOldLink) {
  ASSERT_TRUE(connected());
  client->setConnectionId(QStringLiteral("c2"));
  ASSERT_TRUE(connected());
  ASSERT_EQ(daemon.connections().size(), 2u);
  EXPECT_TRUE(waitFor([&] { return !daemon.connections()[0].open; }));
  EXPECT_EQ(client->transportConnectionId(), "c2");
  EXPECT_EQ(client->connectGeneration(), 2);
}

TEST_F(DaemonClientConnectTest, AConnectOvertakenWhileItsSocketOpensGivesItBack) {
  auto out = connect();
  // connect() has returned without waiting for the socket, so changing the machine here overtakes
  // it before the handshake.
  client->setConnectionId(QStringLiteral("c2"));
  // An open count of 0 is also true before the socket has reached the daemon, so the test asks for
  // one recorded connection as well.
  ASSERT_TRUE(waitFor([&] {
    return out->has_value() && daemon.connections().size() == 1 && daemon.openConnectionCount() == 0;
  }));
  EXPECT_FALSE(**out);
  EXPECT_TRUE(daemon.authTokens().isEmpty());
  EXPECT_EQ(client->transport(), nullptr);
}

TEST_F(DaemonClientConnectTest, AConnectOvertakenDuringTheHandshakeGivesItsTransportBack) {
  bool current = true;
  // Holds the answer back for 1000 ms of fake time, which leaves a gap between the Auth frame and
  // its reply.
  daemon.setFaults({.replyDelay = Millis(1000)});
  auto out = connect(DaemonIdentity::verified, kTimeout, [&] { return current; });
  // The flag may change only after the token has arrived; sooner, and the connect could be given
  // up before the handshake.
  ASSERT_TRUE(waitFor([&] { return daemon.authTokens().size() == 1; }));
  current = false;
  clock.advance(Millis(1000));
  ASSERT_TRUE(waitFor([&] { return out->has_value() && daemon.openConnectionCount() == 0; }));
  EXPECT_FALSE(**out);
  EXPECT_EQ(client->state(), State::disconnected);
  EXPECT_EQ(client->transport(), nullptr);
  EXPECT_FALSE(logged("Connected to test-daemon via direct websocket (ws)"));
}

TEST_F(DaemonClientConnectTest, LinkFaultsDisconnectCleanly) {
  struct Case {
    const char* name;
    std::function<void(peers::TestDaemon&)> fault;
    QString line;
    bool clientCloses;
  };
  // The first two faults change how the daemon frames its messages, so they need a message sent
  // right after them to show. The limit is 67108864 bytes, 64 times 1024 times 1024, and the
  // declared length is one above it. clientCloses marks the case where the test expects the socket
  // to close before it calls disconnect().
  const std::vector<Case> cases = {
      {"bad version byte",
       [](peers::TestDaemon& d) {
         d.setFaults({.versionByte = 2});
         d.send(Json{{"type", "Pong"}, {"seq", 0}});
       },
       "DaemonProtocolVersionMismatch(received=2, expected=1) — tearing down connection", false},
      {"oversized length",
       [](peers::TestDaemon& d) {
         d.setFaults({.declaredLength = static_cast<std::uint32_t>(kMaxDaemonFramePayload + 1)});
         d.send(Json{{"type", "Pong"}, {"seq", 0}});
       },
       "DaemonFrameTooLarge(length=67108865, limit=67108864) — closing connection (protocol error)", true},
      {"abrupt close", [](peers::TestDaemon& d) { d.abortAll(); }, "Daemon transport closed", false},
      {"close handshake", [](peers::TestDaemon& d) { d.closeAll(4000, "going away"); }, "Daemon transport closed",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeClient();
    disconnectCalls = 0;
    daemon.setFaults({});
    ASSERT_TRUE(connected());
    c.fault(daemon);
    ASSERT_TRUE(waitFor([&] { return client->state() == State::disconnected; }));
    EXPECT_EQ(disconnectCalls, 1);
    EXPECT_TRUE(logged(c.line));
    if (c.clientCloses) {
      EXPECT_TRUE(waitFor([&] { return daemon.openConnectionCount() == 0; }));
    }
    daemon.setFaults({});
    // The link is down already, so this also checks that a disconnect at this point clears the
    // transport without calling the callback again.
    disconnect();
    EXPECT_EQ(client->transport(), nullptr);
    EXPECT_TRUE(waitFor([&] { return daemon.openConnectionCount() == 0; }));
    // A late end of the old transport is stale and changes nothing.
    EXPECT_EQ(disconnectCalls, 1);
  }
}

TEST_F(DaemonClientConnectTest, AWrongTypedFieldDropsOnlyItsFrame) {
  ASSERT_TRUE(connected());
  // The width is packed as a floating-point number, which the decoder does not accept for this
  // field.
  daemon.send(Json{{"type", "Output"}, {"pane_id", "%1"}, {"pane_width", 80.0}});
  ASSERT_TRUE(waitFor([&] { return loggedStart("Frame decode error: "); }));
  EXPECT_EQ(client->state(), State::authenticated);
  auto alive = start(client->verifyConnectionAlive(Millis(1000)));
  ASSERT_TRUE(waitFor([&] { return alive->has_value(); }));
  ASSERT_TRUE((*alive)->ok());
  EXPECT_TRUE((*alive)->value());
}

TEST_F(DaemonClientConnectTest, HugeFramesAreDecodedOrRefusedAndTheLinkStaysUp) {
  ASSERT_TRUE(connected());
  // A frame is a version byte of 1, the payload length in four bytes with the highest first, and
  // then the payload. It is put together by hand here because sendBytes is given the finished
  // bytes.
  const auto framed = [](const QByteArray& payload) {
    const auto n = static_cast<quint32>(payload.size());
    QByteArray out(1, char(1));
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((n >> shift) & 0xFF));
    return out + payload;
  };
  const auto text = [](const char* value) { return daemon::packMessage(Json(value)); };
  // Writes a head byte and a count, again highest byte first. The first map's count of 80,002 is
  // the 80,000 integer keys plus type and request_id.
  const auto count32 = [](char head, quint32 n) {
    QByteArray out(1, head);
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((n >> shift) & 0xFF));
    return out;
  };
  // A mkdir answer with 80,000 integer keys it does not need.
  QByteArray manyKeys = count32(char(0xDF), 80'002) + text("type") + text("FileMkdirResult") + text("request_id") +
                        QByteArray(1, char(9));
  // Each pair takes six bytes, five for the key and one for its value, so the loop adds 480,000
  // bytes.
  for (quint32 key = 0; key < 80'000; ++key) manyKeys += count32(char(0xCE), key) + QByteArray(1, char(0));
  // A checkpoint whose links are 16 MB of nils.
  const QByteArray nilLinks = QByteArray(1, char(0x82)) + text("type") + text("TerminalCheckpoint") +
                              text("terminal_links") + count32(char(0xDD), 16u << 20) +
                              QByteArray(16 << 20, char(0xC0));

  // Both frames are below the frame limit of 67108864 bytes, the larger one being a little over 16
  // MB. The refusal therefore comes from the decoder and not from the length check, which would
  // close the connection.
  daemon.sendBytes(framed(manyKeys));
  daemon.sendBytes(framed(nilLinks));
  ASSERT_TRUE(waitFor([&] { return loggedStart("Frame decode error: payload too large to decode"); }, 30'000));
  EXPECT_EQ(client->state(), State::authenticated);
  EXPECT_EQ(disconnectCalls, 0);
  // Only the refused frame was logged; the other one decoded.
  int decodeErrors = 0;
  for (const QString& line : lines) decodeErrors += line.contains(QStringLiteral("Frame decode error")) ? 1 : 0;
  EXPECT_EQ(decodeErrors, 1);
  auto alive = start(client->verifyConnectionAlive(Millis(1000)));
  ASSERT_TRUE(waitFor([&] { return alive->has_value(); }));
  ASSERT_TRUE((*alive)->ok());
  EXPECT_TRUE((*alive)->value());
}

TEST_F(DaemonClientConnectTest, PingsEveryTwoSecondsUntilTheDaemonFallsSilent) {
  ASSERT_TRUE(connected());
  DaemonClientImpl& d = DaemonClientImpl::of(*client);
  const auto pings = [&] { return daemon.messagesOfType("Ping"); };
  // Each pong is awaited before the next tick, which would otherwise find a ping still unanswered.
  for (int seq = 0; seq < 2; ++seq) {
    clock.advance(Millis(2000));
    ASSERT_TRUE(waitFor([&] { return d.lastPongSeq == seq; }));
  }
  ASSERT_EQ(pings().size(), 2u);
  EXPECT_EQ(pings()[1].map.dump(), R"({"type":"Ping","seq":1,"hot":false})");

  daemon.setFaults({.noPongs = true});
  clock.advance(Millis(2000));
  ASSERT_TRUE(waitFor([&] { return pings().size() == 3; }));
  // The third ping went out at the first tick without pongs. Nine more ticks make 18 seconds of
  // silence after it, and the link still holds; the tenth makes 20 and ends it.
  for (int tick = 0; tick < 9; ++tick) clock.advance(Millis(2000));
  EXPECT_EQ(client->state(), State::authenticated);
  clock.advance(Millis(2000));
  EXPECT_EQ(client->state(), State::disconnected);
  EXPECT_TRUE(logged("Pong timeout; treating daemon as disconnected"));
  EXPECT_EQ(disconnectCalls, 1);
  // No further ping was sent while the third was unanswered.
  EXPECT_EQ(pings().size(), 3u);
}

TEST_F(DaemonClientConnectTest, AliveCheckNeedsALinkAndAnAnswer) {
  // Without a link the answer is false right away, with no timeout to wait for.
  auto offline = start(client->verifyConnectionAlive(Millis(1000)));
  ASSERT_TRUE(offline->has_value());
  EXPECT_FALSE((*offline)->value());

  ASSERT_TRUE(connected());
  daemon.setFaults({.noPongs = true});
  auto silent = start(client->verifyConnectionAlive(Millis(1000)));
  ASSERT_TRUE(waitFor([&] { return daemon.messagesOfType("Ping").size() == 1; }));
  clock.advance(Millis(1000));
  ASSERT_TRUE(waitFor([&] { return silent->has_value(); }));
  EXPECT_FALSE((*silent)->value());
}

TEST_F(DaemonClientConnectTest, TheSendPathCountsBeforeItLooksForATransport) {
  DaemonSendPath& send = DaemonClientImpl::of(*client).send;
  const Json ping = daemon::encode(daemon::Ping{0, false});
  const qint64 frameBytes = encodeFrameLocal(daemon::packMessage(ping)).size();

  // The predicate returns false, so the message is left out before anything is counted or logged.
  auto skipped = start([](DaemonSendPath& s, Json m) -> QCoro::Task<bool> {
    co_await s.sendMessageAsync(std::move(m), [] { return false; });
    co_return true;
  }(send, ping));
  ASSERT_TRUE(skipped->has_value());
  EXPECT_TRUE(usage.empty());
  EXPECT_TRUE(phone.empty());

  auto dropped = start([](DaemonSendPath& s, Json m) -> QCoro::Task<bool> {
    co_await s.sendMessageAsync(std::move(m));
    co_return true;
  }(send, ping));
  ASSERT_TRUE(dropped->has_value());
  // The ping had no transport to go to, yet its bytes are counted, because counting comes first in
  // the send path.
  EXPECT_EQ(usage, (std::vector<ConnectUsage>{{UsageCategory::daemonKeepalive, 0, frameBytes}}));
  ASSERT_EQ(phone.size(), 1u);
  EXPECT_EQ(phone[0].first, "daemon.send/no_transport");
  EXPECT_EQ(phone[0].second.dump(),
            Json({{"type", "Ping"}, {"viewport", client->viewportId().toStdString()}, {"conn", "c1"},
                  {"state", "disconnected"}})
                .dump());
  EXPECT_TRUE(logged("send dropped, no transport: type=Ping"));
}

TEST(DaemonUsageCategoryTest, FramesAreCountedByType) {
  struct Case {
    std::optional<QString> type;
    UsageCategory category;
  };
  const std::vector<Case> outgoing = {
      {"Input", UsageCategory::terminalInput},   {"FilePreview", UsageCategory::fileRead},
      {"FileRecent", UsageCategory::fileMetadata}, {"Detach", UsageCategory::daemonLease},
      {"RenderAck", UsageCategory::daemonControl}, {std::nullopt, UsageCategory::daemonControl},
  };
  for (const Case& c : outgoing) EXPECT_EQ(DaemonSendPath::outgoingUsageCategory(c.type), c.category);
  EXPECT_EQ(DaemonInbound::incomingUsageCategory(QStringLiteral("Pong")), UsageCategory::daemonKeepalive);
  EXPECT_EQ(DaemonInbound::incomingUsageCategory(QStringLiteral("FileError")), UsageCategory::fileMetadata);
  // TerminalPatch gives no category at all, whereas a frame without a type counts as daemon
  // control: the two must not be mixed up.
  EXPECT_EQ(DaemonInbound::incomingUsageCategory(QStringLiteral("TerminalPatch")), std::nullopt);
  EXPECT_EQ(DaemonInbound::incomingUsageCategory(std::nullopt), UsageCategory::daemonControl);
}

}  // namespace
}  // namespace wendrake
