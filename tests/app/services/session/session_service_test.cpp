// The session service over a real DaemonClient authenticated to the test daemon, on a
// fake clock: attach proof, resyncs, the tmux command runner and the pure helpers of
// the daemon connect.
#include "app/services/session/session_service.h"

#include "app/models/tmux_cursor.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/daemon_topology_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/pane_focus_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/services/auth/auth_state.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/daemon/daemon_route_plan.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/tmux/tmux_parser.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/session/session_service_fixture.h"
#include "tests/app/services/terminal/terminal_polling_port.h"
#include "tests/peers/test_daemon_pane.h"

namespace wendrake {
namespace {


class SessionServiceRoad : public testing::SessionServiceFixture {
 protected:
  void SetUp() override {
    DaemonLinkFixture::SetUp();
    // The tree comes from the pane's own listing through the service's parser, so the mesh state
    // agrees with what the test daemon serves.
    startSessionService(TmuxParser::parseFullTree(pane.treeListing()));
  }

  int count(const QString& event) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const testing::SessionServiceLine& l) { return l.event == event; }));
  }
  // Claims c1 and sends an initial attach of %1 with a prepared generation.
  void claimAndAttach() {
    // The order counts: the claim makes c1 the service's machine, and the prepared generation is
    // taken up by the attach that follows. Without the preparation the attach has generation zero,
    // which a frame of any generation proves.
    service->clearForTransition(QStringLiteral("c1"));
    m().prepareAttachGenerationForDaemon();
    m().attachDaemonAndRequireFrame(QStringLiteral("c1"), QStringLiteral("%1"), QStringLiteral("initial"),
                                    QStringLiteral("main"), 0);
  }
};

TEST_F(SessionServiceRoad, FramesProveThePendingAttachOnlyWhenLiveOfThePaneAndOfItsGeneration) {
  ASSERT_TRUE(connected());
  claimAndAttach();
  ASSERT_TRUE(received(QStringLiteral("Attach"), 1));
  const qint64 gen = m()._genCounter;
  // The counter starts at zero and one preparation moves it to 1.
  ASSERT_EQ(gen, 1);
  struct Row {
    qint64 generation;
    bool fromCache;
    std::optional<QString> pane;
    bool proves;
  };
  // Each refused row differs from the last one in a single field. The proving row has to stay
  // last, because it clears the pending attach that the other rows are tested against.
  const Row rows[] = {
      {gen, true, QStringLiteral("%1"), false},      // cached
      {gen, false, std::nullopt, false},             // no pane
      {gen, false, QStringLiteral("%2"), false},     // another pane
      {gen + 5, false, QStringLiteral("%1"), false},  // foreign generation
      {gen, false, QStringLiteral("%1"), true},
  };
  for (const Row& row : rows) {
    service->observeTerminalFrame(row.generation, QStringLiteral("c1"), row.fromCache, row.pane,
                                  TerminalIOMode::daemon);
    EXPECT_EQ(m()._pendingDaemonAttach.has_value(), !row.proves) << row.generation << row.fromCache;
  }
  const auto* attached = std::get_if<AttachAttached>(&service->state().attach);
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(attached->paneId, QStringLiteral("%1"));
  EXPECT_EQ(attached->generation, gen) << "the prepared generation is used once";
  // Of the four refused frames only the one with generation 1 + 5 = 6 is reported as a mismatch;
  // the cached one and those with no pane or another pane are not.
  EXPECT_EQ(count(QStringLiteral("daemon_attach_proof_generation_mismatch")), 1);
}

TEST_F(SessionServiceRoad, ACachedReplayDuringAResyncNeverEndsItALiveFrameDoes) {
  ASSERT_TRUE(connected());
  claimAndAttach();
  // A live frame first proves the attach, so that the resync starts from an attached pane.
  service->observeTerminalFrame(m()._genCounter, QStringLiteral("c1"), false, QStringLiteral("%1"),
                                TerminalIOMode::daemon);
  ASSERT_TRUE(std::holds_alternative<AttachAttached>(service->state().attach));
  service->_beginResync(QStringLiteral("pane-stale"));
  // Read after the resync began, since a resync advances the counter; the value from before it
  // would be an old generation.
  const qint64 gen = m()._genCounter;
  // The replay carries the current generation and the expected pane, yet the pane may
  // be gone: only a live frame shows that it answered.
  service->observeTerminalFrame(gen, QStringLiteral("c1"), true, QStringLiteral("%1"), TerminalIOMode::daemon);
  EXPECT_TRUE(std::holds_alternative<AttachResyncing>(service->state().attach));
  service->observeTerminalFrame(gen, QStringLiteral("c1"), false, QStringLiteral("%1"), TerminalIOMode::daemon);
  EXPECT_TRUE(std::holds_alternative<AttachAttached>(service->state().attach));
}

