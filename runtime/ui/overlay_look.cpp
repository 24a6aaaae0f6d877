/*
 * Keeps the one process-wide look in a function-local static, built on first use. A new look is
 * stored before listeners are told, so a callback that reads current() gets the new colours.
 */
#include "runtime/ui/overlay_look.h"

#include "runtime/async/stream.h"

namespace wendrake {
namespace {

struct OverlayLookState {
  OverlayLook look;
  Stream<int> changes;
};

OverlayLookState& overlayLookState() {
  static OverlayLookState state;
  return state;
}

}  // namespace

const OverlayLook& OverlayLook::current() { return overlayLookState().look; }

void OverlayLook::setCurrent(const OverlayLook& look) {
  OverlayLookState& state = overlayLookState();
  if (state.look == look) return;
  state.look = look;
  state.changes.add(0);
}

Subscription OverlayLook::listen(std::function<void()> onChange) {
  return overlayLookState().changes.listen([fn = std::move(onChange)](const int&) { fn(); });
}

}  // namespace wendrake
