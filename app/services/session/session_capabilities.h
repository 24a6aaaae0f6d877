#pragma once
// Whether the user can type into the pane now (input) and whether its screen is live
// (stream), with the short label the terminal screen shows for each.

#include <optional>

#include <QString>

#include "app/services/daemon/daemon_records.h"
#include "app/services/session/session_state.h"

namespace wendrake {

enum class CapabilityState { pending, ready, degraded, unavailable };
// "CapabilityState.ready".
QString capabilityStateText(CapabilityState state);

struct SessionCapability {
  CapabilityState state = CapabilityState::pending;
  QString label;
  std::optional<QString> detail;  // only for the hub fallback
  bool operator==(const SessionCapability&) const = default;
};

struct SessionCapabilities {
  SessionCapability input;
  SessionCapability stream;
  bool operator==(const SessionCapabilities&) const = default;

  // True unless input is ready or degraded.
  bool terminalInputUnavailable() const;
};

struct SessionCapabilityInputs {
  const SessionState& session;
  bool hubHealthy = false;  // the hub phase is protocolHealthy
  bool pollingActive = false;  // TerminalPollingState.isActive
  DaemonConnectionState daemonState = DaemonConnectionState::disconnected;
};

SessionCapabilities computeSessionCapabilities(const SessionCapabilityInputs& inputs);

}  // namespace wendrake
