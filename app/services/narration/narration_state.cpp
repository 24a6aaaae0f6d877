/*
 * Answers for one target from the shared state: the active target reports the active phase even
 * while a failure is stored for it, and another target reports its failure or idle.
 */
#include "app/services/narration/narration_state.h"

namespace wendrake {

NarrationPhase NarrationState::phaseFor(const QString& target) const {
  if (activeTarget && *activeTarget == target) return activePhase;
  if (errors.contains(target)) return NarrationPhase::error;
  return NarrationPhase::idle;
}

std::optional<QString> NarrationState::errorFor(const QString& target) const {
  auto it = errors.find(target);
  if (it == errors.end()) return std::nullopt;
  return it->second;
}

QString NarrationState::transcriptFor(const QString& target) const {
  return activeTarget && *activeTarget == target ? transcript : QString();
}

}  // namespace wendrake
