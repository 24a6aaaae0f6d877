/*
 * Joins account machines, hub nodes, saved connections and the current session into one sorted
 * list of daemons. The provider turns the daemon topology and the URL probes into the plain mesh
 * types; AccountMeshTopology::from then makes two passes, account machines first and the hub nodes
 * left over second. MeshBuilder fills each entry and settles whether it is active before working
 * out its two route legs, since both depend on that. Names from different sources are compared
 * through meshKey, so a lookup works only with a key folded the same way.
 */
#include "app/screens/settings/account_mesh_topology.h"

#include "app/providers/connections_provider.h"
#include "app/providers/daemon_topology_provider.h"

#include <algorithm>
#include <set>

#include "app/services/auth/account_machine_scope.h"

namespace wendrake {
namespace {

using LegState = AccountMeshRouteLegState;

// Trims and lowercases, so " Studio-1 " and "studio-1" give one key. An empty result means "no
// key", and callers must test for it before they match, or two missing names would count as equal.
QString meshKey(const QString& text) { return text.trimmed().toLower(); }
QString meshKey(const std::optional<QString>& text) { return text ? meshKey(*text) : QString(); }

// Gives none for a missing URL, an empty URL and an empty host alike, so callers have one absent
// case to handle.
std::optional<QString> meshUrlHost(const std::optional<QString>& url) {
  if (!url || url->isEmpty()) return std::nullopt;
  std::optional<QString> host = urlHost(*url);
  if (!host || host->isEmpty()) return std::nullopt;
  return host;
}

std::optional<QString> nonEmptyOr(const std::optional<QString>& a, const std::optional<QString>& b) {
  if (a && !a->isEmpty()) return a;
  return b;
}

// "selected" becomes active and "candidate" becomes configured. The value after the switch catches
// numbers outside the enum, which the cast in meshSessionFrom could let through.
LegState legFromCandidate(MeshRouteCandidateState state) {
  switch (state) {
    case MeshRouteCandidateState::notConfigured: return LegState::notConfigured;
    case MeshRouteCandidateState::disabled: return LegState::disabled;
    case MeshRouteCandidateState::candidate: return LegState::configured;
    case MeshRouteCandidateState::connecting: return LegState::connecting;
    case MeshRouteCandidateState::selected: return LegState::active;
    case MeshRouteCandidateState::failed: return LegState::failed;
    case MeshRouteCandidateState::unavailable: return LegState::unavailable;
  }
  return LegState::unknown;
}

// Returns the first candidate of the kind whatever its state, or null when the session lists none.
// The pointer goes into session.candidates and lasts only as long as that vector is unchanged.
const MeshRouteCandidate* activeCandidate(const MeshSessionTopology& session, MeshRouteCandidateKind kind) {
  for (const MeshRouteCandidate& c : session.candidates) {
    if (c.kind == kind) return &c;
  }
  return nullptr;
}

// Holds references to the arguments of AccountMeshTopology::from, so it must not outlive that
// call.
struct MeshBuilder {
  const MeshSessionTopology& session;
  const std::vector<Connection>& connections;
  const std::map<QString, MeshReachability>& reachability;
  bool hubHealthy;

  // Without an authenticated session no daemon is active. A connection id match settles it first;
  // otherwise the session's target is compared with both names, so a daemon with no saved
  // connection can still be the active one.
  bool matchesActive(const Connection* local, const QString& nameA, const QString& nameB) const {
    if (!session.authenticated) return false;
    if (local && session.connectionId && local->id == *session.connectionId) return true;
    const QString target = meshKey(session.target);
    if (!target.isEmpty()) return target == meshKey(nameA) || target == meshKey(nameB);
    return false;
  }

  // The map is keyed by connection id here, unlike the provider's probes, which are keyed by URL.
  // Null means there is no saved connection or no probe for it.
  const MeshReachability* reachOf(const Connection* local) const {
    if (!local) return nullptr;
    auto it = reachability.find(local->id);
    return it == reachability.end() ? nullptr : &it->second;
  }

