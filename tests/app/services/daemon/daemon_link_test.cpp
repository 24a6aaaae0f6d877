// The second half of the daemon client against the test daemon: keepalive with its
// quiet polls, attach with its resends and snapshot rules, acknowledged input with
// its replay, and the inbound dispatch of replies, lease states and errors.
#include "tests/app/services/daemon/daemon_link_fixture.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;
using State = DaemonConnectionState;

// Both a real attach and a snapshot request reach the daemon as an "Attach"; they differ in
// "intent". Tests that count one kind must therefore not compare the plain number of "Attach"
// messages.
class DaemonLinkTest : public testing::DaemonLinkFixture {
 protected:
  // The snapshot requests among the "Attach"es the daemon saw.
  std::size_t snapshotCount() const {
    // Only an explicit intent of false counts. A message without the key reads as true here and is
    // taken for a real attach, so a snapshot request that lost its key would show up as a missing
    // count.
    std::size_t n = 0;
    for (const auto& m : sent("Attach")) n += m.map.value("intent", true) ? 0 : 1;
    return n;
  }
};

// The test plays the daemon's answers itself: confirmAttachFrame settles the request and
// lastStateAppliedMs restarts the quiet time. Without both, a later tick would measure from an
// older moment or find a request still open.
TEST_F(DaemonLinkTest, QuietPollsBackOffWhileAnsweredAndALatePongResumesPings) {
  ASSERT_TRUE(connected());
  client->attach("%1", "main", 0);
  ASSERT_TRUE(received("Attach", 1));
  DaemonClientImpl& d = impl();
  d.attach.confirmAttachFrame("%1");
  d.lastStateAppliedMs = clock.wallMillis();

  // Polls at ticks 1, 3, 6, 10 and 14: 1.5 s, then 3, 6 and 8 s after each answer.
  const std::set<int> pollTicks = {1, 3, 6, 10, 14};
  // A tick comes every 2 s, so an interval ends on the first tick at or past it. After the poll at
  // tick 1, 3 s of quiet is not reached at tick 2 (2 s) but is at tick 3 (4 s); 6 s is met at tick
  // 6, and 8 s at ticks 10 and 14.
  std::size_t polls = 0;
  for (int tick = 1; tick <= 14; ++tick) {
    clock.advance(Millis(2000));
    if (pollTicks.count(tick)) {
      ++polls;
      ASSERT_TRUE(waitFor([&] { return snapshotCount() == polls; })) << "tick " << tick;
      d.attach.confirmAttachFrame("%1");
      d.lastStateAppliedMs = clock.wallMillis();
    } else {
      // Waiting for a condition cannot show that nothing was sent, so the quiet ticks let the link
      // settle first and then compare the count.
      settle();
      ASSERT_EQ(snapshotCount(), polls) << "tick " << tick;
    }
  }
  // The waits went 1.5, 3, 6 and then 8 s instead of 12, so 8000 ms is the ceiling of the
  // doubling.
  EXPECT_EQ(d.quietPollIntervalMs, 8000);
  // The fallback of -1 makes a missing key fail too: a poll must ask from sequence 0 explicitly.
  EXPECT_EQ(sent("Attach").back().map.value("resume_seq", Json(-1)), 0);

  // A "Pong" that comes late lets the next tick ping again.
  const std::size_t before = sent("Ping").size();
  // Pongs stop only now, so the ping of the next tick is the first one left open. While it is
  // open, the two ticks after it send no further ping.
  daemon.setFaults({.noPongs = true});
  clock.advance(Millis(2000));
  ASSERT_TRUE(received("Ping", before + 1));
  const qint64 unanswered = sent("Ping").back().map["seq"].get<qint64>();
  clock.advance(Millis(2000));
  clock.advance(Millis(2000));
  settle();
  EXPECT_EQ(sent("Ping").size(), before + 1);
  // The answer has to carry the sequence number of the open ping; once it is recorded as
  // lastPongSeq, the next tick may ping again.
  daemon.send(Json{{"type", "Pong"}, {"seq", unanswered}});
  ASSERT_TRUE(waitFor([&] { return d.lastPongSeq == unanswered; }));
  clock.advance(Millis(2000));
  ASSERT_TRUE(received("Ping", before + 2));
  // The ticks that were held back used up no numbers, so the new ping follows the unanswered one
  // directly.
  EXPECT_EQ(sent("Ping").back().map["seq"], unanswered + 1);
  EXPECT_EQ(client->state(), State::authenticated);
}

