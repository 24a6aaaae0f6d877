// The session service's recovery and movement over a real DaemonClient and the test
// daemon on a fake clock: the retry chain, deferral, network debounce, stale panes,
// focus reconciliation, parked adoption, the resize refusals and the pane selections.
#include "app/services/session/session_service.h"

#include "app/models/tmux_cursor.h"
#include "app/models/tmux_session.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/pane_focus_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/daemon/machine_transport_pool.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/session/pane_select_result.h"
#include "app/services/session/session_service_impl.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/session/session_service_fixture.h"
#include "tests/app/services/terminal/terminal_polling_port.h"
#include "tests/peers/test_daemon_pane.h"

namespace wendrake {
namespace {

using RecoveryLine = testing::SessionServiceLine;

// The pane at index 0 is the active one, so a window built from these panes has one active pane as
// long as its indexes are distinct and start at 0.
TmuxPane recoveryPane(const QString& id, int index) {
  TmuxPane p;
  p.id = id;
  p.index = index;
  p.active = index == 0;
  return p;
}

// main: window 0 {%1, %2}.
QList<TmuxSession> recoveryTwoPaneTree() {
  TmuxWindow w;
  w.index = 0;
  w.active = true;
  w.panes = {recoveryPane("%1", 0), recoveryPane("%2", 1)};
  TmuxSession s;
  s.name = QStringLiteral("main");
  s.windows = {w};
  return {s};
}

// Drives the service through its own entry points and, by way of m(), through its internals, then
// reads back what it logged. Most tests publish an attached state by hand first, so that recovery
// and focus logic have a pane to start from without a real attach having to complete.
class SessionRecoveryRoad : public testing::SessionServiceFixture {
 protected:
  void SetUp() override {
    // The link layer is set up before the service is started on the two-pane tree, so %1 and %2
    // are known before a test body runs.
    DaemonLinkFixture::SetUp();
    startSessionService(recoveryTwoPaneTree());
  }