// A machine the session moved to before its own link is up: the link still open is
// another machine's daemon. Nothing of the new machine goes over it, and its tree is
// not read from it (that daemon's panes would be listed as the new machine's).
TEST_F(SessionServiceRoad, AMachineClaimedBeforeItsLinkIsUpGetsNothingOverAnotherMachinesLink) {
  ASSERT_TRUE(connected());
  // Starts as a copy of the daemon's tree and gets another session name and pane id. If the
  // service read the tree over the open link, the comparison at the end would show the daemon's
  // names instead of "notes" and "%7".
  QList<TmuxSession> own = TmuxParser::parseFullTree(pane.treeListing());
  ASSERT_FALSE(own.isEmpty());
  ASSERT_FALSE(own[0].windows.isEmpty());
  ASSERT_FALSE(own[0].windows[0].panes.isEmpty());
  own[0].name = QStringLiteral("notes");
  own[0].windows[0].panes[0].id = QStringLiteral("%7");
  MeshStateNotifier& mesh = container->read(meshStateProvider);
  mesh.initMachine(QStringLiteral("c2"));
  mesh.updateTree(QStringLiteral("c2"), own, true);
  // Claims c2 while the open link still belongs to c1's daemon.
  service->clearForTransition(QStringLiteral("c2"));
  m().attachDaemonAndRequireFrame(QStringLiteral("c2"), QStringLiteral("%7"), QStringLiteral("superseded-by-focus"),
                                  QStringLiteral("notes"), 0, true);
  auto refreshed = testing::start(service->refreshSessionTree());
  // The refresh has to finish even though it may not ask the daemon for anything.
  ASSERT_TRUE(testing::waitFor([&] { return *refreshed; }));
  // Gives a message that was wrongly sent time to arrive, so that the empty lists below mean
  // something.
  settle();
  EXPECT_TRUE(sent(QStringLiteral("Attach")).empty());
  EXPECT_TRUE(sent(QStringLiteral("SwitchAttach")).empty());
  EXPECT_TRUE(sent(QStringLiteral("ListTree")).empty());
  const MachineState* c2 = container->state(meshStateProvider).machine(QStringLiteral("c2"));
  ASSERT_NE(c2, nullptr);
  ASSERT_TRUE(c2->sessionTree.has_value());
  EXPECT_EQ(*c2->sessionTree, own);

  // Its own machine again: the same link serves it.
  claimAndAttach();
  // This is the first Attach the daemon gets in this test, which shows that the refusal hung on
  // the claimed machine and not on the link.
  EXPECT_TRUE(received(QStringLiteral("Attach"), 1));
}

TEST_F(SessionServiceRoad, AGenerationZeroAttachIsProvenByAnyGeneration) {
  ASSERT_TRUE(connected());
  service->clearForTransition(QStringLiteral("c1"));
  // No generation was prepared, so the attach goes out with zero and has none to compare. The
  // frame's 42 is arbitrary; after a preparation such a foreign number is refused.
  m().attachDaemonAndRequireFrame(QStringLiteral("c1"), QStringLiteral("%1"), QStringLiteral("initial"),
                                  QStringLiteral("main"), 0);
  service->observeTerminalFrame(42, QStringLiteral("c1"), false, QStringLiteral("%1"), TerminalIOMode::daemon);
  EXPECT_FALSE(m()._pendingDaemonAttach.has_value());
  EXPECT_TRUE(std::holds_alternative<AttachAttached>(service->state().attach));
}