TEST_F(DaemonLinkTest, AttachSendsItsFieldsInOrderAndAFollowingPaneClaimsNothing) {
  ASSERT_TRUE(connected());
  client->setAttachGeneration(7);
  client->setClientId(QStringLiteral("cid"));
  client->setClientId(QString());  // ignored
  client->notePresenting();
  client->attach("%1", "main", 2, {.cols = 120, .rows = 40});
  ASSERT_TRUE(received("Attach", 1));
  const std::string viewport = client->viewportId().toStdString();
  // Comparing the dumped text checks key order as well as values. "hot" is true although these
  // options do not set it, and the empty client id passed above has not replaced "cid".
  EXPECT_EQ(sent("Attach")[0].map.dump(),
            R"({"type":"Attach","session":"main","window":2,"pane":"%1","attach_generation":7,"client_id":"cid",)"
            R"("resume_seq":0,"client_stream_epoch":"","client_content_hash":"","client_journal_end":0,"viewport_id":")" +
                viewport + R"(","hot":true,"intent":true,"scrollback_mode":"auto","cols":120,"rows":40})");

  // The pane is put into the following set directly, which stands in for a lease answer. The
  // attach below asks for hot and a size, yet a following pane must send hot as false and leave
  // cols and rows out.
  impl().followingPaneIds.insert("%2");
  client->attach("%2", "main", 2, {.cols = 120, .rows = 40, .hot = true});
  ASSERT_TRUE(received("Attach", 2));
  const Json following = sent("Attach")[1].map;
  EXPECT_EQ(following["hot"], false);
  EXPECT_FALSE(following.contains("cols"));
  EXPECT_FALSE(following.contains("rows"));
  EXPECT_TRUE(client->isFollowing("%2"));
  // Asking for control ends the following state at once on the client's side, before the daemon
  // has answered anything.
  client->noteControlRequested("%2");
  EXPECT_FALSE(client->isFollowing("%2"));
}

TEST_F(DaemonLinkTest, ResendsFollowTheRoundTripAndStopAtConfirmation) {
  struct Case {
    std::optional<qint64> rtt;
    std::vector<qint64> delays;
  };
  // The delays fit 700, 1800 and 3500 ms times the round trip over 350 ms, with the factor held
  // between 1 and 6. For 1050 ms the factor is 3, giving 2100, 5400 and 10500; 5000 ms would give
  // about 14 and is held at 6, giving 4200, 10800 and 21000.
  const std::vector<Case> cases = {
      {std::nullopt, {700, 1800, 3500}},
      {300, {700, 1800, 3500}},
      {1050, {2100, 5400, 10500}},
      {5000, {4200, 10800, 21000}},
  };
  for (const Case& c : cases) {
    impl().inputRttEwmaMs = c.rtt;
    EXPECT_EQ(impl().attach.attachRetryDelays(), c.delays) << c.rtt.value_or(-1);
  }
  // With no measured round trip the shortest delays apply again, and the timing below counts on
  // its first resend at 700 ms.
  impl().inputRttEwmaMs.reset();

  ASSERT_TRUE(connected());
  client->attach("%1", "main", 0);
  ASSERT_TRUE(received("Attach", 1));
  // One millisecond short of the first delay nothing may be repeated; the single millisecond that
  // follows brings the resend.
  clock.advance(Millis(699));
  settle();
  EXPECT_EQ(sent("Attach").size(), 1u);
  clock.advance(Millis(1));
  ASSERT_TRUE(received("Attach", 2));
  clock.advance(Millis(300));
  impl().attach.confirmAttachFrame("%1");  // a first screen frame 1 s after the request
  // The resend belongs to the same request: confirming it brings the confirmed serial level with
  // the request serial, and no attempt is left whose age could be asked.
  EXPECT_EQ(client->confirmedAttachSerial(), client->attachRequestSerial());
  EXPECT_FALSE(client->attachAttemptAgeMs().has_value());
  // This runs well past the delays of 1800 and 3500 ms, so a resend timer that survived the
  // confirmation would show as a third message.
  clock.advance(Millis(5000));
  settle();
  EXPECT_EQ(sent("Attach").size(), 2u);
  // A resend repeats the first message unchanged, key for key.
  for (const auto& m : sent("Attach")) EXPECT_EQ(m.map, sent("Attach")[0].map);
}

