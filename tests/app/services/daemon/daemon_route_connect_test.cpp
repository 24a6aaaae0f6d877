// Connecting over planned route attempts and probing them, against the test daemon
// directly and through the test hub's proxy and relay bridge, over loopback.
#include <gtest/gtest.h>

#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_protocol_channel.h"
#include "app/services/daemon/daemon_route_connection_manager.h"
#include "app/services/daemon/daemon_route_plan.h"
#include "app/services/version_info.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using peers::DaemonAuthResult;
using testing::Outcome;
using testing::start;
using testing::waitFor;
using testing::pumpEvents;

constexpr Millis kRouteTimeout{4000};

void settleTask(QCoro::Task<void> task) {
  auto done = start(std::move(task));
  EXPECT_TRUE(waitFor([&] { return *done; }));
}

class DaemonRouteConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(daemon.listen(), 0);
    ASSERT_NE(hub.listen(), 0);
    hub.registerDaemon("d1", daemon.url());
    hub.registerDaemon("my box", daemon.url());
    previousSink_ = setConsoleSink([this](LogLevel, const QString& line) { lines << line; });
    client = std::make_unique<DaemonClient>();
    client->setConnectionId(QStringLiteral("c1"));
  }

  void TearDown() override {
    client.reset();
    setConsoleSink(previousSink_);
    VersionInfo::reset();
  }

  DaemonRouteAttempt directAttempt(DaemonIdentity identity = DaemonIdentity::verified) const {
    return DaemonRouteAttempt::direct(daemon.url() + "/ws", "d1", kRouteTimeout, identity);
  }
  DaemonRouteAttempt relayAttempt(const QString& daemonId = "d1") const {
    return DaemonRouteAttempt::regionalRelay(hub.httpBase().replace("http://", "ws://") + "/relay/" + daemonId, daemonId);
  }
  DaemonRouteAttempt hubAttempt(const QString& daemonId = "d1") const {
    return DaemonRouteAttempt::hubProxy(hub.wsUrl(), 1, daemonId, kRouteTimeout);
  }

  Outcome<DaemonResult<bool>> connectVia(const DaemonRouteAttempt& attempt, std::optional<QString> accountToken = {},
                                         std::optional<QString> workspace = {}, DaemonClient::IsCurrent isCurrent = {}) {
    return start(client->connectViaRouteAttempt(std::move(accountToken), attempt, QStringLiteral("cap-token"),
                                                std::move(isCurrent), std::move(workspace)));
  }
  bool connectedVia(const DaemonRouteAttempt& attempt, std::optional<QString> accountToken = {},
                    std::optional<QString> workspace = {}) {
    auto out = connectVia(attempt, std::move(accountToken), std::move(workspace));
    return waitFor([&] { return out->has_value(); }) && (*out)->ok() && (*out)->value() &&
           client->state() == DaemonConnectionState::authenticated;
  }
  Outcome<bool> probe(const DaemonRouteAttempt& attempt, DaemonClient::IsCurrent isCurrent = {}) {
    return start(client->probeRouteAuth(attempt, QStringLiteral("acc"), QStringLiteral("probe-token"),
                                        std::move(isCurrent), QStringLiteral("ws-1")));
  }
  bool logged(const QString& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
  }

  FakeClock clock;
  peers::TestDaemon daemon;
  peers::TestHub hub;
  std::unique_ptr<DaemonClient> client;
  QStringList lines;

 private:
  LogSink previousSink_;
};