TEST_F(SessionServiceRoad, AnUnprovenAttachAsksForASnapshotAt6sAndRecoversAt12s) {
  ASSERT_TRUE(connected());
  claimAndAttach();
  ASSERT_TRUE(received(QStringLiteral("Attach"), 1));
  // The two advances end at 5900 and 6100 ms, on either side of the 6 s mark.
  advance(Millis(5900));
  EXPECT_EQ(count(QStringLiteral("daemon_attach_snapshot_retry")), 0);
  advance(Millis(200));
  EXPECT_EQ(count(QStringLiteral("daemon_attach_snapshot_retry")), 1);
  // Asking for a snapshot does not settle the attach: it stays pending and only notes the request,
  // so that the second deadline still applies.
  ASSERT_TRUE(m()._pendingDaemonAttach.has_value());
  EXPECT_TRUE(m()._pendingDaemonAttach->snapshotRequested);
  const Json snapshot = service->attachDebugSnapshot();
  EXPECT_EQ(snapshot["pendingDaemonAttach"]["snapshotRequested"], true);
  // The clock now stands at 6100 + 6000 = 12100 ms, just past the 12 s mark, where the service
  // gives up on the pending attach.
  advance(Millis(6000));
  EXPECT_EQ(count(QStringLiteral("daemon_attach_unconfirmed")), 1);
  EXPECT_FALSE(m()._pendingDaemonAttach.has_value());
  // Handed to the transport recovery, which ends at once here: no saved machine.
  settle();
  EXPECT_FALSE(m()._recoveryInFlight.has_value());
  EXPECT_TRUE(service->attachDebugSnapshot()["pendingDaemonAttach"].is_null());
}

TEST_F(SessionServiceRoad, ResyncsWithin2sCoalesceAndAResyncTimesOutAfter10s) {
  ASSERT_TRUE(connected());
  service->clearForTransition(QStringLiteral("c1"));
  service->_beginResync(QStringLiteral("pane-stale"));
  advance(Millis(1500));
  // Comes 1500 ms after the first and is merged into it: reason and generation stay those of the
  // first, and the client's generation does not move either.
  service->_beginResync(QStringLiteral("transport-switch"));
  const auto* rs = std::get_if<AttachResyncing>(&service->state().attach);
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->reason, QStringLiteral("pane-stale"));
  EXPECT_EQ(rs->generation, 1);
  EXPECT_EQ(count(QStringLiteral("coalesce_resync")), 1);
  EXPECT_EQ(client->attachGeneration(), 1);

  // A forced user switch advances again and restarts the time-out.
  advance(Millis(1000));
  service->_beginResync(kUserSwitchReason, true);
  EXPECT_EQ(service->state().attachGeneration(), 2);
  // The forced resync began at 2500 ms, so this ends at 12400 ms. The first resync's time-out
  // would have struck at 10000 ms; still resyncing here shows that it was replaced.
  advance(Millis(9900));
  EXPECT_TRUE(std::holds_alternative<AttachResyncing>(service->state().attach));
  // Ends at 12600 ms, past the new deadline of 2500 + 10000 = 12500 ms.
  advance(Millis(200));
  EXPECT_TRUE(std::holds_alternative<AttachDisconnected>(service->state().attach));
  // One time-out in all, so the replaced timer did not report as well.
  EXPECT_EQ(count(QStringLiteral("resync_timeout")), 1);
}

TEST_F(SessionServiceRoad, ASessionNameTheQuotingRefusesSendsNothing) {
  ASSERT_TRUE(connected());
  // Turns the exception into its text, so the test can compare it. An empty result means that
  // nothing was thrown and fails the comparison.
  auto done = testing::start([](SessionServiceMembers& mm) -> QCoro::Task<QString> {
    try {
      // A newline ends a tmux command line, so if the name were sent as it stands, the part after
      // it could be read as a command of its own.
      co_await mm.createSession(QStringLiteral("c1"), QStringLiteral("evil\nkill-server"));
    } catch (const std::exception& e) {
      co_return QString::fromStdString(e.what());
    }
    co_return QString();
  }(m()));
  ASSERT_TRUE(testing::waitFor([&] { return done->has_value(); }));
  EXPECT_EQ(**done, QStringLiteral("Invalid tmux session name"));
  // Lets a command that was sent after all reach the daemon before the check that there is none.
  settle();
  EXPECT_TRUE(sent(QStringLiteral("TmuxCommand")).empty());
}

