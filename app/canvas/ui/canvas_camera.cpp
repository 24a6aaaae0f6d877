/*
 * Holds two offsets, camY and paneY, each with a target that onTick() approaches exponentially
 * until both are settled, when the ticker stops. flyTo(), panePanTo() and fling() set a target and
 * call kick(), while placeCamera() and nudge() move offset and target together and take effect at
 * once. onChanged reports movement, the start and end of a coast, and the expiry of a project's
 * grace.
 */
#include "app/canvas/ui/canvas_camera.h"

#include <algorithm>
#include <cmath>

#include "app/canvas/core/canvas_item.h"
#include "app/canvas/core/canvas_pack_probe.h"
#include "app/canvas/core/pack_types.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake {

CanvasCamera::CanvasCamera() = default;

CanvasCamera::~CanvasCamera() { dispose(); }

// The inner max keeps the upper bound at 0 or more, since std::clamp is undefined when the bounds
// are reversed.
double CanvasCamera::clampScroll(double y) const { return std::clamp(y, 0.0, std::max(0.0, maxScroll)); }

double CanvasCamera::visible() const { return clampScroll(camY); }

// One notch toward the user, angle delta -120, gives 20 * 2.4 = 48 px downward.
double CanvasCamera::wheelStep(double pixelDeltaY, double angleDeltaY) {
  // Scroll signals go down for a positive delta; Qt reports the finger's direction.
  const double delta = pixelDeltaY != 0 ? -pixelDeltaY : -angleDeltaY / 120.0 * kWheelNotchPx;
  return delta * kWheelFactor;
}

void CanvasCamera::changed() {
  if (onChanged && !disposed_) onChanged();
}

void CanvasCamera::placeCamera(double y) {
  if (disposed_) return;
  camY = camTarget = y;
  changed();
}

void CanvasCamera::flyTo(double y) {
  camTarget = y;
  kick();
}

void CanvasCamera::panePanTo(double y) {
  if (std::abs(y - paneTarget) < 0.5) return;
  paneTarget = y;
  kick();
}

void CanvasCamera::nudge(double d) {
  coasting = false;
  camY = clampScroll(camY + d);
  // The target follows the offset, or a running ticker would pull the camera back.
  camTarget = camY;
  followProject.reset();
  changed();
}

void CanvasCamera::fling(double v) {
  if (reduced() || std::abs(v) < kFlingMinVelocity) return;
  // From camY 600, a release at 1000 px/s moves the target by -420 to 180. The jump is capped
  // first, then the result is held within the scroll range.
  camTarget = clampScroll(camY + std::clamp(-v * kFlingReach, -kFlingMaxJump, kFlingMaxJump));
  coasting = true;
  kick();
  changed();  // cards stop taking the pointer from now on
}

void CanvasCamera::arrestCoast() {
  if (!coasting) return;
  coasting = false;
  camTarget = camY;
  changed();
}

void CanvasCamera::kick() {
  if (ticking || disposed_) return;
  ticking = true;
  lastTick_.reset();
  if (!ticker_) ticker_ = FrameScheduler::instance().createTicker([this](Millis elapsed) { onTick(elapsed); });
  ticker_->start();
}

void CanvasCamera::onTick(Millis elapsed) {
  if (disposed_) return;
  const double dt = lastTick_ ? static_cast<double>((elapsed - *lastTick_).count()) : 16.0;
  lastTick_ = elapsed;
  if (dt <= 0) return;
  // With reduced motion the factor is 1, so a target is reached in a single frame.
  const double k = reduced() ? 1.0 : std::clamp(1.0 - std::exp(-dt / kCameraTauMs), 0.0, 1.0);
  bool moving = false;
  const auto step = [&](double current, double target) {
    if (std::abs(target - current) > kCameraSettle) {
      moving = true;
      return current + (target - current) * k;
    }
    return target;
  };
  const double nextCam = step(camY, camTarget);
  const double nextPane = step(paneY, paneTarget);
  const bool changedAny = nextCam != camY || nextPane != paneY;
  camY = nextCam;
  paneY = nextPane;
  // ticking is cleared before changed() runs, so a callback that sets a new target can start the
  // ticker again.
  if (!moving) {
    ticking = false;
    coasting = false;
    if (ticker_) ticker_->stop();
  }
  if (changedAny) {
    CanvasPackProbe::instance().noteCameraFrame();
    changed();
  } else if (!moving) {
    changed();  // coasting ended: cards take the pointer again
  }
}

void CanvasCamera::trackActiveProject(const std::optional<QString>& p) {
  if (p == activeProject || disposed_) return;
  const std::optional<QString> q = activeProject;
  activeProject = p;
  // A project that becomes active again loses its pending grace, so an old timer cannot expire
  // later.
  if (p) grace_.erase(*p);
  if (!q || q == p) return;
  auto timer = std::make_unique<Timer>();
  const QString project = *q;
  timer->start(kProjectGrace, [this, project] {
    grace_.erase(project);  // destroys this timer after its call returns to the clock
    changed();
  });
  grace_[project] = std::move(timer);
}

QSet<QString> CanvasCamera::graceProjects() const {
  QSet<QString> out;
  for (const auto& [project, timer] : grace_) out.insert(project);
  return out;
}

std::optional<double> CanvasCamera::revealY(const CanvasAtlas& atlas, const CanvasItem* hero, double H) const {
  if (!hero || H <= 0) return std::nullopt;
  const QList<PackedCell>* cells = atlas.cells.find(hero->project);
  if (!cells) return std::nullopt;
  const PackedCell* found = nullptr;
  for (const PackedCell& cell : *cells) {
    if (cell.id == hero->id || cell.members.contains(hero->id)) {
      found = &cell;
      break;
    }
  }
  if (!found) return std::nullopt;
  // Measures from the target, not the current offset, so a flight under way is taken into account.
  double y = camTarget;
  const double t = found->rect.y;
  const double h = found->rect.height;
  if (t + h + kRevealRoom > y + H) y = t + h + kRevealRoom - H;
  // The top edge is checked last and wins for a card taller than the view. With H 600, a card at
  // 700 of height 200 gives 316; at height 800 the bottom check gives 916 and this line brings it
  // back to 684.
  if (y > t - kRevealRoom) y = t - kRevealRoom;
  return clampScroll(y);
}

void CanvasCamera::dispose() {
  if (disposed_) return;
  disposed_ = true;
  grace_.clear();
  ticker_.reset();
  ticking = false;
  coasting = false;
}

}  // namespace wendrake
