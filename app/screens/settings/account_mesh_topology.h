#pragma once
// The account mesh: one entry per daemon the account can reach, joined from the
// account record's machines, the hub's tree, the saved connections and the route
// topology of the session connected now, each with a direct and a hub-proxy route
// leg. A pure function of its inputs, worked out again on every rebuild.

#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/screens/settings/first_run_machine_state.h"
#include "app/services/auth/account_records.h"
#include "runtime/providers/provider.h"

namespace wendrake {

enum class AccountMeshRouteKind { direct, hubProxy };

enum class AccountMeshRouteLegState {
  active,
  checking,
  connecting,
  ready,
  configured,
  disabled,
  notConfigured,
  unavailable,
  failed,
  unknown,
};

// What the mesh reads of the route planner: the session connected now.
enum class MeshRouteCandidateKind { webRtc, direct, hubProxy };
enum class MeshRouteCandidateState { notConfigured, disabled, candidate, connecting, selected, failed, unavailable };
enum class MeshTopologyRoute { webRtc, direct, regionalRelay, hubProxy, hub, unknown };

struct MeshRouteCandidate {
  MeshRouteCandidateKind kind = MeshRouteCandidateKind::direct;
  MeshRouteCandidateState state = MeshRouteCandidateState::notConfigured;
  std::optional<QString> detail;
  std::optional<QString> unavailableReason;
  bool operator==(const MeshRouteCandidate&) const = default;
};

struct MeshSessionTopology {
  std::optional<QString> connectionId;
  bool authenticated = false;  // the daemon link's state is authenticated
  MeshTopologyRoute activeRoute = MeshTopologyRoute::unknown;
  std::optional<QString> target;
  std::vector<MeshRouteCandidate> candidates;
  bool operator==(const MeshSessionTopology&) const = default;
};

// One direct reachability probe of a saved connection.
enum class MeshReachabilityState { notConfigured, invalid, reachable, wrongIdentity, unreachable };
struct MeshReachability {
  enum class Phase { probing, failed, done };
  Phase phase = Phase::done;
  QString failure;  // the error's text, for `failed`
  MeshReachabilityState state = MeshReachabilityState::notConfigured;
  std::optional<QString> target;
  std::optional<QString> reason;
  bool operator==(const MeshReachability&) const = default;
};

// Where the computers card takes the session topology and the probes from: the
// daemon topology and the per-URL direct probes of the saved connections.
struct AccountMeshSources {
  std::function<MeshSessionTopology()> sessionTopology;
  // The probe of one direct URL (as stored), or none while there is none.
  std::function<std::optional<MeshReachability>(const QString& directUrl)> reachability;
};
extern Provider<AccountMeshSources> accountMeshSourcesProvider;  // autoDispose

struct AccountMeshRouteLeg {
  AccountMeshRouteKind kind = AccountMeshRouteKind::direct;
  AccountMeshRouteLegState state = AccountMeshRouteLegState::unknown;
  std::optional<QString> detail;
  std::optional<QString> reason;
  bool operator==(const AccountMeshRouteLeg&) const = default;
};

struct AccountMeshDaemon {
  QString id;
  QString label;
  std::optional<QString> nodeIp;
  std::optional<QString> daemonMode;
  bool enrolled = false;
  bool revoked = false;
  bool daemonUp = false;
  bool reachable = false;
  bool hasLocalConnection = false;
  bool active = false;
  AccountMeshRouteLeg directLeg;
  AccountMeshRouteLeg proxyLeg;
  int sessionCount = 0;
  int paneCount = 0;

  // "active direct", "active proxy" or "active route".
  QString activeRouteLabel() const;
  bool operator==(const AccountMeshDaemon&) const = default;
};

struct AccountMeshTopology {
  bool hubHealthy = false;
  std::vector<AccountMeshDaemon> daemons;

  // `reachability` holds the result by connection id for each saved connection
  // with a direct URL.
  static AccountMeshTopology from(const std::optional<AccountInfo>& account, const MeshSessionTopology& session,
                                  const std::vector<Connection>& connections,
                                  const std::map<QString, MeshReachability>& reachability, bool hubHealthy,
                                  const std::optional<HubTreeSnapshot>& snapshot);

  const AccountMeshDaemon* activeDaemon() const;
  int onlineCount() const;
  int enrolledCount() const;
  FirstRunMachineState firstRunState() const;
};

// "Auto", "P2P + hub fallback", "Direct + hub fallback", "Direct only", "Hub proxy only".
QString meshPolicyLabel(DaemonRoutePolicy policy);

}  // namespace wendrake