TEST_F(DaemonRouteConnectTest, AuthenticatesOverEveryWebSocketRoute) {
  ASSERT_TRUE(connectedVia(directAttempt()));
  EXPECT_EQ(client->routeName(), "direct");
  settleTask(client->disconnect());

  ASSERT_TRUE(connectedVia(relayAttempt()));
  EXPECT_EQ(client->routeName(), "regional_relay");
  ASSERT_EQ(hub.bridgeConnections().size(), 1u);
  EXPECT_EQ(hub.bridgeConnections()[0].kind, "relay");
  EXPECT_TRUE(hub.bridgeConnections()[0].headers.empty() ||
              hub.bridgeConnections()[0].header("Authorization").isEmpty());
  settleTask(client->disconnect());

  ASSERT_TRUE(connectedVia(hubAttempt("my box"), QStringLiteral("acc"), QStringLiteral("ws-1")));
  EXPECT_EQ(client->routeName(), "hub_proxy");
  ASSERT_EQ(hub.bridgeConnections().size(), 2u);
  const peers::HubBridgeConnection& proxied = hub.bridgeConnections()[1];
  EXPECT_EQ(proxied.kind, "proxy");
  EXPECT_EQ(proxied.daemonId, "my box");
  EXPECT_EQ(proxied.header("Authorization"), "Bearer acc");
  EXPECT_EQ(proxied.header("X-Wendrake-Workspace-Id"), "ws-1");
  settleTask(client->disconnect());

  ASSERT_TRUE(connectedVia(hubAttempt(), QStringLiteral(""), QStringLiteral("")));
  ASSERT_EQ(hub.bridgeConnections().size(), 3u);
  EXPECT_FALSE(hasHeader(hub.bridgeConnections()[2].headers, "Authorization"));
  EXPECT_FALSE(hasHeader(hub.bridgeConnections()[2].headers, "X-Wendrake-Workspace-Id"));

  EXPECT_EQ(daemon.authTokens(), (QStringList{"cap-token", "cap-token", "cap-token", "cap-token"}));
  for (const QString& line : lines) EXPECT_FALSE(line.contains("cap-token") || line.contains("Bearer")) << line.toStdString();
}