TEST_F(DaemonLinkTest, SnapshotRequestsCoalesceAndThrottleByReason) {
  struct Case {
    const char* name;
    QString first;
    bool confirmFirst;
    qint64 gapMs;
    QString second;
    bool sent;
  };
  // Whether the second request goes out depends on its reason, on the gap, and on whether the
  // first was confirmed. An input reason repeats after 10 ms once confirmed, while a confirmed
  // viewport-scroll still holds back another at 3 s and lets it through at 4 s.
  const std::vector<Case> cases = {
      {"input reason while unconfirmed", "input-delivered", false, 10, "input-delivered", false},
      {"input reason once confirmed", "input-delivered", true, 10, "input-delivered", true},
      {"viewport-scroll 3 s after a confirmed one", "viewport-scroll", true, 3000, "viewport-scroll", false},
      {"viewport-scroll 4 s after a confirmed one", "viewport-scroll", true, 4000, "viewport-scroll", true},
      {"pane-select 2 s after an unconfirmed one", "viewport-scroll", false, 2000, "pane-select", false},
      {"quiet poll 1.2 s after a confirmed one", "push_quiet_poll", true, 1200, "push_quiet_poll", true},
  };
  client->requestSnapshot("pane-select");  // before any attach: nothing
  ASSERT_TRUE(connected());
  int pane = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // QString::arg replaces the "%1" inside "%%1" and leaves the first percent sign, so the panes
    // are named "%1", "%2" and so on. Each case attaches a pane of its own.
    const QString id = QStringLiteral("%%1").arg(++pane);
    client->attach(id, "main", 0);
    impl().attach.confirmAttachFrame(id);
    // One real attach per case so far, plus the snapshots, makes up the whole list. Snapshots
    // stand on both sides of the comparison, so resent ones from earlier cases do not upset it.
    ASSERT_TRUE(waitFor([&] { return sent("Attach").size() == snapshotCount() + pane; }));
    const std::size_t before = snapshotCount();
    client->requestSnapshot(c.first);
    ASSERT_TRUE(waitFor([&] { return snapshotCount() == before + 1; }));
    if (c.confirmFirst) impl().attach.confirmAttachFrame(id);
    clock.advance(Millis(c.gapMs));
    // Every request that goes out starts a new serial; a coalesced or throttled one does not.
    const qint64 serial = client->attachRequestSerial();
    // The serial is compared instead of the messages received, because a resend of an unconfirmed
    // first request would add a message without being a new request.
    client->requestSnapshot(c.second);
    EXPECT_EQ(client->attachRequestSerial(), serial + (c.sent ? 1 : 0));
    // Whatever is still open is confirmed here, so that its resends do not run on into the next
    // case.
    impl().attach.confirmAttachFrame(id);
  }
}

