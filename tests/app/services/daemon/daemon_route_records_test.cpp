// Route status rows (matched by their attempt's serial), the hub proxy's headers,
// the one rule of where a token may travel, and the small daemon records: actor id,
// round-trip estimate, text forms, "SessionCreated" and the inbound usage table.
#include <gtest/gtest.h>

#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_inbound.h"
#include "app/services/daemon/daemon_message_decoder.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/daemon/daemon_route_connect.h"
#include "app/services/daemon/daemon_route_plan.h"
#include "app/services/hub/hub_url.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

using S = DaemonRouteAttemptState;

DaemonRoutePlan twoRelaysOfOneTarget() {
  return DaemonRoutePlan::build({.policy = DaemonRoutePolicy::autoRoute,
                                 .target = "d1",
                                 .regionalRelayUrls = {"wss://relay.example/r", "wss://relay.example/r"},
                                 .hubUrl = "wss://hub.example/ws",
                                 .hubTimeout = Millis(9000),
                                 .hubMaxAttempts = 2});
}

class DaemonRouteStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    subscription_ = client.routeStatusStream().listen([this](const DaemonRouteStatus& s) { published.push_back(s); });
  }
  FakeClock clock;
  DaemonClient client;
  std::vector<DaemonRouteStatus> published;

 private:
  Subscription subscription_;
};

TEST_F(DaemonRouteStatusTest, EachAttemptUpdatesItsOwnRow) {
  EXPECT_EQ(client.routeStatus(), DaemonRouteStatus::idle());
  const DaemonRoutePlan plan = twoRelaysOfOneTarget();
  client.recordRoutePlan(plan);
  ASSERT_EQ(published.size(), 1u);
  const DaemonRouteStatus& recorded = client.routeStatus();
  EXPECT_EQ(recorded.target, "d1");
  EXPECT_EQ(recorded.policy, "auto");
  EXPECT_EQ(recorded.routeSummary, "regional_relay -> regional_relay -> hub_proxy");
  ASSERT_EQ(recorded.attempts.size(), 3u);
  EXPECT_EQ(recorded.attempts[2].maxAttempts, 2);
  for (const auto& row : recorded.attempts) EXPECT_EQ(row.state, S::planned);

  const qint64 t0 = clock.wallMillis();
  client.recordRouteAttemptConnecting(plan.attempts[1], 0);
  clock.advance(Millis(40));
  client.recordRouteAttemptUnavailable(plan.attempts[1], 1, QStringLiteral("stale daemon route owner"));
  client.recordRouteAttemptConnecting(plan.attempts[0], 0);
  client.recordRouteAttemptUnavailable(plan.attempts[0], 1);
  client.recordRouteAttemptConnecting(plan.attempts[2], 0);
  client.recordRouteAttemptConnected(plan.attempts[2], 1);
  EXPECT_EQ(published.size(), 7u);

  const auto& rows = client.routeStatus().attempts;
  EXPECT_EQ(rows[0].state, S::unavailable);
  EXPECT_EQ(rows[0].attempts, 1);
  EXPECT_FALSE(rows[0].reason.has_value());
  // The second relay's progress is its own, not the first's.
  EXPECT_EQ(rows[1].state, S::failed);
  EXPECT_EQ(rows[1].reason, "stale daemon route owner");
  EXPECT_EQ(rows[1].startedAtMs, t0);
  EXPECT_EQ(rows[1].completedAtMs, t0 + 40);
  EXPECT_EQ(rows[2].state, S::connected);
  EXPECT_EQ(rows[2].attempts, 1);

  // A new try clears the reason and keeps the last end time.
  client.recordRouteAttemptConnecting(plan.attempts[1], 1);
  EXPECT_EQ(client.routeStatus().attempts[1].state, S::connecting);
  EXPECT_FALSE(client.routeStatus().attempts[1].reason.has_value());
  EXPECT_EQ(client.routeStatus().attempts[1].completedAtMs, t0 + 40);

  client.recordRouteAttemptUnavailable(plan.attempts[1], 2, QStringLiteral("token"), true);
  EXPECT_TRUE(client.routeStatus().attempts[1].authFailure);
  client.recordRouteAttemptConnecting(plan.attempts[1], 2);
  EXPECT_FALSE(client.routeStatus().attempts[1].authFailure);
}