TEST_F(DaemonRouteConnectTest, PlainSocketsAwayFromThisMachineGetNoToken) {
  struct Case {
    const char* name;
    DaemonRouteAttempt attempt;
  };
  const std::vector<Case> cases = {
      {"ws relay", DaemonRouteAttempt::regionalRelay("ws://192.0.2.10:9/relay/d1", "d1")},
      {"ws hub", DaemonRouteAttempt::hubProxy("ws://192.0.2.10:9/ws", 1, "d1", kRouteTimeout)},
      {"unverified direct", directAttempt(DaemonIdentity::unverified)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DaemonConnectionState> states;
    Subscription watch = client->connectionStateStream().listen([&](DaemonConnectionState s) { states.push_back(s); });
    auto out = connectVia(c.attempt, QStringLiteral("acc"));
    ASSERT_TRUE(waitFor([&] { return out->has_value(); }));
    ASSERT_TRUE((*out)->ok());
    EXPECT_FALSE((*out)->value());
    auto probed = probe(c.attempt);
    ASSERT_TRUE(waitFor([&] { return probed->has_value(); }));
    EXPECT_FALSE(**probed);
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(logged("withheld") || logged("may not carry"));
  }
  EXPECT_TRUE(daemon.connections().empty());
  EXPECT_TRUE(hub.bridgeConnections().empty());
}

TEST_F(DaemonRouteConnectTest, RefusedBridgesWebRtcAndStaleCallersConnectNothing) {
  hub.setBridgeRefused(true);
  auto refused = connectVia(relayAttempt());
  ASSERT_TRUE(waitFor([&] { return refused->has_value(); }));
  EXPECT_FALSE((*refused)->value());
  ASSERT_EQ(hub.bridgeConnections().size(), 1u);
  EXPECT_TRUE(hub.bridgeConnections()[0].refused);
  hub.setBridgeRefused(false);

  const DaemonRouteAttempt p2p = DaemonRouteAttempt::webRtc(hub.wsUrl(), "d1", kRouteTimeout);
  auto blank = connectVia(p2p, QStringLiteral("   "));
  ASSERT_TRUE(waitFor([&] { return blank->has_value(); }));
  ASSERT_FALSE((*blank)->ok());
  EXPECT_EQ((*blank)->error().message, "Wendrake account token required for WebRTC route");
  auto unavailable = connectVia(p2p, QStringLiteral("acc"));
  ASSERT_TRUE(waitFor([&] { return unavailable->has_value(); }));
  EXPECT_FALSE((*unavailable)->value());
  // This hub serves no signalling route, so the set-up ends in its first request.
  EXPECT_TRUE(logged("[DaemonClient] Daemon transport connect failed: P2P signaling failed: 404"));

  DaemonRouteAttempt noUrl = relayAttempt();
  noUrl.relayUrl.reset();
  auto missing = connectVia(noUrl);
  ASSERT_TRUE(waitFor([&] { return missing->has_value(); }));
  EXPECT_FALSE((*missing)->ok());

  auto stale = connectVia(hubAttempt(), {}, {}, [] { return false; });
  ASSERT_TRUE(waitFor([&] { return stale->has_value(); }));
  EXPECT_FALSE((*stale)->value());
  EXPECT_EQ(hub.bridgeConnections().size(), 1u);
  EXPECT_TRUE(daemon.connections().empty());
}

TEST_F(DaemonRouteConnectTest, ProbeAnswersTrueOnlyOnAuthOkAndTouchesNoClientState) {
  VersionInfo::set(QStringLiteral("1.4.0"), 42, std::nullopt);
  struct Case {
    const char* name;
    std::function<void()> script;
    bool silent;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"AuthOk", [this] { daemon.setAuthResult({}); }, false, true},
      {"AuthFail", [this] { daemon.setAuthResult({DaemonAuthResult::Kind::refuse, "nope"}); }, false, false},
      {"a Pong first",
       [this] {
         daemon.on("Auth", [](const peers::DaemonMessage&, const peers::DaemonReply& reply) {
           reply(Json{{"type", "Pong"}, {"seq", 1}});
           reply(Json{{"type", "AuthOk"}, {"host", "box"}});
         });
       },
       false, true},
      {"closed",
       [this] {
         daemon.on("Auth", [this](const peers::DaemonMessage& m, const peers::DaemonReply&) {
           daemon.close(m.connection, 1000, "bye");
         });
       },
       false, false},
      {"silent", [this] { daemon.on("Auth", [](const peers::DaemonMessage&, const peers::DaemonReply&) {}); }, true,
       false},
  };
  const qint64 generation = client->connectGeneration();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    daemon.on("Auth", nullptr);
    c.script();
    const std::size_t before = daemon.probeAuths().size();
    auto out = probe(directAttempt());
    ASSERT_TRUE(waitFor([&] { return daemon.probeAuths().size() == before + 1; }));
    if (c.silent) {
      clock.advance(kRouteTimeout - Millis(1));
      EXPECT_FALSE(waitFor([&] { return out->has_value(); }, 100));
      clock.advance(Millis(1));
    }
    ASSERT_TRUE(waitFor([&] { return out->has_value(); }));
    EXPECT_EQ(**out, c.expected);
    EXPECT_EQ(client->state(), DaemonConnectionState::disconnected);
    EXPECT_EQ(client->connectGeneration(), generation);
    EXPECT_EQ(client->transport(), nullptr);
    ASSERT_TRUE(waitFor([&] { return daemon.openConnectionCount() == 0; }));
  }
  const Json sent = daemon.probeAuths().front().map;
  EXPECT_EQ(sent.dump(),
            R"({"type":"Auth","token":"probe-token","client_build":42,"supported_versions":[1],"preferred_version":1})");

  VersionInfo::reset();
  daemon.on("Auth", nullptr);
  daemon.setAuthResult({});
  auto unknownBuild = probe(relayAttempt());
  ASSERT_TRUE(waitFor([&] { return unknownBuild->has_value(); }));
  EXPECT_TRUE(**unknownBuild);
  EXPECT_EQ(daemon.probeAuths().back().map["client_build"], 0);
  auto proxied = probe(hubAttempt());
  ASSERT_TRUE(waitFor([&] { return proxied->has_value(); }));
  EXPECT_TRUE(**proxied);
  EXPECT_EQ(hub.bridgeConnections().back().header("Authorization"), "Bearer acc");
}

