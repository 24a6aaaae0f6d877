/*
 * Paints an arc turned by two timers: ticker_ advances the angle while the widget is shown, and
 * limit_ runs from construction, shown or not, and ends the turning for good.
 */
#include "app/components/progress_spinner.h"

#include <QPainter>

namespace wendrake {
namespace {

constexpr Millis kProgressSpinnerTick{50};
// Degrees per tick: 20 ticks of 50 ms make one turn a second.
constexpr int kProgressSpinnerStep = 18;
constexpr int kProgressSpinnerSweep = 270;

}  // namespace

ProgressSpinner::ProgressSpinner(int size, double stroke, QWidget* parent) : QWidget(parent), stroke_(stroke) {
  setFixedSize(size, size);
  setLimit(kProgressSpinnerLimit);
}

void ProgressSpinner::setLimit(Millis limit) {
  // Once stalled, a new limit does not revive the spinner.
  if (stalled_) return;
  limit_.start(limit, [this] {
    stalled_ = true;
    ticker_.stop();
    update();
    if (onStalled) onStalled();
  });
}

void ProgressSpinner::startTurning() {
  if (stalled_ || ticker_.isActive()) return;
  ticker_.startPeriodic(kProgressSpinnerTick, [this] {
    angle_ = (angle_ + kProgressSpinnerStep) % 360;
    update();
  });
}

void ProgressSpinner::showEvent(QShowEvent* event) {
  startTurning();
  QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
  ticker_.stop();
  QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(palette().color(QPalette::Highlight), stroke_);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  const double inset = stroke_ + 0.5;
  // Qt measures arcs counter-clockwise in sixteenths of a degree, so the negated angle turns
  // clockwise.
  p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -angle_ * 16, kProgressSpinnerSweep * 16);
}

}  // namespace wendrake