TEST_F(DaemonLinkTest, InputIsSentExactlyAndAcknowledged) {
  ASSERT_TRUE(connected());
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  auto acked = start(client->sendInputAndWait("é", "", std::nullopt, false));
  ASSERT_TRUE(received("Input", 1));
  // The two bytes of "é" travel as numbers. The empty delivery id, the absent pane and the false
  // paste flag are left out of the message instead of being sent as empty values.
  EXPECT_EQ(sent("Input")[0].map.dump(), R"({"type":"Input","data":[195,169],"client_seq":1,"actor_id":0})");
  ASSERT_TRUE(waitFor([&] { return acked->has_value(); }));
  ASSERT_TRUE((*acked)->ok());
  EXPECT_EQ((*acked)->value().kind, DaemonAckKind::written);
  // An acknowledged input leaves the pending table, and so would not be replayed on a later
  // connection.
  EXPECT_TRUE(impl().input.pending().empty());

  struct Case {
    const char* kind;
    DaemonAckKind expected;
  };
  // Each kind still completes the wait successfully: a rejected input is an answer, not an error.
  // The word "odd" stands for a kind the client does not know and must come out as unknown.
  for (const Case& c : std::vector<Case>{{"rejected", DaemonAckKind::rejected},
                                         {"duplicate", DaemonAckKind::duplicate},
                                         {"odd", DaemonAckKind::unknown}}) {
    daemon.setInputAcks(peers::DaemonInputAckScript{c.kind});
    auto out = start(client->sendInputAndWait("k", "d-" + QString(c.kind), QStringLiteral("%3"), true));
    ASSERT_TRUE(waitFor([&] { return out->has_value(); }));
    ASSERT_TRUE((*out)->ok());
    EXPECT_EQ((*out)->value().kind, c.expected);
    EXPECT_EQ((*out)->value().deliveryId, "d-" + QString(c.kind));
  }
  // The last of the three inputs carried a delivery id, a pane and the paste flag, so all three
  // optional keys must be present.
  const Json full = sent("Input").back().map;
  EXPECT_EQ(full["delivery_id"], "d-odd");
  EXPECT_EQ(full["pane"], "%3");
  EXPECT_EQ(full["paste"], true);

  // No answer within 2 s, then a late one: the wait fails, the ack is published as stray.
  daemon.setInputAcks(peers::DaemonInputAckScript{"written", Millis(3000)});
  auto late = start(client->sendInputAndWait("z", "late", std::nullopt, false));
  // One input, three in the loop and this one make five, which is also the client_seq that the
  // stray log line names below.
  ASSERT_TRUE(received("Input", 5));
  clock.advance(Millis(2000));
  ASSERT_TRUE(waitFor([&] { return late->has_value(); }));
  EXPECT_EQ((*late)->error().message, "daemon input ack timeout");
  // The 2 s already passed and this second add up to the 3 s delay of the script, so the ack
  // arrives only after its waiter has failed.
  clock.advance(Millis(1000));
  // All five acks are published, the late one included, although nobody waits for it any more.
  ASSERT_TRUE(waitFor([&] { return acks.size() == 5; }));
  EXPECT_TRUE(loggedStart("stray InputAck seq=5"));
}

TEST_F(DaemonLinkTest, ReplayKeepsItsBounds) {
  // Typed while the link is down: kept, and replayed after the next "AuthOk".
  std::vector<testing::Outcome<DaemonResult<DaemonInputAck>>> waits;
  // These take the sequence numbers 1 to 40 with the delivery ids d0 to d39; the aged one below
  // becomes 41 and the one without an id 42.
  for (int i = 0; i < 40; ++i) {
    impl().input.sendInput(QString::number(i), QStringLiteral("d%1").arg(i), std::nullopt, false);
  }
  const qint64 aged = impl().input.sendInput("old", "aged", std::nullopt, false);
  // The table is handed out as const, so the cast is what lets the test move the send time back by
  // 31 s without advancing the clock for the other entries.
  auto& agedInput = const_cast<DaemonPendingInput&>(impl().input.pending().at(aged));
  agedInput.sentAt -= Millis(31000);
  Future<DaemonResult<DaemonInputAck>> agedAck = agedInput.ack.future();
  // The futures are taken now because dropping an input removes its entry, and at() would then
  // find nothing.
  Future<DaemonResult<DaemonInputAck>> oldest = impl().input.pending().at(1).ack.future();
  client->sendInput("no id", "");
  disconnect();
  EXPECT_EQ(impl().input.pending().size(), 41u);  // the one without a delivery id failed

  ASSERT_TRUE(connected());
  // The age limit is applied before the count: of 41 held inputs the aged one goes first, and of
  // the 40 left the newest 32 are sent. Counting first would have kept 10 to 41 and sent only 31
  // of them.
  ASSERT_TRUE(received("Input", 32));
  settle();
  const auto inputs = sent("Input");
  ASSERT_EQ(inputs.size(), 32u);
  // Replayed inputs keep their first numbers and order: 1 to 8 were dropped, so the list runs from
  // 9 to 40.
  for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(inputs[i].map["client_seq"], 9 + i);
  auto oldestOut = start(oldest);
  auto agedOut = start(agedAck);
  ASSERT_TRUE(waitFor([&] { return oldestOut->has_value() && agedOut->has_value(); }));
  EXPECT_EQ((*oldestOut)->error().message, "input dropped before replay (count)");
  EXPECT_EQ((*agedOut)->error().message, "input dropped before replay (age)");

  // Two more reconnections: the third send is the last.
  disconnect();
  ASSERT_TRUE(connected());
  // The same 32 inputs go out a second time, none having been acknowledged.
  ASSERT_TRUE(received("Input", 64));
  // Number 40 is the newest replayed input; its future must be in hand before the next connection
  // drops the entry for too many attempts.
  Future<DaemonResult<DaemonInputAck>> last = impl().input.pending().at(40).ack.future();
  disconnect();
  ASSERT_TRUE(connected());
  auto lastOut = start(last);
  ASSERT_TRUE(waitFor([&] { return lastOut->has_value(); }));
  EXPECT_EQ((*lastOut)->error().message, "input dropped before replay (attempts)");
  EXPECT_TRUE(impl().input.pending().empty());
}