TEST_F(DaemonRouteConnectTest, ProbeOfWebRtcOrOfAStaleCallerSendsNothing) {
  const std::size_t before = daemon.connections().size();
  auto p2p = probe(DaemonRouteAttempt::webRtc(hub.wsUrl(), "d1", kRouteTimeout));
  ASSERT_TRUE(waitFor([&] { return p2p->has_value(); }));
  EXPECT_FALSE(**p2p);
  EXPECT_EQ(daemon.connections().size(), before);

  auto stale = probe(directAttempt(), [] { return false; });
  ASSERT_TRUE(waitFor([&] { return stale->has_value(); }));
  EXPECT_FALSE(**stale);
  EXPECT_TRUE(daemon.probeAuths().empty());
  ASSERT_TRUE(waitFor([&] { return daemon.openConnectionCount() == 0; }));
}

TEST_F(DaemonRouteConnectTest, TheProtocolChannelIsTheClientsNarrowFace) {
  DaemonClientProtocolChannel channel(*client);
  int disconnects = 0;
  QStringList errors;
  channel.onDisconnect([&] { ++disconnects; });
  channel.onServerError([&](const QString& e) { errors << e; });
  const DaemonRoutePlan plan = DaemonRoutePlan::build({.policy = DaemonRoutePolicy::directOnly,
                                                       .target = "d1",
                                                       .directUrl = daemon.url() + "/ws",
                                                       .directTimeout = kRouteTimeout,
                                                       .directIdentity = DaemonIdentity::verified});
  channel.recordRoutePlan(plan);
  ASSERT_TRUE(connectedVia(plan.attempts[0]));
  channel.recordRouteAttemptConnected(plan.attempts[0], 1);
  EXPECT_EQ(client->routeStatus().attempts[0].state, DaemonRouteAttemptState::connected);
  const DaemonTransportSnapshot snapshot = channel.transportSnapshot();
  EXPECT_EQ(snapshot.transport, "ws");
  EXPECT_EQ(snapshot.route, "direct");
  daemon.closeAll(1000, "bye");
  ASSERT_TRUE(waitFor([&] { return disconnects == 1; }));
  channel.recordRouteAttemptUnavailable(plan.attempts[0], 1, QStringLiteral("transport_closed"));
  EXPECT_EQ(client->routeStatus().attempts[0].state, DaemonRouteAttemptState::failed);
  settleTask(channel.disconnect());
  EXPECT_EQ(channel.transportSnapshot(), DaemonTransportSnapshot{});
}

// The connection manager over a plan of real attempts: each try asks for its own
// token, so the token calls mark when the tries ran on the fake clock.
class DaemonRouteManagerTest : public DaemonRouteConnectTest {
 protected:
  struct TokenCall {
    QString route;
    Millis at{0};
  };

  Outcome<DaemonRouteConnectionResult> connectPlan(std::vector<DaemonRouteAttempt> attempts,
                                                   std::function<bool()> isCurrent = [] { return true; },
                                                   QStringList failingRoutes = {}) {
    DaemonRoutePlan plan;
    plan.target = QStringLiteral("d1");
    plan.attempts = std::move(attempts);
    DaemonRouteConnectionManager::TokenFor tokenFor =
        [this, failingRoutes](const DaemonRouteAttempt& attempt) -> QCoro::Task<QString> {
      calls.push_back({attempt.routeName(), clock.monotonic()});
      if (failingRoutes.contains(attempt.routeName())) throw std::runtime_error("capability refused");
      co_return QStringLiteral("cap-token");
    };
    manager = std::make_unique<DaemonRouteConnectionManager>(*client);
    return start(manager->connect(std::move(plan), QStringLiteral("acc"), QStringLiteral("c1"), std::move(isCurrent),
                                  std::move(tokenFor), std::nullopt));
  }
  // The fake clock in 10 ms steps with a moment of loopback I/O after each.
  template <class T>
  bool finish(const Outcome<T>& out) {
    for (int i = 0; i < 1000 && !out->has_value(); ++i) {
      (void)pumpEvents(2);
      clock.advance(Millis(10));
    }
    return out->has_value();
  }
  std::vector<Millis> callsOf(const QString& route) const {
    std::vector<Millis> out;
    for (const TokenCall& c : calls) {
      if (c.route == route) out.push_back(c.at);
    }
    return out;
  }

