// Hot and cold resizes, releases and the lease time-out against the test daemon.
#include "tests/app/services/daemon/daemon_link_fixture.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

// Expected messages are compared as whole JSON text, so a missing, extra or reordered key fails a
// test just as a wrong value does.
class DaemonLeaseRequestsTest : public testing::DaemonLinkFixture {
 protected:
  static DaemonClient::ResizeOptions resizeOptions(std::optional<int> anchor = std::nullopt) {
    DaemonClient::ResizeOptions options;
    options.anchorRowsFromBottom = anchor;
    return options;
  }
  // Drops the "request_id" so rows compare the rest exactly.
  static std::string withoutId(Json map) {
    // The map is taken by value, so the id is erased from a copy and the daemon's recorded message
    // keeps its own for the separate request_id check.
    map.erase("request_id");
    return map.dump();
  }
};

TEST_F(DaemonLeaseRequestsTest, HotResizeSendsOnlyTheKeysItHas) {
  ASSERT_TRUE(connected());
  // One scripted reply serves all four rows; its actual_cols of 100 is what comes back as
  // actualCols.
  daemon.scriptReply("Resize", Json{{"type", "ResizeAck"}, {"applied", true}, {"actual_cols", 100}});
  const QString vp = client->viewportId();
  struct Case {
    const char* name;
    std::optional<QString> pane;
    bool force;
    std::optional<int> anchor;
    QString accent;
    std::string expected;
  };
  const std::string head = R"({"type":"Resize",)";
  // Anchor 0 and an empty pane produce the same message as leaving them out. The second row fills
  // every optional key and shows the accent normalised: "#A1B2C3" is sent as "a1b2c3".
  const std::vector<Case> cases = {
      {"anchor 0 is left out", QString("%1"), false, 0, "",
       R"("pane":"%1","cols":100,"rows":30,"viewport_id":")" + vp.toStdString() + R"(","hot":true,"mode":"in-place"})"},
      {"anchor 3, force and accent", QString("%1"), true, 3, "#A1B2C3",
       R"("pane":"%1","cols":100,"rows":30,"viewport_id":")" + vp.toStdString() +
           R"(","hot":true,"mode":"in-place","force":true,"anchor_rows_from_bottom":3,"accent":"a1b2c3"})"},
      {"empty pane is left out", QString(""), false, std::nullopt, "",
       R"("cols":100,"rows":30,"viewport_id":")" + vp.toStdString() + R"(","hot":true,"mode":"in-place"})"},
      {"no pane", std::nullopt, false, std::nullopt, "",
       R"("cols":100,"rows":30,"viewport_id":")" + vp.toStdString() + R"(","hot":true,"mode":"in-place"})"},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    // The accent is state of the client and not a resize option, so each row sets it; the empty
    // one in the third row clears the colour left by the second.
    client->setOwnerAccentHex(c.accent);
    auto out = start(client->resizeViewport(100, 30, c.force, c.pane, resizeOptions(c.anchor)));
    ASSERT_TRUE(waitFor([&] { return out->has_value(); })) << c.name;
    EXPECT_TRUE((*out)->applied) << c.name;
    EXPECT_EQ((*out)->actualCols, 100) << c.name;
    ++n;
    ASSERT_EQ(sent("Resize").size(), n) << c.name;
    // Ids count up from 1 on a new client, so the third row must carry 3.
    EXPECT_EQ(sent("Resize").back().map["request_id"], static_cast<int>(n)) << c.name;
    EXPECT_EQ(withoutId(sent("Resize").back().map), head + c.expected) << c.name;
  }
  EXPECT_TRUE(lines.contains("[viewport=" + vp + "] ResizeViewport request=1 cols=100 rows=30 hot=true mode=in-place"));
  EXPECT_TRUE(impl().lastResizeHot);
}