TEST_F(DaemonRouteStatusTest, AttemptsOutsideThePlanPublishNothing) {
  const DaemonRoutePlan plan = twoRelaysOfOneTarget();
  client.recordRouteAttemptConnecting(plan.attempts[0], 0);
  EXPECT_TRUE(published.empty());
  client.recordRoutePlan(plan);
  // The same route and target, but another attempt.
  client.recordRouteAttemptConnecting(plan.attempts[0].fresh(), 0);
  client.recordRouteAttemptConnected(DaemonRoutePlan(twoRelaysOfOneTarget()).attempts[0], 1);
  EXPECT_EQ(published.size(), 1u);
  EXPECT_EQ(daemonRouteAttemptStateText(S::unavailable), "DaemonRouteAttemptState.unavailable");
  EXPECT_EQ(daemonRouteKindText(DaemonRouteKind::hubProxyWebSocket), "DaemonRouteKind.hubProxyWebSocket");
}

TEST(DaemonProxyHeadersTest, OnlyTheHeadersThatApply) {
  struct Case {
    const char* name;
    std::optional<QString> token;
    std::optional<QString> workspace;
    std::optional<HttpHeaders> headers;
  };
  const std::vector<Case> cases = {
      {"neither", QStringLiteral(""), QStringLiteral(""), std::nullopt},
      {"none at all", std::nullopt, std::nullopt, std::nullopt},
      {"workspace only", std::nullopt, QStringLiteral(" ws-1 "), HttpHeaders{{"X-Wendrake-Workspace-Id", " ws-1 "}}},
      {"both", QStringLiteral("acc"), QStringLiteral("ws-1"),
       HttpHeaders{{"Authorization", "Bearer acc"}, {"X-Wendrake-Workspace-Id", "ws-1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(daemonProxyHeaders(c.token, c.workspace), c.headers);
  }
}

TEST(TokenRuleTest, TokensGoOverTlsOrToThisMachine) {
  struct Case {
    const char* url;
    bool verified;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"wss://relay.example/r", false, true},   {"https://hub.example/v1", false, true},
      {"ws://relay.example/r", false, false},   {"http://hub.example/v1", false, false},
      {"ws://127.0.0.1:8787/ws", false, true},  {"ws://127.4.5.6/ws", false, true},
      {"ws://[::1]:80/ws", false, true},        {"ws://localhost:80/ws", false, true},
      {"ws://192.168.1.5:8787/ws", true, true}, {"ftp://127.0.0.1/x", false, false},
      {"WSS://Relay.Example/r", false, true},   {"not a url", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(mayCarryToken(QUrl(QString::fromLatin1(c.url)), c.verified), c.allowed);
  }

  struct EndpointCase {
    const char* name;
    DaemonRouteEndpoint endpoint;
    bool allowed;
  };
  const std::vector<EndpointCase> endpoints = {
      {"ws direct, unverified", DaemonRouteEndpoint::direct("ws://192.168.1.5:8787/ws"), false},
      // Loopback proves nothing of a direct daemon: any local process may hold the port.
      {"ws loopback direct, unverified", DaemonRouteEndpoint::direct("ws://127.0.0.1:8787/ws"), false},
      {"ws direct, verified", DaemonRouteEndpoint::direct("ws://192.168.1.5:8787/ws", DaemonIdentity::verified), true},
      {"ws relay", DaemonRouteEndpoint::regionalRelay("ws://relay.example/r", "d1"), false},
      {"ws loopback relay", DaemonRouteEndpoint::regionalRelay("ws://127.0.0.1:9/relay/d1", "d1"), true},
      {"ws hub proxy", DaemonRouteEndpoint::hubProxy(std::nullopt, "ws://hub.example/ws", "d1"), false},
      {"wss hub proxy", DaemonRouteEndpoint::hubProxy(std::nullopt, "wss://hub.example/ws", "d1"), true},
  };
  for (const EndpointCase& c : endpoints) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.endpoint.mayCarryDaemonToken(), c.allowed);
  }
}

TEST(DaemonRecordsTest, ActorIdsRoundTripsAndTextForms) {
  EXPECT_EQ(DaemonClient::actorIdFromStableId(""), 0u);
  EXPECT_EQ(DaemonClient::actorIdFromStableId("abc"), 0x1A47E90Bu);

  DaemonRoundTripEstimate estimate;
  for (qint64 sample : {0, -5, 70000}) estimate.note(sample);
  EXPECT_FALSE(estimate.estimateMs.has_value());
  estimate.note(100);
  estimate.note(200);
  EXPECT_EQ(estimate.estimateMs, 125);
  estimate.note(70000);
  EXPECT_EQ(estimate.estimateMs, 125);
  estimate.note(127);  // (127 + 375) / 4 = 125.5, rounded away from zero
  EXPECT_EQ(estimate.estimateMs, 126);

  EXPECT_EQ(daemonAckKindText(daemonAckKindFromName("ok")), "DaemonAckKind.unknown");
  EXPECT_EQ(daemonInputObservedStatusText(DaemonInputObservedStatus::uncertain), "DaemonInputObservedStatus.uncertain");
  EXPECT_EQ(scrollbackModeText(ScrollbackMode::virtualized), "ScrollbackMode.virtualized");
  EXPECT_EQ(daemonConnectionStateText(DaemonConnectionState::authenticated), "DaemonConnectionState.authenticated");
  EXPECT_EQ((DaemonInputAck{3, "d-1", DaemonAckKind::written}).toString(),
            "DaemonInputAck(seq=3, deliveryId=d-1, kind=DaemonAckKind.written)");
}

TEST(DaemonRecordsTest, SessionCreatedKeepsNothingButChecksItsValues) {
  const auto decode = [](const Json& map) { return daemon::decodeInbound(daemon::packMessage(map)); };
  auto ok = decode(Json{{"type", "SessionCreated"}, {"request_id", 4}, {"ok", true}, {"session", "main"},
                        {"backend", "tmux"}});
  ASSERT_TRUE(ok.ok());
  const auto* created = std::get_if<daemon::SessionCreated>(&ok.value().message);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->requestId, 4);
  for (const Json& bad : {Json{{"type", "SessionCreated"}, {"ok", "yes"}}, Json{{"type", "SessionCreated"}, {"session", 3}},
                          Json{{"type", "SessionCreated"}, {"error", true}}}) {
    EXPECT_FALSE(decode(bad).ok()) << bad.dump();
  }
}

