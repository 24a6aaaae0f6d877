// Recovery of a running session end to end, against the test hub and the test daemon
// on loopback and a fake clock: a daemon that goes away mid-session is retried at
// 1, 2, 5 and 10 s under its root reason and re-attached once it is back; panes that
// tmux no longer knows are re-read and retargeted.
#include <QCoreApplication>

#include "app/models/connection.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/daemon_topology_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/route/daemon_route_history.h"
#include "app/services/session/pane_select_result.h"
#include "app/services/session/session_input_delivery.h"
#include "app/services/session/session_service.h"
#include "app/services/terminal/terminal_content.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/peers/port_hold.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_pane.h"

namespace wendrake {
namespace {

struct EndToEndLine {
  QString message;
  Json ctx;
};

class SessionRecoveryEndToEnd : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    ASSERT_NE(daemon.listen(), 0);
    pane.setAnswersAttach(true);
    pane.setText(QStringLiteral("$ ready"));
  }

  void TearDown() override {
    outputs.clear();
    outputSub.cancel();
    container.reset();
  }

  void signInWithMachine() { signInWithMachines({{QStringLiteral("c1"), &daemon}}); }

  // Signs in with one machine per daemon in the hub's tree (direct address and key)
  // and one saved connection each.
  void signInWithMachines(const std::vector<std::pair<QString, peers::TestDaemon*>>& machines,
                          const std::optional<QString>& directUrl = std::nullopt) {
    QList<testing::FixtureMachine> listed;
    for (const auto& [conn, d] : machines) {
      listed.push_back(testing::FixtureMachine{.node = d->daemonId(),
                                               .hostId = QStringLiteral("h-") + conn,
                                               .directWebSocketUrls = {directUrl.value_or(d->url())},
                                               .daemonPublicKey = d->publicKeyBase64()});
    }
    const Json frame = testing::hubTreeSnapshotFrame(1, listed);
    hub.onConnected([this, frame](const peers::HubWsConnection& c) { hub.push(c.id, frame); });
    connectSignedIn({overrideWithValue(directRouteAllowsLoopbackProvider, true),
                     overrideWith(sessionServiceProvider, [this](Ref& ref) {
                       SessionServiceSeams seams;
                       seams.telemetry = [this](SessionServiceSeams::Level, const QString&, const QString& event,
                                                const Json& ctx, const std::optional<QString>&) {
                         events.push_back({event, ctx});
                       };
                       seams.phoneLog = [this](const QString&, const QString& message, const Json& ctx) {
                         logged.push_back({message, ctx});
                       };
                       return std::make_unique<SessionServiceNotifier>(sessionServiceDeps(ref.container()),
                                                                       std::move(seams));
                     })});
    ASSERT_TRUE(settle([&] { return state().treeSnapshot.has_value(); }));
    for (const auto& [conn, d] : machines) {
      Connection connection;
      connection.id = conn;
      connection.name = QStringLiteral("studio-") + conn;
      connection.daemonId = d->daemonId();
      auto added = testing::start(container->read(connectionsProvider).add(connection));
      ASSERT_TRUE(testing::waitFor([&] { return added->has_value(); }));
    }
    std::shared_ptr<DaemonClient> client = container->read(daemonClientProvider);
    outputSub = client->outputStream().listen([this](const TerminalContent& c) { outputs.push_back(c); });
  }

  SessionServiceNotifier& service() { return container->read(sessionServiceProvider); }

  void setUpSession(const QString& conn = QStringLiteral("c1")) {
    const size_t seen = outputs.size();
    service().clearForTransition(conn);
    auto done = testing::start(service().connectAndSetup(conn));
    for (int i = 0; i < 400 && !*done; ++i) advance(Millis(50));
    ASSERT_TRUE(*done);
    ASSERT_TRUE(settle([&] { return outputs.size() > seen; }));
    advance(Millis(100));
    ASSERT_TRUE(attachedPane().has_value());
    EXPECT_EQ(service().state().connectionId, std::optional<QString>(conn));
  }

  std::optional<QString> attachedPane() {
    const auto* attached = std::get_if<AttachAttached>(&service().state().attach);
    if (!attached || !service().attachDebugSnapshot()["pendingDaemonAttach"].is_null()) return std::nullopt;
    return attached->paneId;
  }

  std::vector<EndToEndLine> loggedAs(const QString& message) const {
    std::vector<EndToEndLine> out;
    for (const EndToEndLine& l : logged) {
      if (l.message == message) out.push_back(l);
    }
    return out;
  }
  std::vector<EndToEndLine> eventsAs(const QString& event) const {
    std::vector<EndToEndLine> out;
    for (const EndToEndLine& l : events) {
      if (l.message == event) out.push_back(l);
    }
    return out;
  }
  static QString text(const Json& ctx, const char* key) { return json::readQString(ctx, key).value_or(QString()); }