TEST_F(DaemonLinkTest, InputForOneMachineNeverReachesAnother) {
  ASSERT_TRUE(connectAs("A"));
  // This input reaches A but stays unacknowledged, which is why it is held and sent again at the
  // end of the test.
  client->sendInput("for A", "a1");
  ASSERT_TRUE(received("Input", 1));
  // The client moves on to B while A's link is still up: B's input waits.
  client->setConnectionId(QStringLiteral("B"));
  client->sendInput("for B", "b1");
  settle();
  EXPECT_EQ(sent("Input").size(), 1u);

  ASSERT_TRUE(connectAs("B"));
  ASSERT_TRUE(received("Input", 2));
  settle();
  ASSERT_EQ(sent("Input").size(), 2u);
  // The message must have come over the newest connection, the one opened for B, and not over A's
  // link, which was still up when the text was typed.
  EXPECT_EQ(sent("Input")[1].connection, daemon.lastOpenConnection());
  EXPECT_EQ(sent("Input")[1].map["delivery_id"], "b1");

  ASSERT_TRUE(connectAs("A"));
  ASSERT_TRUE(received("Input", 3));
  settle();
  ASSERT_EQ(sent("Input").size(), 3u);
  // Back on A, only A's own input is replayed, under its first number; B's unacknowledged one
  // stays behind, so the total is three and not four.
  EXPECT_EQ(sent("Input")[2].map["delivery_id"], "a1");
  EXPECT_EQ(sent("Input")[2].map["client_seq"], 1);
}