TEST(DaemonRecordsTest, IncomingUsageCategories) {
  struct Case {
    std::optional<QString> type;
    std::optional<UsageCategory> category;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("TerminalPatch"), std::nullopt},     {QStringLiteral("VtBytes"), std::nullopt},
      {QStringLiteral("Pong"), UsageCategory::daemonKeepalive}, {QStringLiteral("Tree"), UsageCategory::sessionTreeDaemon},
      {QStringLiteral("ViewportSlice"), UsageCategory::terminalHistory},
      {QStringLiteral("FilePreviewResult"), UsageCategory::fileRead},
      {QStringLiteral("FileError"), UsageCategory::fileMetadata}, {QStringLiteral("AuthFail"), UsageCategory::auth},
      {QStringLiteral("SessionCreated"), UsageCategory::daemonCommand},
      {QStringLiteral("LeaseState"), UsageCategory::daemonLease},
      {QStringLiteral("InputObserved"), UsageCategory::daemonControl},
      {QStringLiteral("pong"), UsageCategory::daemonControl}, {std::nullopt, UsageCategory::daemonControl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.value_or("(none)").toStdString());
    EXPECT_EQ(DaemonInbound::incomingUsageCategory(c.type), c.category);
  }
}

}  // namespace
}  // namespace wendrake
