#pragma once
// What the fleet model needs of the hub link, so that neither includes the other.
// The hub link implements it; without one the fleet model asks nothing of the hub.

#include <optional>

namespace wendrake {

class MeshHubLink {
 public:
  virtual ~MeshHubLink() = default;

  // True when the link's phase is protocolHealthy, false for any other phase, none
  // when the link's state cannot be read.
  virtual std::optional<bool> isProtocolHealthy() const = 0;

  // Asks the hub for a fresh tree snapshot without waiting for it; the snapshot,
  // when it arrives, comes back through MeshStateNotifier::updateTreeFromHub.
  virtual void requestTreeSnapshot() = 0;
};

}  // namespace wendrake
