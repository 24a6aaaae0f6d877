// A direct address given by name: the probe that proves the daemon's identity and
// the socket that carries the token reach the same address, however the name
// resolves later. Against the test daemon on loopback, with a scripted resolver and
// a listener standing in for whoever the name would point at next.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_route_plan.h"
#include "app/services/route/daemon_direct_reachability_probe.h"
#include "runtime/net/host_resolver.h"
#include "tests/peers/test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Answers each lookup with the next scripted address (the last one repeats).
class ScriptedResolver final : public HostResolver {
 public:
  explicit ScriptedResolver(QStringList answers) : answers_(std::move(answers)) {}
  QCoro::Task<std::optional<QString>> resolve(QString host) const override {
    asked_ << host;
    const qsizetype i = std::min<qsizetype>(asked_.size() - 1, answers_.size() - 1);
    co_return answers_.value(i);
  }
  QStringList asked() const { return asked_; }

 private:
  QStringList answers_;
  mutable QStringList asked_;
};

TEST(DaemonDirectPin, TheTokenGoesOnlyToTheAddressThatProvedItself) {
  peers::TestDaemon daemon;
  const quint16 port = daemon.listen();
  ASSERT_NE(port, 0);
  // Whoever the name points at next: same port, another loopback address.
  QTcpServer elsewhere;
  ASSERT_TRUE(elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.2")), port));
  int reachedElsewhere = 0;
  QObject::connect(&elsewhere, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = elsewhere.nextPendingConnection()) {
      ++reachedElsewhere;
      s->abort();
    }
  });
  const QString url = QStringLiteral("ws://studio.test:%1").arg(port);
  const DaemonProbeIdentity identity{.expectedDaemonId = daemon.daemonId(),
                                     .expectedPublicKeyBase64 = daemon.publicKeyBase64()};

  struct Row {
    const char* name;
    bool keepAddress;  // whether the attempt carries the address the probe proved
    bool tokenSent;
  };
  for (const Row& row : {Row{"the proved address", true, true}, Row{"a proof without its address", false, false}}) {
    SCOPED_TRACE(row.name);
    auto resolver = std::make_shared<ScriptedResolver>(QStringList{"127.0.0.1", "127.0.0.2"});
    const DaemonDirectReachabilityProbe probe(resolver);
    auto probed = testing::start(probe.probe(url, identity, Millis(3000)));
    ASSERT_TRUE(testing::waitFor([&] { return probed->has_value(); }));
    const DaemonDirectReachabilityResult result = **probed;
    ASSERT_EQ(result.state, DaemonDirectReachabilityState::reachable) << result.reason.value_or(QString()).toStdString();
    ASSERT_TRUE(result.identityVerified);
    EXPECT_EQ(result.verifiedAddress, std::optional<QString>(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(result.target, std::optional<QString>(QStringLiteral("studio.test:%1").arg(port))) << "named as given";

    const int authsBefore = static_cast<int>(daemon.authTokens().size());
    DaemonClient client;
    client.setConnectionId(QStringLiteral("c1"));
    const DaemonRouteAttempt attempt =
        DaemonRouteAttempt::direct(url, daemon.daemonId(), Millis(3000), DaemonIdentity::verified,
                                   row.keepAddress ? result.verifiedAddress : std::nullopt);
    auto connected = testing::start(client.connectViaRouteAttempt(std::nullopt, attempt, QStringLiteral("cap_1_x"), {}, std::nullopt));
    ASSERT_TRUE(testing::waitFor([&] { return connected->has_value(); }, 8000));
    ASSERT_TRUE(connected->value().ok());
    EXPECT_EQ(connected->value().value(), row.tokenSent);
    (void)testing::pumpEvents(100);
    EXPECT_EQ(static_cast<int>(daemon.authTokens().size()) - authsBefore, row.tokenSent ? 1 : 0);
    EXPECT_EQ(reachedElsewhere, 0) << "nothing went where the name points now";
    EXPECT_EQ(resolver->asked(), QStringList{"studio.test"}) << "the name is resolved once, for the probe";
    auto closing = testing::start(client.disconnect());
    ASSERT_TRUE(testing::waitFor([&] { return *closing; }));
  }
}

}  // namespace
}  // namespace wendrake
