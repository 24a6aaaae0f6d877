/*
 * Paints one frame of the gauge from its anchor, pointer and dead zone. A single active flag,
 * engaged and outside the dead zone, picks the colour, opacity, line width and knob size. The
 * parts go down from back to front, so the knob covers the end of the line and the middle of the
 * halo. The painter's state is saved first and restored last, so pens and brushes set here do not
 * reach the caller.
 */
#include "app/components/terminal_text/throttle_gauge_painter.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPen>

#include "app/components/terminal_text/ansi_scroll_input.h"

namespace wendrake {

namespace {

QColor throttleGaugeColor(unsigned argb, double alpha) {
  QColor color = QColor::fromRgba(argb);
  color.setAlphaF(float(alpha));
  return color;
}

constexpr double kThrottleGaugeKnobRadius = 6;
constexpr double kThrottleGaugeActiveKnobRadius = 8;
constexpr double kThrottleGaugeMarkRadius = 6;
constexpr double kThrottleGaugeHaloBase = 9;
constexpr double kThrottleGaugeHaloMax = 18;
constexpr double kThrottleGaugeChevronTip = 14;

}  // namespace

void ThrottleGaugePainter::paint(QPainter& painter) const {
  const QPointF a = gauge_.anchor;
  // The knob keeps the anchor's x, so sideways pointer movement does not show.
  const QPointF k(a.x(), gauge_.pointer.y());
  const double d = std::abs(gauge_.pointer.y() - a.y());
  const bool active = gauge_.engaged && !gauge_.inDeadZone;
  const unsigned c = active ? kActiveColor : kIdleColor;

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);

  // The dead zone.
  painter.setPen(QPen(throttleGaugeColor(c, 0.25), 1));
  painter.drawEllipse(a, gauge_.deadZone, gauge_.deadZone);

  QPen line(throttleGaugeColor(c, active ? 0.9 : 0.5), active ? 3 : 2);
  line.setCapStyle(Qt::RoundCap);
  painter.setPen(line);
  painter.drawLine(a, k);

  // The press point.
  painter.setPen(QPen(throttleGaugeColor(c, 0.85), 2));
  painter.drawEllipse(a, kThrottleGaugeMarkRadius, kThrottleGaugeMarkRadius);

  painter.setPen(Qt::NoPen);
  // The halo grows 1 px for every 6 px of pull and stops growing at 108 px. A pull of 60 px gives
  // g = 10 and a radius of 19.
  const double g = std::clamp(d / 6, 0.0, kThrottleGaugeHaloMax);
  if (active && g > 0) {
    painter.setBrush(throttleGaugeColor(kActiveColor, 0.12));
    painter.drawEllipse(k, g + kThrottleGaugeHaloBase, g + kThrottleGaugeHaloBase);
  }
  const double knob = active ? kThrottleGaugeActiveKnobRadius : kThrottleGaugeKnobRadius;
  painter.setBrush(throttleGaugeColor(c, active ? 1.0 : 0.7));
  painter.drawEllipse(k, knob, knob);

  if (active && d > gauge_.deadZone) {
    // Points away from the press point, toward where the pointer was pulled.
    const double sign = gauge_.pointer.y() > a.y() ? 1 : -1;
    const QPointF tip = k + QPointF(0, kThrottleGaugeChevronTip * sign);
    QPen chevron(QColor::fromRgba(kActiveColor), 2);
    chevron.setCapStyle(Qt::RoundCap);
    painter.setPen(chevron);
    painter.setBrush(Qt::NoBrush);
    // The arms run from the tip back toward the knob. For a downward pull the tip lies 14 px below
    // the knob's centre and the arms end 8 px below it, level with the active knob's edge.
    painter.drawLine(tip, tip + QPointF(-5, -6 * sign));
    painter.drawLine(tip, tip + QPointF(5, -6 * sign));
  }
  painter.restore();
}

}  // namespace wendrake
