#pragma once
// Estimates a pointer's velocity from its recent samples: a least-squares line
// through the positions of the last 100 ms, per axis. A pause of more than 40 ms
// between samples starts a new stroke, so a pointer that came to rest before it
// was lifted reports no velocity.

#include <array>

#include <QPointF>

#include "runtime/clock/clock.h"

namespace wendrake {

class VelocityTracker {
 public:
  static constexpr int kMaxSamples = 20;
  static constexpr Millis kHorizon{100};
  static constexpr Millis kAssumeStopped{40};

  void addPosition(Millis time, QPointF position);
  // Pixels per second; zero with fewer than two samples in the stroke.
  QPointF velocity() const;
  void reset() { count_ = 0; }

 private:
  struct Sample {
    Millis time{0};
    QPointF position;
  };
  std::array<Sample, kMaxSamples> samples_{};
  int next_ = 0;   // ring index of the next write
  int count_ = 0;  // samples held
};

}  // namespace wendrake
