#pragma once
// One machine's presence as the hub's "presence_update" reports it.

#include <optional>

#include <QString>

namespace wendrake {

struct PresenceRecord {
  bool daemonUp = false;
  std::optional<qint64> lastHeartbeatMs;
  std::optional<QString> node;
  std::optional<QString> nodeIp;
  std::optional<QString> presence;  // "online", "stale", "offline" or another text
  bool reachable = false;

  bool operator==(const PresenceRecord&) const = default;
};

}  // namespace wendrake