TEST_F(DaemonLeaseRequestsTest, RefusalIsFinalAndATimeoutIsRetriedOnce) {
  ASSERT_TRUE(connected());
  // Attaching makes the client follow the pane, so the isFollowing() check below can show that a
  // refusal does not end that.
  client->attach("%1", "main", 0);
  daemon.scriptReply("Resize", Json{{"type", "ResizeAck"}, {"applied", false}, {"reason", "leased-by-other"}});
  auto refused = start(client->resizeViewport(80, 24, false, QString("%1"), resizeOptions()));
  ASSERT_TRUE(waitFor([&] { return refused->has_value(); }));
  EXPECT_FALSE((*refused)->applied);
  EXPECT_EQ((*refused)->reason, "leased-by-other");
  // Real loopback traffic gets time to arrive while the fake clock stands still, so an immediate
  // retry would show up as a second Resize.
  settle();
  EXPECT_EQ(sent("Resize").size(), 1u);
  EXPECT_TRUE(client->isFollowing("%1"));

  // Unanswered twice: "timeout" after two time-outs, and no third request.
  daemon.on("Resize", [](const peers::DaemonMessage&, const peers::DaemonReply&) {});
  const Millis began = clock.monotonic();
  auto timedOut = start(client->resizeViewport(80, 24, false, QString("%1"), resizeOptions()));
  // Counts include the refused request, so this attempt is number 2 and its retry number 3.
  // Waiting for arrival before moving the clock makes sure the 6000 ms run against a request
  // already sent.
  ASSERT_TRUE(received("Resize", 2));
  clock.advance(Millis(6000));
  ASSERT_TRUE(received("Resize", 3));
  EXPECT_FALSE(timedOut->has_value());
  clock.advance(Millis(6000));
  ASSERT_TRUE(waitFor([&] { return timedOut->has_value(); }));
  EXPECT_EQ((*timedOut)->reason, "timeout");
  // The fake clock moves only when advanced, so the total is exactly two waits of 6000 ms.
  EXPECT_EQ(clock.monotonic() - began, Millis(12000));
  settle();
  EXPECT_EQ(sent("Resize").size(), 3u);
  // The timed-out requests must also leave the table of pending resizes, or their waiters would
  // stay behind.
  EXPECT_EQ(impl().requests.resizes.size(), 0u);
}

TEST_F(DaemonLeaseRequestsTest, WithoutAuthenticationNothingIsAskedButTheColdResizeIsTried) {
  auto resized = start(client->resizeViewport(80, 24, false, QString("%1"), resizeOptions()));
  ASSERT_TRUE(waitFor([&] { return resized->has_value(); }));
  EXPECT_EQ((*resized)->reason, "daemon-disconnected");
  auto released = start(client->releaseViewport(QString("%1"), "r", {}));
  ASSERT_TRUE(waitFor([&] { return released->has_value(); }));
  EXPECT_FALSE(**released);
  // A release refused for lack of a link publishes no "releasing" state, so listeners are not told
  // of a release that was never requested.
  EXPECT_TRUE(leases.empty());
  // The cold resize returns nothing to wait for; without a transport its only trace is the log
  // line checked next.
  client->resize(90, 20);
  EXPECT_TRUE(loggedStart("send dropped, no transport: type=Resize"));
  EXPECT_FALSE(impl().lastResizeHot);

  ASSERT_TRUE(connected());
  client->resize(90, 20);
  client->setLeaseTimeout("%2");
  ASSERT_TRUE(received("Resize", 1) && received("SetLeaseTimeout", 1));
  // The whole text is compared, id included: a cold resize has neither request_id nor pane. Index
  // 0 is this call, since the resize dropped before connecting never reached the daemon.
  EXPECT_EQ(sent("Resize")[0].map.dump(), R"({"type":"Resize","cols":90,"rows":20,"viewport_id":")" +
                                              client->viewportId().toStdString() +
                                              R"(","hot":false,"mode":"in-place"})");
  // No duration is passed to setLeaseTimeout(), so the 30000 ms is the client's default.
  EXPECT_EQ(sent("SetLeaseTimeout")[0].map.dump(), R"({"type":"SetLeaseTimeout","pane":"%2","timeout_ms":30000})");
}

