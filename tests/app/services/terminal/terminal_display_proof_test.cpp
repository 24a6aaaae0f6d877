/*
 * Checks how the last received frame becomes evidence that the display is current, and how that
 * evidence, the daemon link and the session state are combined into a health value. A proof is
 * made from the polling state and holds the frame's origin, its attach identity and whether it is
 * still fresh. The health table then varies one condition at a time around a proof that matches
 * the attached session.
 */
#include <gtest/gtest.h>

#include "app/services/daemon/daemon_records.h"
#include "app/services/session/session_state.h"
#include "app/services/terminal/terminal_content.h"
#include "app/services/terminal/terminal_display_proof.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

using Health = TerminalDisplayHealth;

// The frame arrives by daemon transport and is marked at the given time, so the caller decides its
// age.
TerminalPollingState pollingWithFrame(const TerminalContentFields& fields, qint64 markedAtMs) {
  return TerminalPollingState{.isActive = true,
                              .lastContent = TerminalContent(fields),
                              .lastFrameAt = QDateTime::fromMSecsSinceEpoch(markedAtMs),
                              .lastFrameTransport = TerminalIOMode::daemon};
}

TEST(TerminalDisplayProofTest, FromPollingAndFreshness) {
  // fromPolling takes no time argument, so the one-millisecond boundary below can be tested
  // because the fake clock holds the current time still.
  FakeClock clock;
  const qint64 now = clock.wallMillis();
  TerminalPollingState empty;
  // A frame exactly 15000 ms old is still fresh and one of 15001 ms is not. Freshness comes from
  // the frame time alone: this state has no content and is fresh all the same.
  empty.lastFrameAt = QDateTime::fromMSecsSinceEpoch(now - 15000);
  const auto bare = TerminalDisplayProof::fromPolling(empty);
  EXPECT_EQ(bare, (TerminalDisplayProof{.transport = std::nullopt, .hasContent = false, .fromCache = false,
                                        .connectionId = std::nullopt, .paneId = std::nullopt,
                                        .attachGeneration = 0, .fresh = true}));
  empty.lastFrameAt = QDateTime::fromMSecsSinceEpoch(now - 15001);
  EXPECT_FALSE(TerminalDisplayProof::fromPolling(empty).fresh);
  // Without a frame time there is nothing to measure, and the proof counts as not fresh.
  EXPECT_FALSE(TerminalDisplayProof::fromPolling(TerminalPollingState{}).fresh);

  const auto proof = TerminalDisplayProof::fromPolling(pollingWithFrame(
      {.connectionId = "c1", .paneId = QStringLiteral("%3"), .attachGeneration = 4, .fromCache = true}, now - 1000));
  EXPECT_EQ(proof, (TerminalDisplayProof{TerminalIOMode::daemon, true, true, "c1", "%3", 4, true}));
  EXPECT_NE(qHash(proof), qHash(bare));

  const QDateTime nowTime = QDateTime::fromMSecsSinceEpoch(now);
  EXPECT_FALSE(displayFreshnessExpiry(std::nullopt, nowTime));
  // The expiry is the time left until a frame goes stale: 15000 - 14000 = 1000 ms. At exactly
  // 15000 ms nothing is left to wait for, so there is no expiry, just as when no frame has come.
  EXPECT_FALSE(displayFreshnessExpiry(nowTime.addMSecs(-15000), nowTime));
  EXPECT_EQ(displayFreshnessExpiry(nowTime.addMSecs(-14000), nowTime), Millis(1000));
}

TEST(TerminalDisplayProofTest, HealthTable) {
  const AttachAttached attached{.ioMode = TerminalIOMode::daemon, .connectionId = "c1", .paneId = "%3", .generation = 4};
  const SessionState attachedSession{.attach = attached};
  // Agrees with attached in transport, connection, pane and generation, and is fresh and uncached,
  // so a row that alters one of these tests that one alone.
  const TerminalDisplayProof liveProof{TerminalIOMode::daemon, true, false, "c1", "%3", 4, true};
  // The proof is taken by value, so an edit does not leak into other rows.
  auto with = [](TerminalDisplayProof p, auto edit) {
    edit(p);
    return p;
  };
  const auto auth = DaemonConnectionState::authenticated;
  const auto down = DaemonConnectionState::connecting;
  struct Case {
    const char* name;
    DaemonConnectionState link;
    TerminalDisplayProof proof;
    SessionState session;
    Health expected;
  };
  // Session state is looked at first: hub mode, setup or a resync decides the result even with the
  // link up and a live proof. Once attached through the daemon, either an authenticated link or a
  // matching fresh frame is enough for live. The rows about mismatches therefore have the link
  // down, or the link would hide them. Generation 0 and a missing pane id in the proof match
  // whatever is attached, while generation 3 against 4 does not.
  const Case cases[] = {
      {"hub mode", auth, liveProof, SessionState{.ioMode = TerminalIOMode::hub, .attach = attached}, Health::inactive},
      {"setting up", auth, liveProof, SessionState{.isSettingUp = true, .attach = attached}, Health::transitioning},
      {"user switch", auth, liveProof, SessionState{.attach = AttachResyncing{.reason = kUserSwitchReason}},
       Health::transitioning},
      {"other resync", auth, liveProof, SessionState{.attach = AttachResyncing{.reason = "transport"}},
       Health::reconnecting},
      {"disconnected", auth, liveProof, SessionState{}, Health::reconnecting},
      {"attached via hub", auth, liveProof,
       SessionState{.attach = AttachAttached{.ioMode = TerminalIOMode::hub, .connectionId = "c1"}},
       Health::reconnecting},
      {"live frame, link down", down, liveProof, attachedSession, Health::live},
      {"stale frame, link up", auth, with(liveProof, [](auto& p) { p.fresh = false; }), attachedSession, Health::live},
      {"cached frame, link down", down, with(liveProof, [](auto& p) { p.fromCache = true; }), attachedSession,
       Health::reconnecting},
      {"generation 0 matches", down, with(liveProof, [](auto& p) { p.attachGeneration = 0; }), attachedSession,
       Health::live},
      {"other generation", down, with(liveProof, [](auto& p) { p.attachGeneration = 3; }), attachedSession,
       Health::reconnecting},
      {"no pane id matches", down, with(liveProof, [](auto& p) { p.paneId.reset(); }), attachedSession, Health::live},
      {"other pane", down, with(liveProof, [](auto& p) { p.paneId = "%4"; }), attachedSession, Health::reconnecting},
      {"other connection", down, with(liveProof, [](auto& p) { p.connectionId = "c2"; }), attachedSession,
       Health::reconnecting},
      {"hub transport", down, with(liveProof, [](auto& p) { p.transport = TerminalIOMode::hub; }), attachedSession,
       Health::reconnecting},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminalDisplayHealthFromProof(c.link, c.proof, c.session), c.expected) << c.name;
    // The border must follow the same verdict: it is active for reconnecting and for none of the
    // other states.
    EXPECT_EQ(terminalOutOfSyncBorderActiveFromProof(c.link, c.proof, c.session), c.expected == Health::reconnecting)
        << c.name;
  }
}

}  // namespace
}  // namespace wendrake
