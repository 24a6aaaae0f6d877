/*
 * Runs requests over a real hub link from the call to its completion: a call is started without
 * being awaited, the test hub answers it, ignores it or drops the connection, and the value it
 * completes with is checked. Time-outs and retry waits pass only when a test advances the fake
 * clock, while settle lets socket traffic through without moving it. Reply handlers are installed
 * on the hub before the requests they are to answer go out. Where a request can be abandoned, the
 * tests also check that none stays open.
 */
#include "app/services/hub/hub_requests.h"

#include <set>

#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/support/telemetry_scope.h"

namespace wendrake {
namespace {

using testing::HubPeripheryTest;
using testing::start;

// Telemetry on in a folder of the test's own; routine events are read per request.
class HubRequestsTelemetryScope : public testing::TelemetryScope {
 public:
  explicit HubRequestsTelemetryScope(FakeClock& clock) : TelemetryScope(clock, QStringLiteral("hub-requests-telemetry")) {}
  // The routine events of one name, oldest first; `perRequest`: only those of one request.
  static std::vector<ActivityEvent> routineEventsNamed(const QString& name, bool perRequest = true) {
    // Null drops the condition on the request key, which the disconnect event needs: it carries a
    // count of routines.
    return eventsNamed(name, perRequest ? "req" : nullptr);
  }
};

class HubRequestsTest : public HubPeripheryTest {
 protected:
  // The times cover everything of that type on the hub's record, in order of arrival, so the
  // difference between neighbours is the wait before a retry.
  std::vector<Millis> arrivalsOf(const QString& type) const {
    std::vector<Millis> out;
    for (const auto& m : hub.messagesOfType(type)) out.push_back(m.receivedAt);
    return out;
  }
};

TEST_F(HubRequestsTest, TerminalInputIsFalseAtOnceWhileOnlyTheTransportIsOpenAndAfterThreeSecondsUnanswered) {
  // A silent hub: the transport opens, but no frame ever proves the protocol.
  hub.setSilent(true);
  accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
  secure.entries()[QStringLiteral("account_refresh_token")] =
      SecureStorageService::encodeValue(accounts.seedSession(QStringLiteral("ada")));
  // Built by hand because connectSignedIn waits for protocolHealthy, which a silent hub never lets
  // the link reach.
  container = std::make_unique<ProviderContainer>(std::vector<Override>{
      overrideWithValue(preferenceStoreProvider, prefs.get()),
      overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
      overrideWithValue(hubUrlProvider, hubUrl),
  });
  (void)link();
  ASSERT_TRUE(settle([&] { return state().phase == HubPhase::transportOpen; }));
  auto early = start(link().sendTerminalInput("node", "%1", "ls", HubInputKind::literal));
  // settle advances the clock by zero, so a completion here can't come from the three-second
  // time-out.
  ASSERT_TRUE(settle([&] { return early->has_value(); }));
  EXPECT_FALSE(**early);
  EXPECT_TRUE(hub.messagesOfType(QStringLiteral("terminal_input")).empty()) << "nothing is sent";

  hub.setSilent(false);
  // An empty reply list means the hub takes the input and never acknowledges it.
  peers::installRequestReplies(hub, {.terminalInput = [](const Json&) { return std::vector<Json>{}; }});
  // Pushed unasked, to give the client the inbound frame it needs before it regards the protocol
  // as healthy.
  hub.push(Json{{"type", "pong"}});
  ASSERT_TRUE(settle([&] { return state().phase == HubPhase::protocolHealthy; }));
  auto unanswered = start(link().sendTerminalInput("node", "%1", "0d", HubInputKind::hex));
  ASSERT_TRUE(settle([&] { return hub.messagesOfType(QStringLiteral("terminal_input")).size() == 1; }));
  // The two advances bracket the limit of 3,000 ms: at 2,900 the call must still be waiting, at
  // 3,100 it must have ended.
  advance(Millis(2'900));
  EXPECT_FALSE(unanswered->has_value());
  advance(Millis(200));
  ASSERT_TRUE(settle([&] { return unanswered->has_value(); }));
  EXPECT_FALSE(**unanswered);
  EXPECT_EQ(link().link().requests().openRequestCount(), 0u);
}

TEST_F(HubRequestsTest, AnAckedTerminalInputIsTrue) {
  connectSignedIn();
  peers::installRequestReplies(hub);
  auto acked = start(link().sendTerminalInput("node", "%1", "Enter", HubInputKind::key));
  // The clock stands still here, so the answer comes from the hub's acknowledgement.
  ASSERT_TRUE(settle([&] { return acked->has_value(); }));
  EXPECT_TRUE(**acked);
  const Json sent = *hub.messagesOfType(QStringLiteral("terminal_input"))[0].json;
  EXPECT_EQ(json::readQString(sent, "kind"), QStringLiteral("key"));
}

// Four waits allow at most five sends, spread over 400 + 900 + 1,600 + 2,600 = 5,500 ms.
TEST_F(HubRequestsTest, AMergeIsRetriedOnTransientReasonsOnlyAfterTheFixedWaits) {
  connectSignedIn();
  struct Case {
    const char* reason;  // null: no reason
    bool ok;
    std::size_t attempts;
  };
  // A refusal without a reason counts as transient, and capitals in a reason must not hide a
  // transient one. A definite refusal or a success ends after the first send.
  const Case cases[] = {
      {"Daemon NOT CONNECTED", false, 5},
      {nullptr, false, 5},
      {"session not found", false, 1},
      {nullptr, true, 1},
  };
  for (const Case& c : cases) {
    hub.clearRequests();
    // Merges still on record at this point belong to earlier cases and are cut off before the
    // attempts are counted.
    const std::size_t before = hub.messagesOfType(QStringLiteral("tmux_session_merge")).size();
    // The case is captured by value because the hub keeps the handler after this pass of the loop
    // has ended.
    peers::installRequestReplies(hub, {.sessionMerge = [c](const Json& r) {
      return std::vector<Json>{peers::sessionMergeAck(
          r, c.ok, c.reason ? std::optional<QString>(QString::fromLatin1(c.reason)) : std::nullopt)};
    }});
    auto ack = start(link().mergeTmuxSessionResult("node", "a", "b"));
    // Up to 80 × 100 ms = 8 s of fake time, more than the 5.5 s all waits need. Steps of 50 ms
    // keep the measured gaps close to the real waits.
    for (int i = 0; i < 80 && !ack->has_value(); ++i) advance(Millis(100), Millis(50));
    ASSERT_TRUE(settle([&] { return ack->has_value(); })) << (c.reason ? c.reason : "none");
    EXPECT_EQ((*ack)->ok, c.ok);
    auto arrivals = arrivalsOf(QStringLiteral("tmux_session_merge"));
    arrivals.erase(arrivals.begin(), arrivals.begin() + qsizetype(before));
    ASSERT_EQ(arrivals.size(), c.attempts) << (c.reason ? c.reason : "none");
    const Millis waits[] = {Millis(400), Millis(900), Millis(1600), Millis(2600)};
    // The first gap belongs to the first wait, so it must lie from 400 up to but not including 600
    // ms. The slack covers the clock steps and the round trip. The count asserted above keeps the
    // index within the four waits.
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
      const Millis gap = arrivals[i] - arrivals[i - 1];
      EXPECT_GE(gap, waits[i - 1]);
      EXPECT_LT(gap, waits[i - 1] + Millis(200)) << "attempt " << i + 1;
    }
  }
  // These acknowledgements are made on the client's side, not sent by the hub, and must be retried
  // too.
  EXPECT_TRUE(HubRequests::isTransientFailure(HubCommandAck::hubDisconnected()));
  EXPECT_TRUE(HubRequests::isTransientFailure(HubCommandAck::mergeTimedOut()));
  EXPECT_TRUE(HubRequests::isTransientFailure(HubCommandAck::transportDisconnected()));
}

TEST_F(HubRequestsTest, ARoutineStreamsChunksThenTimesOutAndALateResultChangesNothing) {
  HubRequestsTelemetryScope telemetry(clock);
  connectSignedIn();
  // Kept so that the late replies below can carry the id of the routine that timed out.
  Json lastRequest;
  peers::installRequestReplies(hub, {.runRoutine = [&](const Json& r) {
    lastRequest = r;
    // The second chunk is a string, not an object, and must never reach the listener.
    return std::vector<Json>{peers::routineChunk(r, Json{{"n", 1}}), peers::routineChunk(r, Json("not an object"))};
  }});
  std::vector<Json> chunks;
  auto result = start(link().sendRunRoutine(Json{{"nodeIp", "n1"}, {"paneId", nullptr}}, "split_pane",
                                            [&](const Json& chunk) { chunks.push_back(chunk); }, Millis(30'000)));
  ASSERT_TRUE(settle([&] { return chunks.size() == 1; }));
  EXPECT_EQ(chunks[0], (Json{{"n", 1}}));
  const Json sent = *hub.messagesOfType(QStringLiteral("run_routine"))[0].json;
  EXPECT_TRUE(sent.contains("locale"));
  // Sixty steps of 500 ms and a last one of 100 pass the 30,000 ms limit given to the call.
  advance(Millis(30'100), Millis(500));
  ASSERT_TRUE(settle([&] { return result->has_value(); }));
  // The outer value says that the call ended, the empty inner one that it brought no result.
  EXPECT_FALSE(result->value().has_value());

  hub.push(peers::routineResult(lastRequest, true));
  hub.push(peers::routineChunk(lastRequest, Json{{"n", 2}}));
  (void)settle([] { return false; }, 100);
  EXPECT_EQ(chunks.size(), 1u) << "the chunk listener ended with the routine";
  EXPECT_EQ(link().link().requests().openRequestCount(), 0u);

  // The time-out and the late result are both reported, under the request's id.
  const std::string requestId = lastRequest.value("request_id", std::string());
  ASSERT_FALSE(requestId.empty());
  const auto timeouts = HubRequestsTelemetryScope::routineEventsNamed(QStringLiteral("timeout"));
  ASSERT_EQ(timeouts.size(), 1u);
  // The limit of 30,000 ms is reported in seconds, as text.
  EXPECT_EQ(timeouts[0].ctx.value("timeout_s", std::string()), "30");
  EXPECT_EQ(timeouts[0].ctx.value("req", std::string()), requestId);
  const auto late = HubRequestsTelemetryScope::routineEventsNamed(QStringLiteral("result_late"));
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].level, ActivityLevel::warn);
  EXPECT_EQ(late[0].ctx.value("req", std::string()), requestId);
  // The hub's outcome is kept in the event even though the caller was already told there was none.
  EXPECT_EQ(late[0].ctx.value("success", std::string()), "true");
  EXPECT_TRUE(HubRequestsTelemetryScope::routineEventsNamed(QStringLiteral("result")).empty()) << "no result was taken";
}

TEST_F(HubRequestsTest, EveryOpenRequestCompletesWithItsNeutralValueOnTransportLoss) {
  HubRequestsTelemetryScope telemetry(clock);
  connectSignedIn();
  const auto silent = [](const Json&) { return std::vector<Json>{}; };
  peers::installRequestReplies(
      hub, {.terminalInput = silent, .sessionMerge = silent, .agentIntent = silent, .runRoutine = silent});
  auto input = start(link().sendTerminalInput("node", "%1", "x", HubInputKind::literal));
  auto intent = start(link().sendAgentIntent("explain", Json::object()));
  auto routine = start(link().sendRunRoutine(Json::object(), "r"));
  auto merge = start(link().mergeTmuxSessionResult("node", "a", "b"));
  // All four must be open before the connection drops, or the loss would not be what completes
  // them.
  ASSERT_TRUE(settle([&] { return link().link().requests().openRequestCount() == 4; }));
  // The reconnected hub refuses the merge for good.
  peers::installRequestReplies(hub, {.sessionMerge = [](const Json& request) {
                                       return std::vector<Json>{
                                           peers::sessionMergeAck(request, false, QStringLiteral("no such session"))};
                                     }});
  hub.dropAll();
  // The merge is left out on purpose: it retries after the loss instead of completing.
  ASSERT_TRUE(settle([&] { return input->has_value() && intent->has_value() && routine->has_value(); }));
  EXPECT_FALSE(**input);
  EXPECT_FALSE(intent->value().has_value());
  EXPECT_FALSE(routine->value().has_value());
  // A merge waiting for its next attempt holds no open request, so the count reaches zero before
  // it has finished.
  EXPECT_EQ(link().link().requests().openRequestCount(), 0u);
  // The routine that was still waiting is counted once, when the channel went.
  const auto drained = HubRequestsTelemetryScope::routineEventsNamed(QStringLiteral("drained_on_disconnect"), false);
  // Four requests were open, but only the routine is counted in this event.
  ASSERT_EQ(drained.size(), 1u);
  EXPECT_EQ(drained[0].level, ActivityLevel::warn);
  EXPECT_EQ(drained[0].ctx.value("count", std::string()), "1");
  // The merge took "transport disconnected" as transient and retries until the link is back.
  for (int i = 0; i < 400 && !merge->has_value(); ++i) advance(Millis(100));
  // The loop above allows 400 × 100 ms = 40 s of fake time for the reconnect and the next attempt.
  ASSERT_TRUE(settle([&] { return merge->has_value(); }));
  EXPECT_FALSE((*merge)->ok);
  // This reason exists only in the new handler, so a retry did reach the hub after the reconnect.
  EXPECT_EQ((*merge)->reason, QStringLiteral("no such session"));
}

TEST_F(HubRequestsTest, RequestIdsWithinOneMillisecondStayDistinct) {
  connectSignedIn();
  std::set<QString> ids;
  // The clock isn't advanced in this loop, so the part after the underscore has to tell the ids
  // apart; a repeat would leave the set short of 1,000.
  for (int i = 0; i < 1000; ++i) ids.insert(link().link().nextRequestId());
  EXPECT_EQ(ids.size(), 1000u);
  const QString one = *ids.begin();
  EXPECT_TRUE(one.startsWith(QString::number(Clock::current().wallMillis()) + QLatin1Char('_')));
}

TEST_F(HubRequestsTest, PaneViewMarksReadExceptOnHeartbeatAndProvisionAckCarriesTheClientId) {
  std::vector<int> badge;
  connectSignedIn();
  // The seam is replaced after sign-in, so only badge changes from the calls below are recorded.
  link().seams().setAppBadgeCount = [&](int n) { badge.push_back(n); };
  link().markPaneView("node", "%1", PaneViewPhase::heartbeat);
  EXPECT_TRUE(badge.empty());
  link().markPaneView("node", "%1", PaneViewPhase::open, QStringLiteral("main"), 2);
  EXPECT_EQ(badge, std::vector<int>{0});
  link().sendProvisionAck("p1", "accepted");
  // The acknowledgement is sent after both pane views on the same connection, so once it has
  // arrived the views can be read without another wait.
  ASSERT_TRUE(settle([&] { return hub.messagesOfType(QStringLiteral("provision_ack")).size() == 1; }));
  const Json ack = *hub.messagesOfType(QStringLiteral("provision_ack"))[0].json;
  // The caller gave no client id, so the link must have filled it in.
  EXPECT_TRUE(ack.contains("client_id"));
  EXPECT_FALSE(ack.contains("error"));
  // The last view is the open one; the heartbeat went out before it.
  const Json view = *hub.messagesOfType(QStringLiteral("pane_view")).back().json;
  EXPECT_EQ(json::readQString(view, "phase"), QStringLiteral("open"));
  EXPECT_EQ(json::readInt(view, "window_index"), 2);
}

}  // namespace
}  // namespace wendrake
