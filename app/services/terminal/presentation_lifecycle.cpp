/*
 * Turns repeated readings of the hooks into enter and leave calls that come only on a change:
 * syncPresentation works out the next value, the lifecycle compares it with the stored one, and
 * the result picks the hook.
 */
#include "app/services/terminal/presentation_lifecycle.h"

namespace wendrake {

PresentationTransition PresentationLifecycle::update(bool active) {
  // Set before the early return, so a first update(false), which changes nothing, still counts as
  // initialised.
  initialized_ = true;
  if (active == active_) return PresentationTransition::unchanged;
  active_ = active;
  return active ? PresentationTransition::entered : PresentationTransition::left;
}

void PresentationAwareState::syncPresentation() {
  const bool embedded = presentationEmbedded();
  const std::optional<bool> observed = embedded ? readHostFocusedPane() : readRouteIsCurrent();
  bool next = false;
  if (presentationAllowed()) {
    // Unknown keeps the current value; before the first update it counts as presented.
    next = observed.value_or(lifecycle_.initialized() ? lifecycle_.active() : true);
  }
  switch (lifecycle_.update(next)) {
    case PresentationTransition::entered: onPresentationEnter(); break;
    case PresentationTransition::left: onPresentationLeave(); break;
    case PresentationTransition::unchanged: break;
  }
}

void PresentationAwareState::endPresentation() {
  // A repeated call finds the value already false and runs no hook.
  if (lifecycle_.update(false) == PresentationTransition::left) onPresentationLeave();
}

}  // namespace wendrake
