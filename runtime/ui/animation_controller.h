#pragma once
// Drives a value between two bounds over time, frame by frame, on the runtime
// clock: a 500 ms animation ends when 500 ms of clock time have passed. With the
// reduced-motion switch on (WindowMetrics) every animation jumps to its end at once.

#include <cstdint>
#include <memory>
#include <optional>

#include <QObject>

#include "runtime/async/completer.h"
#include "runtime/clock/clock.h"
#include "runtime/ui/animation_curves.h"

namespace wendrake {

class Ticker;

enum class AnimationStatus {
  dismissed,  // stopped at the lower bound
  forward,    // moving, or stopped, towards the upper bound
  reverse,    // moving, or stopped, towards the lower bound
  completed,  // stopped at the upper bound
};

class AnimationController : public QObject {
  Q_OBJECT

 public:
  explicit AnimationController(Millis duration, QObject* parent = nullptr);
  ~AnimationController() override;

  Millis duration() const { return duration_; }
  void setDuration(Millis duration);
  // Used when moving towards the lower bound; the forward duration when unset.
  std::optional<Millis> reverseDuration() const { return reverseDuration_; }
  void setReverseDuration(std::optional<Millis> duration);
  // 0..1 by default. Stops the animation and clamps the value into the new bounds.
  void setBounds(double lower, double upper);
  double lowerBound() const { return lower_; }
  double upperBound() const { return upper_; }
  // Applied to value(); linear by default. An empty curve means linear.
  void setCurve(Curve curve);

  // The position between the bounds, no curve applied.
  double rawValue() const { return raw_; }
  // The position with the curve applied to the progress between the bounds.
  double value() const;
  AnimationStatus status() const { return status_; }
  bool isAnimating() const;

  // Each run returns a future that completes when the run ends or is stopped,
  // replaced by another run, or the controller is destroyed; it never fails.
  // A run over part of the range takes that part of the duration.
  Future<void> forward(std::optional<double> from = std::nullopt);
  Future<void> reverse(std::optional<double> from = std::nullopt);
  Future<void> animateTo(double target);
  // Runs up to the upper bound, then again from the lower bound (or back down, with
  // `reverse`), until stopped.
  Future<void> repeat(bool reverse = false);
  // Stops where it is; the status stays.
  void stop();
  // Stops and goes back to the lower bound.
  void reset();
  // Stops and jumps to `value` (clamped).
  void setValue(double value);

 signals:
  void valueChanged(double value);
  void statusChanged(wendrake::AnimationStatus status);

 private:
  enum class Mode { idle, toTarget, repeating };

  Future<void> runTo(double target, Millis length, bool towardsUpper);
  Future<void> beginRun();
  void endRun();
  void startLeg(double from, double to, Millis length, bool towardsUpper);
  void onTick(Millis elapsed);
  void setRaw(double raw);
  void setStatus(AnimationStatus status);
  // The status of a stopped controller at its current value.
  AnimationStatus restingStatus() const;
  Millis durationTowards(bool upper) const;
  bool jumpsInstead() const;

  Millis duration_;
  std::optional<Millis> reverseDuration_;
  double lower_ = 0.0;
  double upper_ = 1.0;
  Curve curve_;
  double raw_ = 0.0;
  AnimationStatus status_ = AnimationStatus::dismissed;
  bool towardsUpper_ = true;

  Mode mode_ = Mode::idle;
  std::uint64_t serial_ = 0;  // of the current run
  bool repeatReverse_ = false;
  double legFrom_ = 0.0;
  double legTo_ = 0.0;
  Millis legStart_{0};  // since the ticker started
  Millis legLength_{0};
  std::optional<Completer<void>> done_;
  std::unique_ptr<Ticker> ticker_;
};

}  // namespace wendrake
