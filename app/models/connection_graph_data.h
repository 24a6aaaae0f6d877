#pragma once
// The input of the route graph drawing: node and link statuses, the route kind,
// labels and the route race lanes.

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

namespace wendrake {

enum class ConnectionGraphStatus { ready, pending, warning, offline, unknown };
enum class ConnectionGraphRoute { direct, regionalRelay, hub, hubProxy, p2p, unknown };
enum class ConnectionGraphRaceState { racing, won, lost };

struct ConnectionGraphRaceLane {
  bool throughHub = false;
  ConnectionGraphRaceState state = ConnectionGraphRaceState::racing;
  bool operator==(const ConnectionGraphRaceLane&) const = default;
};

struct ConnectionGraphData {
  ConnectionGraphStatus phoneStatus = ConnectionGraphStatus::unknown;
  ConnectionGraphStatus hubStatus = ConnectionGraphStatus::unknown;
  ConnectionGraphStatus machineStatus = ConnectionGraphStatus::unknown;
  ConnectionGraphStatus paneStatus = ConnectionGraphStatus::unknown;
  ConnectionGraphRoute route = ConnectionGraphRoute::unknown;
  ConnectionGraphStatus linkStatus = ConnectionGraphStatus::unknown;
  QString phoneLabel;
  QString hubLabel;
  std::optional<QString> relayDetailLabel;
  QString machineLabel;
  QString paneLabel;
  QString transportLabel;
  int latencyMs = 0;  // 0 shows none
  bool showHub = false;
  QStringList extraNodes;  // left empty by the progress overlays
  bool extraFlag = false;
  std::vector<ConnectionGraphRaceLane> raceLanes;  // empty: no race
  bool operator==(const ConnectionGraphData&) const = default;
};

}  // namespace wendrake