  // The routes the history holds for the machine, newest first, by stored name.
  QStringList historyRoutes(const QString& conn = QStringLiteral("c1")) {
    QStringList routes;
    for (const DaemonRouteHistoryEntry& e : container->state(daemonRouteHistoryProvider).entriesFor(conn)) {
      routes << daemonTopologyRouteName(e.route);
    }
    return routes;
  }

  // Runs the fake clock in 100 ms steps, with a moment of real time for loopback I/O
  // after each, until `done` holds or `limit` has passed.
  bool runUntil(const std::function<bool()>& done, Millis limit) {
    for (Millis spent{0}; spent < limit; spent += Millis(100)) {
      if (done()) return true;
      clock.advance(Millis(100));
      (void)testing::pumpEvents(2);
    }
    return done();
  }
  void run(Millis by) { (void)runUntil([] { return false; }, by); }

  // The daemon's tree lists %7 and a second pane %8 in the same window; an attach
  // of either is answered with its screen unless the pane is `gone`, and the tree
  // goes unanswered while `treeSilent` holds.
  void serveTwoPanes() {
    other.paneId = QStringLiteral("%8");
    other.text = QStringLiteral("$ other");
    daemon.on(QStringLiteral("ListTree"), [this](const peers::DaemonMessage& m, const peers::DaemonReply& reply) {
      if (treeSilent) return;
      const QString listing = pane.treeListing().trimmed();
      QStringList fields = listing.split(QStringLiteral("|||"));
      fields[6] = QStringLiteral("1");
      fields[7] = QStringLiteral("%8");
      fields[8] = QStringLiteral("0");
      Json tree = Json::object();
      tree["type"] = "Tree";
      tree["request_id"] = json::readInt(m.map, "request_id").value_or(0);
      tree["output"] = (listing + u'\n' + fields.join(QStringLiteral("|||"))).toStdString();
      reply(tree);
    });
    const peers::DaemonHandler attach = [this](const peers::DaemonMessage& m, const peers::DaemonReply& reply) {
      const QString target = paneOf(m);
      if (gone.contains(target) || (target != QStringLiteral("%7") && target != QStringLiteral("%8"))) {
        reply(peers::TestDaemon::errorFrame(QStringLiteral("can't find pane ") + target));
        return;
      }
      peers::TestPaneScreen& screen = target == QStringLiteral("%8") ? other : own;
      ++screen.seq;
      reply(peers::TestDaemon::checkpoint(screen));
    };
    own = pane.screen();
    daemon.on(QStringLiteral("Attach"), attach);
    daemon.on(QStringLiteral("SwitchAttach"), attach);
  }
  static QString paneOf(const peers::DaemonMessage& m) {
    return json::readQString(m.map, "pane").value_or(json::readQString(m.map, "pane_id").value_or(QString()));
  }
  // The attaches sent for a pane, plain and switching.
  int attachesTo(const QString& paneId, const QString& type = {}) const {
    int n = 0;
    for (const QString& t : {QStringLiteral("Attach"), QStringLiteral("SwitchAttach")}) {
      if (!type.isEmpty() && t != type) continue;
      for (const peers::DaemonMessage& m : daemon.messagesOfType(t)) n += paneOf(m) == paneId ? 1 : 0;
    }
    return n;
  }

  peers::TestPaneScreen own;
  peers::TestPaneScreen other;
  QStringList gone;
  bool treeSilent = false;

  peers::TestDaemon daemon;
  peers::TestDaemonPane pane{daemon, QStringLiteral("%7")};
  std::vector<TerminalContent> outputs;
  Subscription outputSub;
  std::vector<EndToEndLine> logged;
  std::vector<EndToEndLine> events;
};

