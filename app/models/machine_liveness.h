#pragma once
// How reachable a machine is, as the hub tells it and as it ages without hub data.

#include <QString>

namespace wendrake {

enum class MachineLiveness { unknown, online, stale, offline };

// "unknown", "online", "stale", "offline".
QString machineLivenessName(MachineLiveness liveness);

// Online or stale: the machine shows its sessions and panes.
inline bool isLiveLiveness(MachineLiveness liveness) {
  return liveness == MachineLiveness::online || liveness == MachineLiveness::stale;
}

}  // namespace wendrake
