#pragma once
// How the current machine is reached: the active route and target, and one candidate
// per route kind with its state and reason. A pure function of the session, the saved
// machine, the hub, the shared daemon client and the direct probe; it changes nothing.

#include <optional>
#include <vector>

#include <QString>

#include "app/models/daemon_route_policy.h"
#include "app/models/terminal_io_mode.h"
#include "app/services/daemon/daemon_records.h"
#include "app/services/route/daemon_direct_reachability.h"

namespace wendrake {

struct Connection;
struct HubTreeSnapshot;
struct SessionState;

enum class DaemonTopologyRoute { webRtc, direct, regionalRelay, hubProxy, hub, unknown };
// "webRtc", "direct", ...: the stored name.
QString daemonTopologyRouteName(DaemonTopologyRoute route);
// The route of that stored name, or none.
std::optional<DaemonTopologyRoute> daemonTopologyRouteFromName(const QString& name);
// "DaemonTopologyRoute.direct".
QString daemonTopologyRouteText(DaemonTopologyRoute route);

enum class DaemonRouteCandidateKind { webRtc, direct, hubProxy };
enum class DaemonRouteCandidateState { notConfigured, disabled, candidate, connecting, selected, failed, unavailable };
// "DaemonRouteCandidateKind.direct", "DaemonRouteCandidateState.selected".
QString daemonRouteCandidateKindText(DaemonRouteCandidateKind kind);
QString daemonRouteCandidateStateText(DaemonRouteCandidateState state);
// "DaemonDirectReachabilityState.reachable".
QString daemonDirectReachabilityStateText(DaemonDirectReachabilityState state);

struct DaemonRouteCandidate {
  DaemonRouteCandidateKind kind = DaemonRouteCandidateKind::direct;
  DaemonRouteCandidateState state = DaemonRouteCandidateState::notConfigured;
  std::optional<QString> detail;
  std::optional<QString> reason;

  // "Wendrake P2P", "Direct daemon", "Hub proxy".
  QString label() const;
  // "Automatic", "Disabled", "Candidate", "Connecting", "Selected", "Failed", "Unavailable".
  QString stateLabel() const;
  bool operator==(const DaemonRouteCandidate&) const = default;
};

struct DaemonTopologyState {
  std::optional<QString> connectionId;
  std::optional<QString> connectionName;
  DaemonRoutePolicy routePolicy = DaemonRoutePolicy::autoRoute;
  std::optional<QString> directUrl;
  QString hubUrl;
  bool hubHealthy = false;
  DaemonConnectionState connectionState = DaemonConnectionState::disconnected;
  DaemonTopologyRoute activeRoute = DaemonTopologyRoute::unknown;
  std::optional<QString> activeTarget;
  std::optional<QString> transport;
  bool directConfigured = false;
  bool hubProxyEnabled = false;
  bool usesHub = false;
  DaemonRouteStatus routeStatus;
  std::vector<DaemonRouteCandidate> candidates;  // webRtc (when shown), direct, hubProxy

  bool operator==(const DaemonTopologyState&) const = default;

  const DaemonRouteCandidate* selectedRouteCandidate() const;
  QString activeRouteLabel() const;
  // Why the hub proxy is in use: the first failed or unavailable webRtc or direct
  // candidate's reason (or state label) while the hub proxy is selected.
  std::optional<QString> fallbackReason() const;

  static DaemonTopologyState fromInputs(const Connection* connection, DaemonConnectionState connectionState,
                                        const DaemonTransportSnapshot& snapshot,
                                        const std::optional<DaemonDirectReachabilityResult>& reachability,
                                        bool hubHealthy, const HubTreeSnapshot* tree, const QString& hubUrl,
                                        const DaemonRouteStatus& routeStatus, const SessionState& session);
  static DaemonTopologyRoute routeFromSnapshot(TerminalIOMode ioMode, const DaemonTransportSnapshot& snapshot);
  static std::vector<DaemonRouteCandidate> routeCandidatesFor(
      DaemonRoutePolicy policy, const std::optional<QString>& directUrl, const QString& hubUrl,
      DaemonTopologyRoute activeRoute, const std::optional<QString>& activeTarget,
      const DaemonRouteStatus& routeStatus, const std::optional<DaemonDirectReachabilityResult>& reachability);
  // The machine's own direct URL, else one derived from the hub tree; none otherwise.
  static std::optional<QString> resolvedDirectUrlFor(const Connection* connection, const HubTreeSnapshot* tree);
  static bool hubProxyEnabledFor(DaemonRoutePolicy policy, bool directConfigured);
};

}  // namespace wendrake
