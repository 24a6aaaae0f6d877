/*
 * Paints a small icon for a narration phase: a speaker with a sparkle when idle, else a tinted
 * disc with effects under a stop square or an error mark. setPhase() stores the phase and lets
 * _syncAnimation() start or stop the one repeating controller, whose value is the time t, from 0
 * to 1, passed to the painters. The paint functions keep no state: the same phase, t, box and
 * colour draw the same picture. The sparkle painter also serves the narration bubble.
 */
#include "app/components/narration_status_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "runtime/ui/animation_controller.h"

namespace wendrake {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Idle and error stand still; their drawing does not depend on t.
bool animates(NarrationPhase phase) {
  return phase == NarrationPhase::requesting || phase == NarrationPhase::synthesizing ||
         phase == NarrationPhase::speaking;
}

// Scales the colour's own alpha instead of replacing it: 0.5 on a colour of alpha 0.8 gives 0.4,
// so a translucent colour stays translucent.
QColor fxAlpha(QColor c, double a) {
  c.setAlphaF(float(std::clamp(a, 0.0, 1.0) * c.alphaF()));
  return c;
}

// For a size of 20 the side is 7.8 and the corner radius 1.17.
void paintStopSquare(QPainter& p, const QPointF& centre, double size, const QColor& color) {
  // The stop icon at 0.78 of the size; its square fills half of the icon's box.
  const double side = size * 0.78 * 0.5;
  QRectF r(centre.x() - side / 2, centre.y() - side / 2, side, side);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRoundedRect(r, side * 0.15, side * 0.15);
}

void paintErrorOutline(QPainter& p, const QPointF& centre, double size, const QColor& color) {
  const double r = size * 0.42;
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(color, std::max(1.2, size * 0.09)));
  p.drawEllipse(centre, r, r);
  p.setPen(QPen(color, std::max(1.4, size * 0.1), Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(centre.x(), centre.y() - r * 0.5), QPointF(centre.x(), centre.y() + r * 0.1));
  p.drawPoint(QPointF(centre.x(), centre.y() + r * 0.5));
}

}  // namespace

double narrationFxDiscOpacity(NarrationPhase phase, double t) {
  switch (phase) {
    // Swings between 0.14 and 0.26: t = 0 gives 0.20, t = 0.25 the peak and t = 0.75 the low. The
    // sine ends where it began, so the repeat shows no jump.
    case NarrationPhase::synthesizing: return 0.14 + 0.12 * (0.5 + 0.5 * std::sin(kTwoPi * t));
    case NarrationPhase::speaking: return 0.16;
    case NarrationPhase::error: return 0.18;
    default: return 0.12;
  }
}

void paintNarrationFx(QPainter& p, const QRectF& box, NarrationPhase phase, double t, const QColor& color) {
  const QPointF c = box.center();
  // Taken from the width alone, so the box is expected to be square.
  const double R = box.width() / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(fxAlpha(color, narrationFxDiscOpacity(phase, t)));
  p.drawEllipse(c, R, R);
  p.setBrush(Qt::NoBrush);
  if (phase == NarrationPhase::requesting) {
    // The 2-pixel pen reaches 1 beyond this radius, so the arc stays half a pixel inside the
    // disc's edge.
    const double r = R - 1.5;
    p.setPen(QPen(fxAlpha(color, 0.9), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt angles run counter-clockwise in 1/16 degrees: clockwise is negative.
    const int start = int(std::lround(-t * 360.0 * 16));
    // 0.55 of a half turn, 99 degrees, drawn clockwise from the start.
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), start, int(-0.55 * 180 * 16));
  } else if (phase == NarrationPhase::speaking) {
    for (const double offset : {0.0, 0.5}) {
      // Two rings run half a period apart. At t = 0.25, m is 0.25 and 0.75, giving radii of 0.6625
      // R and 0.8875 R and opacities of 0.525 and 0.175. A ring has faded to nothing when m wraps
      // to 0, so its leap back inwards is not seen.
      const double m = std::fmod(offset + t, 1.0);
      const double r = (0.55 + 0.45 * m) * R;
      p.setPen(QPen(fxAlpha(color, 0.7 * (1 - m)), 1.6));
      p.drawEllipse(c, r, r);
    }
  } else if (phase == NarrationPhase::error) {
    p.setPen(QPen(fxAlpha(color, 0.6), 1.4));
    p.drawEllipse(c, R - 1, R - 1);
  }
}

// Four tips lie at the full radius, and each curve's control point sits close to the centre, which
// pulls the sides inwards. For a size of 20 the tips are 10 away and the control points 0.84 along
// each axis.
void paintNarrationSparkle(QPainter& p, const QPointF& centre, double size, const QColor& color) {
  const double r = size / 2;
  const double w = r * 0.28;
  QPainterPath star;
  star.moveTo(centre.x(), centre.y() - r);
  star.quadTo(centre.x() + w * 0.3, centre.y() - w * 0.3, centre.x() + r, centre.y());
  star.quadTo(centre.x() + w * 0.3, centre.y() + w * 0.3, centre.x(), centre.y() + r);
  star.quadTo(centre.x() - w * 0.3, centre.y() + w * 0.3, centre.x() - r, centre.y());
  star.quadTo(centre.x() - w * 0.3, centre.y() - w * 0.3, centre.x(), centre.y() - r);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(star);
}

