// The daemon connect of the session service against the test hub and the test daemon
// on loopback: coalesced connects, capability tokens, the hub's refusal, offline
// grants when the hub cannot be reached, and the account check while signing in.
#include "tests/app/services/session/session_road_fixture.h"

namespace wendrake {
namespace {

using SessionConnectRoad = testing::SessionRoadTest;

TEST_F(SessionConnectRoad, ASetupAndARecoveryConnectAtOnceShareOnePlan) {
  signInWithMachine(daemon.url());
  service().clearForTransition(QStringLiteral("c1"));
  auto setupConnect = testing::start(
      service()._connectConfiguredDaemon(saved, QStringLiteral("c1"), [] { return true; }, 15000));
  auto recoveryConnect = testing::start(
      service()._connectConfiguredDaemon(saved, QStringLiteral("c1"), [] { return false; }, 12000, true, 1));
  for (int i = 0; i < 200 && !(setupConnect->has_value() && recoveryConnect->has_value()); ++i) advance(Millis(50));
  ASSERT_TRUE(setupConnect->has_value());
  ASSERT_TRUE(recoveryConnect->has_value());
  EXPECT_EQ(**setupConnect, TerminalIOMode::daemon);
  EXPECT_EQ(**recoveryConnect, TerminalIOMode::daemon) << "the joined caller's own test is not asked";
  EXPECT_EQ(count(QStringLiteral("connect_requested")), 1);
  EXPECT_EQ(count(QStringLiteral("plan")), 1);
  ASSERT_EQ(count(QStringLiteral("connect_joined_inflight")), 1);
  for (const auto& [event, ctx] : events) {
    if (event != QStringLiteral("connect_joined_inflight")) continue;
    EXPECT_EQ(ctx["requested"], "c1");
    EXPECT_EQ(ctx["is_recovery"], true);
  }
  EXPECT_EQ(daemon.messagesOfType(QStringLiteral("Auth")).size(), 1u);
  EXPECT_TRUE(m()._daemonConnectsInFlight.empty()) << "the entry ends with its operation";

  // Once it has ended, the next connect is a connect of its own.
  auto again = testing::start(
      service()._connectConfiguredDaemon(saved, QStringLiteral("c1"), [] { return true; }, 15000, true, 1));
  for (int i = 0; i < 200 && !again->has_value(); ++i) advance(Millis(50));
  ASSERT_TRUE(again->has_value());
  EXPECT_EQ(count(QStringLiteral("connect_requested")), 2);
  EXPECT_EQ(count(QStringLiteral("connect_joined_inflight")), 1);
}

TEST_F(SessionConnectRoad, AHubThatAnswers401IsFinalAndNoOfflineGrantIsTried) {
  signInWithMachine(daemon.url());
  const QString grant = storeOfflineGrant();
  accounts.scriptAlways(QStringLiteral("/v1/auth/daemons/test-daemon/capability"),
                        peers::HubResponse::error(401, QStringLiteral("capability_denied")));
  runSetup({}, Millis(40000));
  const SessionState& s = service().state();
  EXPECT_FALSE(s.isSetupComplete);
  EXPECT_TRUE(s.setupError.has_value());
  // The route status tells why: the direct attempt failed authentication with the
  // hub's 401, and was not tried again.
  const DaemonRouteStatus& status = container->read(daemonClientProvider)->routeStatus();
  ASSERT_FALSE(status.attempts.empty());
  const DaemonRouteAttemptStatus& direct = status.attempts.front();
  EXPECT_EQ(direct.route, QStringLiteral("direct"));
  EXPECT_TRUE(direct.authFailure);
  EXPECT_TRUE(direct.reason.value_or(QString()).contains(QStringLiteral("401")))
      << direct.reason.value_or(QString()).toStdString();
  EXPECT_FALSE(hub.requestsTo(QStringLiteral("/v1/auth/daemons/test-daemon/capability")).empty());
  EXPECT_FALSE(daemon.authTokens().contains(grant)) << "the hub answered: its refusal stands";
  EXPECT_TRUE(daemon.messagesOfType(QStringLiteral("Auth")).empty());

  const auto [token, error] = tokenFor(QStringLiteral("direct"));
  EXPECT_TRUE(token.isEmpty());
  EXPECT_TRUE(error.contains(QStringLiteral("401"))) << error.toStdString();
}

TEST_F(SessionConnectRoad, AnUnreachableHubLeavesTheOfflineGrantToTheDirectRouteAlone) {
  signInWithMachine(daemon.url());
  const QString grant = storeOfflineGrant();
  accounts.scriptAlways(QStringLiteral("/v1/auth/daemons/test-daemon/capability"),
                        peers::HubResponse::closeConnection());
  setUp();
  expectAttachedAndProven();
  EXPECT_EQ(container->read(daemonClientProvider)->routeName(), QStringLiteral("direct"));
  EXPECT_EQ(daemon.authTokens(), QStringList{grant}) << "the direct route authenticated with the grant";

  struct Row {
    const char* route;
    bool grantUsed;
  };
  for (const Row& row : {Row{"direct", true}, Row{"hub_proxy", false}, Row{"regional_relay", false},
                         Row{"webrtc", false}}) {
    const auto [token, error] = tokenFor(QString::fromLatin1(row.route));
    EXPECT_EQ(token == grant, row.grantUsed) << row.route;
    EXPECT_EQ(error.isEmpty(), row.grantUsed) << row.route << ": " << error.toStdString();
  }
}

TEST_F(SessionConnectRoad, SigningInPassesTheAccountCheckButGetsNoToken) {
  signInWithMachine(daemon.url());
  accounts.scriptNext(QStringLiteral("/v1/auth/login"), peers::HubResponse::silence());
  auto login = testing::start(container->read(authProvider).login(QStringLiteral("ada"), QStringLiteral("pw")));
  ASSERT_TRUE(settle([&] { return container->state(authProvider).status == AuthStatus::signingIn; }));
  const size_t capabilities = accounts.capabilityRequests().size();

  auto ready = testing::start([](SessionServiceMembers& mm) -> QCoro::Task<QString> {
    try {
      co_await mm.ensureAccountReadyForTerminal();
    } catch (const std::exception& e) {
      co_return QString::fromStdString(e.what());
    }
    co_return QString();
  }(m()));
  ASSERT_TRUE(settle([&] { return ready->has_value(); }));
  EXPECT_EQ(**ready, QString()) << "signingIn passes the account check";

  const auto [token, error] = tokenFor(QStringLiteral("direct"));
  EXPECT_TRUE(token.isEmpty());
  EXPECT_EQ(error, QStringLiteral("Wendrake account sign-in required for daemon route"));
  EXPECT_EQ(accounts.capabilityRequests().size(), capabilities) << "no capability is asked for";
  EXPECT_EQ(container->state(authProvider).status, AuthStatus::signingIn);
}

}  // namespace
}  // namespace wendrake
