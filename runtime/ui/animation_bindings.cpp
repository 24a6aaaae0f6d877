/*
 * Feeds a controller's curved progress into widget setters. bindOpacity, bindOffset and bindSize
 * hand follow() a lambda taking the progress; it runs once immediately and again on each
 * valueChanged. bindFold makes its own connections, because it also needs statusChanged to tell a
 * fold about to open from one at rest at progress 0. The lambdas keep a raw controller pointer,
 * which holds because the controller is the sender of the signals that run them.
 */
#include "runtime/ui/animation_bindings.h"

#include <cmath>

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>

#include "runtime/ui/animation_controller.h"

namespace wendrake {
namespace {

// Rounds to the nearest pixel, halves away from zero: 10 to 21 at t = 0.5 gives 15.5, so 16.
int lerpInt(int from, int to, double t) { return static_cast<int>(std::lround(from + (to - from) * t)); }

// Progress 0..1 of the controller's curved value between its bounds.
double progressOf(const AnimationController& controller) {
  const double range = controller.upperBound() - controller.lowerBound();
  // Coinciding bounds count as progress 0, which avoids a division by zero.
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
  // Guarded because a later setGraphicsEffect() on the widget, as bindFold does at both ends,
  // deletes this effect while the connection lives on.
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

QMetaObject::Connection bindFold(AnimationController& controller, QWidget* widget) {
  if (!widget) return {};
  AnimationController* source = &controller;
  QPointer<QWidget> guarded(widget);
  auto apply = [source, guarded] {
    if (!guarded) return;
    const double t = progressOf(*source);
    if (t >= 1.0) {
      guarded->setMaximumHeight(QWIDGETSIZE_MAX);
      guarded->setGraphicsEffect(nullptr);
      guarded->show();
      return;
    }
    // Progress 0 alone does not mean closed: a run starting at the lower bound reports forward
    // while the value is still 0, and the widget must then be shown. On closing, the value reaches
    // 0 while the status is still reverse, so it is hidden here.
    if (t <= 0.0 && source->status() != AnimationStatus::forward) {
      guarded->hide();
      guarded->setMaximumHeight(QWIDGETSIZE_MAX);
      guarded->setGraphicsEffect(nullptr);
      return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(guarded->graphicsEffect());
    if (!effect) {
      effect = new QGraphicsOpacityEffect(guarded);
      guarded->setGraphicsEffect(effect);
    }
    effect->setOpacity(t);
    // The hint is read again on each step, so content that changes during the fold counts; a hint
    // of 200 at t = 0.25 caps the height at 50.
    guarded->setMaximumHeight(lerpInt(0, guarded->sizeHint().height(), t));
    guarded->show();
  };
  apply();
  QObject::connect(source, &AnimationController::statusChanged, widget, [apply] { apply(); });
  return QObject::connect(source, &AnimationController::valueChanged, widget, [apply] { apply(); });
}

}  // namespace wendrake