TEST_F(SessionRecoveryEndToEnd, ALostDaemonIsRetriedUnderItsRootReasonAndReattachedWhenBack) {
  signInWithMachine();
  setUpSession();
  const size_t attachesBefore = daemon.messagesOfType(QStringLiteral("Attach")).size();
  logged.clear();

  daemon.stop();
  ASSERT_TRUE(runUntil([&] { return loggedAs(QStringLiteral("retry_scheduled")).size() >= 4; }, Millis(30000)));
  const std::vector<EndToEndLine> begins = loggedAs(QStringLiteral("begin"));
  ASSERT_GE(begins.size(), 4u);
  EXPECT_EQ(text(begins[0].ctx, "reason"), QStringLiteral("daemon-disconnect")) << "one recovery for the loss";
  for (size_t i = 1; i < begins.size(); ++i) {
    EXPECT_EQ(text(begins[i].ctx, "reason"), QStringLiteral("retry-after-daemon-disconnect")) << i;
    EXPECT_EQ(json::readInt(begins[i].ctx, "attempt").value_or(-1), static_cast<qint64>(i)) << i;
  }
  const std::vector<EndToEndLine> retries = loggedAs(QStringLiteral("retry_scheduled"));
  const std::vector<qint64> expected{1000, 2000, 5000, 10000};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(json::readInt(retries[i].ctx, "delay_ms").value_or(-1), expected[i]) << i;
    EXPECT_EQ(text(retries[i].ctx, "reason"), QStringLiteral("daemon-disconnect")) << i;
    EXPECT_EQ(json::readInt(retries[i].ctx, "attempt").value_or(-1), static_cast<qint64>(i + 1)) << i;
  }
  // Every route failing is raised by the connect: each run ends as an "error", not as a
  // reconnect that came back unauthenticated.
  EXPECT_GE(eventsAs(QStringLiteral("error")).size(), 4u);

  ASSERT_TRUE(daemon.restart());
  ASSERT_TRUE(runUntil([&] { return !loggedAs(QStringLiteral("ok")).empty() && attachedPane().has_value(); },
                       Millis(15000)));
  EXPECT_EQ(text(loggedAs(QStringLiteral("ok"))[0].ctx, "reason"), QStringLiteral("retry-after-daemon-disconnect"));
  EXPECT_EQ(attachedPane(), std::optional<QString>(QStringLiteral("%7")));
  EXPECT_GT(daemon.messagesOfType(QStringLiteral("Attach")).size(), attachesBefore) << "the pane was attached again";
  EXPECT_EQ(container->read(daemonClientProvider)->state(), DaemonConnectionState::authenticated);

  // The chain has ended: no further retries run on a healthy link.
  const size_t retriesAfter = loggedAs(QStringLiteral("retry_scheduled")).size();
  run(Millis(30000));
  EXPECT_EQ(loggedAs(QStringLiteral("retry_scheduled")).size(), retriesAfter);
}

// The history is fed by the session itself: nothing but the connect records it.
TEST_F(SessionRecoveryEndToEnd, TheRouteASessionConnectedOverIsRecordedAndStored) {
  signInWithMachine();
  EXPECT_TRUE(historyRoutes().isEmpty());
  setUpSession();
  ASSERT_TRUE(runUntil([&] { return !historyRoutes().isEmpty(); }, Millis(1000)));
  const std::optional<DaemonRouteHistoryEntry> latest =
      container->state(daemonRouteHistoryProvider).latestFor(QStringLiteral("c1"));
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->route, DaemonTopologyRoute::direct);
  EXPECT_EQ(latest->connectionName, std::optional<QString>(QStringLiteral("studio-c1")));
  ASSERT_TRUE(latest->target.has_value());
  EXPECT_TRUE(latest->target->startsWith(daemon.url())) << latest->target->toStdString();
  const std::optional<QString> stored = prefs->getString(QStringLiteral("wendrake_daemon_route_history_v1"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->contains(QStringLiteral("\"route\":\"direct\""))) << stored->toStdString();

  // A recovery over the same route adds nothing; the entry stays the newest.
  logged.clear();
  auto recovered = testing::start(service().recoverDaemonTransportWithResult(QStringLiteral("test")));
  ASSERT_TRUE(runUntil([&] { return recovered->has_value() && attachedPane().has_value(); }, Millis(15000)));
  EXPECT_TRUE(recovered->value_or(false));
  run(Millis(500));
  EXPECT_EQ(historyRoutes(), QStringList{QStringLiteral("direct")});
}