TEST_F(DaemonLinkTest, RepliesCompleteTheirRequestsAndErrorsFailWholeTables) {
  ASSERT_TRUE(connected());
  // Handlers that answer nothing keep the requests open, so the test decides when each reply
  // arrives and in what order.
  daemon.on("ViewportSlice", [](const peers::DaemonMessage&, const peers::DaemonReply&) {});
  daemon.on("Scrollback", [](const peers::DaemonMessage&, const peers::DaemonReply&) {});
  auto slice1 = start(client->viewportSlice("%1", 24, 0));
  auto slice2 = start(client->viewportSlice("%1", 24, 10));
  auto chunk = start(client->scrollback("%1", 100, 0, 50));
  ASSERT_TRUE(received("ViewportSlice", 2) && received("Scrollback", 1));
  // Each kind of request counts its own ids: two slices have already used 1 and 2, and the
  // scrollback still starts at 1.
  EXPECT_EQ(sent("Scrollback")[0].map.dump(),
            R"({"type":"Scrollback","request_id":1,"pane":"%1","max_lines":100,"start_line":0,"end_line":50})");

  // The second slice is answered; a reply for an unknown id changes nothing.
  daemon.send(Json{{"type", "ViewportSlice"}, {"request_id", 2}, {"pane_id", "%1"}, {"content", "row"}});
  daemon.send(Json{{"type", "ViewportSlice"}, {"request_id", 99}, {"content", "late"}});
  ASSERT_TRUE(waitFor([&] { return slice2->has_value(); }));
  EXPECT_EQ((*slice2)->value().content, "row");
  // Only the id decides which request completes, so the older slice goes on waiting although a
  // later one was answered.
  EXPECT_FALSE(slice1->has_value());

  // An error names no request id. Its text mentions both kinds of request, so the open requests of
  // both tables fail, each with the whole text.
  daemon.send(peers::TestDaemon::errorFrame("viewport slice failed: gone; scrollback failed too"));
  ASSERT_TRUE(waitFor([&] { return slice1->has_value() && chunk->has_value(); }));
  EXPECT_EQ((*slice1)->error().message, "viewport slice failed: gone; scrollback failed too");
  EXPECT_EQ((*chunk)->error().message, "viewport slice failed: gone; scrollback failed too");

  // A timed-out slice leaves nothing for its late reply; the next id still counts up.
  auto timed = start(client->viewportSlice("%1", 24, 0));
  ASSERT_TRUE(received("ViewportSlice", 3));
  clock.advance(Millis(5000));
  ASSERT_TRUE(waitFor([&] { return timed->has_value(); }));
  EXPECT_EQ((*timed)->error().message, "daemon viewportSlice timeout");
  // The id 3 was dropped when its wait ran out, so this reply finds no request, and it must not
  // complete the one started next, whose id is 4.
  daemon.send(Json{{"type", "ViewportSlice"}, {"request_id", 3}});
  auto next = start(client->viewportSlice("%1", 24, 0));
  ASSERT_TRUE(received("ViewportSlice", 4));
  EXPECT_EQ(sent("ViewportSlice")[3].map["request_id"], 4);
  EXPECT_EQ(client->state(), State::authenticated);
}

TEST_F(DaemonLinkTest, LeaseFramesFollowTheirRules) {
  ASSERT_TRUE(connected());
  client->attach("%1", "main", 0);
  const auto waitLeases = [&](std::size_t n) { return waitFor([&] { return leases.size() == n; }); };

  // Refused twice for "leased-by-other": the following state is published once.
  for (int i = 0; i < 2; ++i) {
    // The refusal names no pane, so it is applied to the attached one, "%1". The second refusal
    // changes nothing and must not be published again.
    daemon.send(Json{{"type", "ResizeAck"}, {"applied", false}, {"reason", "leased-by-other"},
                     {"owner_username", "ann"}});
  }
  ASSERT_TRUE(waitLeases(1));
  settle();
  ASSERT_EQ(leases.size(), 1u);
  EXPECT_EQ(leases[0].status, "following");
  EXPECT_EQ(leases[0].paneId, "%1");
  EXPECT_EQ(leases[0].ownerUsername, "ann");
  EXPECT_TRUE(client->isFollowing("%1"));
  // A resize that was applied means this client holds the size, so it stops following.
  daemon.send(Json{{"type", "ResizeAck"}, {"applied", true}});
  ASSERT_TRUE(waitFor([&] { return !client->isFollowing("%1"); }));

  struct Case {
    QString status;
    QString reason;
    bool following;
    QString published;
  };
  // The cases build on each other, so their order matters. A "released" state makes the client
  // follow when the reason is "force-taken" and ends following for "topology-changed"; the last
  // case finds following already set and must leave it so.
  const std::vector<Case> cases = {
      {"released", "force-taken", true, "released"},
      {"released", "topology-changed", false, "released"},
      {"following", "", true, "following"},
      {"", "", true, "unknown"},  // no status: following set untouched
  };
  for (const Case& c : cases) {
    daemon.send(peers::TestDaemon::leaseStateFrame("", c.status, c.reason));
    // The target is worked out before the wait begins, so it means one more lease than there was
    // when the frame was sent.
    ASSERT_TRUE(waitLeases(leases.size() + 1));
    EXPECT_EQ(leases.back().status, c.published);
    EXPECT_EQ(client->isFollowing("%1"), c.following) << c.status.toStdString() << c.reason.toStdString();
  }

  // Every answered ping renews a leasing state.
  daemon.send(peers::TestDaemon::leaseStateFrame("%1", "leasing", "", 30000, 12000));
  ASSERT_TRUE(waitLeases(leases.size() + 1));
  // One tick sends a ping, and its pong sets the remaining time from 12000 back to the full
  // timeout of 30000 ms.
  clock.advance(Millis(2000));
  ASSERT_TRUE(waitFor([&] { return leases.back().remainingMs == 30000; }));
  EXPECT_EQ(leases.back().status, "leasing");
}

