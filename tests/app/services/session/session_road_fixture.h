/*
 * Takes a session from sign-in to a proven pane attach. signInWithMachine prepares the hub's tree,
 * signs in with a session service that reports into events, saves the connection and listens to
 * terminal output. runSetup then claims that connection and steps the clock until the setup
 * coroutine ends, and expectAttachedAndProven compares the service's state with the messages the
 * daemon got and the first output. The sign-in has to come first, because the setup needs the
 * saved connection and setUp waits for output that reaches the test through that subscription.
 */
#pragma once
// The session service of a signed-in client against the test hub and the test daemon
// on loopback, on a fake clock: the machine in the hub's tree with its direct address
// and key, one saved connection "c1" ("studio"), the shared client's output and the
// service's telemetry kept.

#include <QCoreApplication>

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/services/auth/offline_grant_store.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/session/session_service.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/terminal/terminal_content.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_pane.h"

namespace wendrake::testing {

class SessionRoadTest : public HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    // A port of 0 means that listening failed. The daemon has to listen before a test asks it for
    // an address to sign in with.
    ASSERT_NE(daemon.listen(), 0);
    pane.setAnswersAttach(true);
    pane.setText(QStringLiteral("$ ready"));
  }

  void TearDown() override {
    outputs.clear();
    outputSub.cancel();
    // The container belongs to the base class, so without this reset it would outlive this class's
    // own members. Resetting it here lets the service go while events, which its telemetry
    // callback writes to, still exists.
    container.reset();
  }

  // Signs in with the machine in the hub's tree at `directUrl`.
  void signInWithMachine(const QString& directUrl) {
    Json frame = hubTreeSnapshotFrame(
        1, {FixtureMachine{.node = QStringLiteral("test-daemon"), .hostId = QStringLiteral("h1")}});
    frame["machines"][0]["direct_websocket_urls"] = Json::array({directUrl.toStdString()});
    frame["machines"][0]["daemon_public_key"] = daemon.publicKeyBase64().toStdString();
    // The handler is set before signing in, so that the connection made by the sign-in already
    // gets the tree. It copies the frame because it can run again for a later connection, after
    // this function has returned.
    hub.onConnected([this, frame](const peers::HubWsConnection& c) { hub.push(c.id, frame); });
    // The machine's direct address is on loopback, so the direct route is open to these tests only
    // with this override.
    connectSignedIn({overrideWithValue(directRouteAllowsLoopbackProvider, true),
                     overrideWith(sessionServiceProvider, [this](Ref& ref) {
                       SessionServiceSeams seams;
                       seams.telemetry = [this](SessionServiceSeams::Level, const QString&, const QString& event,
                                                const Json& ctx, const std::optional<QString>&) {
                         events.push_back({event, ctx});
                       };
                       return std::make_unique<SessionServiceNotifier>(sessionServiceDeps(ref.container()),
                                                                       std::move(seams));
                     })});
    ASSERT_TRUE(settle([&] { return state().treeSnapshot.has_value(); }));
    Connection connection;
    connection.id = QStringLiteral("c1");
    connection.name = QStringLiteral("studio");
    connection.daemonId = QStringLiteral("test-daemon");
    saved = connection;
    auto added = start(container->read(connectionsProvider).add(connection));
    ASSERT_TRUE(waitFor([&] { return added->has_value(); }));
    std::shared_ptr<DaemonClient> client = container->read(daemonClientProvider);
    // Listening starts before any setup, so outputs.front() is the first content the client
    // delivers, which expectAttachedAndProven relies on.
    outputSub = client->outputStream().listen([this](const TerminalContent& c) { outputs.push_back(c); });
  }

  SessionServiceNotifier& service() { return container->read(sessionServiceProvider); }
  SessionServiceMembers& m() { return service().members(); }

  // Claims c1 and runs the setup to its end, moving the clock for the probe and plans.
  void setUp(SessionServiceNotifier::SetupRequest request = {}) {
    // Differs from gtest's SetUp only in its case: a test calls this one itself, after
    // signInWithMachine.
    runSetup(request);
    ASSERT_TRUE(settle([&] { return !outputs.empty(); }));
    advance(Millis(100));
  }
  void runSetup(SessionServiceNotifier::SetupRequest request = {}, Millis limit = Millis(20000)) {
    // The claim has to precede connectAndSetup, which leaves the state untouched for a connection
    // that is not claimed.
    service().clearForTransition(QStringLiteral("c1"));
    auto done = start(service().connectAndSetup(QStringLiteral("c1"), request));
    // Small steps let the coroutine run on between timers. The default limit allows 20000 / 50 =
    // 400 steps, and the loop ends early once the setup is done.
    for (Millis spent{0}; spent < limit && !*done; spent += Millis(50)) advance(Millis(50));
    ASSERT_TRUE(*done);
  }

  int count(const QString& event) const {
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == event; }));
  }

  // An unexpired offline grant of the test daemon for the signed-in account, as an
  // earlier capability fetch would have left it.
  QString storeOfflineGrant() {
    const QString token = QStringLiteral("grant_77_test-daemon");
    OfflineGrantStore grants(secure);
    OfflineGrant grant{.daemonId = QStringLiteral("test-daemon"),
                       .accountId = container->state(authProvider).accountId.value_or(QString()),
                       .token = token,
                       .expiresAt = Clock::current().wallSeconds() + 3600};
    auto put = start(grants.put(grant));
    // The outer optional tells that the coroutine finished, the inner value that the store took
    // the grant. Waiting here also keeps grants alive until the write is over.
    EXPECT_TRUE(waitFor([&] { return put->has_value() && bool(**put); }));
    return token;
  }

  // The capability token of one route kind, or the text of its failure.
  std::pair<QString, QString> tokenFor(const QString& label) {
    // The lambda captures nothing and takes the route by value: parameters are kept in the
    // coroutine's frame, while captures would go with the temporary lambda at the end of this
    // statement.
    auto out = start([](SessionServiceMembers& mm, QString route) -> QCoro::Task<std::pair<QString, QString>> {
      try {
        QCoro::Task<QString> minting = mm.daemonAuthTokenForRoute(QStringLiteral("test-daemon"), route, std::nullopt);
        QString token = co_await std::move(minting);
        co_return std::make_pair(token, QString());
      } catch (const std::exception& e) {
        co_return std::make_pair(QString(), QString::fromStdString(e.what()));
      }
    }(m(), label));
    EXPECT_TRUE(waitFor([&] { return out->has_value(); }));
    // One side of the pair is filled: the token on success, or the failure's text, which is
    // "unfinished" when the wait ran out.
    return out->value_or(std::make_pair(QString(), QStringLiteral("unfinished")));
  }

  void expectAttachedAndProven() {
    const SessionState& s = service().state();
    EXPECT_TRUE(s.isSetupComplete);
    EXPECT_FALSE(s.setupError.has_value()) << s.setupError.value_or(QString()).toStdString();
    const auto* attached = std::get_if<AttachAttached>(&s.attach);
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->paneId, QStringLiteral("%1"));
    EXPECT_EQ(attached->session, QStringLiteral("main"));
    EXPECT_TRUE(service().attachDebugSnapshot()["pendingDaemonAttach"].is_null()) << "the frame proved the attach";
    ASSERT_FALSE(daemon.messagesOfType(QStringLiteral("Attach")).empty());
    // Index 0 is the first Attach the daemon ever got, so this check fits a session after its
    // first setup. A missing generation reads as -1 and fails the check for at least 1.
    const qint64 sentGeneration = json::readInt(daemon.messagesOfType(QStringLiteral("Attach"))[0].map,
                                                "attach_generation")
                                      .value_or(-1);
    EXPECT_GE(sentGeneration, 1);
    EXPECT_EQ(outputs.front().attachGeneration(), sentGeneration) << "the checkpoint carries the attach's generation";
    EXPECT_EQ(outputs.front().content(), QStringLiteral("$ ready"));
  }

  peers::TestDaemon daemon;
  // Built on daemon, so it has to stay declared after it.
  peers::TestDaemonPane pane{daemon};
  Connection saved;
  std::vector<TerminalContent> outputs;
  Subscription outputSub;
  std::vector<std::pair<QString, Json>> events;
};

}  // namespace wendrake::testing