// The re-attach of a gone pane draws its error again; the cached screen that polling
// replays on restart must not pass for an answer, or the burst would never grow.
TEST_F(SessionRecoveryEndToEnd, StalePanesAreRetriedThenAvoidedAndBurstsCoalesce) {
  serveTwoPanes();
  signInWithMachine();
  setUpSession();
  const auto stale = [&](const QString& paneId) {
    daemon.send(peers::TestDaemon::errorFrame(QStringLiteral("Can't find pane ") + paneId));
  };

  // One report: the tree is read again and the same pane attached again.
  size_t trees = daemon.messagesOfType(QStringLiteral("ListTree")).size();
  int to7 = attachesTo(QStringLiteral("%7"));
  stale(QStringLiteral("%7"));
  ASSERT_TRUE(runUntil([&] { return !eventsAs(QStringLiteral("pane_stale_retry")).empty() && attachedPane(); },
                       Millis(5000)));
  EXPECT_GT(daemon.messagesOfType(QStringLiteral("ListTree")).size(), trees);
  EXPECT_EQ(attachesTo(QStringLiteral("%7")), to7 + 1);
  EXPECT_EQ(json::readInt(eventsAs(QStringLiteral("pane_stale_retry"))[0].ctx, "burst").value_or(-1), 1);
  EXPECT_EQ(attachedPane(), std::optional<QString>(QStringLiteral("%7")));

  // %7 is gone for good: its re-attach draws the same error, so the second report
  // within 8 s avoids it and the other pane of the tree is attached.
  gone << QStringLiteral("%7");
  events.clear();
  stale(QStringLiteral("%7"));
  ASSERT_TRUE(runUntil([&] { return !eventsAs(QStringLiteral("pane_stale_retarget")).empty() && attachedPane(); },
                       Millis(5000)));
  const EndToEndLine retarget = eventsAs(QStringLiteral("pane_stale_retarget"))[0];
  EXPECT_EQ(json::readInt(retarget.ctx, "burst").value_or(-1), 2);
  EXPECT_EQ(text(retarget.ctx, "stale_pane_id"), QStringLiteral("%7"));
  EXPECT_EQ(text(retarget.ctx, "pane_id"), QStringLiteral("%8"));
  EXPECT_EQ(attachedPane(), std::optional<QString>(QStringLiteral("%8")));

  // Three reports within a second while the first recovery still waits for the tree:
  // one recovery, the other two counted into the burst.
  treeSilent = true;
  events.clear();
  trees = daemon.messagesOfType(QStringLiteral("ListTree")).size();
  for (int i = 0; i < 3; ++i) {
    stale(QStringLiteral("%8"));
    // Each report is seen before the fake clock moves on (loopback is real time).
    const bool seen = testing::waitFor([&] {
      return i == 0 ? daemon.messagesOfType(QStringLiteral("ListTree")).size() > trees
                    : eventsAs(QStringLiteral("pane_stale_coalesced")).size() >= static_cast<size_t>(i);
    });
    ASSERT_TRUE(seen) << i;
    run(Millis(200));
  }
  const std::vector<EndToEndLine> coalesced = eventsAs(QStringLiteral("pane_stale_coalesced"));
  ASSERT_EQ(coalesced.size(), 2u);
  EXPECT_EQ(json::readInt(coalesced[0].ctx, "burst").value_or(-1), 2);
  EXPECT_EQ(json::readInt(coalesced[1].ctx, "burst").value_or(-1), 3);
  EXPECT_EQ(daemon.messagesOfType(QStringLiteral("ListTree")).size(), trees + 1) << "one tree read, one recovery";
  treeSilent = false;
  run(Millis(5000));
}

// One selection is one "SwitchAttach": the focus it records is not reconciled into a
// second switch toward the same pane.
TEST_F(SessionRecoveryEndToEnd, SelectingPanesSwitchesTheAttachAndReleasesTheLeftViewport) {
  serveTwoPanes();
  signInWithMachine();
  setUpSession();
  ASSERT_EQ(attachedPane(), std::optional<QString>(QStringLiteral("%7")));
  const auto select = [&](const QString& paneId) {
    auto result = testing::start(service().selectPane(paneId, QStringLiteral("selector-pane")));
    EXPECT_TRUE(testing::waitFor([&] { return result->has_value(); }));
    return result->value_or(PaneSelectResult::fail(QStringLiteral("unfinished")));
  };
  const auto releasesOf = [&](const QString& paneId) {
    int n = 0;
    for (const peers::DaemonMessage& m : daemon.messagesOfType(QStringLiteral("ViewportRelease"))) {
      n += paneOf(m) == paneId ? 1 : 0;
    }
    return n;
  };

  // A, B, A: each switch attaches the new pane as a switch and releases the left one.
  EXPECT_EQ(select(QStringLiteral("%8")), PaneSelectResult::success());
  EXPECT_TRUE(service().state().isPaneSwitching());
  ASSERT_TRUE(runUntil([&] { return attachedPane() == QStringLiteral("%8"); }, Millis(3000)));
  EXPECT_EQ(attachesTo(QStringLiteral("%8"), QStringLiteral("SwitchAttach")), 1);
  EXPECT_TRUE(runUntil([&] { return releasesOf(QStringLiteral("%7")) == 1; }, Millis(1000)));
  EXPECT_FALSE(service().state().isPaneSwitching());

  EXPECT_EQ(select(QStringLiteral("%7")), PaneSelectResult::success());
  ASSERT_TRUE(runUntil([&] { return attachedPane() == QStringLiteral("%7"); }, Millis(3000)));
  EXPECT_EQ(attachesTo(QStringLiteral("%7"), QStringLiteral("SwitchAttach")), 1);
  EXPECT_TRUE(runUntil([&] { return releasesOf(QStringLiteral("%8")) == 1; }, Millis(1000)));

  // The current pane again: re-attached without a switch, nothing released.
  const int plain = attachesTo(QStringLiteral("%7"), QStringLiteral("Attach"));
  EXPECT_EQ(select(QStringLiteral("%7")), PaneSelectResult::success());
  EXPECT_FALSE(service().state().isPaneSwitching());
  ASSERT_TRUE(runUntil([&] { return attachesTo(QStringLiteral("%7"), QStringLiteral("Attach")) == plain + 1; },
                       Millis(3000)));
  ASSERT_TRUE(runUntil([&] { return attachedPane().has_value(); }, Millis(3000)));
  EXPECT_EQ(releasesOf(QStringLiteral("%7")), 1);

  // Three selections before any reply: the last one is where the session ends.
  (void)select(QStringLiteral("%8"));
  (void)select(QStringLiteral("%7"));
  (void)select(QStringLiteral("%8"));
  run(Millis(2000));
  EXPECT_EQ(attachedPane(), std::optional<QString>(QStringLiteral("%8")));
}

