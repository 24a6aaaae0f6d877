/*
 * Draws a decoded image fitted to the view and then transformed by matrix_, the one state that
 * wheel, pinch, drag and double click change. Identity means fit. Wheel and pinch go through
 * zoomAround, which like a drag ends in clampPan, while a double click animates between from_ and
 * to_. Bytes that give no image show a message instead.
 */
#include "app/components/zoomable_image.h"

#include <algorithm>
#include <cmath>

#include <QGesture>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "app/components/image_decode_target.h"
#include "app/providers/l10n_source.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/animation_curves.h"

namespace wendrake {

namespace {

constexpr Millis kZoomAnimation{220};

// Takes the lengths of the two axis vectors, so a rotation would not change the result; identity
// gives 1.
double largestScale(const QTransform& m) {
  return std::max(std::hypot(m.m11(), m.m12()), std::hypot(m.m21(), m.m22()));
}

QTransform lerp(const QTransform& a, const QTransform& b, double t) {
  const auto mix = [t](double x, double y) { return x + (y - x) * t; };
  return QTransform(mix(a.m11(), b.m11()), mix(a.m12(), b.m12()), mix(a.m13(), b.m13()), mix(a.m21(), b.m21()),
                    mix(a.m22(), b.m22()), mix(a.m23(), b.m23()), mix(a.m31(), b.m31()), mix(a.m32(), b.m32()),
                    mix(a.m33(), b.m33()));
}

// Fast at first, slow at the end: half the time gives 1 - 0.125 = 0.875 of the way.
double easeOutCubic(double t) {
  const double u = 1.0 - t;
  return 1.0 - u * u * u;
}

}  // namespace

QTransform zoomDoubleTapTarget(const QTransform& current, QPointF p, double scale) {
  // The margin above 1 keeps rounding left over from earlier zooming from counting as zoomed in.
  if (largestScale(current) > 1.01) return QTransform();
  // For p.x = 100 and scale 2.5 the shift is -150, and 100 * 2.5 - 150 = 100, so the point stays
  // put.
  return QTransform(scale, 0, 0, scale, -p.x() * (scale - 1), -p.y() * (scale - 1));
}

QString ZoomableImage::notDisplayableText() const {
  const QString key = QStringLiteral("zoomableImageNotADisplayableImage");
  const QString english = QStringLiteral("Not a displayable image");
  ProviderContainer* container = ProviderScope::of(this);
  return container ? dlString(*container, key, english) : english;
}

ZoomableImage::ZoomableImage(QByteArray bytes, double doubleTapScale, double maxScale, QWidget* parent)
    : QWidget(parent), bytes_(std::move(bytes)), doubleTapScale_(doubleTapScale), maxScale_(maxScale) {
  setObjectName(QStringLiteral("zoomable-image"));
  setMouseTracking(false);
  // Without this grab no pinch gesture would reach event().
  grabGesture(Qt::PinchGesture);
  animation_ = new AnimationController(kZoomAnimation, this);
  animation_->setCurve(easeOutCubic);
  connect(animation_, &AnimationController::valueChanged, this, [this](double) {
    matrix_ = lerp(from_, to_, animation_->value());
    update();
  });
  image_ = previewImageProvider(bytes_, this);
}

ZoomableImage::~ZoomableImage() = default;

void ZoomableImage::setMatrix(const QTransform& m) {
  matrix_ = m;
  update();
}

// Both ends must be set before the animation runs, because its value callback interpolates between
// them. Starting from the current matrix avoids a jump when a tap interrupts an earlier animation.
void ZoomableImage::doubleTapAt(QPointF p) {
  from_ = matrix_;
  to_ = zoomDoubleTapTarget(matrix_, p, doubleTapScale_);
  animation_->reset();
  (void)animation_->forward(0.0);
}

// Small images are enlarged too. An 800 x 200 image in a 400 x 300 view becomes 400 x 100, placed
// at (0, 100).
QRectF ZoomableImage::fittedRect() const {
  if (image_.isNull()) return {};
  QSizeF size = image_.size();
  size.scale(width(), height(), Qt::KeepAspectRatio);
  return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void ZoomableImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Filled before the transform is set, so the background covers the widget at any zoom.
  p.fillRect(rect(), Qt::black);
  if (image_.isNull()) {
    p.setPen(QColor(0xBD, 0xBD, 0xBD));
    p.drawText(rect(), Qt::AlignCenter, notDisplayableText());
    return;
  }
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setTransform(matrix_);
  p.drawImage(fittedRect(), image_);
}

void ZoomableImage::mouseDoubleClickEvent(QMouseEvent* e) { doubleTapAt(e->position()); }

void ZoomableImage::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) dragFrom_ = e->position();
}

void ZoomableImage::mouseMoveEvent(QMouseEvent* e) {
  if (!dragFrom_ || largestScale(matrix_) <= 1.0) return;
  const QPointF d = e->position() - *dragFrom_;
  // Moving the reference point makes each event add only its own step, not the whole drag again.
  dragFrom_ = e->position();
  matrix_ = matrix_ * QTransform::fromTranslate(d.x(), d.y());
  clampPan();
  update();
}

void ZoomableImage::mouseReleaseEvent(QMouseEvent*) { dragFrom_.reset(); }

void ZoomableImage::wheelEvent(QWheelEvent* e) {
  // A usual wheel notch is 120 units, so one notch up zooms by 1.2 and one down by 1 / 1.2.
  const double steps = e->angleDelta().y() / 120.0;
  if (steps == 0) return;
  zoomAround(e->position(), std::pow(1.2, steps));
}

bool ZoomableImage::event(QEvent* e) {
  if (e->type() == QEvent::Gesture) {
    auto* g = static_cast<QGestureEvent*>(e);
    if (auto* pinch = static_cast<QPinchGesture*>(g->gesture(Qt::PinchGesture))) {
      zoomAround(mapFromGlobal(pinch->centerPoint().toPoint()), pinch->scaleFactor());
      return true;
    }
  }
  return QWidget::event(e);
}

void ZoomableImage::zoomAround(QPointF p, double factor) {
  // A running animation would overwrite the new matrix at its next tick.
  animation_->stop();
  const double current = largestScale(matrix_);
  const double next = std::clamp(current * factor, 1.0, maxScale_);
  // The factor actually applied after the limits: at the maximum scale a further zoom in gives 1
  // and changes nothing.
  const double f = next / current;
  // Scale about p in view coordinates: x' = (x - p) * f + p applied after the matrix.
  matrix_ = matrix_ * QTransform(f, 0, 0, f, p.x() * (1 - f), p.y() * (1 - f));
  clampPan();
  update();
}

void ZoomableImage::clampPan() {
  const double s = largestScale(matrix_);
  if (s <= 1.0) {
    matrix_ = QTransform();
    return;
  }
  // Keep the view inside the scaled content: translation within [w(1-s), 0].
  const double dx = std::clamp(matrix_.dx(), width() * (1 - s), 0.0);
  const double dy = std::clamp(matrix_.dy(), height() * (1 - s), 0.0);
  matrix_ = QTransform(matrix_.m11(), matrix_.m12(), matrix_.m21(), matrix_.m22(), dx, dy);
}

}  // namespace wendrake
