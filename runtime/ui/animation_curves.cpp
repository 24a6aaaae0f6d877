#include "runtime/ui/animation_curves.h"

#include <algorithm>
#include <cmath>

namespace wendrake {
namespace {

double bezier(double p1, double p2, double s) {
  const double u = 1.0 - s;
  return 3.0 * u * u * s * p1 + 3.0 * u * s * s * p2 + s * s * s;
}

}  // namespace

double cubicBezier(double x1, double y1, double x2, double y2, double t) {
  if (t <= 0.0) return 0.0;
  if (t >= 1.0) return 1.0;
  // x(s) is monotonic for control points with x in 0..1, so bisection finds s.
  double lo = 0.0;
  double hi = 1.0;
  double s = t;
  for (int i = 0; i < 40; ++i) {
    const double x = bezier(x1, x2, s);
    if (std::abs(x - t) < 1e-7) break;
    (x < t ? lo : hi) = s;
    s = (lo + hi) / 2.0;
  }
  return bezier(y1, y2, s);
}

}  // namespace wendrake