  std::unique_ptr<DaemonRouteConnectionManager> manager;
  std::vector<TokenCall> calls;
};

TEST_F(DaemonRouteManagerTest, ARefusedAttemptIsTriedAt0_300And900msThenThePlanMovesOn) {
  const Millis begun = clock.monotonic();
  auto out = connectPlan({DaemonRouteAttempt::hubProxy(hub.wsUrl(), 3, "nobody", kRouteTimeout), directAttempt()});
  ASSERT_TRUE(finish(out));
  ASSERT_TRUE((*out)->connected());
  EXPECT_EQ((*out)->successfulAttempt()->kind, DaemonRouteKind::directWebSocket);

  const std::vector<Millis> tries = callsOf(QStringLiteral("hub_proxy"));
  ASSERT_EQ(tries.size(), 3u);
  // Each pause is n x 300 ms after the try before it ended; a refused bridge ends fast.
  const Millis want[] = {Millis(0), Millis(300), Millis(900)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(tries[i] - begun, want[i]) << i;
    EXPECT_LT(tries[i] - begun, want[i] + Millis(150)) << i;
  }
  const std::vector<DaemonRouteAttemptStatus>& rows = client->routeStatus().attempts;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].attempts, 3);
  EXPECT_NE(rows[0].state, DaemonRouteAttemptState::connected);
  EXPECT_FALSE(rows[0].authFailure);
  EXPECT_EQ(rows[1].state, DaemonRouteAttemptState::connected);
  EXPECT_EQ(rows[1].attempts, 1);
  EXPECT_EQ(client->state(), DaemonConnectionState::authenticated);
  settleTask(client->disconnect());
}

TEST_F(DaemonRouteManagerTest, ATokenFailureEndsItsAttemptAtOnceAsAnAuthenticationFailure) {
  auto out = connectPlan({DaemonRouteAttempt::hubProxy(hub.wsUrl(), 3, "d1", kRouteTimeout), directAttempt()},
                         [] { return true; }, {QStringLiteral("hub_proxy")});
  ASSERT_TRUE(finish(out));
  ASSERT_TRUE((*out)->connected());
  EXPECT_EQ(callsOf(QStringLiteral("hub_proxy")).size(), 1u) << "no second try after a token failure";
  const std::vector<DaemonRouteAttemptStatus>& rows = client->routeStatus().attempts;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].authFailure);
  EXPECT_EQ(rows[0].attempts, 3) << "the limit is reported";
  EXPECT_EQ(rows[0].reason, std::optional<QString>(QStringLiteral("capability refused")));
  EXPECT_TRUE(hub.bridgeConnections().empty()) << "nothing was opened without a token";
  settleTask(client->disconnect());
}

// The caller loses the connect while the daemon accepts it: the new transport is
// never left installed.
TEST_F(DaemonRouteManagerTest, ACallerThatLostTheConnectKeepsNoTransport) {
  auto out = connectPlan({directAttempt(), DaemonRouteAttempt::hubProxy(hub.wsUrl(), 1, "d1", kRouteTimeout)},
                         [this] { return daemon.authTokens().isEmpty(); });
  ASSERT_TRUE(finish(out));
  EXPECT_FALSE((*out)->connected());
  EXPECT_EQ(daemon.authTokens(), QStringList{QStringLiteral("cap-token")});
  EXPECT_NE(client->state(), DaemonConnectionState::authenticated);
  EXPECT_EQ(client->transport(), nullptr);
  const std::vector<DaemonRouteAttemptStatus>& rows = client->routeStatus().attempts;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].reason, std::optional<QString>(QStringLiteral("stale daemon route owner")));
  EXPECT_EQ(rows[0].attempts, 1) << "the try that connected is counted";
  EXPECT_EQ(rows[1].reason, std::optional<QString>(QStringLiteral("stale daemon route owner")));
  EXPECT_EQ(rows[1].attempts, 0);
  EXPECT_TRUE(hub.bridgeConnections().empty());
  ASSERT_TRUE(waitFor([&] { return daemon.openConnectionCount() == 0; }));
}

}  // namespace
}  // namespace wendrake