TEST_F(SessionRecoveryEndToEnd, ReturningToAMachineAdoptsItsParkedTransportWithoutAnAuth) {
  peers::TestDaemon second;
  second.setDaemonId(QStringLiteral("test-daemon-b"));
  ASSERT_NE(second.listen(), 0);
  peers::TestDaemonPane secondPane{second, QStringLiteral("%3")};
  secondPane.setAnswersAttach(true);
  secondPane.setText(QStringLiteral("$ b"));
  signInWithMachines({{QStringLiteral("c1"), &daemon}, {QStringLiteral("c2"), &second}});
  std::shared_ptr<DaemonClient> client = container->read(daemonClientProvider);
  setUpSession(QStringLiteral("c1"));
  const int probesA = daemon.probeCount();

  // Claiming the live connection again leaves the session as it is.
  const SessionState live = service().state();
  service().clearForTransition(QStringLiteral("c1"));
  EXPECT_EQ(service().state(), live);

  setUpSession(QStringLiteral("c2"));
  EXPECT_TRUE(client->hasParkedTransport(QStringLiteral("c1"))) << "A was parked, not closed";
  const size_t authsA = daemon.messagesOfType(QStringLiteral("Auth")).size();
  const size_t attachesA = daemon.messagesOfType(QStringLiteral("Attach")).size();

  // Back to A: its transport is adopted; no probe and no "Auth", only the re-attach.
  setUpSession(QStringLiteral("c1"));
  EXPECT_EQ(daemon.messagesOfType(QStringLiteral("Auth")).size(), authsA);
  EXPECT_EQ(daemon.probeCount(), probesA);
  EXPECT_GT(daemon.messagesOfType(QStringLiteral("Attach")).size() +
                daemon.messagesOfType(QStringLiteral("SwitchAttach")).size(),
            attachesA);
  EXPECT_EQ(attachedPane(), std::optional<QString>(QStringLiteral("%7")));
  EXPECT_EQ(client->transportConnectionId(), std::optional<QString>(QStringLiteral("c1")));
  EXPECT_TRUE(client->hasParkedTransport(QStringLiteral("c2")));

  // And to B again, adopted the same way.
  const size_t authsB = second.messagesOfType(QStringLiteral("Auth")).size();
  setUpSession(QStringLiteral("c2"));
  EXPECT_EQ(second.messagesOfType(QStringLiteral("Auth")).size(), authsB);
  EXPECT_EQ(attachedPane(), std::optional<QString>(QStringLiteral("%3")));
  EXPECT_TRUE(client->hasParkedTransport(QStringLiteral("c1"))) << "A's transport waits parked";
}

// Keys queued for A stay A's while the session moves to B and back, both times by
// adopting a parked transport: B gets none of them, A gets them once.
TEST_F(SessionRecoveryEndToEnd, KeysQueuedForAMachineCrossParkedAdoptionsToItAlone) {
  peers::TestDaemon second;
  second.setDaemonId(QStringLiteral("test-daemon-b"));
  ASSERT_NE(second.listen(), 0);
  peers::TestDaemonPane secondPane{second, QStringLiteral("%3")};
  secondPane.setAnswersAttach(true);
  secondPane.setEchoesInput(true);
  second.setInputAcks(peers::DaemonInputAckScript{});
  pane.setEchoesInput(true);
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  signInWithMachines({{QStringLiteral("c1"), &daemon}, {QStringLiteral("c2"), &second}});
  std::shared_ptr<DaemonClient> client = container->read(daemonClientProvider);
  setUpSession(QStringLiteral("c2"));
  setUpSession(QStringLiteral("c1"));
  ASSERT_TRUE(client->hasParkedTransport(QStringLiteral("c2")));

  // A takes the keys in but never writes or acknowledges them: after the 2 s wait they
  // are queued under their delivery id.
  daemon.on(QStringLiteral("Input"), [](const peers::DaemonMessage&, const peers::DaemonReply&) {});
  OperationJournalNotifier& journal = container->read(operationJournalProvider);
  const QString op = journal
                         .acceptTerminalText(QStringLiteral("c1"), QStringLiteral("%7"), std::nullopt, false,
                                             UserOperationSource::liveKeyboard, QStringLiteral("abc"))
                         .id;
  auto typed = testing::start(service().sendKeyData(QStringLiteral("abc"), op));
  ASSERT_TRUE(runUntil([&] { return typed->has_value(); }, Millis(5000)));
  EXPECT_EQ(**typed, SendResult::queued);
  EXPECT_GT(service().state().queuedInputLength, 0);

  // To B: adopted, so no new "Auth"; none of A's keys reach it.
  const size_t authsB = second.messagesOfType(QStringLiteral("Auth")).size();
  setUpSession(QStringLiteral("c2"));
  EXPECT_EQ(second.messagesOfType(QStringLiteral("Auth")).size(), authsB) << "B's parked transport was adopted";
  EXPECT_TRUE(client->hasParkedTransport(QStringLiteral("c1")));
  run(Millis(5000));
  EXPECT_TRUE(second.messagesOfType(QStringLiteral("Input")).empty()) << "machine B got none of A's keys";
  EXPECT_TRUE(secondPane.inputs().isEmpty());

  // Back to A, adopted again, now writing: the keys arrive once.
  daemon.on(QStringLiteral("Input"), {});
  const size_t authsA = daemon.messagesOfType(QStringLiteral("Auth")).size();
  setUpSession(QStringLiteral("c1"));
  EXPECT_EQ(daemon.messagesOfType(QStringLiteral("Auth")).size(), authsA) << "A's parked transport was adopted";
  ASSERT_TRUE(runUntil([&] { return !pane.inputs().isEmpty() && service().state().queuedInputLength == 0; },
                       Millis(15000)));
  run(Millis(3000));
  EXPECT_EQ(pane.inputs(), QStringList{QStringLiteral("abc")});
  EXPECT_EQ(journal.state().find(op)->status, UserOperationStatus::confirmed);
  EXPECT_TRUE(second.messagesOfType(QStringLiteral("Input")).empty());
}