TEST_F(DaemonLeaseRequestsTest, ReleasePublishesReleasingAndRetriesOnlyWhileConnected) {
  ASSERT_TRUE(connected());
  daemon.send(peers::TestDaemon::leaseStateFrame("%4", "leasing", "", 30000, 20000));
  ASSERT_TRUE(waitFor([&] { return leases.size() == 1; }));
  // Lease id and owner are written straight into the client's state, so the checks below can show
  // that the releasing state carries them over.
  impl().leaseState->leaseId = "L9";
  impl().leaseState->ownerUsername = "ann";

  // The first request goes unanswered; the second is acknowledged by the daemon.
  int seen = 0;
  daemon.on("ViewportRelease", [&](const peers::DaemonMessage& m, const peers::DaemonReply& reply) {
    // Only the request that brings the counter to exactly 2 is acknowledged; the first one has to
    // time out.
    if (++seen == 2) reply(Json{{"type", "ViewportReleaseAck"}, {"request_id", m.map["request_id"]}, {"ok", true}});
  });
  // One second passes after the lease frame, so the published remainder must be 20000 - 1000 =
  // 19000 and not the stored 20000.
  clock.advance(Millis(1000));
  auto released = start(client->releaseViewport(std::nullopt, "focus-lost", {}));
  // Checked without waiting: the releasing state is published before the call hands back control,
  // ahead of any answer from the daemon.
  ASSERT_EQ(leases.size(), 2u);
  EXPECT_EQ(leases[1].status, "releasing");
  EXPECT_EQ(leases[1].paneId, "%4");
  EXPECT_EQ(leases[1].leaseId, "L9");
  EXPECT_EQ(leases[1].reason, "focus-lost");
  EXPECT_EQ(leases[1].timeoutMs, 30000);
  EXPECT_EQ(leases[1].remainingMs, 19000);
  EXPECT_EQ(leases[1].ownerUsername, "ann");
  ASSERT_TRUE(received("ViewportRelease", 1));
  // With no pane given, the published state takes "%4" from the current lease, but the request
  // itself leaves the pane out.
  EXPECT_EQ(sent("ViewportRelease")[0].map.dump(), R"({"type":"ViewportRelease","request_id":1,"reason":"focus-lost"})");
  // Runs out the first 8000 ms wait, which triggers the second, acknowledged request.
  clock.advance(Millis(8000));
  ASSERT_TRUE(waitFor([&] { return released->has_value(); }));
  EXPECT_TRUE(**released);
  EXPECT_EQ(sent("ViewportRelease").size(), 2u);

  // A link lost during the first wait ends the release without a second request.
  seen = 10;
  auto lost = start(client->releaseViewport(QString("%4"), "r", {}));
  ASSERT_TRUE(received("ViewportRelease", 3));
  daemon.abortAll();
  // The client must have noticed the lost link before the clock moves; otherwise the time-out
  // would find it still authenticated and could send again.
  ASSERT_TRUE(waitFor([&] { return client->state() != DaemonConnectionState::authenticated; }));
  clock.advance(Millis(8000));
  ASSERT_TRUE(waitFor([&] { return lost->has_value(); }));
  EXPECT_FALSE(**lost);
  settle();
  EXPECT_EQ(sent("ViewportRelease").size(), 3u);
}

// No handler is installed and the clock is never advanced, so the result can only come from the
// daemon's built-in acknowledgement, not from the 2000 ms time-out.
TEST_F(DaemonLeaseRequestsTest, TheTestDaemonAcknowledgesReleases) {
  ASSERT_TRUE(connected());
  DaemonClient::ReleaseOptions options;
  options.attempts = 1;
  options.leaseId = "L1";
  options.timeout = Millis(2000);
  auto released = start(client->releaseViewport(QString("%1"), "tile-closed", options));
  ASSERT_TRUE(waitFor([&] { return released->has_value(); }));
  EXPECT_TRUE(**released);
  EXPECT_EQ(sent("ViewportRelease")[0].map.dump(),
            R"({"type":"ViewportRelease","request_id":1,"pane":"%1","lease_id":"L1","reason":"tile-closed"})");
}

}  // namespace
}  // namespace wendrake
