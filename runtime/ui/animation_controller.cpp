/*
 * Moves raw_ between the bounds in timed legs. forward(), reverse() and animateTo() go through
 * runTo(), which sets up a single leg; repeat() sets up the first of a series, and onTick()
 * interpolates raw_ and ends or turns the leg. Directly connected listeners run inside setRaw()
 * and setStatus() and may delete the controller or start another run, so runTo(), repeat(),
 * setValue() and onTick() check a QPointer and serial_ between setting the value and the status.
 */
#include "runtime/ui/animation_controller.h"

#include <algorithm>
#include <cmath>

#include <QPointer>

#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {
namespace {

double lerp(double from, double to, double t) { return from + (to - from) * t; }

// The clamp keeps a rounding error in the fraction from giving a negative or overlong leg.
Millis scaled(Millis full, double fraction) {
  return Millis(std::llround(static_cast<double>(full.count()) * std::clamp(fraction, 0.0, 1.0)));
}

}  // namespace

AnimationController::AnimationController(Millis duration, QObject* parent)
    : QObject(parent),
      duration_(std::max(duration, Millis(0))),
      ticker_(FrameScheduler::instance().createTicker([this](Millis elapsed) { onTick(elapsed); })) {}

AnimationController::~AnimationController() {
  // The ticker's callback captures this, so the ticker goes before the waiters are released.
  ticker_.reset();
  if (done_) done_->complete();
}

void AnimationController::setDuration(Millis duration) { duration_ = std::max(duration, Millis(0)); }

void AnimationController::setReverseDuration(std::optional<Millis> duration) {
  if (duration) duration = std::max(*duration, Millis(0));
  reverseDuration_ = duration;
}

void AnimationController::setBounds(double lower, double upper) {
  if (upper < lower) std::swap(lower, upper);
  endRun();
  lower_ = lower;
  upper_ = upper;
  setRaw(std::clamp(raw_, lower_, upper_));
}

void AnimationController::setCurve(Curve curve) { curve_ = std::move(curve); }

double AnimationController::value() const {
  const double range = upper_ - lower_;
  if (range <= 0) return lower_;
  const double progress = (raw_ - lower_) / range;
  // The curve shapes progress, not the value itself: bounds 10..20, raw_ 15 and a curve giving
  // 0.75 at 0.5 yield 17.5.
  return lower_ + range * (curve_ ? curve_(progress) : progress);
}

bool AnimationController::isAnimating() const { return ticker_->isActive(); }

Future<void> AnimationController::forward(std::optional<double> from) {
  if (from) setValue(*from);
  const double range = upper_ - lower_;
  // Only the remaining share of the range costs time: with 400 ms and raw_ at three quarters, the
  // run takes 100 ms.
  return runTo(upper_, scaled(duration_, range > 0 ? (upper_ - raw_) / range : 0.0), true);
}

Future<void> AnimationController::reverse(std::optional<double> from) {
  if (from) setValue(*from);
  const double range = upper_ - lower_;
  return runTo(lower_, scaled(durationTowards(false), range > 0 ? (raw_ - lower_) / range : 0.0), false);
}

Future<void> AnimationController::animateTo(double target) {
  target = std::clamp(target, lower_, upper_);
  // Already at the target, the last direction is kept, and with it the status that restingStatus()
  // reports between the bounds.
  const bool up = target == raw_ ? towardsUpper_ : target > raw_;
  const double range = upper_ - lower_;
  return runTo(target, scaled(durationTowards(up), range > 0 ? std::abs(target - raw_) / range : 0.0), up);
}

Future<void> AnimationController::runTo(double target, Millis length, bool towardsUpper) {
  Future<void> future = beginRun();
  towardsUpper_ = towardsUpper;
  if (jumpsInstead() || length <= Millis(0)) {
    // Completes the future made by beginRun() above, so the caller gets a finished one. serial_
    // stays as it is, ready for the comparison below.
    endRun();
    const std::uint64_t serial = serial_;
    QPointer<AnimationController> self(this);
    setRaw(target);
    // A listener may have destroyed the controller or started another run.
    if (!self || serial_ != serial) return future;
    setStatus(restingStatus());
    return future;
  }
  mode_ = Mode::toTarget;
  legFrom_ = raw_;
  legTo_ = target;
  legStart_ = Millis(0);
  legLength_ = length;
  ticker_->start();
  // The run ends only on a tick whose elapsed time has reached the length, so one is requested for
  // that moment.
  ticker_->requestTickAt(length);
  setStatus(towardsUpper ? AnimationStatus::forward : AnimationStatus::reverse);
  return future;
}