TEST_F(SessionRecoveryEndToEnd, KeysTypedWhileTheDaemonIsAwayArriveOnceAfterRecovery) {
  pane.setEchoesInput(true);
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  signInWithMachine();
  setUpSession();
  OperationJournalNotifier& journal = container->read(operationJournalProvider);
  const auto typeKey = [&](const QString& key) {
    const QString id = journal
                           .acceptTerminalText(QStringLiteral("c1"), QStringLiteral("%7"), std::nullopt, false,
                                               UserOperationSource::liveKeyboard, key)
                           .id;
    auto out = testing::start(service().sendKeyData(key, id));
    EXPECT_TRUE(runUntil([&] { return out->has_value(); }, Millis(5000)));
    return std::make_pair(id, out->value_or(SendResult::dropped));
  };
  const auto statusOf = [&](const QString& id) {
    const UserOperation* op = journal.state().find(id);
    return op ? std::optional(op->status) : std::nullopt;
  };

  const auto a = typeKey(QStringLiteral("a"));
  const auto b = typeKey(QStringLiteral("b"));
  EXPECT_EQ(a.second, SendResult::sent);
  EXPECT_EQ(b.second, SendResult::sent);

  daemon.stop();
  ASSERT_TRUE(runUntil([&] { return !loggedAs(QStringLiteral("retry_scheduled")).empty(); }, Millis(5000)));
  const auto c = typeKey(QStringLiteral("c"));
  const auto d = typeKey(QStringLiteral("d"));
  EXPECT_EQ(c.second, SendResult::queued);
  EXPECT_EQ(d.second, SendResult::queued);

  ASSERT_TRUE(daemon.restart());
  ASSERT_TRUE(runUntil([&] { return attachedPane().has_value() && service().state().queuedInputLength == 0 &&
                                    pane.inputs().size() >= 4; },
                       Millis(30000)));
  run(Millis(3000));
  EXPECT_EQ(pane.inputs(), (QStringList{"a", "b", "c", "d"}));
  EXPECT_EQ(pane.screen().text, QStringLiteral("$ readyabcd")) << "every key exactly once";
  for (const auto& op : {a, b, c, d}) {
    EXPECT_EQ(statusOf(op.first), UserOperationStatus::confirmed) << op.first.toStdString();
  }
}

// The session runs over a relay-type route while the machine's direct address is dead;
// the direct address comes alive on a second port of the same daemon later. The hub
// offers its relay bridge and its proxy, both to the same daemon: the two are raced
// and the session runs over the winner.
class SessionDirectUpgradeEndToEnd : public SessionRecoveryEndToEnd {
 protected:
  void SetUp() override {
    SessionRecoveryEndToEnd::SetUp();
    directPort = daemon.listenSecond();
    ASSERT_NE(directPort, 0);
    daemon.closeSecond();
    hold = std::make_unique<peers::PortHold>(directPort);
    ASSERT_TRUE(hold->held());
    hub.registerDaemon(daemon.daemonId(), daemon.url());
  }

