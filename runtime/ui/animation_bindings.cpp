#include "runtime/ui/animation_bindings.h"

#include <cmath>

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>

#include "runtime/ui/animation_controller.h"

namespace wendrake {
namespace {

int lerpInt(int from, int to, double t) { return static_cast<int>(std::lround(from + (to - from) * t)); }

// Progress 0..1 of the controller's curved value between its bounds.
double progressOf(const AnimationController& controller) {
  const double range = controller.upperBound() - controller.lowerBound();
  return range > 0 ? (controller.value() - controller.lowerBound()) / range : 0.0;
}

template <class Apply>
QMetaObject::Connection follow(AnimationController& controller, QWidget* widget, Apply apply) {
  if (!widget) return {};
  apply(progressOf(controller));
  // The widget is the context: the connection dies with it, and with the controller.
  AnimationController* source = &controller;
  return QObject::connect(source, &AnimationController::valueChanged, widget,
                          [source, apply](double) { apply(progressOf(*source)); });
}

}  // namespace

QMetaObject::Connection bindOpacity(AnimationController& controller, QWidget* widget, double from, double to) {
  if (!widget) return {};
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  QPointer<QGraphicsOpacityEffect> guarded(effect);
  return follow(controller, widget, [guarded, from, to](double t) {
    if (guarded) guarded->setOpacity(from + (to - from) * t);
  });
}

QMetaObject::Connection bindOffset(AnimationController& controller, QWidget* widget, QPoint from, QPoint to) {
  return follow(controller, widget, [widget, from, to](double t) {
    widget->move(lerpInt(from.x(), to.x(), t), lerpInt(from.y(), to.y(), t));
  });
}

QMetaObject::Connection bindSize(AnimationController& controller, QWidget* widget, QSize from, QSize to,
                                 Qt::Orientations axes) {
  return follow(controller, widget, [widget, from, to, axes](double t) {
    if (axes & Qt::Horizontal) widget->setFixedWidth(lerpInt(from.width(), to.width(), t));
    if (axes & Qt::Vertical) widget->setFixedHeight(lerpInt(from.height(), to.height(), t));
  });
}

}  // namespace wendrake
