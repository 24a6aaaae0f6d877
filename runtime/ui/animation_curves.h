#pragma once
// Easing curves: functions from linear progress 0..1 to eased progress, with
// f(0) = 0 and f(1) = 1.

#include <functional>

namespace wendrake {

using Curve = std::function<double(double)>;

// The CSS-style cubic Bézier through (0,0), (x1,y1), (x2,y2), (1,1), at progress t.
double cubicBezier(double x1, double y1, double x2, double y2, double t);

namespace curves {

inline constexpr auto linear = [](double t) { return t; };
inline constexpr auto easeIn = [](double t) { return cubicBezier(0.42, 0.0, 1.0, 1.0, t); };
inline constexpr auto easeOut = [](double t) { return cubicBezier(0.0, 0.0, 0.58, 1.0, t); };
inline constexpr auto easeInOut = [](double t) { return cubicBezier(0.42, 0.0, 0.58, 1.0, t); };
inline constexpr auto fastOutSlowIn = [](double t) { return cubicBezier(0.4, 0.0, 0.2, 1.0, t); };
inline constexpr auto decelerate = [](double t) { return 1.0 - (1.0 - t) * (1.0 - t); };
inline constexpr auto easeOutCubic = [](double t) { return 1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t); };

}  // namespace curves
}  // namespace wendrake