  void setUpOverTheRace() {
    signInWithMachines({{QStringLiteral("c1"), &daemon}}, daemon.secondUrl());
    setUpSession();
    const std::vector<EndToEndLine> races = loggedAs(QStringLiteral("race"));
    ASSERT_EQ(races.size(), 1u);
    EXPECT_EQ(json::readInt(races[0].ctx, "raced").value_or(-1), 2);
    // Both go through this hub to the same daemon: which one wins is not given. The
    // second starts 250 ms after the first unless the first fails, so a fast winner
    // may be the only candidate listed.
    route = text(races[0].ctx, "winner");
    ASSERT_TRUE(route == QStringLiteral("regional_relay") || route == QStringLiteral("hub_proxy")) << route.toStdString();
    EXPECT_TRUE(text(races[0].ctx, "candidates").contains(route + QStringLiteral("@127.0.0.1 ok")))
        << text(races[0].ctx, "candidates").toStdString();
    ASSERT_EQ(container->read(daemonClientProvider)->routeName(), std::optional<QString>(route)) << "the winner goes first";
    const std::vector<EndToEndLine> connected = loggedAs(QStringLiteral("connected"));
    ASSERT_FALSE(connected.empty());
    EXPECT_TRUE(text(connected.back().ctx, "summary").startsWith(route)) << text(connected.back().ctx, "summary").toStdString();
    connectedAt = clock.monotonic();
  }

  // The relay offered for the daemon leads nowhere (the hub refuses its bridge), so
  // the proxy wins every race.
  void offerADeadRelay() {
    hub.setRelayRoutes(daemon.daemonId(), {.urls = QStringList{hub.relayUrl(QStringLiteral("nobody-here"))}});
  }

  Millis sinceConnect() const { return clock.monotonic() - connectedAt; }

  quint16 directPort = 0;
  // The dead address stays ours until the test brings it alive.
  std::unique_ptr<peers::PortHold> hold;
  Millis connectedAt{0};
  QString route;  // the race's winner, "regional_relay" or "hub_proxy"
};

// A check probes a dead address for up to 2.5 s and the next one is timed from its
// end, so the second check runs until about 33 s; the port opens after it, and the
// third check (45 s later) is the one that finds it.
TEST_F(SessionDirectUpgradeEndToEnd, TheDirectAddressComingAliveIsProvedAndCutOverTo) {
  setUpOverTheRace();
  ASSERT_TRUE(runUntil([&] { return sinceConnect() >= Millis(36000); }, Millis(37000)));
  EXPECT_TRUE(loggedAs(QStringLiteral("cutover_probation")).empty()) << "the checks at 8 and 28 s found it dead";
  hold->release();
  ASSERT_EQ(daemon.listenSecond(), directPort);

  ASSERT_TRUE(runUntil([&] { return !loggedAs(QStringLiteral("cutover_probation")).empty(); }, Millis(50000)));
  EXPECT_GE(sinceConnect(), Millis(73000)) << "the third check finds it";
  // The fourth would be 45 s later; loopback I/O under load lets the fake clock run on
  // a little while the probe's sockets work.
  EXPECT_LT(sinceConnect(), Millis(95000));
  const Millis probationAt = clock.monotonic();
  ASSERT_TRUE(runUntil([&] { return !loggedAs(QStringLiteral("cutover_promote")).empty(); }, Millis(15000)));
  EXPECT_GE(clock.monotonic() - probationAt, Millis(5000)) << "a full probation";
  ASSERT_TRUE(runUntil(
      [&] {
        return container->read(daemonClientProvider)->routeName() == QStringLiteral("direct") &&
               attachedPane().has_value();
      },
      Millis(15000)));
  EXPECT_FALSE(daemon.authsOnPort(directPort).empty());
  const std::vector<EndToEndLine> oks = loggedAs(QStringLiteral("ok"));
  ASSERT_FALSE(oks.empty());
  EXPECT_EQ(text(oks.back().ctx, "reason"), QStringLiteral("direct-upgrade"));
  EXPECT_EQ(attachedPane(), std::optional<QString>(QStringLiteral("%7")));
  const QString before = route == QStringLiteral("hub_proxy") ? QStringLiteral("hubProxy") : QStringLiteral("regionalRelay");
  EXPECT_EQ(historyRoutes(), (QStringList{QStringLiteral("direct"), before})) << "the direct route is the newest";
  // One transport is left, the direct one: the candidate, the race's probes and the
  // old route are all closed, and no overtaken connect kept a socket.
  EXPECT_TRUE(runUntil([&] { return daemon.openConnectionCount() == 1; }, Millis(5000)))
      << daemon.openConnectionCount();
  for (const peers::HubBridgeConnection& c : hub.bridgeConnections()) EXPECT_FALSE(c.open) << c.id;
}

