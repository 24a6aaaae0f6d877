// The topology record as a function of its inputs: the resolved direct URL, the
// active route and target, and each candidate's state and reason.
#include "app/services/route/daemon_topology_state.h"

#include <gtest/gtest.h>

#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/services/session/session_state.h"

namespace wendrake {
namespace {

using Kind = DaemonRouteCandidateKind;
using CState = DaemonRouteCandidateState;
using Route = DaemonTopologyRoute;

const QString kHub = QStringLiteral("wss://hub.example/ws");

// Pass std::nullopt for a machine with no saved direct URL; leaving the argument out gives it a
// private LAN address.
Connection topologyMachine(std::optional<QString> direct = QStringLiteral("ws://192.168.1.20:8787"),
                           DaemonRoutePolicy policy = DaemonRoutePolicy::autoRoute) {
  Connection c;
  c.id = QStringLiteral("c1");
  c.name = QStringLiteral("Atlas");
  c.daemonId = QStringLiteral("d1");
  c.directDaemonWsUrl = std::move(direct);
  c.daemonRoutePolicy = policy;
  return c;
}

SessionState sessionOn(TerminalIOMode mode = TerminalIOMode::daemon) {
  SessionState s;
  // Has to equal the id set in topologyMachine(), so that the session belongs to the machine under
  // test.
  s.connectionId = QStringLiteral("c1");
  s.ioMode = mode;
  return s;
}

// Returns the first candidate of that kind, or null if there is none. The pointer leads into
// s.candidates, so the state must outlive it; do not pass a temporary.
const DaemonRouteCandidate* candidateOf(const DaemonTopologyState& s, Kind kind) {
  for (const DaemonRouteCandidate& c : s.candidates) {
    if (c.kind == kind) return &c;
  }
  return nullptr;
}

// One row of the table below: the fields down to probe are inputs, the rest are expected results.
// Rows are filled by position, so a field added or moved here shifts the meaning of the values in
// every row.
struct TopologyCase {
  const char* name;
  std::optional<QString> direct;
  DaemonRoutePolicy policy;
  QString hubUrl;
  TerminalIOMode mode;
  DaemonTransportSnapshot snapshot;
  DaemonConnectionState link;
  std::optional<DaemonDirectReachabilityResult> probe;
  // From here on the fields hold what the record should say. A reason of std::nullopt means that
  // none may be given, not that the reason goes unchecked.
  Route route;
  CState direct_state;
  std::optional<QString> directReason;
  CState proxy;
  std::optional<QString> proxyReason;
  std::optional<QString> fallback;
};

TEST(DaemonTopologyState, RoutesAndCandidatesFollowPolicySnapshotAndProbe) {
  const DaemonTransportSnapshot none;
  // Transport, target and route name, in that order. Rows that leave out the route name test how
  // the route is worked out from the transport alone.
  const DaemonTransportSnapshot viaProxy{QStringLiteral("ws"), QStringLiteral("wss://hub.example/proxy/d1"),
                                         QStringLiteral("hub_proxy")};
  const DaemonDirectReachabilityResult timedOut{DaemonDirectReachabilityState::unreachable,
                                                QStringLiteral("192.168.1.20:8787"), QStringLiteral("timeout")};
  // Has no reason text, so the record has to fall back on the name of the state, wrongIdentity.
  const DaemonDirectReachabilityResult impostor{DaemonDirectReachabilityState::wrongIdentity,
                                                QStringLiteral("192.168.1.20:8787"), std::nullopt};
  const auto A = DaemonConnectionState::authenticated;
  const auto D = DaemonConnectionState::disconnected;
  // When the snapshot names no route, ws counts as hub proxy even while disconnected. For webrtc
  // the link must be authenticated first; then a configured direct URL makes it direct and a
  // missing one makes it hub proxy. Direct with hub fallback disables the proxy when there is no
  // direct URL but keeps it as a candidate when there is one.
  const TopologyCase cases[] = {
      {"hub io mode", QStringLiteral("ws://192.168.1.20:8787"), DaemonRoutePolicy::autoRoute, kHub,
       TerminalIOMode::hub, viaProxy, A, timedOut, Route::hub, CState::unavailable, QStringLiteral("timeout"),
       CState::candidate, std::nullopt, std::nullopt},
      {"direct+fallback without url", std::nullopt, DaemonRoutePolicy::directWithHubFallback, kHub,
       TerminalIOMode::daemon, none, D, std::nullopt, Route::unknown, CState::notConfigured,
       QStringLiteral("No direct daemon URL"), CState::disabled, QStringLiteral("Disabled by Direct + hub fallback"),
       std::nullopt},
      {"direct+fallback with url", QStringLiteral("ws://192.168.1.20:8787"), DaemonRoutePolicy::directWithHubFallback,
       kHub, TerminalIOMode::daemon, none, D, std::nullopt, Route::unknown, CState::candidate, std::nullopt,
       CState::candidate, std::nullopt, std::nullopt},
      {"direct only", QStringLiteral("ws://192.168.1.20:8787"), DaemonRoutePolicy::directOnly, kHub,
       TerminalIOMode::daemon, none, D, std::nullopt, Route::unknown, CState::candidate, std::nullopt,
       CState::disabled, QStringLiteral("Disabled by Direct only"), std::nullopt},
      {"no hub url", QStringLiteral("ws://192.168.1.20:8787"), DaemonRoutePolicy::autoRoute, QString(),
       TerminalIOMode::daemon, none, D, std::nullopt, Route::unknown, CState::candidate, std::nullopt,
       CState::notConfigured, QStringLiteral("No hub URL"), std::nullopt},
      {"proxy selected, probe timed out", QStringLiteral("ws://192.168.1.20:8787"), DaemonRoutePolicy::autoRoute, kHub,
       TerminalIOMode::daemon, viaProxy, A, timedOut, Route::hubProxy, CState::unavailable, QStringLiteral("timeout"),
       CState::selected, std::nullopt, QStringLiteral("timeout")},
      {"wrong identity without reason", QStringLiteral("ws://192.168.1.20:8787"), DaemonRoutePolicy::autoRoute, kHub,
       TerminalIOMode::daemon, viaProxy, A, impostor, Route::hubProxy, CState::unavailable,
       QStringLiteral("wrongIdentity"), CState::selected, std::nullopt, QStringLiteral("wrongIdentity")},
      {"ws without route name", QStringLiteral("ws://192.168.1.20:8787"), DaemonRoutePolicy::autoRoute, kHub,
       TerminalIOMode::daemon, {QStringLiteral("ws"), std::nullopt, std::nullopt}, D, std::nullopt, Route::hubProxy,
       CState::candidate, std::nullopt, CState::selected, std::nullopt, std::nullopt},
      {"webrtc without route name, not authenticated", QStringLiteral("ws://192.168.1.20:8787"),
       DaemonRoutePolicy::autoRoute, kHub, TerminalIOMode::daemon, {QStringLiteral("webrtc"), std::nullopt, std::nullopt},
       D, std::nullopt, Route::unknown, CState::candidate, std::nullopt, CState::candidate, std::nullopt, std::nullopt},
      {"webrtc without route name, authenticated, direct configured", QStringLiteral("ws://192.168.1.20:8787"),
       DaemonRoutePolicy::autoRoute, kHub, TerminalIOMode::daemon, {QStringLiteral("webrtc"), std::nullopt, std::nullopt},
       A, std::nullopt, Route::direct, CState::selected, std::nullopt, CState::candidate, std::nullopt, std::nullopt},
      {"webrtc without route name, authenticated, no direct", std::nullopt, DaemonRoutePolicy::autoRoute, kHub,
       TerminalIOMode::daemon, {QStringLiteral("webrtc"), std::nullopt, std::nullopt}, A, std::nullopt, Route::hubProxy,
       CState::notConfigured, QStringLiteral("No direct daemon URL"), CState::selected, std::nullopt, std::nullopt},
  };
  for (const TopologyCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Must stay a named local, since fromInputs() is given its address.
    const Connection machine = topologyMachine(tc.direct, tc.policy);
    const DaemonTopologyState s = DaemonTopologyState::fromInputs(&machine, tc.link, tc.snapshot, tc.probe, true,
                                                                  nullptr, tc.hubUrl, {}, sessionOn(tc.mode));
    EXPECT_EQ(s.activeRoute, tc.route);
    // Both kinds must be listed in every row, even when disabled or not configured. The assert
    // also guards the pointer used on the next lines.
    ASSERT_NE(candidateOf(s, Kind::direct), nullptr);
    EXPECT_EQ(candidateOf(s, Kind::direct)->state, tc.direct_state);
    // A failed probe makes the direct candidate unavailable with the probe's reason; with no probe
    // result it stays a plain candidate.
    EXPECT_EQ(candidateOf(s, Kind::direct)->reason, tc.directReason);
    ASSERT_NE(candidateOf(s, Kind::hubProxy), nullptr);
    EXPECT_EQ(candidateOf(s, Kind::hubProxy)->state, tc.proxy);
    EXPECT_EQ(candidateOf(s, Kind::hubProxy)->reason, tc.proxyReason);
    // Filled only when the hub proxy is the active route and direct has a known failure. In the
    // first row the probe timed out as well, but hub io mode is not a fallback, so nothing is
    // reported.
    EXPECT_EQ(s.fallbackReason(), tc.fallback);
    // Follows from the active route alone. A configured hub URL is not enough: rows with an
    // unknown route expect false.
    EXPECT_EQ(s.usesHub, tc.route == Route::hub || tc.route == Route::hubProxy);
  }
}

TEST(DaemonTopologyState, SelectedProxyShowsTheSnapshotTargetAndHubModeSelectsNothing) {
  const Connection machine = topologyMachine();
  const DaemonTransportSnapshot viaProxy{QStringLiteral("ws"), QStringLiteral("wss://hub.example/proxy/d1"),
                                         QStringLiteral("hub_proxy")};
  const DaemonTopologyState proxied = DaemonTopologyState::fromInputs(
      &machine, DaemonConnectionState::authenticated, viaProxy, std::nullopt, true, nullptr, kHub, {}, sessionOn());
  ASSERT_NE(proxied.selectedRouteCandidate(), nullptr);
  EXPECT_EQ(proxied.selectedRouteCandidate()->kind, Kind::hubProxy);
  // The selected candidate shows the address the transport is really connected to, taken from the
  // snapshot, and not the configured hub URL.
  EXPECT_EQ(proxied.selectedRouteCandidate()->detail, QStringLiteral("wss://hub.example/proxy/d1"));
  EXPECT_EQ(proxied.activeTarget, QStringLiteral("wss://hub.example/proxy/d1"));
  EXPECT_EQ(proxied.activeRouteLabel(), QStringLiteral("Hub proxy"));

  // Same inputs as above except for the io mode. The snapshot still names hub_proxy, but in hub
  // mode the terminal does not run over a daemon route, so no candidate may be marked as selected.
  const DaemonTopologyState hub = DaemonTopologyState::fromInputs(&machine, DaemonConnectionState::authenticated,
                                                                  viaProxy, std::nullopt, true, nullptr, kHub, {},
                                                                  sessionOn(TerminalIOMode::hub));
  EXPECT_EQ(hub.activeRoute, Route::hub);
  EXPECT_EQ(hub.selectedRouteCandidate(), nullptr);
  EXPECT_EQ(hub.fallbackReason(), std::nullopt);
}

TEST(DaemonTopologyState, AttemptsDriveUnselectedCandidatesAndShowWebRtc) {
  const Connection machine = topologyMachine(QStringLiteral("ws://192.168.1.20:8787"),
                                             DaemonRoutePolicy::webRtcWithHubFallback);
  // Two attempts of one connection run: webrtc has failed and the proxy is still connecting.
  // Direct has no attempt on record.
  DaemonRouteStatus status;
  status.target = QStringLiteral("d1");
  DaemonRouteAttemptStatus webrtc;
  webrtc.route = QStringLiteral("webrtc");
  webrtc.state = DaemonRouteAttemptState::failed;
  webrtc.reason = QStringLiteral("ice failed");
  DaemonRouteAttemptStatus proxy;
  proxy.route = QStringLiteral("hub_proxy");
  proxy.target = QStringLiteral("wss://hub.example/proxy/d1");
  proxy.state = DaemonRouteAttemptState::connecting;
  status.attempts = {webrtc, proxy};
  // The transport snapshot is empty, so no route is selected and the candidates take their states
  // from the attempts instead.
  const DaemonTopologyState s = DaemonTopologyState::fromInputs(&machine, DaemonConnectionState::connecting, {},
                                                                std::nullopt, true, nullptr, kHub, status, sessionOn());
  // The count guards the indexing below, which also fixes the order: webRtc comes first under this
  // policy and the hub proxy last.
  ASSERT_EQ(s.candidates.size(), 3u);
  EXPECT_EQ(s.candidates[0].kind, Kind::webRtc);
  EXPECT_EQ(s.candidates[0].state, CState::failed);
  EXPECT_EQ(s.candidates[0].reason, QStringLiteral("ice failed"));
  EXPECT_EQ(s.candidates[2].state, CState::connecting);
  EXPECT_EQ(s.candidates[2].detail, QStringLiteral("d1"));  // the status target comes before the attempt's
  EXPECT_EQ(s.activeTarget, QStringLiteral("d1"));

  const DaemonTopologyState noHub = DaemonTopologyState::fromInputs(&machine, DaemonConnectionState::connecting, {},
                                                                    std::nullopt, true, nullptr, QString(), status,
                                                                    sessionOn());
  // The recorded attempt still says "ice failed", but the missing hub URL takes precedence: webRtc
  // cannot be tried without a hub, so it is disabled and the old failure is not shown.
  EXPECT_EQ(noHub.candidates[0].state, CState::disabled);
  EXPECT_EQ(noHub.candidates[0].reason, QStringLiteral("No hub URL"));
}

// The cases below leave the node address empty, so a direct URL can only come from the listed
// URLs.
HubTreeMachine treeMachine(const char* node, QStringList urls, const char* ip = "") {
  HubTreeMachine m;
  m.node = QString::fromLatin1(node);
  m.nodeIp = QString::fromLatin1(ip);
  m.directWebSocketUrls = std::move(urls);
  return m;
}

TEST(DaemonTopologyState, DirectUrlFromTheHubTreeSkipsLoopbackMatches) {
  Connection machine = topologyMachine(std::nullopt);
  // Padded and in capitals, to show that the match with the node name "atlas" trims and ignores
  // case. A node named after the daemon id, "d1", matches too.
  machine.name = QStringLiteral(" ATLAS ");
  struct Case {
    const char* name;
    QList<HubTreeMachine> machines;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"only loopback", {treeMachine("atlas", {QStringLiteral("ws://127.0.0.1:8787")})}, std::nullopt},
      {"first non-private is loopback, next match used",
       {treeMachine("atlas", {QStringLiteral("ws://localhost:8787"), QStringLiteral("ws://203.0.113.4:8787")}),
        treeMachine("d1", {QStringLiteral("ws://198.51.100.7:8787")})},
       QStringLiteral("ws://198.51.100.7:8787")},
      {"public preferred over private",
       {treeMachine("atlas", {QStringLiteral("ws://192.168.1.5:8787"), QStringLiteral("ws://203.0.113.4:8787")})},
       QStringLiteral("ws://203.0.113.4:8787")},
      {"no match", {treeMachine("borealis", {QStringLiteral("ws://203.0.113.9:8787")})}, std::nullopt},
      {"wildcard skipped", {treeMachine("atlas", {QStringLiteral("ws://0.0.0.0:8787")})}, std::nullopt},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    HubTreeSnapshot tree;
    tree.machines = tc.machines;
    // No usable match gives std::nullopt, never an empty string, so callers can tell that there is
    // no URL.
    EXPECT_EQ(DaemonTopologyState::resolvedDirectUrlFor(&machine, &tree), tc.expected);
  }
  // A saved URL beats the tree even though it is private and the tree offers a public address. Its
  // spaces are trimmed before use.
  machine.directDaemonWsUrl = QStringLiteral("  ws://10.0.0.2:8787 ");
  HubTreeSnapshot tree;
  tree.machines = {treeMachine("atlas", {QStringLiteral("ws://203.0.113.4:8787")})};
  EXPECT_EQ(DaemonTopologyState::resolvedDirectUrlFor(&machine, &tree), QStringLiteral("ws://10.0.0.2:8787"));
  // No machine is valid input and gives no URL.
  EXPECT_EQ(DaemonTopologyState::resolvedDirectUrlFor(nullptr, &tree), std::nullopt);
}

TEST(DaemonTopologyState, TextForms) {
  // These forms carry the type name before the value. The reason texts in the table above use the
  // bare value, such as wrongIdentity, so the two are not interchangeable.
  EXPECT_EQ(daemonTopologyRouteText(Route::regionalRelay), QStringLiteral("DaemonTopologyRoute.regionalRelay"));
  EXPECT_EQ(daemonRouteCandidateStateText(CState::selected), QStringLiteral("DaemonRouteCandidateState.selected"));
  EXPECT_EQ(daemonDirectReachabilityStateText(DaemonDirectReachabilityState::wrongIdentity),
            QStringLiteral("DaemonDirectReachabilityState.wrongIdentity"));
  // The label depends on the kind as well as the state: webRtc needs no address set by the user,
  // so not configured reads as Automatic.
  EXPECT_EQ((DaemonRouteCandidate{Kind::webRtc, CState::notConfigured}).stateLabel(), QStringLiteral("Automatic"));
}

}  // namespace
}  // namespace wendrake
