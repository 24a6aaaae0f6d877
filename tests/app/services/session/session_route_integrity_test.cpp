// Routes that recover, on the real event loop against the test hub and the test
// daemon on loopback: the daemon's sockets reset several times in a row while keys
// are typed, and the hub proxy giving way to the direct route.
#include "tests/app/services/session/session_real_loop_fixture.h"

#include "app/services/daemon/daemon_route_endpoint.h"
#include "app/services/network/network_monitor.h"
#include "app/services/session/session_input_delivery.h"

namespace wendrake {
namespace {

using SessionRouteIntegrity = testing::SessionRealLoopTest;

// Requests to this path are counted to show how often a capability token was asked for.
const QString kCapabilityPath = QStringLiteral("/v1/auth/daemons/test-daemon/capability");

// Types one key and waits for its result.
SendResult typeKey(SessionServiceNotifier& service, const QString& key) {
  auto sent = testing::start(service.sendKeyData(key));
  EXPECT_TRUE(testing::waitFor([&] { return sent->has_value(); }, 10000)) << key.toStdString();
  // A key still unanswered after 10 s counts as dropped, so a caller that compares with dropped
  // fails too.
  return sent->value_or(SendResult::dropped);
}

TEST_F(SessionRouteIntegrity, ACachedTokenAuthenticatesEveryResetAndIsAskedForOnce) {
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  daemon.acceptHubIssuedTokens();
  signIn(daemon.url());
  setUpSession();
  ASSERT_EQ(authenticatedLinks().size(), 1u);
  const QStringList first = daemon.authTokens();
  ASSERT_FALSE(first.isEmpty());
  const QString token = first.back();
  // Makes sure the token under test came from the hub, since the request count at the end would
  // say nothing about another kind.
  ASSERT_TRUE(peers::isHubIssuedDaemonToken(token, daemon.daemonId())) << token.toStdString();

  QStringList typed;
  for (int reset = 1; reset <= 3; ++reset) {
    SCOPED_TRACE(reset);
    const int before = daemon.openConnectionCount();
    // With no open connection abortAll would reset nothing and the round would prove nothing.
    ASSERT_GE(before, 1);
    daemon.abortAll();
    // Resets 1, 2 and 3 type "a", "b" and "c". Distinct keys let the last comparison show a lost,
    // doubled or swapped one.
    const QString key = QString(QChar(u'a' + reset - 1));
    typed << key;
    // The key goes out right after the abort, before any wait for the new link, so the service has
    // to carry it across the reset.
    EXPECT_NE(typeKey(service(), key), SendResult::dropped);
    // The links add up over the test: after reset 2 there are 3, the setup's and two more. Waiting
    // for the attached pane as well makes the next reset hit a session that is fully back.
    ASSERT_TRUE(testing::waitFor(
        [&] { return authenticatedLinks().size() == static_cast<size_t>(reset + 1) && attachedPane().has_value(); },
        20000))
        << "re-authenticated after reset " << reset;
  }
  ASSERT_TRUE(testing::waitFor([&] { return pane.inputs().size() >= 3; }, 10000));

  QStringList tokens;
  for (const peers::DaemonMessage& a : daemon.messagesOfType(QStringLiteral("Auth"))) {
    // Auth messages with a client_build are left out of the count. One without a token adds an
    // empty string, which fails the comparison below.
    if (!json::readQString(a.map, "client_build")) tokens << json::readQString(a.map, "token").value_or(QString());
  }
  EXPECT_EQ(tokens, QStringList(4, token)) << "the setup and three re-authentications, one token";
  EXPECT_EQ(hub.requestsTo(kCapabilityPath).size(), 1u) << "the cached token served every reset";
  EXPECT_EQ(pane.inputs(), typed) << "every key typed across the resets, once";
}

// The session runs over the hub proxy while the machine's direct address is closed;
// the address opens on a second port of the same daemon and the session moves to it
// while keys are typed without a pause. In the second row the window is activated
// twice during the probation, and each activation resamples the same network.
class SessionRouteCutOver : public testing::SessionRealLoopTest, public ::testing::WithParamInterface<bool> {};

// Each row gets a readable name, made of letters only because gtest allows no spaces or dashes
// there.
INSTANTIATE_TEST_SUITE_P(Activations, SessionRouteCutOver, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("WindowActivatedDuringTheProbation")
                                             : std::string("Undisturbed");
                         });

TEST_P(SessionRouteCutOver, AfterTheCutOverOnlyTheDirectLinkCarriesInputAndTheProxyLinkCloses) {
  const bool activations = GetParam();
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  // Opened once to learn its port and closed again, so that the address given at sign-in refuses
  // connections during the setup and the session has to start on the proxy.
  const quint16 directPort = daemon.listenSecond();
  ASSERT_NE(directPort, 0);
  daemon.closeSecond();
  hub.registerDaemon(daemon.daemonId(), daemon.url());
  // The relay offered leads nowhere, so the proxy carries the session.
  hub.setRelayRoutes(daemon.daemonId(), {.urls = QStringList{hub.relayUrl(QStringLiteral("nobody-here"))}});
  signIn(daemon.secondUrl());
  setUpSession();
  ASSERT_EQ(client()->routeName(), std::optional<QString>(QStringLiteral("hub_proxy")));
  // The reopened listener must get the same port back, because the machine's address was announced
  // with it and onDirect compares against it.
  ASSERT_EQ(daemon.listenSecond(), directPort);

  // Tells the links apart by the daemon's local port they came in on; an unknown connection counts
  // as not direct.
  const auto onDirect = [&](int connection) {
    for (const peers::DaemonConnection& c : daemon.connections()) {
      if (c.id == connection) return c.localPort == directPort;
    }
    return false;
  };
  const auto proxyOpen = [&] {
    for (const peers::HubBridgeConnection& c : hub.bridgeConnections()) {
      if (c.kind == QStringLiteral("proxy") && c.open) return true;
    }
    return false;
  };
  // Runs alongside the loop below, which keeps typing while the direct link is qualified and takes
  // over.
  auto cutting = testing::start(m().qualifyAndCutoverDirect(saved, QStringLiteral("c1"), daemon.secondUrl(),
                                                            DaemonIdentity::verified));
  auto* monitor = dynamic_cast<DeviceNetworkMonitor*>(container->read(networkMonitorProvider));
  ASSERT_NE(monitor, nullptr);
  int resamples = 0;
  QStringList typed;
  std::optional<Millis> firstDirectInputAt;
  std::optional<Millis> proxyClosedAt;
  const Millis began = Clock::current().monotonic();
  int next = 0;
  // 25 s is only the upper bound; a cut-over that works leaves through the break.
  while (Clock::current().monotonic() - began < Millis(25000)) {
    // Waits for the probation to show in the telemetry, then resamples once in each of two passes,
    // so that the activations fall after its start.
    if (activations && resamples < 2 && loggedCount(QStringLiteral("cutover_probation")) > 0) {
      ++resamples;
      (void)testing::start(monitor->resample());
    }
    // Runs from "a" to "z" and starts over: key 25 is "z", key 26 is "a" again.
    const QString key = QString(QChar(u'a' + next % 26));
    ++next;
    typed << key;
    // The wait is short and its outcome is ignored: a key held up by the cut-over must not stop
    // the typing, and the comparison at the end accounts for it.
    auto sent = testing::start(service().sendKeyData(key));
    (void)testing::waitFor([&] { return sent->has_value(); }, 100);
    (void)testing::pumpEvents(60);
    const std::vector<peers::DaemonMessage> inputs = daemon.messagesOfType(QStringLiteral("Input"));
    if (!firstDirectInputAt) {
      for (const peers::DaemonMessage& i : inputs) {
        if (onDirect(i.connection)) firstDirectInputAt = i.receivedAt;
      }
    }
    // Looked at once a pass and only after direct input was seen, so the recorded time can be
    // later than the close itself by up to a pass.
    if (firstDirectInputAt && !proxyClosedAt && !proxyOpen()) proxyClosedAt = Clock::current().monotonic();
    // Typing goes on for 2 s after the first direct input, to give a stray input on the proxy link
    // time to appear.
    if (*cutting && firstDirectInputAt && proxyClosedAt &&
        Clock::current().monotonic() - *firstDirectInputAt > Millis(2000)) {
      break;
    }
  }
  ASSERT_TRUE(cutting->has_value());
  EXPECT_EQ(resamples, activations ? 2 : 0);
  EXPECT_EQ(loggedCount(QStringLiteral("cutover_abandon")), 0);
  EXPECT_TRUE(**cutting) << "the cut-over ran to its end";
  ASSERT_TRUE(firstDirectInputAt.has_value()) << "the direct link carried input";
  ASSERT_TRUE(proxyClosedAt.has_value()) << "the proxy link closed";
  EXPECT_LE((*proxyClosedAt - *firstDirectInputAt).count(), 1000) << "within a second of the first direct input";
  for (const peers::DaemonMessage& i : daemon.messagesOfType(QStringLiteral("Input"))) {
    // Inputs from before the switch rightly came over the proxy and are passed over.
    if (i.receivedAt < *firstDirectInputAt) continue;
    EXPECT_TRUE(onDirect(i.connection)) << "an input on link " << i.connection << " after the direct link carried one";
  }
  // The last keys may still be on their way when the loop ends.
  ASSERT_TRUE(testing::waitFor([&] { return pane.inputs().size() >= typed.size(); }, 15000))
      << pane.inputs().join(QString()).toStdString();
  EXPECT_EQ(pane.inputs().join(QString()), typed.join(QString())) << "every key once, in order";
}

}  // namespace
}  // namespace wendrake
