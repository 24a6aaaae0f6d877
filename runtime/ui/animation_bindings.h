#pragma once
// Ties an AnimationController to a widget property: the controller's progress
// between its bounds (curve applied) maps `from` onto `to`. Each binding applies
// the current value at once and then follows every change; it ends when the
// controller or the widget is destroyed, or when the returned connection is
// disconnected.

#include <QMetaObject>
#include <QPoint>
#include <QSize>

class QWidget;

namespace wendrake {

class AnimationController;

// Opacity from `from` to `to`, through the widget's QGraphicsOpacityEffect (one is
// installed when the widget has none).
QMetaObject::Connection bindOpacity(AnimationController& controller, QWidget* widget, double from = 0.0,
                                    double to = 1.0);
// Position (in the parent) from `from` to `to`.
QMetaObject::Connection bindOffset(AnimationController& controller, QWidget* widget, QPoint from, QPoint to);
// Fixed width and/or height from `from` to `to`; only the given axes are fixed.
QMetaObject::Connection bindSize(AnimationController& controller, QWidget* widget, QSize from, QSize to,
                                 Qt::Orientations axes = Qt::Horizontal | Qt::Vertical);
// A fold: hidden while the controller rests at its lower bound; shown as soon as it
// moves, its height capped at the progress share of the height its layout asks for and
// its opacity following along (a size-animated cross-fade); at the upper bound it has
// no cap and no effect left on it.
QMetaObject::Connection bindFold(AnimationController& controller, QWidget* widget);

}  // namespace wendrake
