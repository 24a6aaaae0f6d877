// Route plans: the attempts each policy gives for the addresses known, their exact
// errors and warnings, the reorderings (which match attempts by serial, never by
// value) and the endpoint texts.
#include "app/services/daemon/daemon_route_plan.h"

#include <gtest/gtest.h>

namespace wendrake {
namespace {

using P = DaemonRoutePolicy;

constexpr Millis kDirectTimeout{2500};
constexpr Millis kHubTimeout{9000};

DaemonRoutePlan::Inputs inputs(P policy, std::optional<QString> direct, std::optional<QString> reason,
                               QStringList relays, std::optional<QString> hub, bool hubAllowed = true) {
  return {.policy = policy,
          .target = "d1",
          .directUrl = std::move(direct),
          .directUnavailableReason = std::move(reason),
          .directTimeout = kDirectTimeout,
          .regionalRelayUrls = std::move(relays),
          .hubUrl = std::move(hub),
          .hubTimeout = kHubTimeout,
          .hubMaxAttempts = 3,
          .hubProxyAllowed = hubAllowed};
}

TEST(DaemonRoutePlanTest, EachPolicyPlansItsRoutesOrSaysWhyNot) {
  const QString direct = "ws://10.0.0.2:8787/ws";
  const QString hub = "wss://hub.example/ws";
  const QStringList relays = {"wss://r1.example/relay/d1", "wss://r2.example/relay/d1"};
  const QString kWarning = "Hub URL unavailable; daemon hub proxy fallback unavailable";
  struct Case {
    const char* name;
    DaemonRoutePlan::Inputs in;
    QString summary;
    std::optional<QString> error;
    std::optional<QString> warning;
  };
  const std::vector<Case> cases = {
      {"auto, all usable", inputs(P::autoRoute, direct, {}, relays, hub),
       "direct -> regional_relay -> regional_relay -> hub_proxy", {}, {}},
      {"auto, direct unavailable", inputs(P::autoRoute, direct, "no route", relays, hub),
       "regional_relay -> regional_relay -> hub_proxy", {}, {}},
      {"auto, direct only", inputs(P::autoRoute, direct, {}, {}, {}), "direct", {}, kWarning},
      {"auto, nothing", inputs(P::autoRoute, {}, {}, {}, {}), "none", "No daemon route is configured", {}},
      {"auto, blanks count as absent", inputs(P::autoRoute, "  ", {}, {" ", ""}, " "), "none",
       "No daemon route is configured", {}},
      {"webrtc, no direct attempt", inputs(P::webRtcWithHubFallback, direct, {}, relays, hub),
       "regional_relay -> regional_relay -> hub_proxy", {}, {}},
      {"webrtc, no hub", inputs(P::webRtcWithHubFallback, direct, {}, relays, {}), "none",
       "WebRTC route policy requires a hub WebSocket URL for signaling", {}},
      {"direct+hub, no direct", inputs(P::directWithHubFallback, {}, {}, relays, hub),
       "regional_relay -> regional_relay -> hub_proxy", {}, {}},
      {"direct+hub, nothing", inputs(P::directWithHubFallback, {}, {}, relays, {}), "none",
       "Direct-with-fallback route policy requires a direct daemon WebSocket URL or hub proxy route", {}},
      {"direct+hub, relays need a hub", inputs(P::directWithHubFallback, direct, {}, relays, {}), "direct", {},
       kWarning},
      {"direct+hub, all", inputs(P::directWithHubFallback, direct, {}, relays, hub),
       "direct -> regional_relay -> regional_relay -> hub_proxy", {}, {}},
      {"direct+hub, direct unavailable and no hub", inputs(P::directWithHubFallback, direct, "asleep", {}, {}),
       "none", "Direct route unavailable and hub proxy route is not configured: asleep", {}},
      {"direct only", inputs(P::directOnly, direct, {}, relays, hub), "direct", {}, {}},
      {"direct only, no URL", inputs(P::directOnly, {}, {}, relays, hub), "none",
       "Direct-only route policy requires a direct daemon WebSocket URL", {}},
      {"direct only, unavailable", inputs(P::directOnly, direct, "asleep", {}, hub), "none",
       "Direct route unavailable: asleep", {}},
      {"hub only", inputs(P::hubProxyOnly, direct, {}, relays, hub), "hub_proxy", {}, {}},
      {"hub only, no hub", inputs(P::hubProxyOnly, direct, {}, {}, {}), "none",
       "Hub-proxy-only route policy requires a hub WebSocket URL", {}},
      {"hub only, hub held", inputs(P::hubProxyOnly, direct, {}, {}, hub, false), "none",
       "Hub proxy held pending fresh hub protocol health", {}},
      {"auto, hub held keeps the rest", inputs(P::autoRoute, direct, {}, relays, hub, false),
       "direct -> regional_relay -> regional_relay", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DaemonRoutePlan plan = DaemonRoutePlan::build(c.in);
    EXPECT_EQ(plan.routeSummary(), c.summary);
    EXPECT_EQ(plan.error, c.error);
    EXPECT_EQ(plan.warning, c.warning);
    EXPECT_EQ(plan.canAttempt(), c.summary != "none");
    EXPECT_EQ(plan.policy, c.in.policy);
    EXPECT_EQ(plan.target, "d1");
  }
}

TEST(DaemonRoutePlanTest, AttemptsCarryTheirTimeoutsTriesAndUrls) {
  const DaemonRoutePlan plan = DaemonRoutePlan::build(
      inputs(P::autoRoute, " ws://10.0.0.2:8787/ws ", {}, {" wss://r1.example/x ", "wss://r1.example/x"},
             "wss://hub.example/ws"));
  ASSERT_EQ(plan.attempts.size(), 4u);
  const DaemonRouteAttempt& direct = plan.attempts[0];
  EXPECT_EQ(direct.directUrl, "ws://10.0.0.2:8787/ws");
  EXPECT_EQ(direct.timeout, kDirectTimeout);
  EXPECT_EQ(direct.maxAttempts, 1);
  EXPECT_EQ(direct.identity, DaemonIdentity::unverified);
  // Duplicates stay; every relay gets 6 s and one try.
  for (int i : {1, 2}) {
    EXPECT_EQ(plan.attempts[i].relayUrl, "wss://r1.example/x");
    EXPECT_EQ(plan.attempts[i].timeout, Millis(6000));
    EXPECT_EQ(plan.attempts[i].maxAttempts, 1);
  }
  EXPECT_FALSE(plan.attempts[1].isSameAttempt(plan.attempts[2]));
  EXPECT_EQ(plan.attempts[3].hubUrl, "wss://hub.example/ws");
  EXPECT_EQ(plan.attempts[3].timeout, kHubTimeout);
  EXPECT_EQ(plan.attempts[3].maxAttempts, 3);
  EXPECT_TRUE(plan.hasDirect() && plan.hasRegionalRelay() && plan.hasHubProxy());

  auto verified = inputs(P::directOnly, "ws://10.0.0.2:8787/ws", {}, {}, {});
  verified.directIdentity = DaemonIdentity::verified;
  EXPECT_EQ(DaemonRoutePlan::build(verified).attempts[0].identity, DaemonIdentity::verified);
}

TEST(DaemonRoutePlanTest, ReorderingsMoveAttemptsAndKeepThePlansFields) {
  const DaemonRoutePlan plan = DaemonRoutePlan::build(
      inputs(P::autoRoute, "ws://10.0.0.2:8787/ws", {}, {"wss://r1.example/x"}, "wss://hub.example/ws"));
  ASSERT_EQ(plan.routeSummary(), "direct -> regional_relay -> hub_proxy");

  EXPECT_EQ(plan.preferringRouteLabel(QStringLiteral("  hub_proxy ")).routeSummary(),
            "hub_proxy -> direct -> regional_relay");
  EXPECT_EQ(plan.preferringRouteLabel(QStringLiteral("webrtc")).routeSummary(), plan.routeSummary());
  EXPECT_EQ(plan.preferringRouteLabel(std::nullopt).routeSummary(), plan.routeSummary());

  const DaemonRoutePlan relayFirst = plan.preferringAttempt(plan.attempts[1]);
  EXPECT_EQ(relayFirst.routeSummary(), "regional_relay -> direct -> hub_proxy");
  EXPECT_TRUE(relayFirst.attempts[0].isSameAttempt(plan.attempts[1]));
  // An equal attempt that is not this one moves nothing.
  const DaemonRouteAttempt lookalike = plan.attempts[1].fresh();
  EXPECT_EQ(plan.preferringAttempt(lookalike).routeSummary(), plan.routeSummary());

  const std::vector<double> scores = {64, 128, 64};
  const DaemonRoutePlan scored = plan.reorderedByScore([&](const DaemonRouteAttempt& a) {
    for (std::size_t i = 0; i < plan.attempts.size(); ++i) {
      if (plan.attempts[i].isSameAttempt(a)) return scores[i];
    }
    return 0.0;
  });
  EXPECT_EQ(scored.routeSummary(), "regional_relay -> direct -> hub_proxy");
  EXPECT_EQ(scored.policy, plan.policy);
  EXPECT_EQ(scored.target, plan.target);

  DaemonRoutePlan withP2p = plan;
  withP2p.attempts.insert(withP2p.attempts.begin(), DaemonRouteAttempt::webRtc("wss://hub.example/ws", "d1", kHubTimeout));
  EXPECT_EQ(withP2p.withoutWebRtc().routeSummary(), plan.routeSummary());
  EXPECT_EQ(plan.withoutWebRtc().routeSummary(), plan.routeSummary());
  // The original is never changed.
  EXPECT_EQ(plan.routeSummary(), "direct -> regional_relay -> hub_proxy");
}

TEST(DaemonRoutePlanTest, EndpointTextsAndStoredPolicies) {
  struct Case {
    const char* name;
    DaemonRouteEndpoint endpoint;
    const char* uri;
    const char* label;
  };
  const std::vector<Case> cases = {
      {"hub proxy", DaemonRouteEndpoint::hubProxy(std::nullopt, "wss://hub.example/ws", "my box"),
       "wss://hub.example/proxy/my%20box", "my box"},
      {"hub proxy after a slash", DaemonRouteEndpoint::hubProxy(std::nullopt, "wss://hub.example/ws/", "d1"),
       "wss://hub.example/ws//proxy/d1", "d1"},
      {"webrtc", DaemonRouteEndpoint::webRtc(std::nullopt, "wss://hub.example/ws", "d/1"),
       "wss://hub.example/v1/auth/daemons/d%2F1/p2p-session", "d/1"},
      {"direct", DaemonRouteEndpoint::direct("ws://10.0.0.2:8787/ws"), "ws://10.0.0.2:8787/ws", "10.0.0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.endpoint.uri.toString(QUrl::FullyEncoded), c.uri);
    EXPECT_EQ(c.endpoint.daemonLabel, c.label);
  }
  EXPECT_EQ(DaemonRouteEndpoint::regionalRelay("wss://r.example/relay?token=x#f", "d1").sanitizedTarget(),
            "wss://r.example/relay");

  EXPECT_EQ(daemonRoutePolicyFromValue(QStringLiteral("hub_proxy_only")), P::hubProxyOnly);
  EXPECT_EQ(daemonRoutePolicyFromValue(QStringLiteral("Hub_Proxy_Only")), P::autoRoute);
  EXPECT_EQ(daemonRoutePolicyFromValue(QStringLiteral(" direct_only")), P::autoRoute);
  EXPECT_EQ(daemonRoutePolicyFromValue(std::nullopt), P::autoRoute);
}

TEST(DaemonRoutePlanTest, ResolvedPlanContextFields) {
  DaemonResolvedRoutePlan resolved;
  resolved.target = "d1";
  resolved.hubUrl = "wss://hub.example/ws";
  resolved.regionalRelayUrls = {"wss://r1", "wss://r2"};
  resolved.directUnavailableReason = "asleep";
  resolved.plan = DaemonRoutePlan::build(inputs(P::autoRoute, {}, {}, resolved.regionalRelayUrls, resolved.hubUrl));
  EXPECT_EQ(json::dump(resolved.contextFields()),
            R"({"target":"d1","summary":"regional_relay -> regional_relay -> hub_proxy","direct_url":null,)"
            R"("direct_unavailable":"asleep","regional_relay":true,"regional_relay_candidates":2,"hub_proxy":true})");

  DaemonResolvedRoutePlan bare;
  bare.target = "d2";
  bare.directUrl = "ws://10.0.0.2/ws";
  EXPECT_EQ(json::dump(bare.contextFields()),
            R"({"target":"d2","summary":"none","direct_url":"ws://10.0.0.2/ws","hub_proxy":false})");
}

}  // namespace
}  // namespace wendrake