TEST_F(SessionServiceRoad, ThreeFailedAttemptsWaitOneAndTwoSecondsAndPublishTheThirdFailure) {
  // No link is opened, and c1 is claimed but not saved as a connection, so each attempt fails with
  // "Connection not found" and only the waits take time.
  service->clearForTransition(QStringLiteral("c1"));
  auto done = testing::start(service->connectAndSetup(QStringLiteral("c1")));
  settle();
  // Attempts count from 0. The first has already failed here, and the number changes only when the
  // next one starts.
  EXPECT_EQ(service->state().setupAttempt, 0);
  EXPECT_TRUE(service->state().isSettingUp);
  advance(Millis(900));
  EXPECT_EQ(service->state().setupAttempt, 0) << "the first retry waits 1 s";
  advance(Millis(200));
  EXPECT_EQ(service->state().setupAttempt, 1);
  // The first retry ran at 1000 ms, so the second is due at 3000 ms. The clock is now at 900 + 200
  // + 1800 = 2900 ms, and the next advance takes it to 3200 ms.
  advance(Millis(1800));
  EXPECT_EQ(service->state().setupAttempt, 1) << "the second retry waits 2 s";
  advance(Millis(300));
  ASSERT_TRUE(testing::waitFor([&] { return *done; }));
  const SessionState& s = service->state();
  EXPECT_EQ(s.setupAttempt, 2);
  // The error of the last attempt is published together with the end of the setup; the state no
  // longer counts as setting up.
  EXPECT_FALSE(s.isSettingUp);
  EXPECT_FALSE(s.isSetupComplete);
  EXPECT_EQ(s.setupError, std::optional<QString>(QStringLiteral("Exception: Connection not found")));
  EXPECT_TRUE(lines.contains(QStringLiteral("[SessionService] Setup retry 1 after 1s")));
  EXPECT_TRUE(lines.contains(QStringLiteral("[SessionService] Setup retry 2 after 2s")));
}

TEST_F(SessionServiceRoad, ASetupOvertakenByAnotherClaimPublishesNothingMore) {
  service->clearForTransition(QStringLiteral("c1"));
  auto done = testing::start(service->connectAndSetup(QStringLiteral("c1")));
  settle();
  // The other claim arrives while the first setup waits for its retry, so that setup wakes up with
  // c1 no longer claimed.
  service->clearForTransition(QStringLiteral("c2"));
  // A copy, not a reference: the comparison below needs the state as it was right after the claim.
  const SessionState claimed = service->state();
  // 4000 ms covers the whole retry schedule, whose last attempt would start at 3000 ms.
  advance(Millis(4000));
  ASSERT_TRUE(testing::waitFor([&] { return *done; }));
  EXPECT_EQ(service->state(), claimed);
  EXPECT_FALSE(service->state().setupError.has_value());
}

TEST_F(SessionServiceRoad, AnUnclaimedConnectionIsNotSetUp) {
  auto done = testing::start(service->connectAndSetup(QStringLiteral("c1")));
  ASSERT_TRUE(testing::waitFor([&] { return *done; }));
  // Without a claim the call still finishes, and the state stays equal to a newly made one: no
  // error and no attempt is recorded.
  EXPECT_EQ(service->state(), SessionState{});
}

// The service hears the holders it was handed only while it lives: what it listens to
// must let go of it when it goes, or a later change would reach a service that is gone.
TEST_F(SessionServiceRoad, TheServiceFollowsTheFocusAndHoldsTheRouteHistoryOnlyWhileItLives) {
  service->clearForTransition(QStringLiteral("c1"));
  PaneFocusNotifier& focus = container->read(paneFocusProvider);
  // The cursor stands on %1, so focusing %2 is a real change for the service to react to.
  focus.focus(QStringLiteral("tap"), QStringLiteral("c1"), QStringLiteral("%2"));
  settle();
  ASSERT_EQ(count(QStringLiteral("reconcile")), 1);
  const auto reconcile = std::find_if(events.begin(), events.end(), [](const testing::SessionServiceLine& l) {
    return l.event == QStringLiteral("reconcile");
  });
  EXPECT_EQ(reconcile->ctx.value("reason", std::string()), "focus-changed");
  // Shows that the entry is there while the service lives; otherwise its absence after the reset
  // would prove nothing.
  EXPECT_TRUE(container->exists(daemonRouteHistoryProvider));

  // Destroys the service alone. The container and its holders stay, so the changes below are still
  // made and would reach a listener left behind.
  service.reset();
  settle();
  EXPECT_FALSE(container->exists(daemonRouteHistoryProvider));
  // Counted after settling, so that events from the service's own end are not taken for late ones.
  const std::size_t heard = events.size();
  focus.focus(QStringLiteral("tap"), QStringLiteral("c1"), QStringLiteral("%1"));
  // A second source besides the focus: the mesh state changes too, and neither change may add an
  // event.
  container->read(meshStateProvider).updateTree(QStringLiteral("c1"), TmuxParser::parseFullTree(pane.treeListing()),
                                                true);
  settle();
  EXPECT_EQ(events.size(), heard);
}

