#pragma once
// The input of the route graph drawing: node and link statuses, the route kind,
// labels and the route race lanes. Built by the current path card, the readiness
// overlay and the work-launch progress card; compared by value so that an equal
// rebuild repaints nothing.

#include <cstddef>
#include <optional>
#include <vector>

#include <QString>

namespace wendrake {

enum class ConnectionGraphStatus { ready, pending, warning, offline, unknown };
enum class ConnectionGraphRoute { p2p, direct, regionalRelay, hubProxy, hub, unknown };
enum class ConnectionGraphRaceState { racing, won, lost };

// "ready", "pending", ...; "p2p", "direct", ...; "racing", "won", "lost".
QString connectionGraphStatusName(ConnectionGraphStatus status);
QString connectionGraphRouteName(ConnectionGraphRoute route);
QString connectionGraphRaceStateName(ConnectionGraphRaceState state);

struct ConnectionGraphRaceLane {
  bool viaHubProxy = false;  // drawn through the middle node when there is one
  ConnectionGraphRaceState state = ConnectionGraphRaceState::racing;
  bool operator==(const ConnectionGraphRaceLane&) const = default;
};

struct ConnectionGraphData {
  ConnectionGraphStatus phoneStatus = ConnectionGraphStatus::unknown;
  ConnectionGraphStatus hubStatus = ConnectionGraphStatus::unknown;  // used only while traffic goes through it
  ConnectionGraphStatus machineStatus = ConnectionGraphStatus::unknown;
  ConnectionGraphStatus paneStatus = ConnectionGraphStatus::unknown;
  ConnectionGraphRoute route = ConnectionGraphRoute::unknown;
  ConnectionGraphStatus linkStatus = ConnectionGraphStatus::unknown;
  QString phoneLabel;
  QString hubLabel;
  std::optional<QString> relayDetail;  // only its host part is shown
  QString machineLabel;
  QString paneLabel;       // empty: no pane node
  QString transportLabel;  // empty: no edge label
  int latencyMs = 0;       // appended to the edge label when above 0
  bool showHub = false;
  std::vector<ConnectionGraphRaceLane> raceLanes;  // two or more switch to race drawing
  bool operator==(const ConnectionGraphData&) const = default;
};

// Every field but the client label; of the race lanes only their count.
std::size_t qHash(const ConnectionGraphData& data, std::size_t seed = 0) noexcept;

}  // namespace wendrake
