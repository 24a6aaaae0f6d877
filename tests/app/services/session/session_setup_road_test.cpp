// A session set up end to end against the test hub and the test daemon on loopback,
// on a fake clock: sign-in, the hub's tree snapshot with the machine's direct address
// and key, the claim, the signed probe, the plan, the capability token, "Auth",
// "ListTree", the session choice and the proven "Attach"; and the setup's step limits
// and session names.
#include <set>

#include "app/providers/terminal_polling_provider.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "tests/app/services/session/session_road_fixture.h"

namespace wendrake {
namespace {

using SessionSetupRoad = testing::SessionRoadTest;

TEST_F(SessionSetupRoad, ADirectRouteWithASignedProbeSetsUpAndProvesTheAttach) {
  signInWithMachine(daemon.url());
  setUp();
  EXPECT_GE(daemon.probeCount(), 1) << "the direct address was probed";
  EXPECT_FALSE(hub.requestsTo(QStringLiteral("/v1/auth/daemons/test-daemon/capability")).empty());
  EXPECT_FALSE(daemon.messagesOfType(QStringLiteral("Auth")).empty());
  EXPECT_FALSE(daemon.messagesOfType(QStringLiteral("ListTree")).empty());
  EXPECT_EQ(container->read(daemonClientProvider)->routeName(), QStringLiteral("direct"));
  expectAttachedAndProven();

  // The polling service, started once the setup is done (as the screen does), takes
  // the checkpoint and then each live frame, stamped with the session's generation.
  TerminalPollingNotifier& polling = container->read(terminalPollingProvider);
  polling.start();
  ASSERT_TRUE(settle([&] { return polling.state().lastContent.has_value(); }));
  EXPECT_EQ(polling.state().lastContent->content(), QStringLiteral("$ ready"));
  EXPECT_EQ(polling.state().lastContent->attachGeneration(), service().state().attachGeneration());
  pane.setText(QStringLiteral("$ ready\n$ live"));
  pane.pushCheckpoint();
  ASSERT_TRUE(settle([&] {
    return polling.state().lastContent && polling.state().lastContent->content().endsWith(QStringLiteral("$ live"));
  }));
  const TerminalContent& followed = *polling.state().lastContent;
  EXPECT_FALSE(followed.fromCache());
  EXPECT_EQ(followed.attachGeneration(), service().state().attachGeneration())
      << "the polling service's content carries the session's attach generation";
}

// The hub offers its relay bridge and its proxy: they are raced, and the session
// runs over the winner (either may win on loopback), the loser kept as the fallback.
TEST_F(SessionSetupRoad, ADeadDirectAddressFallsBackToTheRaceOfRelayAndProxy) {
  hub.registerDaemon(QStringLiteral("test-daemon"), daemon.url());
  signInWithMachine(QStringLiteral("ws://127.0.0.1:9/ws"));
  setUp();
  const std::optional<QString> route = container->read(daemonClientProvider)->routeName();
  EXPECT_TRUE(route == QStringLiteral("regional_relay") || route == QStringLiteral("hub_proxy"))
      << route.value_or(QStringLiteral("none")).toStdString();
  const DaemonRouteStatus& status = container->read(daemonClientProvider)->routeStatus();
  ASSERT_EQ(status.attempts.size(), 2u);
  EXPECT_EQ(status.attempts[0].route, route) << "the winner goes first";
  EXPECT_EQ(status.routeSummary, route == QStringLiteral("hub_proxy") ? QStringLiteral("hub_proxy -> regional_relay")
                                                                       : QStringLiteral("regional_relay -> hub_proxy"));
  expectAttachedAndProven();
}

// The relay the hub names leads nowhere: it loses the race and the proxy serves.
TEST_F(SessionSetupRoad, ARelayThatFailsLosesTheRaceToTheHubProxy) {
  hub.registerDaemon(QStringLiteral("test-daemon"), daemon.url());
  hub.setRelayRoutes(QStringLiteral("test-daemon"), {.urls = QStringList{hub.relayUrl(QStringLiteral("elsewhere"))}});
  signInWithMachine(QStringLiteral("ws://127.0.0.1:9/ws"));
  setUp();
  EXPECT_EQ(container->read(daemonClientProvider)->routeName(), QStringLiteral("hub_proxy"));
  EXPECT_EQ(container->read(daemonClientProvider)->routeStatus().routeSummary, QStringLiteral("hub_proxy -> regional_relay"));
  expectAttachedAndProven();
}

TEST_F(SessionSetupRoad, AnEmptyTreeCreatesATimestampedSessionAndEnsureAnswersConnected) {
  pane.setOwnSessionListed(false);
  signInWithMachine(daemon.url());
  service().clearForTransition(QStringLiteral("c1"));
  auto done = testing::start(service().connectAndSetup(QStringLiteral("c1")));
  for (int i = 0; i < 400 && !*done; ++i) advance(Millis(50));
  ASSERT_TRUE(*done);
  ASSERT_EQ(pane.addedSessions().size(), 1);
  EXPECT_TRUE(pane.addedSessions()[0].startsWith(QStringLiteral("wendrake-")));
  EXPECT_TRUE(pane.tmuxCommands()[0].startsWith(QStringLiteral("tmux new-session -d -s 'wendrake-")));

  auto ensured = testing::start(service().ensureDaemonConnected(QStringLiteral("c1")));
  ASSERT_TRUE(testing::waitFor([&] { return ensured->has_value(); }));
  EXPECT_EQ(**ensured, std::nullopt);
  auto other = testing::start(service().ensureDaemonConnected(QStringLiteral("c2")));
  ASSERT_TRUE(testing::waitFor([&] { return other->has_value(); }));
  EXPECT_EQ(**other, std::optional<QString>(QStringLiteral("session belongs to another machine")));
}

TEST_F(SessionSetupRoad, ATreeThatNeverComesFailsEachAttemptAfter8s) {
  daemon.on(QStringLiteral("ListTree"), [](const peers::DaemonMessage&, const peers::DaemonReply&) {});
  signInWithMachine(daemon.url());
  service().clearForTransition(QStringLiteral("c1"));
  auto done = testing::start(service().connectAndSetup(QStringLiteral("c1")));
  ASSERT_TRUE(settle([&] { return !daemon.messagesOfType(QStringLiteral("ListTree")).empty(); }));
  const Millis asked = clock.monotonic();
  advance(Millis(7800));
  EXPECT_EQ(service().state().setupStep, std::optional(SetupStep::fetchingTree)) << "still waiting at 7.8 s";
  EXPECT_EQ(service().state().setupAttempt, 0);
  // 8 s for the tree, then the 1 s wait before the next attempt.
  while (service().state().setupAttempt == 0 && clock.monotonic() - asked < Millis(12000)) advance(Millis(50));
  EXPECT_GE(clock.monotonic() - asked, Millis(9000));
  EXPECT_LT(clock.monotonic() - asked, Millis(9500));
  for (int i = 0; i < 600 && !*done; ++i) advance(Millis(50));
  ASSERT_TRUE(*done);
  const SessionState& s = service().state();
  EXPECT_EQ(s.setupAttempt, 2);
  EXPECT_FALSE(s.isSetupComplete);
  EXPECT_EQ(s.setupError, std::optional<QString>(QStringLiteral("Exception: Daemon session tree unavailable for studio")));
  EXPECT_TRUE(daemon.messagesOfType(QStringLiteral("Attach")).empty());
}

// Input that waits in the queue (as the delivery reports it) is still counted by each
// attempt's state and by the failure that ends them: the banner shows it from there.
TEST_F(SessionSetupRoad, QueuedInputIsStillCountedThroughEveryAttemptAndTheFailure) {
  daemon.on(QStringLiteral("ListTree"), [](const peers::DaemonMessage&, const peers::DaemonReply&) {});
  signInWithMachine(daemon.url());
  service().clearForTransition(QStringLiteral("c1"));
  service().syncQueuedInputLength(9);
  auto done = testing::start(service().connectAndSetup(QStringLiteral("c1")));
  std::set<int> attemptsSeen;
  for (int i = 0; i < 800 && !*done; ++i) {
    advance(Millis(50));
    attemptsSeen.insert(service().state().setupAttempt);
    ASSERT_EQ(service().state().queuedInputLength, 9) << "at attempt " << service().state().setupAttempt;
  }
  ASSERT_TRUE(*done);
  EXPECT_EQ(attemptsSeen, (std::set<int>{0, 1, 2}));
  EXPECT_TRUE(service().state().setupError.has_value());
  EXPECT_EQ(service().state().queuedInputLength, 9);
}

// A deep link's session that the tree lacks is created under its own name, quoted
// whole, however it reads; the attach then goes to the new session's pane.
TEST_F(SessionSetupRoad, AMissingDeepLinkSessionIsCreatedUnderItsExactName) {
  signInWithMachine(daemon.url());
  const QString name = QStringLiteral("it's $(id) `x` a;b");
  runSetup({.sessionName = name});
  EXPECT_TRUE(service().state().isSetupComplete);
  ASSERT_EQ(pane.addedSessions(), QStringList{name});
  ASSERT_EQ(pane.tmuxCommands().size(), 1);
  EXPECT_EQ(pane.tmuxCommands()[0], QStringLiteral("tmux new-session -d -s 'it'\\''s $(id) `x` a;b'"));
  // The setup attaches the new session's pane (the test daemon then answers that it has
  // no such pane, and the stale-pane handling moves on: not this test's concern).
  ASSERT_TRUE(settle([&] { return !daemon.messagesOfType(QStringLiteral("Attach")).empty(); }));
  const std::vector<peers::DaemonMessage> attaches = daemon.messagesOfType(QStringLiteral("Attach"));
  EXPECT_EQ(json::readQString(attaches.front().map, "session"), std::optional<QString>(name));
  EXPECT_EQ(json::readQString(attaches.front().map, "pane"), std::optional<QString>(QStringLiteral("%100")));

  // A session the tree has is taken as it is: nothing is created.
  runSetup({.sessionName = QStringLiteral("main")});
  EXPECT_TRUE(service().state().isSetupComplete);
  EXPECT_EQ(pane.tmuxCommands().size(), 1);
}

}  // namespace
}  // namespace wendrake
