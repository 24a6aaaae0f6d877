/*
 * Drives a scroll position along one curve leg at a time, stepped by a frame ticker. Each tick
 * stores the elapsed time, evaluates the curve and writes the pixels, so position and speed both
 * follow from the last tick and not from a live clock. A retarget begins a new leg at the position
 * and speed of that moment while the ticker runs on. Full progress or a refused move ends the
 * motion, and the end callback then runs from a microtask, or from the destructor if that comes
 * first.
 */
#include "app/components/terminal_text/tail_follow_scroll_activity.h"

#include <algorithm>
#include <cmath>

#include "runtime/async/microtask.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake {

TailFollowScrollActivity::TailFollowScrollActivity(ScrollModel& position, Millis legDuration, Callback onEnd,
                                                   Callback onFirstMove, double from, double to)
    : position_(position),
      from_(from),
      to_(to),
      legDuration_(legDuration),
      onEnd_(std::move(onEnd)),
      onFirstMove_(std::move(onFirstMove)) {}

TailFollowScrollActivity::~TailFollowScrollActivity() {
  *alive_ = false;
  ended_ = true;
  _disposeTicker();
  callOnEnd();
}

void TailFollowScrollActivity::start(ScrollModel&) {
  ticker_ = FrameScheduler::instance().createTicker([this](Millis elapsed) { _tick(elapsed); });
  ticker_->start();
}

double TailFollowScrollActivity::_legSeconds() const { return double(legDuration_.count()) / 1000.0; }

// Progress through the leg, 0 to 1. With legStart_ at 200 ms, the last tick at 260 ms and a 120 ms
// leg it is 0.5. A leg without length counts as complete, so its next tick lands on the target.
double TailFollowScrollActivity::_s() const {
  const double t = _legSeconds();
  if (!(t > 0)) return 1;
  return std::clamp(double((lastElapsed_ - legStart_).count()) / 1000.0 / t, 0.0, 1.0);
}

namespace {
// The carried-in speed, bounded so the curve cannot overshoot, with the sign of the leg.
double tailFollowStartSpeed(double velocity, double distance, double seconds) {
  if (!(seconds > 0)) return 0;
  // Three times the mean speed is the most a curve landing at rest can start with and still not
  // pass its target: 100 px in 0.2 s allows 1500 px/s.
  const double u = std::clamp(velocity, 0.0, 3.0 * std::abs(distance) / seconds);
  return distance < 0 ? -u : u;
}
}  // namespace

double TailFollowScrollActivity::_currentPixels() const {
  const double d = to_ - from_;
  if (std::abs(d) < 0.001) return to_;
  const double t = _legSeconds();
  const double u = tailFollowStartSpeed(initialVelocity_, d, t);
  const double s = _s();
  const double s2 = s * s, s3 = s2 * s;
  const double p = (2 * s3 - 3 * s2 + 1) * from_ + (s3 - 2 * s2 + s) * t * u + (-2 * s3 + 3 * s2) * to_;
  return std::clamp(p, std::min(from_, to_), std::max(from_, to_));
}

double TailFollowScrollActivity::velocity() const {
  const double t = _legSeconds();
  const double d = to_ - from_;
  if (!(t > 0) || std::abs(d) < 0.001) return 0;
  const double u = tailFollowStartSpeed(initialVelocity_, d, t);
  const double s = _s();
  const double s2 = s * s;
  // Slope of the curve in _currentPixels, divided by the leg's seconds to give px/s. It equals u
  // at s = 0 and zero at s = 1.
  return ((6 * s2 - 6 * s) * from_ + (3 * s2 - 4 * s + 1) * t * u + (-6 * s2 + 6 * s) * to_) / t;
}

void TailFollowScrollActivity::_tick(Millis elapsed) {
  if (ended_) return;
  lastElapsed_ = elapsed;
  const double p = _currentPixels();
  // moved_ survives a retarget, so the callback runs once per activity, just before the first real
  // move is written.
  if (!moved_ && std::abs(p - from_) > 0.01) {
    moved_ = true;
    if (onFirstMove_) onFirstMove_(*this);
  }
  const double refused = position_.setPixels(p);
  if (refused != 0 || _s() >= 1) _end();
}

void TailFollowScrollActivity::retarget(Millis legDuration, double target) {
  if (ended_) return;
  // Both values are computed from the fields of the old leg, so they must be read before any of
  // those is overwritten.
  const double current = _currentPixels();
  const double speed = velocity();
  from_ = current;
  initialVelocity_ = speed;
  to_ = target;
  legDuration_ = legDuration;
  legStart_ = lastElapsed_;
}

// Halts without calling onEnd_; the destructor still makes that call.
void TailFollowScrollActivity::stop() {
  ended_ = true;
  _disposeTicker();
}

void TailFollowScrollActivity::_end() {
  if (ended_) return;
  ended_ = true;
  if (ticker_) ticker_->stop();
  std::weak_ptr<bool> alive = alive_;
  // Deferred because goIdle destroys this object and its ticker, which must not happen inside the
  // ticker's own callback. The second check is needed because onEnd_ may itself destroy the
  // activity.
  scheduleMicrotask([this, alive] {
    if (alive.expired()) return;
    callOnEnd();
    if (alive.expired()) return;
    // Going idle destroys this activity when it is still the position's.
    if (position_.activity() == this) position_.goIdle();
  });
}

void TailFollowScrollActivity::_disposeTicker() { ticker_.reset(); }

void TailFollowScrollActivity::callOnEnd() {
  if (endCalled_) return;
  endCalled_ = true;
  if (onEnd_) onEnd_(*this);
}

}  // namespace wendrake
