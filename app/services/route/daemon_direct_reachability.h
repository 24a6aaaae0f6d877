#pragma once
// The outcome of one direct reachability probe, as the planner, the topology view and
// the account page read it.

#include <optional>

#include <QString>

namespace wendrake {

enum class DaemonDirectReachabilityState { reachable, unreachable, wrongIdentity, invalid, notConfigured };

// "reachable", "unreachable", "wrongIdentity", "invalid", "notConfigured".
QString daemonDirectReachabilityStateName(DaemonDirectReachabilityState state);

struct DaemonDirectReachabilityResult {
  DaemonDirectReachabilityState state = DaemonDirectReachabilityState::notConfigured;
  // "host:port"; none for notConfigured and invalid.
  std::optional<QString> target;
  // Why it is not reachable; always none for reachable.
  std::optional<QString> reason;
  // True only after the banner's signature verified against the expected key. A daemon
  // that answered without proving itself stays reachable but unverified.
  bool identityVerified = false;
  // The address the verified answer came from, for a plain ws:// name resolved once
  // before the probe; only a socket to this address carries what the proof allows.
  std::optional<QString> verifiedAddress;

  bool operator==(const DaemonDirectReachabilityResult&) const = default;
};

}  // namespace wendrake
