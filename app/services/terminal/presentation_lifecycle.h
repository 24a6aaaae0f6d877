#pragma once
// Whether a screen is presented (in view), for screens that start and stop work as
// they come into view or leave it.

#include <optional>

namespace wendrake {

enum class PresentationTransition { entered, left, unchanged };

class PresentationLifecycle {
 public:
  // Marks the lifecycle initialised; `entered` or `left` when `active` changed.
  PresentationTransition update(bool active);
  bool active() const { return active_; }
  bool initialized() const { return initialized_; }

 private:
  bool active_ = false;
  bool initialized_ = false;
};

// A mixin for screen states. The screen calls syncPresentation whenever something
// the hooks read may have changed (route, host focus, application state), and
// endPresentation from its destructor: hooks are virtual, so the mixin cannot make
// that last call itself once the screen is gone. Hooks run synchronously inside
// syncPresentation.
class PresentationAwareState {
 public:
  virtual ~PresentationAwareState() = default;

  void syncPresentation();
  bool isPresentationActive() const { return lifecycle_.active(); }
  // The final update: false, with onPresentationLeave when that leaves.
  void endPresentation();

 protected:
  // Embedded in another surface (a wall tile, a canvas card) rather than a route.
  virtual bool presentationEmbedded() const { return false; }
  // Whether the screen's route is current; none without a route.
  virtual std::optional<bool> readRouteIsCurrent() const { return std::nullopt; }
  // For an embedded screen: whether the host focuses its pane; none when unknown.
  virtual std::optional<bool> readHostFocusedPane() const { return std::nullopt; }
  virtual bool presentationAllowed() const { return true; }
  virtual void onPresentationEnter() {}
  virtual void onPresentationLeave() {}

 private:
  PresentationLifecycle lifecycle_;
};

}  // namespace wendrake
