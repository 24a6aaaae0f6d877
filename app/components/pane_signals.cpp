/*
 * Times presses on the monotonic clock to tell a tap from a long press, and keeps a formatted time
 * label fresh. A gesture spans one press() and one release() linked by a stored start time; the
 * label compares new text with old so that an idle tick costs no repaint.
 */
#include "app/components/pane_signals.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include "runtime/clock/timer.h"

namespace wendrake {

namespace {
constexpr Millis kLiveTimeRefresh{1000};
}  // namespace

bool TapGesture::press(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  pressedAt_ = Clock::current().monotonic().count();
  event->accept();
  return true;
}

bool TapGesture::release(QMouseEvent* event, const QRect& area, const std::function<void()>& onTap,
                         const std::function<void()>& onLongPress) {
  // A negative start means no gesture is running, so a release without its press is left to the
  // caller.
  if (event->button() != Qt::LeftButton || pressedAt_ < 0) return false;
  const qint64 held = Clock::current().monotonic().count() - pressedAt_;
  // Reset before the callbacks, so the gesture is over by the time they run. A release outside the
  // area also ends it, without a callback.
  pressedAt_ = -1;
  event->accept();
  if (!area.contains(event->position().toPoint())) return true;
  // The limit itself counts as long: 499 ms is a tap, 500 ms a long press.
  if (held >= kLongPressAfter.count()) {
    if (onLongPress) onLongPress();
  } else if (onTap) {
    onTap();
  }
  return true;
}

LiveRelativeTime::LiveRelativeTime(const QDateTime& time, Formatter formatter, QWidget* parent)
    : QWidget(parent), time_(time), formatter_(std::move(formatter)), timer_(std::make_unique<Timer>()) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Fills the label at once; otherwise it would stay blank until the first tick.
  recompute();
  timer_->startPeriodic(kLiveTimeRefresh, [this] { recompute(); });
}

// Defined here because the header just declares Timer, and unique_ptr needs the full type to
// delete it.
LiveRelativeTime::~LiveRelativeTime() = default;

void LiveRelativeTime::setTime(const QDateTime& time) {
  if (time == time_) return;
  time_ = time;
  recompute();
}

void LiveRelativeTime::setColor(const QColor& color) {
  color_ = color;
  update();
}

void LiveRelativeTime::recompute() {
  const QString next = formatter_ ? formatter_(time_) : QString();
  if (next == label_) return;
  label_ = next;
  ++changes_;
  // The size hint depends on the text, so the layout must be told along with the repaint.
  updateGeometry();
  update();
}

QSize LiveRelativeTime::sizeHint() const {
  const QFontMetricsF metrics(font());
  // Rounded up so that a fraction of a pixel does not force an ellipsis.
  return {qCeil(metrics.horizontalAdvance(label_)), qCeil(metrics.height())};
}

void LiveRelativeTime::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font()).elidedText(label_, Qt::ElideRight, width()));
}

}  // namespace wendrake