  // A completed daemon session on c1, attached to `pane`.
  void publishAttached(const QString& pane) {
    // This writes the state straight into the service and sends nothing to the daemon. It works
    // with or without a live connection, which is why the retry test can begin as attached and
    // have no link at all.
    SessionState s;
    s.connectionId = QStringLiteral("c1");
    s.isSetupComplete = true;
    s.attach = AttachAttached{.connectionId = "c1", .session = "main", .windowIndex = 0, .paneId = pane, .generation = 1};
    m().publish(s);
  }
  // Returns copies in the order they were logged, so a result stays valid when a test clears the
  // event list afterwards.
  std::vector<RecoveryLine> telemetryOf(const QString& event) const {
    std::vector<RecoveryLine> out;
    for (const RecoveryLine& l : events) {
      if (l.event == event) out.push_back(l);
    }
    return out;
  }
  // The phone log is a separate list from the telemetry. Some names, such as network_changed, turn
  // up in both, so a test has to ask the one it means.
  std::vector<RecoveryLine> phoneOf(const QString& message) const {
    std::vector<RecoveryLine> out;
    for (const RecoveryLine& l : phoneLines) {
      if (l.event == message) out.push_back(l);
    }
    return out;
  }
};

TEST_F(SessionRecoveryRoad, ALostTransportRetriesAt1_2_5_10sKeepsTheRootReasonAndHubHealthStepsBack) {
  publishAttached(QStringLiteral("%1"));
  service->fallbackToSsh();
  settle();
  // No saved machine: every recovery fails, so the chain runs on.
  for (int i = 0; i < 24; ++i) advance(Millis(10000));
  // The clock has moved 240 s in steps as long as the longest delay. The twentieth retry is
  // scheduled once nineteen waits are over: 1 + 2 + 5 + 16 × 10 = 168 s, so twenty entries are due
  // by now.
  const std::vector<RecoveryLine> retries = phoneOf(QStringLiteral("retry_scheduled"));
  // This has to stop the test on failure, because entry 19 is indexed below.
  ASSERT_GE(retries.size(), 20u);
  const qint64 want[] = {1000, 2000, 5000, 10000, 10000};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(retries[i].ctx["delay_ms"], want[i]) << i;
  EXPECT_EQ(retries[19].ctx["reason"], "daemon-disconnect") << "the reason does not grow";
  // The logged attempt counts from 1, so the entry at index 19 carries 20.
  EXPECT_EQ(retries[19].ctx["attempt"], 20);

  // Hub health returning while the third retry (5 s) waits: at once, then 5 s again.
  m().clearDaemonRecoveryRetry();
  phoneLines.clear();
  // A count of 2 selects the third delay, 5 s, without running the first two retries. The pending
  // timer was cleared above so that no retry of the earlier chain mixes into the lines read here.
  m()._recoveryRetryCount = 2;
  m().scheduleDaemonRecoveryRetry(QStringLiteral("daemon-disconnect"));
  ASSERT_EQ(phoneOf(QStringLiteral("retry_scheduled")).back().ctx["delay_ms"], 5000);
  // The move from disconnected to healthy ends the wait and starts a recovery at once. That
  // recovery fails too, for want of a saved machine, and schedules the next retry. The new delay
  // is 5 s again and not the 10 s that would follow in the chain, so being woken early costs no
  // step.
  m().onHubHealthForRecovery(HubPhase::disconnected, HubPhase::protocolHealthy);
  settle();
  EXPECT_EQ(phoneOf(QStringLiteral("hub_health_wake")).size(), 1u);
  const std::vector<RecoveryLine> after = phoneOf(QStringLiteral("retry_scheduled"));
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back().ctx["delay_ms"], 5000);
}

TEST_F(SessionRecoveryRoad, RecoveryWaitsForAnAttachInFlightUnlessTheLinkOrPaneIsGone) {
  ASSERT_TRUE(connected());
  service->clearForTransition(QStringLiteral("c1"));
  // Nothing lets the loop settle between this attach and the recovery below, so the recovery
  // starts while the attach is still open.
  m().attachDaemonAndRequireFrame(QStringLiteral("c1"), QStringLiteral("%1"), QStringLiteral("initial"),
                                  QStringLiteral("main"), 0);
  auto deferred = testing::start(service->recoverDaemonTransportWithResult(QStringLiteral("file-channel")));
  ASSERT_TRUE(testing::waitFor([&] { return deferred->has_value(); }));
  // Deferring means answering false promptly. The caller is not kept waiting until the attach
  // ends.
  EXPECT_FALSE(**deferred);
  ASSERT_EQ(phoneOf(QStringLiteral("deferred_attach_in_flight")).size(), 1u);
  EXPECT_EQ(phoneOf(QStringLiteral("deferred_attach_in_flight"))[0].ctx["pane_id"], "%1");
  // The same open attach does not hold back this reason, since an attach to a pane that is gone
  // has nothing to wait for. What the recovery returns is left unchecked; the proof is that the
  // deferred count stays at 1.
  auto stale = testing::start(service->recoverDaemonTransportWithResult(QStringLiteral("pane-stale")));
  ASSERT_TRUE(testing::waitFor([&] { return stale->has_value(); }));
  EXPECT_EQ(phoneOf(QStringLiteral("deferred_attach_in_flight")).size(), 1u) << "pane-stale is not deferred";
}

TEST_F(SessionRecoveryRoad, NetworkChangesWait250msOr5sWhileFlapping) {
  publishAttached(QStringLiteral("%1"));
  // The change is acted on when its timer runs out and not when it is reported: nothing is logged
  // at 200 ms, and one line is there at 300 ms, past the 250 ms wait.
  m().onNetworkChanged();
  advance(Millis(200));
  EXPECT_TRUE(phoneOf(QStringLiteral("network_changed")).empty());
  advance(Millis(100));
  EXPECT_EQ(phoneOf(QStringLiteral("network_changed")).size(), 1u);
  advance(Millis(2000));
  // This second change comes about 2 s after the first was handled, well inside the 15 s flapping
  // window, so it waits 5 s. At 4800 ms there is still one line, and at 5100 ms the second has
  // arrived.
  m().onNetworkChanged();
  advance(Millis(4800));
  EXPECT_EQ(phoneOf(QStringLiteral("network_changed")).size(), 1u) << "less than 15 s after the last one";
  advance(Millis(300));
  ASSERT_EQ(telemetryOf(QStringLiteral("network_changed")).size(), 2u);
  EXPECT_EQ(telemetryOf(QStringLiteral("network_changed"))[1].ctx["flap_debounce"], true);
}

TEST_F(SessionRecoveryRoad, StalePaneReportsRetryThenRetargetAndCoalesce) {
  publishAttached(QStringLiteral("%1"));
  // The first report about a pane gets the benefit of the doubt: the service retries and counts a
  // burst of 1.
  m().handleDaemonServerError(QStringLiteral("Can't find pane %1"));
  settle();
  ASSERT_EQ(telemetryOf(QStringLiteral("pane_stale_retry")).size(), 1u);
  EXPECT_EQ(telemetryOf(QStringLiteral("pane_stale_retry"))[0].ctx["burst"], 1);
  // Three seconds keep the next report inside the same burst. With the burst at 2 the service
  // gives up on %1 and picks the other pane of the tree, %2.
  advance(Millis(3000));
  m().handleDaemonServerError(QStringLiteral("can't find pane %1"));
  settle();
  const std::vector<RecoveryLine> retarget = telemetryOf(QStringLiteral("pane_stale_retarget"));
  ASSERT_EQ(retarget.size(), 1u);
  EXPECT_EQ(retarget[0].ctx["pane_id"], "%2");
  EXPECT_EQ(retarget[0].ctx["burst"], 2);

  // A report 8 s later starts a new burst; three while its recovery reads the tree
  // make one recovery.
  advance(Millis(9000));
  ASSERT_TRUE(connected());
  // Clearing here keeps the retry and retarget lines of the first burst out of the sum below.
  events.clear();
  // The loop does not run between the three calls, so the second and third find the recovery of
  // the first still under way.
  for (int i = 0; i < 3; ++i) m().handleDaemonServerError(QStringLiteral("pane not found %2"));
  settle();
  // The sum allows either kind of recovery and pins down just that there was one. The first report
  // carries burst 1, so the two folded into it are logged with 2 and 3: they still count towards
  // the burst although they start nothing.
  EXPECT_EQ(telemetryOf(QStringLiteral("pane_stale_retry")).size() +
                telemetryOf(QStringLiteral("pane_stale_retarget")).size(),
            1u);
  const std::vector<RecoveryLine> coalesced = telemetryOf(QStringLiteral("pane_stale_coalesced"));
  ASSERT_EQ(coalesced.size(), 2u);
  EXPECT_EQ(coalesced[0].ctx["burst"], 2);
  EXPECT_EQ(coalesced[1].ctx["burst"], 3);
  m().handleDaemonServerError(QStringLiteral("permission denied"));
  EXPECT_EQ(m()._stalePaneBurst, 3) << "other errors are not stale reports";
}

TEST_F(SessionRecoveryRoad, AFocusOnAnotherPaneIsReissuedOnceUntilAnAttachCompletes) {
  ASSERT_TRUE(connected());
  publishAttached(QStringLiteral("%1"));
  // Moving the focus changes what the user wants and leaves the published attach at %1. The call
  // below compares the two and sends a switch for the difference.
  container->read(paneFocusProvider).focus(QStringLiteral("tap"), QStringLiteral("c1"), QStringLiteral("%2"));
  service->reconcileAttachToFocus(QStringLiteral("c1"), QStringLiteral("focus-changed"));
  ASSERT_TRUE(received(QStringLiteral("SwitchAttach"), 1));
  EXPECT_EQ(telemetryOf(QStringLiteral("superseded_reissue")).size(), 1u);
  // The memo holds, for each connection, the pane a switch was last reissued for. It is what stops
  // the same mismatch from sending a second switch while the first is unanswered.
  EXPECT_EQ(m()._focusReissueMemo[QStringLiteral("c1")], QStringLiteral("%2"));
  // A focus on the attached pane only forgets the memo.
  container->read(paneFocusProvider).focus(QStringLiteral("tap"), QStringLiteral("c1"), QStringLiteral("%1"));
  service->reconcileAttachToFocus(QStringLiteral("c1"), QStringLiteral("focus-changed"));
  // With focus and attach in agreement there is nothing to hold back, so the entry goes and a
  // later focus on %2 can be reissued.
  EXPECT_TRUE(m()._focusReissueMemo.empty());
  // Settling first gives a wrongly sent second switch the time to reach the daemon, so the count
  // of 1 means something.
  settle();
  EXPECT_EQ(sent(QStringLiteral("SwitchAttach")).size(), 1u);
  EXPECT_EQ(telemetryOf(QStringLiteral("superseded_reissue")).size(), 1u);
}

// A focus on a pane the machine's tree does not hold yet sends nothing, and holds
// nothing back: the tree that brings the pane attaches it, once.
TEST_F(SessionRecoveryRoad, AFocusOnAPaneNotYetInTheTreeIsReissuedWhenTheTreeBringsIt) {
  ASSERT_TRUE(connected());
  publishAttached(QStringLiteral("%1"));
  container->read(paneFocusProvider).focus(QStringLiteral("tap"), QStringLiteral("c1"), QStringLiteral("%3"));
  service->reconcileAttachToFocus(QStringLiteral("c1"), QStringLiteral("focus-changed"));
  settle();
  // No memo may be left behind here. If the skipped attempt were remembered as done, the tree that
  // brings %3 later would find it held back and never attach it.
  EXPECT_TRUE(sent(QStringLiteral("SwitchAttach")).empty());
  EXPECT_TRUE(telemetryOf(QStringLiteral("superseded_reissue")).empty());

  // A tree without the pane changes nothing; the one that brings it attaches it.
  QList<TmuxSession> tree = recoveryTwoPaneTree();
  // This update has the same panes as before. It shows that a tree update alone does not trigger
  // an attach; the focused pane has to be in it.
  container->read(meshStateProvider).updateTree(QStringLiteral("c1"), tree, true);
  settle();
  EXPECT_TRUE(sent(QStringLiteral("SwitchAttach")).empty());
  // Index 2 makes %3 an inactive pane, so the attach that follows comes from the focus and not
  // from the pane being active in tmux.
  tree[0].windows[0].panes.push_back(recoveryPane(QStringLiteral("%3"), 2));
  container->read(meshStateProvider).updateTree(QStringLiteral("c1"), tree, true);
  ASSERT_TRUE(received(QStringLiteral("SwitchAttach"), 1));
  EXPECT_EQ(json::readQString(sent(QStringLiteral("SwitchAttach")).front().map, "pane"),
            std::optional<QString>(QStringLiteral("%3")));
  // Later trees that still hold it send no second attach while the first is open.
  container->read(meshStateProvider).updateTree(QStringLiteral("c1"), tree, false);
  container->read(meshStateProvider).updateTree(QStringLiteral("c1"), tree, true);
  settle();
  EXPECT_EQ(sent(QStringLiteral("SwitchAttach")).size(), 1u);
  EXPECT_EQ(telemetryOf(QStringLiteral("superseded_reissue")).size(), 1u);
}

TEST_F(SessionRecoveryRoad, ResizeRefusalsAreCountedOnceAndTheAttachMustBeSettled) {
  // No daemon is connected yet, so each of the ten calls is refused with the same reason. Callers
  // get an answer each time, while the telemetry gets one line for the whole run.
  for (int i = 0; i < 10; ++i) {
    auto r = testing::start(service->resizePane(QStringLiteral("%1"), 80, 24));
    ASSERT_TRUE(testing::waitFor([&] { return r->has_value(); }));
    EXPECT_EQ((*r)->reason, std::optional<QString>("daemon-unavailable"));
  }
  EXPECT_EQ(telemetryOf(QStringLiteral("daemon_unavailable_no_resize")).size(), 1u);
  ASSERT_TRUE(connected());
  service->clearForTransition(QStringLiteral("c1"));
  // This attach is left open on purpose. A resize of its own pane is then refused as pending and a
  // resize of %2 as a mismatch, so the two reasons can be told apart within one attach.
  m().attachDaemonAndRequireFrame(QStringLiteral("c1"), QStringLiteral("%1"), QStringLiteral("pane-switch"),
                                  QStringLiteral("main"), 0);
  auto pending = testing::start(service->resizePane(QStringLiteral("%1"), 80, 24));
  ASSERT_TRUE(testing::waitFor([&] { return pending->has_value(); }));
  ASSERT_EQ(telemetryOf(QStringLiteral("daemon_resize_resumed")).size(), 1u);
  // Of the ten refusals one was logged, so 10 - 1 = 9 are reported as suppressed. The line appears
  // on the first call that finds the daemon again, even though that call is refused for another
  // reason.
  EXPECT_EQ(telemetryOf(QStringLiteral("daemon_resize_resumed"))[0].ctx["suppressed"], 9);
  EXPECT_EQ((*pending)->reason, std::optional<QString>("daemon-attach-pending"));
  auto other = testing::start(service->resizePane(QStringLiteral("%2"), 80, 24));
  ASSERT_TRUE(testing::waitFor([&] { return other->has_value(); }));
  EXPECT_EQ((*other)->reason, std::optional<QString>("daemon-attach-target-mismatch"));
  settle();
  // None of the twelve calls may have put a Resize on the wire, whatever reason it was refused
  // for.
  EXPECT_TRUE(sent(QStringLiteral("Resize")).empty());
}

TEST_F(SessionRecoveryRoad, ParkedTransportsAreAdoptedWithoutAuthAndNeverAcrossNetworkEpochs) {
  MachineTransportPool pool(2, Millis(90000));
  // The client reads this through the lambda's reference, so assigning to it later in the test
  // acts as a change of network.
  qint64 epoch = 0;
  client->setTransportPool(&pool);
  client->setNetworkEpochSource([&epoch]() -> std::optional<qint64> { return epoch; });
  // A second daemon stands in for the other machine, so the Auth messages of each can be counted
  // apart.
  peers::TestDaemon second;
  ASSERT_NE(second.listen(), 0);
  ASSERT_TRUE(connectAs(QStringLiteral("c1")));
  // The connection id has to change before the new connect. The live transport of c1 is then
  // parked under its own id instead of being closed when c2 takes its place.
  client->setConnectionId(QStringLiteral("c2"));
  auto out = testing::start(client->connectViaDirectWebSocket(QStringLiteral("cap"), second.url() + "/ws",
                                                              Millis(5000), {}, DaemonIdentity::verified));
  ASSERT_TRUE(testing::waitFor([&] { return out->has_value(); }) && **out);
  EXPECT_TRUE(client->hasParkedTransport(QStringLiteral("c1")));

  auto back = testing::start(client->adoptParkedTransport(QStringLiteral("c1")));
  ASSERT_TRUE(testing::waitFor([&] { return back->has_value(); }));
  EXPECT_TRUE(**back);
  EXPECT_EQ(client->state(), DaemonConnectionState::authenticated);
  // The transport now in use belongs to c1 again, although the client's connection id was last set
  // to c2 by hand.
  EXPECT_EQ(client->transportConnectionId(), std::optional<QString>("c1"));
  EXPECT_TRUE(client->hasParkedTransport(QStringLiteral("c2"))) << "the machine left is parked in turn";
  // Adopting takes the transport out of the pool, so a parked entry can be claimed once.
  auto again = testing::start(client->adoptParkedTransport(QStringLiteral("c1")));
  ASSERT_TRUE(testing::waitFor([&] { return again->has_value(); }));
  EXPECT_FALSE(**again) << "taken already";
  settle();
  // Each daemon has seen one Auth, from its first connect. Returning to c1 added none, because the
  // parked link was still authenticated.
  EXPECT_EQ(sent(QStringLiteral("Auth")).size(), 1u);
  EXPECT_EQ(second.messagesOfType(QStringLiteral("Auth")).size(), 1u);

  // The transport of c2 was parked under epoch 0. Once the epoch differs the entry is refused and
  // also removed, so a later call cannot pick it up.
  epoch = 1;
  auto stale = testing::start(client->adoptParkedTransport(QStringLiteral("c2")));
  ASSERT_TRUE(testing::waitFor([&] { return stale->has_value(); }));
  EXPECT_FALSE(**stale);
  EXPECT_FALSE(client->hasParkedTransport(QStringLiteral("c2")));
  // The pool is a local of this test and the client is the fixture's, which lives longer. The pool
  // must be emptied and detached before it goes out of scope, or the client would keep a pointer
  // to a dead object.
  client->dropParkedTransports();
  client->setTransportPool(nullptr);
}

// main: window 0 {%1, %2}, window 1 {%3}; the cursor on %1, attached to %1 over the daemon.
class SessionPaneSelectRoad : public testing::SessionServiceFixture {
 protected:
  void SetUp() override {
    DaemonLinkFixture::SetUp();
    QList<TmuxSession> tree = recoveryTwoPaneTree();
    TmuxWindow second;
    // The extra window goes into this local copy of the tree, so the other fixture keeps its
    // single window.
    second.index = 1;
    second.panes = {recoveryPane("%3", 0)};
    tree[0].windows.push_back(second);
    startSessionService(tree);
    ASSERT_TRUE(connected());
    // Published after connecting, so that the tests start from this known attach whatever the
    // connect itself left in the state.
    m().publish(attachedToFirst());
  }