  // The phase is tested before the state, because state holds a meaningful result only once the
  // probe is done. A wrong identity counts as unavailable rather than failed: something answered,
  // but not the expected daemon.
  static AccountMeshRouteLeg directFromReachability(const MeshReachability& r) {
    const auto kind = AccountMeshRouteKind::direct;
    if (r.phase == MeshReachability::Phase::probing) return {kind, LegState::checking, {}, {}};
    if (r.phase == MeshReachability::Phase::failed) return {kind, LegState::unavailable, {}, r.failure};
    switch (r.state) {
      case MeshReachabilityState::notConfigured:
        return {kind, LegState::notConfigured, {}, QStringLiteral("No direct daemon WebSocket URL")};
      case MeshReachabilityState::invalid:
        return {kind, LegState::failed, {}, r.reason.value_or(QStringLiteral("Invalid direct URL"))};
      case MeshReachabilityState::reachable: return {kind, LegState::ready, r.target, {}};
      case MeshReachabilityState::wrongIdentity:
        return {kind, LegState::unavailable, r.target, r.reason.value_or(QStringLiteral("Not the expected daemon"))};
      case MeshReachabilityState::unreachable:
        return {kind, LegState::unavailable, r.target, r.reason.value_or(QStringLiteral("Unreachable"))};
    }
    return {kind, LegState::unknown, {}, {}};
  }

  // Picks the leg in falling order: no URL, the session's active route, the session's candidate,
  // the probe, and last the bare URL as configured. A daemon with no saved connection has no URL,
  // so its direct leg is notConfigured even when the hub lists it.
  AccountMeshRouteLeg directLeg(bool active, const Connection* local, const MeshReachability* reach) const {
    const auto kind = AccountMeshRouteKind::direct;
    const QString url = local && local->directDaemonWsUrl ? local->directDaemonWsUrl->trimmed() : QString();
    if (url.isEmpty()) return {kind, LegState::notConfigured, {}, QStringLiteral("No direct daemon WebSocket URL")};
    // Candidates describe the current session only, so they are looked up just for the active
    // daemon; on another daemon they would show the wrong machine's state.
    const MeshRouteCandidate* candidate = active ? activeCandidate(session, MeshRouteCandidateKind::direct) : nullptr;
    // The route in use outranks the candidate's own state: the leg reads active even if its
    // candidate still says connecting.
    if (active && session.activeRoute == MeshTopologyRoute::direct) {
      return {kind, LegState::active, nonEmptyOr(session.target, url),
              candidate ? candidate->unavailableReason : std::nullopt};
    }
    if (!candidate) {
      if (reach) return directFromReachability(*reach);
      return {kind, LegState::configured, url, {}};
    }
    return {kind, legFromCandidate(candidate->state), nonEmptyOr(candidate->detail, url), candidate->unavailableReason};
  }

  // Works like directLeg, but falls back on the route policy and the hub's tree instead of a
  // probe. With no saved connection the policy counts as automatic, which allows the proxy.
  AccountMeshRouteLeg proxyLeg(bool active, const Connection* local, const HubTreeMachine* hub) const {
    const auto kind = AccountMeshRouteKind::hubProxy;
    const std::optional<QString> node = hub ? std::optional(hub->node) : std::nullopt;
    const DaemonRoutePolicy policy = local ? local->daemonRoutePolicy : DaemonRoutePolicy::autoRoute;
    bool allowed = true;
    switch (policy) {
      case DaemonRoutePolicy::autoRoute:
      case DaemonRoutePolicy::webRtcWithHubFallback:
      case DaemonRoutePolicy::hubProxyOnly: allowed = true; break;
      // This policy allows the proxy only as a fallback for a direct URL, so a blank URL turns the
      // proxy off too.
      case DaemonRoutePolicy::directWithHubFallback:
        allowed = local && local->directDaemonWsUrl && !local->directDaemonWsUrl->trimmed().isEmpty();
        break;
      case DaemonRoutePolicy::directOnly: allowed = false; break;
    }
    const MeshRouteCandidate* candidate = active ? activeCandidate(session, MeshRouteCandidateKind::hubProxy) : nullptr;
    if (active && session.activeRoute == MeshTopologyRoute::hubProxy) {
      return {kind, LegState::active, nonEmptyOr(session.target, node),
              candidate ? candidate->unavailableReason : std::nullopt};
    }
    // The order decides which reason is shown. With "Direct only" and the hub down, the leg says
    // "Disabled by Direct only", not "Hub offline", as the proxy would stay off even with a
    // healthy hub.
    if (!candidate) {
      if (!allowed) return {kind, LegState::disabled, node, QStringLiteral("Disabled by ") + meshPolicyLabel(policy)};
      if (!hubHealthy) return {kind, LegState::unavailable, node, QStringLiteral("Hub offline")};
      if (!hub) return {kind, LegState::unknown, {}, QStringLiteral("No hub topology yet")};
      if (hub->daemonUp) return {kind, LegState::ready, node, {}};
      return {kind, LegState::unavailable, node,
              hub->reachable ? QStringLiteral("Daemon offline") : QStringLiteral("Host offline")};
    }
    return {kind, legFromCandidate(candidate->state), nonEmptyOr(candidate->detail, node), candidate->unavailableReason};
  }

