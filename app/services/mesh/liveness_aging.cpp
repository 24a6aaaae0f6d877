#include "app/services/mesh/liveness_aging.h"

namespace wendrake {

AgingDecision decideAging(Millis now, Millis offlineAge, std::optional<Millis> previousTick,
                          std::optional<Millis> lastHubData, Millis staleAge, Millis suspendGap) {
  if (previousTick && now - *previousTick > suspendGap) return {AgingAction::suspendGuard, std::nullopt};
  if (!lastHubData) return {};
  const Millis age = now - *lastHubData;
  if (age < staleAge) return {};
  return {AgingAction::downgrade, age < offlineAge ? MachineLiveness::stale : MachineLiveness::offline};
}

}  // namespace wendrake