  static SessionState attachedToFirst() {
    SessionState s;
    s.connectionId = QStringLiteral("c1");
    s.isSetupComplete = true;
    s.attach = AttachAttached{.connectionId = "c1", .session = "main", .windowIndex = 0, .paneId = "%1", .generation = 1};
    return s;
  }

  // The pane is read from "pane" and, failing that, from "pane_id"; a message with neither
  // compares as an empty string and matches no real id. The count covers the whole test so far, so
  // a caller interested in one step has to subtract an earlier reading.
  int releasesOf(const QString& paneId) const {
    int n = 0;
    for (const peers::DaemonMessage& msg : sent(QStringLiteral("ViewportRelease"))) {
      n += json::readQString(msg.map, "pane").value_or(json::readQString(msg.map, "pane_id").value_or(QString())) ==
                   paneId
               ? 1
               : 0;
    }
    return n;
  }
  // When the call never finishes, the expectation fails and a failed result is handed back. The
  // caller's comparison then fails as well, without reading an empty outcome.
  PaneSelectResult finished(testing::Outcome<PaneSelectResult> out) {
    EXPECT_TRUE(testing::waitFor([&] { return out->has_value(); }));
    return out->value_or(PaneSelectResult::fail(QStringLiteral("unfinished")));
  }
  // Machine c1 must already be in the mesh state. The cursor is returned as a copy and does not
  // follow later moves.
  std::optional<TmuxCursor> cursor() { return m().machine(QStringLiteral("c1"))->cursor; }
};

TEST_F(SessionPaneSelectRoad, WithoutAConnectionNothingIsSelectedAndABlurNeedsAnAttachedPane) {
  // The attach to %1 is still published here, so it is the running resync that keeps the blur from
  // releasing the viewport.
  service->_beginResync(QStringLiteral("user-switch"), true);
  service->blurCurrentPane(QStringLiteral("screen-pop"));
  settle();
  EXPECT_EQ(releasesOf(QStringLiteral("%1")), 0) << "nothing while resyncing";

  // An empty state has no connection id, which is what both ways of selecting must notice before
  // they touch anything.
  m().publish(SessionState{});
  const std::size_t before = events.size();
  const PaneSelectResult none = finished(testing::start(service->selectPane(QStringLiteral("%2"), QStringLiteral("tap"))));
  EXPECT_EQ(none, PaneSelectResult::fail(QStringLiteral("no_connection")));
  const PaneSelectResult noAddress =
      finished(testing::start(service->selectPaneAddress(QStringLiteral("%2"), QStringLiteral("main"), 0)));
  EXPECT_EQ(noAddress, PaneSelectResult::fail(QStringLiteral("no_connection")));
  // One event for each refused call and no more. The cursor still on %1 and the absent pending
  // attach show that the refusal came before any side effect.
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_EQ(events[before].event, QStringLiteral("no_connection"));
  EXPECT_EQ(events[before + 1].event, QStringLiteral("address_no_connection"));
  EXPECT_EQ(cursor()->paneId, std::optional<QString>(QStringLiteral("%1")));
  EXPECT_FALSE(m()._pendingDaemonAttach.has_value());
}

// Each row starts attached to %1 with the cursor there and selects from it; the row
// says how the daemon attach is sent, what happens to %1's viewport and where the
// cursor ends.
TEST_F(SessionPaneSelectRoad, SelectionsAttachReleaseOrKeepTheLeaseAndMoveTheCursor) {
  struct Row {
    const char* name;
    std::function<testing::Outcome<PaneSelectResult>(SessionServiceNotifier&)> select;
    const char* reason;      // of the daemon attach
    const char* attachType;  // "Attach" or "SwitchAttach"
    const char* pane;        // attached, and the cursor's pane
    int windowIndex;
    int paneIndex;
    int releases;       // ViewportRelease of %1
    int leaseTimeouts;  // SetLeaseTimeout of %1
    bool switching;
    bool pendingOnFrom = false;  // an unconfirmed keystroke for %1 first
    // An address the tree does not hold is put right by the fleet model's cursor.
    bool addressInTree = true;
  };
  // The address rows come first: they leave the pane focus alone, and a switching
  // attach is refused while another pane holds it.
  const Row rows[] = {
      {"the same address", [](auto& s) { return testing::start(s.selectPaneAddress("%1", "main", 0)); },
       "pane-address-reselect", "Attach", "%1", 0, 0, 0, 0, false},
      {"the same pane id in another window",
       [](auto& s) { return testing::start(s.selectPaneAddress("%1", "main", 1)); }, "pane-address-reselect",
       "SwitchAttach", "%1", 1, 0, 0, 0, false, false, false},
      {"an address in the tree", [](auto& s) { return testing::start(s.selectPaneAddress("%2", "main", 0)); },
       "pane-address", "SwitchAttach", "%2", 0, 1, 1, 0, true},
      {"an address missing from the tree", [](auto& s) { return testing::start(s.selectPaneAddress("%9", "main", 1)); },
       "pane-address", "SwitchAttach", "%9", 1, 0, 1, 0, true, false, false},
      {"the current pane again", [](auto& s) { return testing::start(s.selectPane("%1", "tap")); }, "pane-reselect",
       "Attach", "%1", 0, 0, 0, 0, false},
      {"another pane", [](auto& s) { return testing::start(s.selectPane("%2", "tap")); }, "pane-switch",
       "SwitchAttach", "%2", 0, 1, 1, 0, true},
      // Last: the keystroke stays pending for the rest of the test.
      {"another pane with a keystroke unconfirmed on the left one",
       [](auto& s) { return testing::start(s.selectPane("%2", "tap")); }, "pane-switch", "SwitchAttach", "%2", 0, 1, 0,
       1, true, true},
  };
  MeshStateNotifier& mesh = container->read(meshStateProvider);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one service, so what the previous row's attach proved must be forgotten
    // before the starting state is published again. Otherwise a row could pass on its
    // predecessor's attach.
    m().clearDaemonAttachProof();
    m().publish(attachedToFirst());
    mesh.setCursor(QStringLiteral("c1"), TmuxCursor{.session = "main", .windowIndex = 0, .paneId = QStringLiteral("%1")});
    settle();
    // The keystroke has to be in the journal before the selection begins, for that is when the
    // fate of the left pane is decided. With it pending, %1 gets a lease timeout in place of a
    // release: the last row expects 0 releases and 1 timeout, where the plain switch to %2 expects
    // 1 and 0.
    if (row.pendingOnFrom) {
      (void)container->read(operationJournalProvider)
          .acceptTerminalText(QStringLiteral("c1"), QStringLiteral("%1"), std::nullopt, false,
                              UserOperationSource::liveKeyboard, QStringLiteral("x"));
    }
    // The daemon's message log and the event list grow from row to row, so each row notes the
    // counts before it acts and compares the differences.
    const std::size_t attaches = sent(QString::fromLatin1(row.attachType)).size();
    const int releases = releasesOf(QStringLiteral("%1"));
    const std::size_t leases = sent(QStringLiteral("SetLeaseTimeout")).size();
    const std::size_t seen = events.size();

    // Starting the call runs it up to its first wait, so the switching flag and the new cursor can
    // already be read when this returns.
    testing::Outcome<PaneSelectResult> selecting = row.select(*service);
    // Read before the loop runs: a quick answer to the attach ends the switch, and
    // the attached pane's own report (or a stale-pane retarget) moves the cursor on.
    EXPECT_EQ(service->state().isPaneSwitching(), row.switching);
    ASSERT_TRUE(cursor().has_value());
    if (row.addressInTree) {
      EXPECT_EQ(cursor()->paneId, std::optional<QString>(QString::fromLatin1(row.pane)));
      EXPECT_EQ(cursor()->windowIndex, row.windowIndex);
      EXPECT_EQ(cursor()->paneIndex, row.paneIndex);
    }
    EXPECT_EQ(finished(selecting), PaneSelectResult::success());
    // The daemon may answer an attach of its own pane at once, so the attach is read
    // from what the service reported sending, not from the pending record.
    std::vector<RecoveryLine> sentAttaches;
    for (std::size_t i = seen; i < events.size(); ++i) {
      if (events[i].event == QStringLiteral("daemon_attach_sent")) sentAttaches.push_back(events[i]);
    }
    // Exactly one attach for each selection, reselecting the current pane included: that sends a
    // fresh Attach and is not skipped.
    ASSERT_EQ(sentAttaches.size(), 1u);
    EXPECT_EQ(sentAttaches[0].ctx["reason"], row.reason);
    EXPECT_EQ(sentAttaches[0].ctx["pane_id"], row.pane);
    // The std::string makes this a comparison of the text; two plain character pointers would be
    // compared by address.
    EXPECT_EQ(sentAttaches[0].ctx["switch_attach"], std::string(row.attachType) == "SwitchAttach");
    ASSERT_TRUE(received(QString::fromLatin1(row.attachType), attaches + 1));
    settle();
    // Settling comes first because the release or lease message need not have arrived together
    // with the attach. An early reading could also miss a release that should not have been sent.
    EXPECT_EQ(releasesOf(QStringLiteral("%1")) - releases, row.releases);
    EXPECT_EQ(sent(QStringLiteral("SetLeaseTimeout")).size() - leases, static_cast<std::size_t>(row.leaseTimeouts));
  }
}

}  // namespace
}  // namespace wendrake