  // Adds up panes over all windows of all sessions. A null hub entry leaves both counts at zero.
  static void countTree(AccountMeshDaemon& d, const HubTreeMachine* hub) {
    if (!hub) return;
    d.sessionCount = static_cast<int>(hub->sessions.size());
    for (const HubTreeSession& s : hub->sessions) {
      for (const HubTreeWindow& w : s.windows) d.paneCount += static_cast<int>(w.panes.size());
    }
  }

  // Without a hub entry the label falls back to the machine id, and daemonUp and reachable stay
  // false, so the machine sorts and counts as offline. A revoked machine still counts as enrolled.
  AccountMeshDaemon fromAccountMachine(const AccountMachineInfo& machine, const HubTreeMachine* hub,
                                       const Connection* local) const {
    AccountMeshDaemon d;
    d.id = machine.machineId;
    d.label = hub && !hub->node.isEmpty() ? hub->node : machine.machineId;
    if (hub) {
      d.nodeIp = hub->nodeIp;
      d.daemonMode = hub->daemonMode;
      d.daemonUp = hub->daemonUp;
      d.reachable = hub->reachable;
    }
    d.enrolled = true;
    d.revoked = machine.revokedAt.has_value();
    d.hasLocalConnection = local != nullptr;
    d.active = matchesActive(local, machine.machineId, hub ? hub->node : machine.machineId);
    d.directLeg = directLeg(d.active, local, reachOf(local));
    d.proxyLeg = proxyLeg(d.active, local, hub);
    countTree(d, hub);
    return d;
  }