TEST_F(DaemonLinkTest, UnansweredPingsCloseTheLinkOnTheTenthTickUnlessAPongComesLate) {
  struct Case {
    const char* name;
    std::optional<int> latePongAfterTick;
    bool upAfterTenth;
  };
  // The close comes at tick 11, the tenth tick after the ping of tick 1 went unanswered. A pong
  // after tick 9 clears the count of missed pongs, so ticks 10 and 11 do not reach the limit.
  const std::vector<Case> cases = {{"no pong", std::nullopt, false}, {"pong after tick 9", 9, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(connected()) << c.name;
    daemon.setFaults({.noPongs = true});
    // The first tick after the pongs stop still sends a ping; the tenth tick after
    // that unanswered ping closes the link.
    for (int tick = 1; tick <= 11; ++tick) {
      clock.advance(Millis(2000));
      settle();
      if (tick < 11) {
        ASSERT_EQ(client->state(), State::authenticated) << c.name << " tick " << tick;
      }
      if (c.latePongAfterTick == tick) {
        daemon.send(Json{{"type", "Pong"}, {"seq", sent("Ping").back().map["seq"]}});
        // The next tick may come only after the pong has been handled; otherwise the clock could
        // run ahead of it and close the link.
        ASSERT_TRUE(waitFor([&] { return impl().missedPongs == 0; })) << c.name;
      }
    }
    ASSERT_TRUE(waitFor([&] { return (client->state() == State::authenticated) == c.upAfterTenth; })) << c.name;
    if (!c.upAfterTenth) {
      EXPECT_TRUE(loggedStart("Pong timeout"));
    }
    // Pongs must be back before the next case connects, since the fault setting belongs to the
    // daemon and outlives the connection.
    daemon.setFaults({});
    disconnect();
  }
}

TEST_F(DaemonLinkTest, OutputScreensArePublishedAsContent) {
  ASSERT_TRUE(connected());
  std::vector<TerminalContent> screens;
  subs.push_back(client->outputStream().listen([&](const TerminalContent& c) { screens.push_back(c); }));
  client->attach("%1", "main", 0);
  // Set after the attach, so the screens must carry the generation that is current when they
  // arrive.
  impl().attachGeneration = 4;
  // Unstamped before any stamp: it belongs to the attached pane.
  daemon.send(Json{{"type", "Output"}, {"data", "first"}, {"cursor_x", 2}, {"cursor_y", 1}});
  daemon.send(peers::TestDaemon::outputFrame("%1", "\x1b[31mred\x1b[0m", 120, 40));
  daemon.send(peers::TestDaemon::outputFrame("%2", "not mine"));
  // The screen for "%2" is counted in the usage but not published, hence three against two.
  ASSERT_TRUE(waitFor([&] { return screens.size() == 2 && usage.size() == 3; }));
  EXPECT_EQ(screens[0].paneId(), "%1");
  EXPECT_EQ(screens[0].content(), "first");
  EXPECT_EQ(screens[0].cursorX(), 2);
  // The first frame gave no size, so the width falls back to 80; the second brings its own 120 by
  // 40.
  EXPECT_EQ(screens[0].paneWidth(), 80);
  EXPECT_EQ(screens[1].content(), "\x1b[31mred\x1b[0m");
  EXPECT_EQ(screens[1].paneWidth(), 120);
  EXPECT_EQ(screens[1].paneHeight(), 40);
  for (const TerminalContent& s : screens) {
    EXPECT_EQ(s.connectionId(), "c1");
    EXPECT_EQ(s.attachGeneration(), 4);
    EXPECT_FALSE(s.fromCache());
    EXPECT_EQ(s.terminalSeq(), 0);
  }
  // An "Output" does not touch the screen cache.
  EXPECT_FALSE(impl().screenCache.cachedState("c1::%1").has_value());
}

TEST_F(DaemonLinkTest, BadFramesLeaveTheLinkUpAndOutputIsCountedByStaleness) {
  ASSERT_TRUE(connected());
  std::vector<QString> serverErrors;
  client->setOnServerError([&](const QString& m) { serverErrors.push_back(m); });
  client->attach("%1", "main", 0);
  // These two frames cannot be decoded: a type must be text, and the pane width of an "Output"
  // must be a whole number, so 80.0 is refused. They are logged and not counted as output.
  daemon.send(Json{{"type", 7}});
  daemon.send(Json{{"type", "Output"}, {"pane_width", 80.0}});
  daemon.send(peers::TestDaemon::outputFrame("%2", "other pane"));
  daemon.send(peers::TestDaemon::outputFrame("%1", "mine"));
  daemon.send(peers::TestDaemon::errorFrame("boom"));
  // The error was sent last and serves as a marker: once it has arrived, the four frames before it
  // have been handled.
  ASSERT_TRUE(waitFor([&] { return !serverErrors.empty(); }));
  EXPECT_EQ(serverErrors, std::vector<QString>{"boom"});
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const QString& l) { return l.startsWith("[DaemonClient] Frame decode error: "); }),
            2);
  // The frame for the other pane is still counted, marked as dropped, so bytes that were received
  // but not shown remain visible in the usage.
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_TRUE(usage[0].dropped);
  EXPECT_EQ(usage[0].paneId, "%2");
  EXPECT_FALSE(usage[1].dropped);
  EXPECT_EQ(usage[1].connectionId, "c1");
  EXPECT_EQ(client->state(), State::authenticated);

  // Once this connection stamped its frames, an unstamped one counts as stale.
  daemon.send(peers::TestDaemon::outputFrame("", "unstamped"));
  ASSERT_TRUE(waitFor([&] { return usage.size() == 3; }));
  EXPECT_TRUE(usage[2].dropped);
}

