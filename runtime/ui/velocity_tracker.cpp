#include "runtime/ui/velocity_tracker.h"

#include <cmath>

namespace wendrake {

void VelocityTracker::addPosition(Millis time, QPointF position) {
  samples_[next_] = Sample{time, position};
  next_ = (next_ + 1) % kMaxSamples;
  if (count_ < kMaxSamples) ++count_;
}

QPointF VelocityTracker::velocity() const {
  if (count_ < 2) return {};
  // Walk back from the newest sample while it belongs to the same stroke.
  const Sample& newest = samples_[(next_ - 1 + kMaxSamples) % kMaxSamples];
  double st = 0, sx = 0, sy = 0, stt = 0, stx = 0, sty = 0;
  int n = 0;
  Millis previous = newest.time;
  for (int i = 0; i < count_; ++i) {
    const Sample& s = samples_[(next_ - 1 - i + 2 * kMaxSamples) % kMaxSamples];
    if (newest.time - s.time > kHorizon || previous - s.time > kAssumeStopped) break;
    previous = s.time;
    // Seconds relative to the newest sample keep the sums small.
    const double t = double((s.time - newest.time).count()) / 1000.0;
    st += t;
    sx += s.position.x();
    sy += s.position.y();
    stt += t * t;
    stx += t * s.position.x();
    sty += t * s.position.y();
    ++n;
  }
  if (n < 2) return {};
  const double denominator = n * stt - st * st;
  if (std::abs(denominator) < 1e-12) return {};
  return {(n * stx - st * sx) / denominator, (n * sty - st * sy) / denominator};
}

}  // namespace wendrake
