/*
 * Drives all moving widgets from one shared ticker, which runs only while MotionClock has
 * listeners. A MotionDriver registers in painted(), not in setWanted(), which merely asks for a
 * repaint. Each frame then requests the next repaint, until the motion is unwanted, reduced or out
 * of view and the driver unregisters; a later painted() call starts it again.
 */
#include "runtime/ui/motion_clock.h"

#include <QEvent>
#include <QWidget>

#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

MotionClock& MotionClock::instance() {
  static MotionClock clock;
  return clock;
}

// The frame scheduler is made first so that it outlives the clock's ticker at exit.
MotionClock::MotionClock() { (void)FrameScheduler::instance(); }

Millis MotionClock::now() const { return Clock::current().monotonic(); }

double MotionClock::phase(Millis period) const {
  if (period.count() <= 0) return 0;
  // Taken from the shared clock, so widgets with equal periods stay in step. With a period of 1000
  // ms, time 2250 gives 250 / 1000 = 0.25; the result stays below 1.
  return static_cast<double>(now().count() % period.count()) / static_cast<double>(period.count());
}

std::uint64_t MotionClock::add(std::function<void()> onFrame) {
  const std::uint64_t id = ++nextId_;
  listeners_.emplace(id, std::move(onFrame));
  if (!ticker_) ticker_ = FrameScheduler::instance().createTicker([this](Millis) { tick(); });
  if (!ticker_->isActive()) ticker_->start();
  return id;
}

void MotionClock::remove(std::uint64_t id) {
  listeners_.erase(id);
  // The ticker is stopped but kept, and add() restarts it.
  if (listeners_.empty() && ticker_) ticker_->stop();
}

bool MotionClock::isRunning() const { return ticker_ && ticker_->isActive(); }

void MotionClock::tick() {
  // A listener may add or remove listeners (itself included) while the frame runs.
  std::vector<std::uint64_t> ids;
  ids.reserve(listeners_.size());
  for (const auto& [id, fn] : listeners_) ids.push_back(id);
  for (std::uint64_t id : ids) {
    const auto it = listeners_.find(id);
    if (it != listeners_.end()) {
      // Copied so that a listener removing itself does not destroy the function while it runs.
      auto fn = it->second;
      fn();
    }
  }
}

MotionDriver::MotionDriver(QWidget* widget) : QObject(widget), widget_(widget) {
  widget->installEventFilter(this);
  connect(&WindowMetrics::instance(), &WindowMetrics::changed, this, [this] {
    // Reduced motion may have been switched on, which ends the motion now; if it was switched off,
    // the repaint below gives painted() a chance to restart it.
    if (!moving()) stop();
    if (widget_) widget_->update();
  });
}

// The clock's listener captures this driver, so it must be removed before the driver goes.
MotionDriver::~MotionDriver() { stop(); }

void MotionDriver::setWanted(bool wanted) {
  if (wanted == wanted_) return;
  wanted_ = wanted;
  if (!moving()) stop();
  if (widget_) widget_->update();
}

bool MotionDriver::moving() const { return wanted_ && !WindowMetrics::instance().reducedMotion(); }

void MotionDriver::painted() {
  if (moving() && inView()) start();
}

// A widget scrolled out of its viewport still counts as visible, but its visible region is empty.
bool MotionDriver::inView() const { return widget_ && widget_->isVisible() && !widget_->visibleRegion().isEmpty(); }

void MotionDriver::start() {
  if (id_ == 0) id_ = MotionClock::instance().add([this] { frame(); });
}

void MotionDriver::stop() {
  if (id_ == 0) return;
  MotionClock::instance().remove(id_);
  id_ = 0;
}

void MotionDriver::frame() {
  // Checked on every frame because scrolling out of view sends no Hide event.
  if (!moving() || !inView()) {
    stop();
    return;
  }
  if (onFrame) onFrame();
  widget_->update();
}

bool MotionDriver::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_) {
    if (event->type() == QEvent::Hide) stop();
    if (event->type() == QEvent::Show) widget_->update();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace wendrake