Future<void> AnimationController::repeat(bool reverse) {
  Future<void> future = beginRun();
  const Millis cycle = duration_ + (reverse ? durationTowards(false) : Millis(0));
  towardsUpper_ = true;
  if (jumpsInstead() || cycle <= Millis(0)) {
    endRun();
    const std::uint64_t serial = serial_;
    QPointer<AnimationController> self(this);
    setRaw(upper_);
    if (!self || serial_ != serial) return future;
    setStatus(AnimationStatus::completed);
    return future;
  }
  mode_ = Mode::repeating;
  repeatReverse_ = reverse;
  const double range = upper_ - lower_;
  legFrom_ = raw_;
  legTo_ = upper_;
  legStart_ = Millis(0);
  // The first leg covers just the rest of the way up; later legs get their full duration in
  // onTick().
  legLength_ = scaled(duration_, range > 0 ? (upper_ - raw_) / range : 0.0);
  ticker_->start();
  ticker_->requestTickAt(legLength_);
  setStatus(AnimationStatus::forward);
  return future;
}

void AnimationController::stop() { endRun(); }

void AnimationController::reset() { setValue(lower_); }

void AnimationController::setValue(double value) {
  endRun();
  value = std::clamp(value, lower_, upper_);
  const std::uint64_t serial = serial_;
  QPointer<AnimationController> self(this);
  setRaw(value);
  if (!self || serial_ != serial) return;
  setStatus(restingStatus());
}

Future<void> AnimationController::beginRun() {
  endRun();
  // Raised here only, so a different serial_ after an emission means that a listener has started
  // another run.
  ++serial_;
  done_.emplace();
  return done_->future();
}

void AnimationController::endRun() {
  ticker_->stop();
  mode_ = Mode::idle;
  // Waiters resume on a later turn, so completing before the last value is set is fine.
  if (done_) {
    done_->complete();
    done_.reset();
  }
}

void AnimationController::onTick(Millis elapsed) {
  const std::uint64_t serial = serial_;
  QPointer<AnimationController> self(this);
  if (mode_ == Mode::toTarget) {
    if (elapsed >= legLength_) {
      const double to = legTo_;
      endRun();
      // Sets the exact target instead of an interpolated value, so the comparisons with the bounds
      // in restingStatus() hold.
      setRaw(to);
      if (!self || serial_ != serial) return;
      setStatus(restingStatus());
      return;
    }
    setRaw(lerp(legFrom_, legTo_, static_cast<double>(elapsed.count()) / legLength_.count()));
    return;
  }
  if (mode_ != Mode::repeating) return;
  bool turned = false;
  // A late tick may pass several legs. With 100 ms each way and elapsed 250, legStart_ goes to
  // 100, then 200, and the position is halfway through the third leg.
  while (elapsed >= legStart_ + legLength_) {
    // Advances by the leg's length, not to elapsed, so late ticks do not add up to drift.
    legStart_ += legLength_;
    if (repeatReverse_) {
      towardsUpper_ = !towardsUpper_;
      legFrom_ = legTo_;
      legTo_ = towardsUpper_ ? upper_ : lower_;
      legLength_ = durationTowards(towardsUpper_);
    } else {
      legFrom_ = lower_;
      legTo_ = upper_;
      legLength_ = duration_;
    }
    turned = true;
  }
  if (turned) ticker_->requestTickAt(legStart_ + legLength_);
  // The loop leaves elapsed below the end of the leg, so legLength_ is above zero here.
  setRaw(lerp(legFrom_, legTo_, static_cast<double>((elapsed - legStart_).count()) / legLength_.count()));
  if (!self || serial_ != serial) return;
  setStatus(towardsUpper_ ? AnimationStatus::forward : AnimationStatus::reverse);
}

void AnimationController::setRaw(double raw) {
  if (raw == raw_) return;
  raw_ = raw;
  // Emitted last, as a listener may delete the controller; it carries the curved value, while the
  // check above compares raw positions.
  emit valueChanged(value());
}

void AnimationController::setStatus(AnimationStatus status) {
  if (status == status_) return;
  status_ = status;
  emit statusChanged(status);
}

AnimationStatus AnimationController::restingStatus() const {
  // At a bound the direction decides when the bounds coincide.
  if (towardsUpper_ && raw_ >= upper_) return AnimationStatus::completed;
  if (raw_ <= lower_) return AnimationStatus::dismissed;
  if (raw_ >= upper_) return AnimationStatus::completed;
  // Stopped between the bounds, the controller keeps reporting the direction of its last run.
  return towardsUpper_ ? AnimationStatus::forward : AnimationStatus::reverse;
}

Millis AnimationController::durationTowards(bool upper) const {
  return upper ? duration_ : reverseDuration_.value_or(duration_);
}

// Asked when a run starts, not on each tick, so a switch flipped midway leaves the current run
// animating.
bool AnimationController::jumpsInstead() const { return WindowMetrics::instance().reducedMotion(); }

}  // namespace wendrake