void paintNarrationVoiceIcon(QPainter& p, const QRectF& square, const QColor& color, const QColor& halo) {
  const double size = square.width();
  const double g = size * 0.92;
  const QRectF glyph(square.left(), square.bottom() - g, g, g);
  // A rounded speaker: the box, the cone, one wave.
  QPainterPath speaker;
  // The speaker is laid out on a grid of 24 units, so its coordinates scale with the glyph.
  const double u = g / 24.0;
  const QPointF o = glyph.topLeft();
  speaker.moveTo(o + QPointF(3 * u, 9 * u));
  speaker.lineTo(o + QPointF(7 * u, 9 * u));
  speaker.lineTo(o + QPointF(12 * u, 4.5 * u));
  speaker.lineTo(o + QPointF(12 * u, 19.5 * u));
  speaker.lineTo(o + QPointF(7 * u, 15 * u));
  speaker.lineTo(o + QPointF(3 * u, 15 * u));
  speaker.closeSubpath();
  p.setPen(QPen(color, std::max(1.0, 1.2 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(color);
  p.drawPath(speaker);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(color, std::max(1.2, 2 * u), Qt::SolidLine, Qt::RoundCap));
  // From 60 degrees below three o'clock to 60 above it: the wave opens away from the cone.
  p.drawArc(QRectF(o + QPointF(9 * u, 7 * u), QSizeF(9 * u, 10 * u)), -60 * 16, 120 * 16);
  const double s = 0.58 * size;
  // Pushed out past the square's top right corner by 0.16 of its size: a 24-pixel square gives a
  // sparkle of 13.92 that overhangs by about 2.2. Callers must leave room there.
  const QPointF sparkle(square.right() - s / 2 + 0.16 * s, square.top() + s / 2 - 0.16 * s);
  // The halo goes first, 2.2 larger, and cuts a thin gap between speaker and sparkle; in the other
  // order it would cover the sparkle.
  paintNarrationSparkle(p, sparkle, s + 2.2, halo);
  paintNarrationSparkle(p, sparkle, s, color);
}

NarrationStatusIcon::NarrationStatusIcon(NarrationPhase phase, double size, std::optional<QColor> color,
                                         std::optional<QColor> halo, QWidget* parent)
    : QWidget(parent), phase_(phase), size_(size), color_(color), halo_(halo),
      ctrl_(new AnimationController(kNarrationFxPeriod, this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  connect(ctrl_, &AnimationController::valueChanged, this, [this] { update(); });
  // The first phase may already be a moving one, and setPhase() would ignore being given it again.
  _syncAnimation();
}

NarrationStatusIcon::~NarrationStatusIcon() = default;

void NarrationStatusIcon::setPhase(NarrationPhase phase) {
  if (phase == phase_) return;
  // The preferred size differs only between idle and the other phases, so the layout is disturbed
  // only when that line is crossed.
  const bool resize = (phase == NarrationPhase::idle) != (phase_ == NarrationPhase::idle);
  phase_ = phase;
  _syncAnimation();
  if (resize) updateGeometry();
  update();
}

void NarrationStatusIcon::_syncAnimation() {
  // Going from one moving phase to another leaves the controller running, so t carries on without
  // a break.
  if (animates(phase_) && !ctrl_->isAnimating()) {
    (void)ctrl_->repeat();
  } else if (!animates(phase_) && ctrl_->isAnimating()) {
    ctrl_->stop();
    // Back to 0, so that a still phase does not keep the moment at which the motion stopped.
    ctrl_->setValue(0);
  }
}

bool NarrationStatusIcon::isAnimating() const { return ctrl_->isAnimating(); }
double NarrationStatusIcon::animationValue() const { return ctrl_->value(); }

// The caller's colour applies only to idle and requesting; the other phases have fixed or theme
// colours.
QColor NarrationStatusIcon::effectColor() const {
  const QColor base = color_.value_or(onSurface_);
  switch (phase_) {
    case NarrationPhase::synthesizing: return QColor::fromRgba(kNarrationAmber);
    case NarrationPhase::speaking: return primary_;
    case NarrationPhase::error: return error_;
    default: return base;
  }
}

void NarrationStatusIcon::applyTheme(const ThemeData& theme) {
  onSurface_ = theme.colors.onSurface;
  primary_ = theme.colors.primary;
  error_ = theme.colors.error;
  surface_ = theme.colors.surface;
  update();
}

QSize NarrationStatusIcon::sizeHint() const {
  // Phases other than idle get 10 more pixels for the disc around the glyph: a size of 18.5 asks
  // for 19 when idle and 29 otherwise.
  const int side = int(std::ceil(phase_ == NarrationPhase::idle ? size_ : size_ + 10));
  return {side, side};
}

void NarrationStatusIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(width(), height());
  // The largest centred square, so a stretched widget does not distort the drawing.
  const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
  const QColor base = color_.value_or(onSurface_);
  if (phase_ == NarrationPhase::idle) {
    // At a side of 24 the icon gets 20.16, set at the lower left, which leaves 3.84 at the top and
    // right. The sparkle and its halo need about 3 of that.
    const double inner = side * 0.84;  // room for the sparkle's overflow
    paintNarrationVoiceIcon(p, QRectF(box.left(), box.bottom() - inner, inner, inner), base, halo_.value_or(surface_));
    return;
  }
  const QColor fx = effectColor();
  // The disc and rings go first, so the mark lies on top. The glyph size worked out next gives 18
  // for a size of 18 in a 28-pixel box, but 9.92 in a 16-pixel one, where 0.62 of the side exceeds
  // the side less 10.
  paintNarrationFx(p, box, phase_, animationValue(), fx);
  // In a box smaller than the glyph plus its margin (a 16-pixel rail slot) the glyph shrinks with it.
  const double glyph = std::min(size_, std::max(side - 10, side * 0.62));
  if (phase_ == NarrationPhase::error) {
    paintErrorOutline(p, box.center(), glyph, fx);
  } else {
    paintStopSquare(p, box.center(), glyph, phase_ == NarrationPhase::requesting ? base : fx);
  }
}

}  // namespace wendrake
