#pragma once
// When hub data stops arriving, machines age: online turns stale, then offline.
// Right after the client itself was suspended the old data says nothing about the
// machines, so a long gap between ticks restarts the age instead.

#include <optional>

#include "app/models/machine_liveness.h"
#include "runtime/clock/clock.h"

namespace wendrake {

enum class AgingAction { none, suspendGuard, downgrade };

struct AgingDecision {
  AgingAction action = AgingAction::none;
  std::optional<MachineLiveness> target;  // stale or offline, for a downgrade only

  bool operator==(const AgingDecision&) const = default;
};

inline constexpr Millis kAgingTickInterval{5'000};
inline constexpr Millis kLivenessStaleAge{35'000};
inline constexpr Millis kLivenessOfflineAge{70'000};
inline constexpr Millis kAgingSuspendGap{15'000};

// A gap above suspendGap since the previous tick is a suspension; otherwise hub data
// staleAge old or more downgrades to stale, offlineAge old or more to offline.
AgingDecision decideAging(Millis now, Millis offlineAge, std::optional<Millis> previousTick,
                          std::optional<Millis> lastHubData, Millis staleAge, Millis suspendGap);

}  // namespace wendrake
