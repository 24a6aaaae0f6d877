#include "app/components/flowing_state_layer.h"

#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "runtime/ui/motion_clock.h"

namespace wendrake {

namespace {
constexpr double kFlowingRuleAlpha = 0.35;
}

double flowingStatePhase(const QString& seed) {
  quint32 h = 0;
  for (const QChar c : seed) h = (h * 33u + c.unicode()) & 0x7FFFFFFFu;
  return static_cast<double>(h % 1000u) / 1000.0;
}

void paintFlowingStripes(QPainter& painter, const QRectF& rect, const FlowingStripes& look, double value,
                         double phase) {
  const double w = rect.width();
  const double h = rect.height();
  if (w <= 0 || h <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (look.radius > 0) {
    QPainterPath clip;
    clip.addRoundedRect(rect, look.radius, look.radius);
    painter.setClipPath(clip, Qt::IntersectClip);
  } else {
    painter.setClipRect(rect, Qt::IntersectClip);
  }
  const double t = std::fmod(value + phase, 1.0);
  QColor solid = look.color;
  solid.setAlphaF(std::clamp(look.opacity, 0.0, 1.0) * look.color.alphaF());
  if (look.fade) {
    QLinearGradient gradient(rect.topLeft(), rect.topRight());
    QColor clear = solid;
    clear.setAlphaF(0);
    gradient.setColorAt(0, solid);
    gradient.setColorAt(1, clear);
    painter.setBrush(gradient);
  } else {
    painter.setBrush(solid);
  }
  painter.setPen(Qt::NoPen);
  // Parallelograms leaning 45°: a stripe starting at x on the bottom edge ends at x + h on the top.
  QPainterPath stripes;
  const double shift = kStripeTravel * t;
  const double first = std::fmod(shift, kStripePitch) - kStripePitch - h;
  for (double x = first; x < w; x += kStripePitch) {
    const double left = rect.left() + x;
    QPolygonF band;
    band << QPointF(left, rect.bottom()) << QPointF(left + kStripeWidth, rect.bottom())
         << QPointF(left + kStripeWidth + h, rect.top()) << QPointF(left + h, rect.top());
    stripes.addPolygon(band);
  }
  painter.drawPath(stripes);
  if (look.bottomRule) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, kFlowingRuleAlpha), 1));
    painter.drawLine(QPointF(rect.left(), rect.bottom() - 0.5), QPointF(rect.right(), rect.bottom() - 0.5));
  }
  painter.restore();
}

FlowingStateLayer::FlowingStateLayer(QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child), motion_(new MotionDriver(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child_) layout->addWidget(child_);
}

void FlowingStateLayer::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  motion_->setWanted(active);
}

void FlowingStateLayer::setStripes(const FlowingStripes& look) {
  if (look == look_) return;
  look_ = look;
  update();
}

void FlowingStateLayer::setSeed(const QString& seed) {
  const double phase = flowingStatePhase(seed);
  if (phase == phase_) return;
  phase_ = phase;
  update();
}

double FlowingStateLayer::value() const {
  if (!active_) return 0;
  return motion_->moving() ? MotionClock::instance().phase(kFlowingStatePeriod) : kFlowingStateStillValue;
}

bool FlowingStateLayer::animating() const { return motion_->asking(); }

void FlowingStateLayer::paintEvent(QPaintEvent*) {
  if (!active_) return;
  QPainter painter(this);
  paintFlowingStripes(painter, rect(), look_, value(), phase_);
  motion_->painted();
}

}  // namespace wendrake
