/*
 * Paints a filled circle in a widget of fixed size, with a radial fade behind it when the halo is
 * on. The size follows from the diameter and the halo, both set only at construction, so a new
 * colour needs just a repaint.
 */
#include "app/components/color_dot.h"

#include <QPainter>
#include <QRadialGradient>

namespace wendrake {

namespace {
// The glow reaches this far past the dot on each side.
constexpr int kGlowMargin = 2;
constexpr double kGlowAlpha = 0.35;
}  // namespace

ColorDot::ColorDot(int diameter, const QColor& color, QWidget* parent, Halo halo)
    : QWidget(parent), diameter_(diameter), color_(color), halo_(halo) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ColorDot::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

QSize ColorDot::sizeHint() const {
  // The glow needs room on both sides: a diameter of 8 gives a widget of 12.
  const int side = halo_ == Halo::glow ? diameter_ + 2 * kGlowMargin : diameter_;
  return {side, side};
}

void ColorDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  if (halo_ == Halo::none) {
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
    return;
  }
  const QPointF centre = QRectF(rect()).center();
  QRadialGradient glow(centre, width() / 2.0);
  QColor soft = color_;
  soft.setAlphaF(kGlowAlpha);
  QColor clear = color_;
  clear.setAlphaF(0);
  // The fade starts beneath the dot. For a diameter of 8 the gradient radius is 6, so this stop
  // lies at 3 while the dot reaches 4, and the glow is already down to about 0.23 alpha where it
  // first shows.
  glow.setColorAt(0.5, soft);
  glow.setColorAt(1, clear);
  painter.setBrush(glow);
  painter.drawEllipse(QRectF(rect()));
  painter.setBrush(color_);
  painter.drawEllipse(centre, diameter_ / 2.0, diameter_ / 2.0);
}

}  // namespace wendrake
