/*
 * Keeps one current snapshot of the main window's size, pixel ratio, text scale and motion
 * setting. An event filter on the attached window triggers readWindow(); that method and the
 * setters each edit a copy and hand it to publish(), which stores it and tells listeners.
 */
#include "runtime/ui/window_metrics.h"

#include <QEvent>

namespace wendrake {

WindowMetrics& WindowMetrics::instance() {
  static auto* metrics = new WindowMetrics;  // lives for the process
  return *metrics;
}

WindowMetrics::WindowMetrics() { data_.reducedMotion = reducedMotionFromEnvironment(); }

bool WindowMetrics::reducedMotionFromEnvironment() {
  // Linux has no system request to reduce motion; either spelling of the switch counts.
  for (const char* name : {"WENDRAKE_REDUCED_MOTION", "WENDRAKE_REDUCE_MOTION"}) {
    const QByteArray value = qgetenv(name).trimmed().toLower();
    if (value == "1" || value == "true") return true;
  }
  return false;
}

void WindowMetrics::attach(QWidget* window) {
  QWidget* top = window ? window->window() : nullptr;
  // The old window's filter goes first, so attaching the same window again leaves one filter, and
  // null leaves none.
  if (window_) window_->removeEventFilter(this);
  window_ = top;
  if (!top) return;
  top->installEventFilter(this);
  readWindow();
}

void WindowMetrics::setTextScale(double scale) {
  // The negated test also refuses NaN, for which `scale > 0` is false.
  if (!(scale > 0)) return;
  auto next = data_;
  next.textScale = scale;
  publish(next);
}

void WindowMetrics::setReducedMotion(bool on) {
  auto next = data_;
  next.reducedMotion = on;
  publish(next);
}

bool WindowMetrics::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::ScreenChangeInternal:
        readWindow();
        break;
      default:
        break;
    }
  }
  // The event is only observed; false lets the window handle it as usual.
  return false;
}

void WindowMetrics::readWindow() {
  if (!window_) return;
  auto next = data_;
  next.width = window_->width();
  next.height = window_->height();
  next.devicePixelRatio = window_->devicePixelRatioF();
  publish(next);
}

void WindowMetrics::publish(const WindowMetricsData& next) {
  // A resize event that brings no new size or ratio stops here, as does a setter given the value
  // already held.
  if (next == data_) return;
  data_ = next;
  // Copies: a listener may change the metrics again.
  const WindowMetricsData value = data_;
  changes_.add(value);
  emit changed(value);
}

}  // namespace wendrake