// The history says the proxy worked last, so a recovery plans it ahead of the relay
// that the setup plan had first.
TEST_F(SessionDirectUpgradeEndToEnd, ARecoveryPlansTheRouteThatLastWorkedFirst) {
  offerADeadRelay();
  setUpOverTheRace();
  ASSERT_EQ(route, QStringLiteral("hub_proxy"));
  EXPECT_EQ(text(loggedAs(QStringLiteral("plan")).back().ctx, "summary"), QStringLiteral("regional_relay -> hub_proxy"));
  ASSERT_TRUE(runUntil([&] { return !historyRoutes().isEmpty(); }, Millis(1000)));
  EXPECT_EQ(historyRoutes(), QStringList{QStringLiteral("hubProxy")});

  // The proxy's bridge closes under the session; the recovery replans.
  logged.clear();
  int bridge = 0;
  for (const peers::HubBridgeConnection& c : hub.bridgeConnections()) {
    if (c.kind == QStringLiteral("proxy") && c.open) bridge = c.id;
  }
  ASSERT_NE(bridge, 0);
  hub.closeBridge(bridge, 1011, QStringLiteral("bridge restarting"));
  ASSERT_TRUE(runUntil([&] { return !loggedAs(QStringLiteral("ok")).empty() && attachedPane().has_value(); },
                       Millis(20000)));
  const std::vector<EndToEndLine> plans = loggedAs(QStringLiteral("plan"));
  ASSERT_FALSE(plans.empty());
  EXPECT_EQ(text(plans[0].ctx, "summary"), QStringLiteral("hub_proxy -> regional_relay")) << "the proxy first";
  EXPECT_EQ(container->read(daemonClientProvider)->routeName(), std::optional<QString>(QStringLiteral("hub_proxy")));
  EXPECT_EQ(historyRoutes(), QStringList{QStringLiteral("hubProxy")});
}

TEST_F(SessionDirectUpgradeEndToEnd, HubHealthReturningWakesTheRecoveryAndStepsTheRetryBack) {
  setUpOverTheRace();
  std::shared_ptr<DaemonClient> client = container->read(daemonClientProvider);

  logged.clear();
  daemon.stop();
  // Through the hub's bridge the loss takes longer to show than on the daemon's own port.
  ASSERT_TRUE(runUntil([&] { return loggedAs(QStringLiteral("retry_scheduled")).size() >= 3; }, Millis(60000)));
  EXPECT_EQ(json::readInt(loggedAs(QStringLiteral("retry_scheduled"))[2].ctx, "delay_ms").value_or(-1), 5000);

  // The hub drops its connections; the link coming back healthy wakes the recovery at
  // once, and the retry after it waits as long as the one it cancelled.
  hub.closeAll(1001, QStringLiteral("restarting"));
  ASSERT_TRUE(runUntil([&] { return !loggedAs(QStringLiteral("hub_health_wake")).empty(); }, Millis(15000)));
  const size_t before = loggedAs(QStringLiteral("retry_scheduled")).size();
  const qint64 cancelledDelay =
      json::readInt(loggedAs(QStringLiteral("retry_scheduled"))[before - 1].ctx, "delay_ms").value_or(-1);
  ASSERT_TRUE(runUntil([&] { return loggedAs(QStringLiteral("retry_scheduled")).size() > before; }, Millis(15000)));
  const EndToEndLine next = loggedAs(QStringLiteral("retry_scheduled"))[before];
  EXPECT_EQ(json::readInt(next.ctx, "delay_ms").value_or(-1), cancelledDelay) << "stepped back one place";
  EXPECT_EQ(text(next.ctx, "reason"), QStringLiteral("hub-health"));
  bool woke = false;
  for (const EndToEndLine& l : loggedAs(QStringLiteral("begin"))) {
    woke = woke || text(l.ctx, "reason") == QStringLiteral("hub-health-wake");
  }
  EXPECT_TRUE(woke);

  ASSERT_TRUE(daemon.restart());
  ASSERT_TRUE(runUntil([&] { return !loggedAs(QStringLiteral("ok")).empty() && attachedPane().has_value(); },
                       Millis(20000)));
  EXPECT_EQ(client->state(), DaemonConnectionState::authenticated);
  EXPECT_EQ(attachedPane(), std::optional<QString>(QStringLiteral("%7")));
}

TEST_F(SessionDirectUpgradeEndToEnd, AnImpostorAtTheDirectAddressIsNeverACandidate) {
  peers::TestDaemon impostor;  // the same id, another key
  setUpOverTheRace();
  ASSERT_TRUE(runUntil([&] { return sinceConnect() >= Millis(30000); }, Millis(31000)));
  hold->release();
  ASSERT_EQ(impostor.listen(directPort), directPort);
  run(Millis(60000));
  EXPECT_GE(impostor.probeCount(), 1) << "the check did look at the address";
  EXPECT_TRUE(loggedAs(QStringLiteral("cutover_probation")).empty());
  EXPECT_TRUE(impostor.messagesOfType(QStringLiteral("Auth")).empty()) << "no token for the impostor";
  EXPECT_EQ(container->read(daemonClientProvider)->routeName(), std::optional<QString>(route));
  EXPECT_TRUE(attachedPane().has_value());
}

}  // namespace
}  // namespace wendrake