  // Covers a node the account record did not claim, so enrolled and revoked keep their false
  // defaults. The hub entry is always present here, and the proxy leg never reports a missing
  // topology.
  AccountMeshDaemon fromHubMachine(const HubTreeMachine& hub, const Connection* local) const {
    AccountMeshDaemon d;
    d.id = hub.node;
    d.label = hub.node;
    d.nodeIp = hub.nodeIp;
    d.daemonMode = hub.daemonMode;
    d.daemonUp = hub.daemonUp;
    d.reachable = hub.reachable;
    d.hasLocalConnection = local != nullptr;
    d.active = matchesActive(local, hub.node, hub.node);
    d.directLeg = directLeg(d.active, local, reachOf(local));
    d.proxyLeg = proxyLeg(d.active, local, &hub);
    countTree(d, &hub);
    return d;
  }
};

// The key must already be folded by meshKey; only the aliases are folded here.
bool aliasKeyMatches(const Connection& c, const QString& key) {
  for (const QString& alias : connectionMachineAliases(c)) {
    if (meshKey(alias) == key) return true;
  }
  return false;
}

}  // namespace

namespace account_mesh_sources_detail {

MeshRouteCandidateKind meshKindOf(DaemonRouteCandidateKind kind) {
  switch (kind) {
    case DaemonRouteCandidateKind::webRtc: return MeshRouteCandidateKind::webRtc;
    case DaemonRouteCandidateKind::direct: return MeshRouteCandidateKind::direct;
    case DaemonRouteCandidateKind::hubProxy: return MeshRouteCandidateKind::hubProxy;
  }
  return MeshRouteCandidateKind::direct;
}

MeshSessionTopology meshSessionFrom(const DaemonTopologyState& topology) {
  MeshSessionTopology out;
  out.connectionId = topology.connectionId;
  out.authenticated = topology.connectionState == DaemonConnectionState::authenticated;
  // Both enums list the routes in the same order.
  out.activeRoute = static_cast<MeshTopologyRoute>(static_cast<int>(topology.activeRoute));
  out.target = topology.activeTarget;
  // The candidate state is cast by number, so adding or reordering values in just one of the two
  // enums would change states without a compile error.
  for (const DaemonRouteCandidate& c : topology.candidates) {
    out.candidates.push_back({meshKindOf(c.kind), static_cast<MeshRouteCandidateState>(static_cast<int>(c.state)),
                              c.detail, c.reason});
  }
  return out;
}

MeshReachabilityState meshStateOf(DaemonDirectReachabilityState state) {
  switch (state) {
    case DaemonDirectReachabilityState::reachable: return MeshReachabilityState::reachable;
    case DaemonDirectReachabilityState::unreachable: return MeshReachabilityState::unreachable;
    case DaemonDirectReachabilityState::wrongIdentity: return MeshReachabilityState::wrongIdentity;
    case DaemonDirectReachabilityState::invalid: return MeshReachabilityState::invalid;
    case DaemonDirectReachabilityState::notConfigured: return MeshReachabilityState::notConfigured;
  }
  return MeshReachabilityState::notConfigured;
}

MeshReachability meshReachabilityFrom(const DirectReachabilityValue& value) {
  MeshReachability out;
  switch (value.phase) {
    case DirectReachabilityValue::Phase::loading: out.phase = MeshReachability::Phase::probing; break;
    case DirectReachabilityValue::Phase::failed:
      out.phase = MeshReachability::Phase::failed;
      out.failure = value.error;
      break;
    case DirectReachabilityValue::Phase::done:
      out.phase = MeshReachability::Phase::done;
      // A finished probe without a result keeps the default state, notConfigured.
      if (value.result) {
        out.state = meshStateOf(value.result->state);
        out.target = value.result->target;
        out.reason = value.result->reason;
      }
      break;
  }
  return out;
}

}  // namespace account_mesh_sources_detail

// Auto-dispose: the probes it watches run while the computers card is shown, and for
// 20 s after.
Provider<AccountMeshSources> accountMeshSourcesProvider("accountMeshSources", [](Ref& ref) {
  namespace amsd = account_mesh_sources_detail;
  const MeshSessionTopology session = amsd::meshSessionFrom(ref.watch(daemonTopologyProvider));
  std::map<QString, MeshReachability> probes;
  for (const Connection& connection : ref.watch(connectionsProvider).connections) {
    const QString url = connection.directDaemonWsUrl.value_or(QString());
    // Connections that share a URL share one probe. The key is the stored text, untrimmed;
    // trimming serves only the blank test.
    if (url.trimmed().isEmpty() || probes.count(url)) continue;
    probes[url] = amsd::meshReachabilityFrom(ref.watch(daemonDirectReachabilityProvider(url)));
  }
  // Both functions own copies of what they return, so they stay usable after this builder returns
  // and keep giving the values of this build.
  return AccountMeshSources{
      .sessionTopology = [session] { return session; },
      .reachability = [probes = std::move(probes)](const QString& directUrl) -> std::optional<MeshReachability> {
        auto it = probes.find(directUrl);
        if (it == probes.end()) return std::nullopt;
        return it->second;
      },
  };
});

QString meshPolicyLabel(DaemonRoutePolicy policy) {
  switch (policy) {
    case DaemonRoutePolicy::autoRoute: return QStringLiteral("Auto");
    case DaemonRoutePolicy::webRtcWithHubFallback: return QStringLiteral("P2P + hub fallback");
    case DaemonRoutePolicy::directWithHubFallback: return QStringLiteral("Direct + hub fallback");
    case DaemonRoutePolicy::directOnly: return QStringLiteral("Direct only");
    case DaemonRoutePolicy::hubProxyOnly: return QStringLiteral("Hub proxy only");
  }
  return QStringLiteral("Auto");
}

// The direct leg is asked first. When neither leg is active, as with a WebRTC session whose direct
// and proxy candidates are not selected, the general wording is used.
QString AccountMeshDaemon::activeRouteLabel() const {
  if (directLeg.state == AccountMeshRouteLegState::active) return QStringLiteral("active direct");
  if (proxyLeg.state == AccountMeshRouteLegState::active) return QStringLiteral("active proxy");
  return QStringLiteral("active route");
}

AccountMeshTopology AccountMeshTopology::from(const std::optional<AccountInfo>& account,
                                              const MeshSessionTopology& session,
                                              const std::vector<Connection>& connections,
                                              const std::map<QString, MeshReachability>& reachability,
                                              bool hubHealthy, const std::optional<HubTreeSnapshot>& snapshot) {
  const MeshBuilder b{session, connections, reachability, hubHealthy};
  // The index points into the caller's snapshot. If two nodes fold to the same key, the later one
  // stays in the index.
  std::map<QString, const HubTreeMachine*> index;
  if (snapshot) {
    for (const HubTreeMachine& m : snapshot->machines) {
      const QString key = meshKey(m.node);
      if (!key.isEmpty()) index[key] = &m;
    }
  }

  AccountMeshTopology out;
  out.hubHealthy = hubHealthy;
  std::set<QString> matched;
  if (account) {
    for (const AccountMachineInfo& machine : account->machines) {
      const QString idKey = meshKey(machine.machineId);
      // Candidate keys in the order they were found.
      std::vector<QString> keys{idKey};
      auto addKey = [&keys](const QString& k) {
        if (!k.isEmpty() && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
      };
      // Every connection that has this machine as an alias adds its names. For machine "m1" saved
      // with hub node name "Studio", the keys start "m1", "studio", so a hub node "studio" is
      // found although its name differs from the id.
      for (const Connection& c : connections) {
        if (!aliasKeyMatches(c, idKey)) continue;
        addKey(meshKey(c.hubNodeName));
        addKey(meshKey(c.name));
        addKey(meshKey(meshUrlHost(c.directDaemonWsUrl)));
      }
      // The first key found in the index wins, so a node named after the machine id beats one
      // found through a connection.
      const HubTreeMachine* hub = nullptr;
      for (const QString& k : keys) {
        if (auto it = index.find(k); it != index.end()) {
          hub = it->second;
          break;
        }
      }
      // Remembers the node so that the second pass does not list the same computer again.
      if (hub) matched.insert(meshKey(hub->node));
      const Connection* local = nullptr;
      // An empty id must not pick a connection through a blank alias.
      if (!idKey.isEmpty()) {
        for (const Connection& c : connections) {
          if (aliasKeyMatches(c, idKey)) {
            local = &c;
            break;
          }
        }
      }
      out.daemons.push_back(b.fromAccountMachine(machine, hub, local));
    }
  }
  if (snapshot) {
    for (const HubTreeMachine& m : snapshot->machines) {
      const QString key = meshKey(m.node);
      if (key.isEmpty() || matched.count(key)) continue;
      const Connection* local = nullptr;
      const QString ipKey = meshKey(m.nodeIp);
      for (const Connection& c : connections) {
        // The address comparison needs a non-empty ipKey: without that test, a node with no IP
        // would match any connection with no URL host, since both keys are empty.
        if (aliasKeyMatches(c, key) || (!ipKey.isEmpty() && meshKey(meshUrlHost(c.directDaemonWsUrl)) == ipKey)) {
          local = &c;
          break;
        }
      }
      out.daemons.push_back(b.fromHubMachine(m, local));
    }
  }
  // Active comes first, then not revoked, then up, then the label without regard to case: an
  // active "zeta" stands before an idle "alpha". Equal entries keep their order, account machines
  // before hub nodes.
  std::stable_sort(out.daemons.begin(), out.daemons.end(), [](const AccountMeshDaemon& a, const AccountMeshDaemon& b) {
    if (a.active != b.active) return a.active;
    if (a.revoked != b.revoked) return !a.revoked;
    if (a.daemonUp != b.daemonUp) return a.daemonUp;
    return a.label.toLower() < b.label.toLower();
  });
  return out;
}

const AccountMeshDaemon* AccountMeshTopology::activeDaemon() const {
  for (const AccountMeshDaemon& d : daemons) {
    if (d.active) return &d;
  }
  return nullptr;
}

int AccountMeshTopology::onlineCount() const {
  return static_cast<int>(std::count_if(daemons.begin(), daemons.end(), [](const auto& d) { return d.daemonUp; }));
}

int AccountMeshTopology::enrolledCount() const {
  return static_cast<int>(std::count_if(daemons.begin(), daemons.end(), [](const auto& d) { return d.enrolled; }));
}

FirstRunMachineState AccountMeshTopology::firstRunState() const {
  if (daemons.empty()) return FirstRunMachineState::none;
  // An active session counts as connected even if the hub reports the daemon down or has sent no
  // snapshot.
  const bool any = std::any_of(daemons.begin(), daemons.end(), [](const auto& d) { return d.daemonUp || d.active; });
  return any ? FirstRunMachineState::connected : FirstRunMachineState::offline;
}

}  // namespace wendrake