TEST(SessionConnectHelpers, RedundantDirectConnectAndAccountTexts) {
  const std::optional<QString> direct = QStringLiteral("direct");
  const std::optional<QString> c1 = QStringLiteral("c1");
  // The one row where every condition holds. Each row after it changes a single argument, so a
  // failure names the condition that is no longer checked.
  EXPECT_TRUE(isRedundantDirectConnect(true, false, "c1", direct, c1));
  EXPECT_FALSE(isRedundantDirectConnect(true, true, "c1", direct, c1)) << "recovery replans";
  EXPECT_FALSE(isRedundantDirectConnect(false, false, "c1", direct, c1));
  EXPECT_FALSE(isRedundantDirectConnect(true, false, "c2", direct, c1));
  EXPECT_FALSE(isRedundantDirectConnect(true, false, "c1", QStringLiteral("hub_proxy"), c1));

  AuthState auth;
  // The error text is set for the first two states, but only the revoked one shows it; the
  // unauthenticated text leaves it out.
  auth.error = QStringLiteral("family_revoked");
  auth.status = AuthStatus::unauthenticated;
  EXPECT_EQ(accountTerminalError(auth), QStringLiteral("Wendrake account sign-in required"));
  auth.status = AuthStatus::revoked;
  EXPECT_EQ(accountTerminalError(auth), QStringLiteral("Account session expired. Sign in again: family_revoked"));
  auth.status = AuthStatus::accountRequired;
  auth.error = QString();
  EXPECT_EQ(accountTerminalError(auth), QStringLiteral("Wendrake account sign-in required"));
}

TEST(SessionConnectHelpers, CallerTraceKeepsFiveRoutinesOutsideTheService) {
  // Covers each kind of line: the service's own routine and the blank line are dropped, a numbered
  // frame loses its number and its location, and a line that is no frame stays as it is. That
  // leaves six entries, and the limit of five cuts off G::h.
  const QString trace = QStringLiteral(
      "#0 SessionServiceNotifier::_connectConfiguredDaemon (app/services/session/session_service.cpp:10)\n"
      "  \n"
      "#1 Setup::run (setup.cpp:1)\n#2 A::b (a.cpp:2)\nplain line\n#3 C::d (c.cpp:3)\n#4 E::f (e.cpp:4)\n"
      "#5 G::h (g.cpp:5)");
  EXPECT_EQ(trimmedDiagCaller(trace), QStringLiteral("Setup::run <- A::b <- plain line <- C::d <- E::f"));
  // With no attempt there is no host, and a dash stands in its place.
  EXPECT_EQ(routeRaceHost(std::nullopt), QStringLiteral("-"));
  const DaemonRouteAttempt relay =
      DaemonRouteAttempt::regionalRelay(QStringLiteral("wss://relay.example:443/x"), QStringLiteral("d1"));
  // Only the host is kept: scheme, port and path are gone.
  EXPECT_EQ(routeRaceHost(relay), QStringLiteral("relay.example"));
}

TEST(SessionFailureTexts, PlainAndTimeoutFailuresReadAsTheirTextForm) {
  EXPECT_EQ(sessionFailureText(std::make_exception_ptr(SessionStateError(QStringLiteral("Connection not found")))),
            QStringLiteral("Exception: Connection not found"));
  // The limit is given in milliseconds and printed as hours, minutes and seconds with six
  // decimals: 15000 becomes 0:00:15.000000.
  EXPECT_EQ(sessionFailureText(std::make_exception_ptr(SessionTimeoutError(15000, QStringLiteral("x")))),
            QStringLiteral("TimeoutException after 0:00:15.000000: x"));
}

}  // namespace
}  // namespace wendrake