TEST_F(DaemonLinkTest, DisconnectCompletesRequestsAndKeepsOnlyReplayableInput) {
  ASSERT_TRUE(connected());
  daemon.on("FileStat", [](const peers::DaemonMessage&, const peers::DaemonReply&) {});
  auto stat = start(client->fileStat("/tmp/x"));
  client->sendInput("kept", "d1");
  client->sendInput("gone", "");
  // Both inputs must have been sent before the link goes down; the future below is looked up under
  // 2, the number of the one without a delivery id.
  ASSERT_TRUE(received("FileStat", 1) && received("Input", 2));
  Future<DaemonResult<DaemonInputAck>> gone = impl().input.pending().at(2).ack.future();
  disconnect();
  ASSERT_TRUE(waitFor([&] { return stat->has_value(); }));
  EXPECT_EQ((*stat)->error().message, "daemon disconnected");
  auto goneOut = start(gone);
  ASSERT_TRUE(waitFor([&] { return goneOut->has_value(); }));
  EXPECT_EQ((*goneOut)->error().message, "daemon disconnected");
  // Only the input with a delivery id can be held for replay; the other has already failed with
  // the same message as the file request.
  EXPECT_EQ(impl().input.pending().size(), 1u);
  EXPECT_TRUE(loggedStart("Holding 1 unacked input(s) for replay"));
  EXPECT_FALSE(client->attachedPaneId().has_value());

  // Input held for replay belongs to the account, so forgetting the account empties the table as
  // well.
  client->forgetAccountData();
  EXPECT_TRUE(impl().input.pending().empty());
}

}  // namespace
}  // namespace wendrake
