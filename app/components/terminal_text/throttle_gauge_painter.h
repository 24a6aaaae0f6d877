#pragma once
// Draws the press-and-hold gauge over the terminal text view: the dead zone and the
// press point, a line to the pointer's height and a knob there, and while the
// throttle scrolls, a halo that grows with the speed and a chevron pointing the way.

class QPainter;

namespace wendrake {

struct ThrottleGauge;

class ThrottleGaugePainter {
 public:
  static constexpr unsigned kActiveColor = 0xFF40C4FF;
  static constexpr unsigned kIdleColor = 0xFF9E9E9E;

  explicit ThrottleGaugePainter(const ThrottleGauge& gauge) : gauge_(gauge) {}
  void paint(QPainter& painter) const;

 private:
  const ThrottleGauge& gauge_;
};

}  // namespace wendrake
