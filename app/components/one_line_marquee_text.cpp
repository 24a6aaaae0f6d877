/*
 * Slides one line of text back and forth when it is wider than its widget, and otherwise draws it
 * still, elided at the right. A new text, font or width leads to configure(), which measures the
 * overflow and arms the pause timer; once that fires, offset() derives the shift from the time
 * since the slide began. pending_ and running_ are never set together, and paintEvent() reads them
 * to choose between clipped and elided drawing.
 */
#include "app/components/one_line_marquee_text.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include "runtime/clock/timer.h"
#include "runtime/ui/motion_clock.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

Millis marqueeLegDuration(double overflow, double pixelsPerSecond) {
  // 64 px at 32 px/s gives 2000 ms; 16 px would give 500 ms and is raised to the 1200 ms minimum,
  // so a small overflow does not jitter.
  const auto ms = static_cast<qint64>(std::llround(overflow / pixelsPerSecond * 1000.0));
  return std::max(kMarqueeMinLeg, Millis(ms));
}

OneLineMarqueeText::OneLineMarqueeText(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text), font_(font()), motion_(new MotionDriver(this)), pause_(std::make_unique<Timer>()) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Reduced motion stops the slide at once; lifting it starts over after the pause.
  connect(&WindowMetrics::instance(), &WindowMetrics::changed, this, [this] {
    if (WindowMetrics::instance().reducedMotion()) {
      reset();
    } else if (!running_ && !pending_) {
      configure();
    }
  });
}

OneLineMarqueeText::~OneLineMarqueeText() = default;

void OneLineMarqueeText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  reset();
  updateGeometry();
  configure();
}

void OneLineMarqueeText::setTextFont(const QFont& font) {
  font_ = font;
  // A font may give the same text width as the last one; clearing the configured values first
  // makes configure() start over anyway.
  reset();
  updateGeometry();
  configure();
}

void OneLineMarqueeText::setColor(const QColor& color) {
  color_ = color;
  update();
}

void OneLineMarqueeText::reset() {
  configuredWidth_ = 0;
  configuredTextWidth_ = 0;
  configuredText_.clear();
  overflow_ = 0;
  stopStill();
}

void OneLineMarqueeText::stopStill() {
  pending_ = false;
  running_ = false;
  pause_->stop();
  motion_->setWanted(false);
  update();
}

void OneLineMarqueeText::configure() {
  const double w = width();
  if (!std::isfinite(w) || w <= 0) {
    // Without a width there is nothing to compare the text with; resizeEvent() configures again
    // once there is one.
    stopStill();
    return;
  }
  const double textWidth = QFontMetricsF(font_).horizontalAdvance(text_);
  const double overflow = std::max(0.0, textWidth - w);
  // Half a pixel of slack keeps a rounding difference from starting a slide.
  const bool moving = overflow > 0.5 && !WindowMetrics::instance().reducedMotion();
  if (!moving) {
    stopStill();
    return;
  }
  const bool same = w == configuredWidth_ && textWidth == configuredTextWidth_ && text_ == configuredText_ &&
                    std::abs(overflow - overflow_) < 0.5;
  // A resize that changes only the height lands here, so a running slide or pause is not
  // restarted.
  if (same && (running_ || pending_)) return;
  configuredWidth_ = w;
  configuredTextWidth_ = textWidth;
  configuredText_ = text_;
  overflow_ = overflow;
  leg_ = marqueeLegDuration(overflow);
  pending_ = true;
  running_ = false;
  motion_->setWanted(false);
  QPointer<OneLineMarqueeText> self(this);
  pause_->start(kMarqueePause, [self] {
    if (!self || !self->isVisible()) return;
    self->pending_ = false;
    self->running_ = true;
    self->startedAt_ = MotionClock::instance().now();
    self->motion_->setWanted(true);
  });
  update();
}

double OneLineMarqueeText::offset() const {
  // The check on the leg also keeps the modulo below from dividing by zero.
  if (!running_ || !motion_->moving() || leg_.count() <= 0) return 0;
  const qint64 cycle = 2 * leg_.count();
  const qint64 t = (MotionClock::instance().now() - startedAt_).count() % cycle;
  // Rises from 0 to 1 on the way out and falls back to 0. With a 2000 ms leg and 64 px of
  // overflow, t = 500 gives 16 px and t = 3000 gives 2 - 1.5, so 32 px.
  const double along = t < leg_.count() ? double(t) / leg_.count() : 2.0 - double(t) / leg_.count();
  return overflow_ * along;
}

QSize OneLineMarqueeText::sizeHint() const {
  const QFontMetricsF metrics(font_);
  return {qCeil(metrics.horizontalAdvance(text_)), qCeil(metrics.height())};
}

// A minimum width of 0 lets a layout make the widget narrower than its text.
QSize OneLineMarqueeText::minimumSizeHint() const { return {0, qCeil(QFontMetricsF(font_).height())}; }

void OneLineMarqueeText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  configure();
}

void OneLineMarqueeText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font_);
  painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
  const QFontMetricsF metrics(font_);
  const QRectF box(0, 0, width(), height());
  if (running_ || pending_) {
    // Clipped, not cut: the hidden part slides into view.
    painter.setClipRect(box);
    const double textWidth = metrics.horizontalAdvance(text_);
    painter.drawText(QRectF(-offset(), 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
  } else {
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text_, Qt::ElideRight, width()));
  }
  motion_->painted();
}

}  // namespace wendrake
