/*
 * Builds a DaemonTopologyState, the picture of how a connection reaches its daemon, from the
 * connection, hub tree, transport snapshot, route status and session passed in. fromInputs drives
 * the work in a fixed order: direct URL, active route, active target, then the candidate list,
 * because each step reads what the earlier ones stored. The active route comes from the snapshot;
 * the route attempts and the policy decide it when an authenticated connection leaves it unknown.
 * The helpers in daemon_topology_detail hold the matching and precedence rules, and nothing here
 * keeps state between calls.
 */
#include "app/services/route/daemon_topology_state.h"

#include <map>

#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/services/route/route_kinds.h"
#include "app/services/session/session_state.h"

namespace wendrake {
namespace daemon_topology_detail {

// Wire names are spelled differently from the names daemonTopologyRouteName gives: attempts say
// "hub_proxy" and "webrtc" where that function says "hubProxy" and "webRtc". The two parsers are
// therefore not interchangeable.
std::optional<DaemonTopologyRoute> routeFromWireName(const QString& name) { return daemonTopologyRouteFromWire(name); }

// Trims and lowercases so that names compare without regard to case or stray spaces; a missing
// text becomes an empty string.
QString folded(const std::optional<QString>& text) { return text ? text->trimmed().toLower() : QString(); }

// Hosts that mean "this device" or "every interface". In a URL published by another machine they
// would lead the client back to itself or nowhere useful, so the topology lookup passes over them.
bool isLoopbackOrWildcardHost(const QString& host) {
  const QString h = host.trimmed().toLower();
  return h == u"localhost" || h == u"127.0.0.1" || h == u"::1" || h == u"0.0.0.0" || h == u"::";
}

// Finds the direct URL of the first machine in the tree that matches the connection and has a
// usable address. A machine matches when its node equals the connection's name, hub node name or
// daemon id, or when its IP equals the host of the connection's direct URL.
std::optional<QString> derivedDirectUrlFromTopology(const Connection& connection, const HubTreeSnapshot& tree) {
  const QString name = folded(connection.name);
  const QString nodeName = folded(connection.hubNodeName);
  const QString daemonId = folded(connection.daemonId);
  const QString directHost = folded(connection.directDaemonHost());
  for (const HubTreeMachine& machine : tree.machines) {
    const QString node = machine.node.trimmed().toLower();
    const QString ip = machine.nodeIp.trimmed();
    const std::optional<QString> preferred = machine.primaryDirectDaemonWsUrl();
    const QString url = preferred ? preferred->trimmed() : QString();
    const bool named = node == name || node == nodeName || node == daemonId;
    // The emptiness check matters: without it a machine with no IP would match every connection
    // that has no direct host.
    const bool byIp = !ip.isEmpty() && ip == directHost;
    if (!(named || byIp) || url.isEmpty()) continue;
    const std::optional<QString> host = urlHost(url);
    // A rejected host moves on to the next machine instead of ending the search, so a later match
    // can still supply the URL.
    if (!host || host->trimmed().isEmpty() || isLoopbackOrWildcardHost(*host)) continue;
    return url;
  }
  return std::nullopt;
}

// Returns a copy of the first option that is set. An option holding an empty string counts as set
// and ends the search. Pointers are taken so that the list does not copy each string.
std::optional<QString> firstText(std::initializer_list<const std::optional<QString>*> options) {
  for (const std::optional<QString>* option : options) {
    if (*option) return **option;
  }
  return std::nullopt;
}

// Picks a route for a connection known to be up whose snapshot did not name one. Evidence comes
// first (I/O mode, then a connected attempt), then what the policy permits, then an attempt still
// in progress, and finally direct.
DaemonTopologyRoute connectedRouteFallback(TerminalIOMode ioMode, DaemonRoutePolicy policy, bool directConfigured,
                                           const DaemonRouteStatus& status) {
  if (ioMode == TerminalIOMode::hub) return DaemonTopologyRoute::hub;
  if (auto connected = status.connectedAttempt()) {
    if (auto route = routeFromWireName(connected->route)) return *route;
  }
  // Without a direct URL there is nothing to connect to directly, so the proxy is assumed whatever
  // the policy, directOnly included.
  if (policy == DaemonRoutePolicy::hubProxyOnly || policy == DaemonRoutePolicy::webRtcWithHubFallback ||
      !directConfigured) {
    return DaemonTopologyRoute::hubProxy;
  }
  if (policy == DaemonRoutePolicy::directOnly) return DaemonTopologyRoute::direct;
  // Looks at the first connecting attempt and no further. With attempts failed "webrtc",
  // connecting "hub_proxy", connecting "direct", the answer is hubProxy; if that first connecting
  // name is not recognised, the loop ends and direct is returned.
  for (const DaemonRouteAttemptStatus& attempt : status.attempts) {
    if (attempt.state != DaemonRouteAttemptState::connecting) continue;
    if (auto route = routeFromWireName(attempt.route)) return *route;
    break;
  }
  return DaemonTopologyRoute::direct;
}

// What candidateFor needs to judge one route. routeCandidatesFor fills it by position, so
// reordering the fields changes their meaning there.
struct CandidateInputs {
  DaemonRouteCandidateKind kind;
  bool enabled = false;
  // Serves two states: the explanation for notConfigured when enabled is false, and, when enabled
  // is true, the very thing that makes the candidate disabled.
  std::optional<QString> disabledReason;
  std::optional<QString> detail;
  // Borrowed from the route status, which must outlive the call; null when that route has no
  // attempt.
  const DaemonRouteAttemptStatus* attempt = nullptr;
  // Set when a probe has ruled the route out; it outranks the attempt's state but not the active
  // route.
  std::optional<QString> unavailableReason;
};

// A planned attempt has not started, so it shows as a plain candidate, and a connected one shows
// as selected.
DaemonRouteCandidateState candidateStateFromAttempt(DaemonRouteAttemptState state) {
  switch (state) {
    case DaemonRouteAttemptState::planned: return DaemonRouteCandidateState::candidate;
    case DaemonRouteAttemptState::connecting: return DaemonRouteCandidateState::connecting;
    case DaemonRouteAttemptState::unavailable: return DaemonRouteCandidateState::unavailable;
    case DaemonRouteAttemptState::connected: return DaemonRouteCandidateState::selected;
    case DaemonRouteAttemptState::failed: return DaemonRouteCandidateState::failed;
  }
  return DaemonRouteCandidateState::candidate;
}

// The other routes (regionalRelay, hub and unknown) have no candidate kind, so while one of them
// is active no candidate is selected through this check.
bool kindIsRoute(DaemonRouteCandidateKind kind, DaemonTopologyRoute route) {
  switch (kind) {
    case DaemonRouteCandidateKind::webRtc: return route == DaemonTopologyRoute::webRtc;
    case DaemonRouteCandidateKind::direct: return route == DaemonTopologyRoute::direct;
    case DaemonRouteCandidateKind::hubProxy: return route == DaemonTopologyRoute::hubProxy;
  }
  return false;
}

// The first rule that applies wins: not configured, disabled, active, unavailable by probe, the
// attempt's state, then plain candidate. For example, a direct route with a failed probe is still
// selected while it is the active route, because traffic in use outweighs the probe.
DaemonRouteCandidate candidateFor(const CandidateInputs& in, DaemonTopologyRoute activeRoute,
                                  const std::optional<QString>& activeTarget) {
  using S = DaemonRouteCandidateState;
  const std::optional<QString> attemptTarget =
      in.attempt ? std::optional<QString>(in.attempt->target) : std::optional<QString>();
  const std::optional<QString> attemptReason = in.attempt ? in.attempt->reason : std::nullopt;
  if (!in.enabled) return {in.kind, S::notConfigured, in.detail, in.disabledReason};
  if (in.disabledReason) return {in.kind, S::disabled, in.detail, in.disabledReason};
  if (kindIsRoute(in.kind, activeRoute)) {
    // The active target is preferred over the configured detail, so the row shows the address
    // actually in use.
    return {in.kind, S::selected, firstText({&activeTarget, &in.detail, &attemptTarget}), attemptReason};
  }
  if (!in.unavailableReason && in.attempt) {
    return {in.kind, candidateStateFromAttempt(in.attempt->state), firstText({&in.detail, &attemptTarget}),
            attemptReason};
  }
  if (!in.unavailableReason) return {in.kind, S::candidate, in.detail, std::nullopt};
  return {in.kind, S::unavailable, in.detail, in.unavailableReason};
}

}  // namespace daemon_topology_detail

namespace dtd = daemon_topology_detail;

QString daemonTopologyRouteName(DaemonTopologyRoute route) {
  switch (route) {
    case DaemonTopologyRoute::webRtc: return QStringLiteral("webRtc");
    case DaemonTopologyRoute::direct: return QStringLiteral("direct");
    case DaemonTopologyRoute::regionalRelay: return QStringLiteral("regionalRelay");
    case DaemonTopologyRoute::hubProxy: return QStringLiteral("hubProxy");
    case DaemonTopologyRoute::hub: return QStringLiteral("hub");
    case DaemonTopologyRoute::unknown: return QStringLiteral("unknown");
  }
  // Reached just for a value outside the enum. The switch has no default, which lets compilers
  // warn when a new route is left out.
  return QStringLiteral("unknown");
}

// Inverse of daemonTopologyRouteName, found by comparing against each name exactly and with case.
// A new route must be added to this list as well, or its name will not read back.
std::optional<DaemonTopologyRoute> daemonTopologyRouteFromName(const QString& name) {
  for (DaemonTopologyRoute route : {DaemonTopologyRoute::webRtc, DaemonTopologyRoute::direct,
                                    DaemonTopologyRoute::regionalRelay, DaemonTopologyRoute::hubProxy,
                                    DaemonTopologyRoute::hub, DaemonTopologyRoute::unknown}) {
    if (daemonTopologyRouteName(route) == name) return route;
  }
  return std::nullopt;
}

QString daemonTopologyRouteText(DaemonTopologyRoute route) {
  return QStringLiteral("DaemonTopologyRoute.") + daemonTopologyRouteName(route);
}

QString daemonRouteCandidateKindText(DaemonRouteCandidateKind kind) {
  switch (kind) {
    case DaemonRouteCandidateKind::webRtc: return QStringLiteral("DaemonRouteCandidateKind.webRtc");
    case DaemonRouteCandidateKind::direct: return QStringLiteral("DaemonRouteCandidateKind.direct");
    case DaemonRouteCandidateKind::hubProxy: return QStringLiteral("DaemonRouteCandidateKind.hubProxy");
  }
  return {};
}

QString daemonRouteCandidateStateText(DaemonRouteCandidateState state) {
  // Indexed by the enum's numeric value, so the names must stay in the declaration order of
  // DaemonRouteCandidateState and cover each of its values.
  static const char* const kNames[] = {"notConfigured", "disabled", "candidate", "connecting",
                                       "selected",      "failed",   "unavailable"};
  return QStringLiteral("DaemonRouteCandidateState.") + QString::fromLatin1(kNames[static_cast<int>(state)]);
}

QString daemonDirectReachabilityStateText(DaemonDirectReachabilityState state) {
  return QStringLiteral("DaemonDirectReachabilityState.") + daemonDirectReachabilityStateName(state);
}

QString DaemonRouteCandidate::label() const {
  switch (kind) {
    case DaemonRouteCandidateKind::webRtc: return QStringLiteral("Wendrake P2P");
    case DaemonRouteCandidateKind::direct: return QStringLiteral("Direct daemon");
    case DaemonRouteCandidateKind::hubProxy: return QStringLiteral("Hub proxy");
  }
  return {};
}

QString DaemonRouteCandidate::stateLabel() const {
  switch (state) {
    case DaemonRouteCandidateState::notConfigured: return QStringLiteral("Automatic");
    case DaemonRouteCandidateState::disabled: return QStringLiteral("Disabled");
    case DaemonRouteCandidateState::candidate: return QStringLiteral("Candidate");
    case DaemonRouteCandidateState::connecting: return QStringLiteral("Connecting");
    case DaemonRouteCandidateState::selected: return QStringLiteral("Selected");
    case DaemonRouteCandidateState::failed: return QStringLiteral("Failed");
    case DaemonRouteCandidateState::unavailable: return QStringLiteral("Unavailable");
  }
  return {};
}

// More than one candidate can be selected, one as the active route and another through a connected
// attempt; the earliest in the list wins, in the order webRtc, direct, hubProxy. The pointer goes
// into candidates and is invalid once that vector changes.
const DaemonRouteCandidate* DaemonTopologyState::selectedRouteCandidate() const {
  for (const DaemonRouteCandidate& c : candidates) {
    if (c.state == DaemonRouteCandidateState::selected) return &c;
  }
  return nullptr;
}

QString DaemonTopologyState::activeRouteLabel() const { return daemonTopologyRouteLabel(activeRoute); }

// Explains why traffic goes through the hub proxy: the first other candidate that failed or was
// unavailable gives its reason, or its state label such as "Failed" when it has none. Nothing is
// returned when another route is selected or no other route went wrong.
std::optional<QString> DaemonTopologyState::fallbackReason() const {
  const DaemonRouteCandidate* selected = selectedRouteCandidate();
  if (!selected || selected->kind != DaemonRouteCandidateKind::hubProxy) return std::nullopt;
  for (const DaemonRouteCandidate& c : candidates) {
    if (c.kind == DaemonRouteCandidateKind::hubProxy) continue;
    if (c.state == DaemonRouteCandidateState::failed || c.state == DaemonRouteCandidateState::unavailable) {
      return c.reason ? *c.reason : c.stateLabel();
    }
  }
  return std::nullopt;
}

// The connection's own URL wins over the hub tree and is returned as written apart from trimming,
// so a loopback address entered there is kept, unlike one from the tree. A blank URL counts as
// unset.
std::optional<QString> DaemonTopologyState::resolvedDirectUrlFor(const Connection* connection,
                                                                const HubTreeSnapshot* tree) {
  if (!connection) return std::nullopt;
  const QString own = connection->directDaemonWsUrl.value_or(QString()).trimmed();
  if (!own.isEmpty()) return own;
  if (!tree) return std::nullopt;
  return dtd::derivedDirectUrlFromTopology(*connection, *tree);
}

// Decides by policy alone; whether a hub URL exists is checked separately in routeCandidatesFor.
bool DaemonTopologyState::hubProxyEnabledFor(DaemonRoutePolicy policy, bool directConfigured) {
  switch (policy) {
    case DaemonRoutePolicy::autoRoute:
    case DaemonRoutePolicy::webRtcWithHubFallback:
    case DaemonRoutePolicy::hubProxyOnly: return true;
    case DaemonRoutePolicy::directWithHubFallback: return directConfigured;
    case DaemonRoutePolicy::directOnly: return false;
  }
  return true;
}

// Hub I/O mode overrides whatever the snapshot says. A missing or unrecognised route name falls
// through to the transport, where "ws" is read as hubProxy; any other transport gives unknown,
// which lets fromInputs try its fallback.
DaemonTopologyRoute DaemonTopologyState::routeFromSnapshot(TerminalIOMode ioMode,
                                                           const DaemonTransportSnapshot& snapshot) {
  if (ioMode == TerminalIOMode::hub) return DaemonTopologyRoute::hub;
  if (snapshot.route) {
    if (auto route = dtd::routeFromWireName(*snapshot.route)) return *route;
  }
  return snapshot.transport == QStringLiteral("ws") ? DaemonTopologyRoute::hubProxy : DaemonTopologyRoute::unknown;
}

std::vector<DaemonRouteCandidate> DaemonTopologyState::routeCandidatesFor(
    DaemonRoutePolicy policy, const std::optional<QString>& directUrl, const QString& hubUrl,
    DaemonTopologyRoute activeRoute, const std::optional<QString>& activeTarget, const DaemonRouteStatus& routeStatus,
    const std::optional<DaemonDirectReachabilityResult>& reachability) {
  // Keyed by wire name, so when a route was tried more than once the last attempt in the list is
  // kept. The pointers refer into routeStatus.attempts and are used just within this call.
  std::map<QString, const DaemonRouteAttemptStatus*> byRoute;
  for (const DaemonRouteAttemptStatus& attempt : routeStatus.attempts) byRoute[attempt.route] = &attempt;
  auto attemptNamed = [&byRoute](const char* name) -> const DaemonRouteAttemptStatus* {
    auto it = byRoute.find(QString::fromLatin1(name));
    return it == byRoute.end() ? nullptr : it->second;
  };
  const bool directConfigured = directUrl && !directUrl->isEmpty();
  const std::optional<QString> noHubUrl =
      hubUrl.isEmpty() ? std::optional<QString>(QStringLiteral("No hub URL")) : std::nullopt;
  std::vector<DaemonRouteCandidate> out;

  const DaemonRouteAttemptStatus* webRtcAttempt = attemptNamed("webrtc");
  // The webRtc row appears when the policy asks for it, an attempt was made or it is active; the
  // direct and proxy rows are present every time.
  if (policy == DaemonRoutePolicy::webRtcWithHubFallback || webRtcAttempt || activeRoute == DaemonTopologyRoute::webRtc) {
    // Passed as enabled, so a missing hub URL makes this row disabled, while the same lack makes
    // the proxy row notConfigured.
    out.push_back(dtd::candidateFor({DaemonRouteCandidateKind::webRtc, true, noHubUrl, routeStatus.target,
                                     webRtcAttempt, std::nullopt},
                                    activeRoute, activeTarget));
  }

  std::optional<QString> unavailable;
  // These three results rule the direct route out; any other result, or none, leaves the row to
  // the attempt's state.
  if (reachability && (reachability->state == DaemonDirectReachabilityState::unreachable ||
                       reachability->state == DaemonDirectReachabilityState::wrongIdentity ||
                       reachability->state == DaemonDirectReachabilityState::invalid)) {
    unavailable = reachability->reason ? *reachability->reason : daemonDirectReachabilityStateName(reachability->state);
  }
  out.push_back(dtd::candidateFor(
      {DaemonRouteCandidateKind::direct, directConfigured,
       directConfigured ? std::nullopt : std::optional<QString>(QStringLiteral("No direct daemon URL")), directUrl,
       attemptNamed("direct"), unavailable},
      activeRoute, activeTarget));

  // A missing hub URL is reported ahead of the policy, as it would block the proxy under any
  // policy.
  std::optional<QString> proxyDisabled = noHubUrl;
  if (!proxyDisabled && !hubProxyEnabledFor(policy, directConfigured)) {
    proxyDisabled = QStringLiteral("Disabled by ") + daemonRoutePolicyLabel(policy);
  }
  out.push_back(dtd::candidateFor({DaemonRouteCandidateKind::hubProxy, !hubUrl.isEmpty(), proxyDisabled,
                                   routeStatus.target, attemptNamed("hub_proxy"), std::nullopt},
                                  activeRoute, activeTarget));
  return out;
}

DaemonTopologyState DaemonTopologyState::fromInputs(const Connection* connection,
                                                    DaemonConnectionState connectionState,
                                                    const DaemonTransportSnapshot& snapshot,
                                                    const std::optional<DaemonDirectReachabilityResult>& reachability,
                                                    bool hubHealthy, const HubTreeSnapshot* tree, const QString& hubUrl,
                                                    const DaemonRouteStatus& routeStatus, const SessionState& session) {
  DaemonTopologyState s;
  s.connectionId = session.connectionId;
  s.connectionName = connection ? std::optional<QString>(connection->name) : std::nullopt;
  s.routePolicy = connection ? connection->daemonRoutePolicy : DaemonRoutePolicy::autoRoute;
  s.directUrl = resolvedDirectUrlFor(connection, tree);
  s.hubUrl = hubUrl;
  s.hubHealthy = hubHealthy;
  s.connectionState = connectionState;
  s.transport = snapshot.transport;
  s.directConfigured = s.directUrl && !s.directUrl->isEmpty();
  s.hubProxyEnabled = hubProxyEnabledFor(s.routePolicy, s.directConfigured);
  s.routeStatus = routeStatus;

  s.activeRoute = routeFromSnapshot(session.ioMode, snapshot);
  // The fallback assumes a working connection, so before authentication the route stays unknown
  // rather than being guessed.
  if (s.activeRoute == DaemonTopologyRoute::unknown && connectionState == DaemonConnectionState::authenticated) {
    s.activeRoute = dtd::connectedRouteFallback(session.ioMode, s.routePolicy, s.directConfigured, routeStatus);
  }
  s.usesHub = s.activeRoute == DaemonTopologyRoute::hubProxy || s.activeRoute == DaemonTopologyRoute::hub;

  // The target goes from observed to assumed: the snapshot, a connected attempt, the direct URL,
  // the planned target, then the hub URL. If none applies it stays unset.
  if (snapshot.target) {
    s.activeTarget = snapshot.target;
  } else if (auto connected = routeStatus.connectedAttempt()) {
    s.activeTarget = connected->target;
  } else if (s.activeRoute == DaemonTopologyRoute::direct && s.directConfigured) {
    s.activeTarget = s.directUrl;
  } else if (routeStatus.target) {
    s.activeTarget = routeStatus.target;
  } else if (s.activeRoute == DaemonTopologyRoute::hubProxy) {
    s.activeTarget = hubUrl;
  }
  s.candidates = routeCandidatesFor(s.routePolicy, s.directUrl, hubUrl, s.activeRoute, s.activeTarget, routeStatus,
                                    reachability);
  return s;
}

}  // namespace wendrake
