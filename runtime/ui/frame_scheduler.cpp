#include "runtime/ui/frame_scheduler.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include "runtime/async/microtask.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {
namespace {

bool canPaint(const QWidget* window) {
  return window && window->isVisible() && window->updatesEnabled() && !window->isMinimized();
}

bool isExposed(const QWidget* window) {
  const QWindow* handle = window ? window->windowHandle() : nullptr;
  return handle && handle->isExposed();
}

}  // namespace

Ticker::~Ticker() { stop(); }

void Ticker::start() { FrameScheduler::instance().startTicker(this); }

void Ticker::stop() {
  if (id_ != 0) FrameScheduler::instance().stopTicker(this);
}

void Ticker::requestTickAt(Millis elapsed) {
  if (id_ == 0) return;
  deadline_ = startedAt_ + std::max(elapsed, Millis(0));
  FrameScheduler::instance().tickerDeadlineChanged();
}

FrameScheduler& FrameScheduler::instance() {
  static auto* scheduler = new FrameScheduler;  // lives for the process, on the main thread
  return *scheduler;
}

void FrameScheduler::addPostFrameCallback(std::function<void()> fn) {
  if (!fn) return;
  postFrame_.push_back(std::move(fn));
  scheduleFrame();
}

Subscription FrameScheduler::addPersistentFrameCallback(std::function<void(Millis)> fn) {
  const std::uint64_t id = ++nextId_;
  persistent_.emplace(id, std::move(fn));
  return Subscription([this, id] { persistent_.erase(id); });
}

void FrameScheduler::scheduleFrame() {
  frameRequested_ = true;
  if (QWidget* window = watchWindow()) window->update();
  ensureTicking();
}

std::unique_ptr<Ticker> FrameScheduler::createTicker(Ticker::Callback callback) {
  return std::unique_ptr<Ticker>(new Ticker(std::move(callback)));
}

bool FrameScheduler::isTicking() const { return timer_.isActive(); }

QWidget* FrameScheduler::window() const {
  QWidget* followed = WindowMetrics::instance().window();
  if (followed && followed->isVisible()) return followed;
  const auto windows = QApplication::topLevelWidgets();
  auto it = std::find_if(windows.begin(), windows.end(), [](QWidget* w) {
    return w->windowType() == Qt::Window && w->isVisible();
  });
  return it == windows.end() ? nullptr : *it;
}

void FrameScheduler::startTicker(Ticker* ticker) {
  if (ticker->id_ == 0) {
    ticker->id_ = ++nextId_;
    tickers_.emplace(ticker->id_, ticker);
  }
  ticker->startedAt_ = Clock::current().monotonic();
  ticker->deadline_.reset();
  ensureTicking();
}

void FrameScheduler::stopTicker(Ticker* ticker) {
  tickers_.erase(ticker->id_);
  ticker->id_ = 0;
  ticker->deadline_.reset();
  stopIfIdle();
}

void FrameScheduler::tickerDeadlineChanged() {
  if (timer_.isActive() && timerClock_ == &Clock::current()) {
    arm(Clock::current().monotonic());
  } else {
    ensureTicking();
  }
}

bool FrameScheduler::needsFrames() const {
  return !tickers_.empty() || frameRequested_ || (!postFrame_.empty() && !canPaint(window()));
}

void FrameScheduler::ensureTicking() {
  // A timer armed on a clock that is no longer the current one (a test's fake clock
  // came or went) would never fire on the clock that now runs: start over.
  const Clock& clock = Clock::current();
  if (timer_.isActive() && timerClock_ == &clock) return;
  const Millis now = clock.monotonic();
  nextRegular_ = now + kFrameInterval;
  arm(now);
}

void FrameScheduler::arm(Millis now) {
  Millis due = nextRegular_;
  for (const auto& [id, ticker] : tickers_) {
    if (ticker->deadline_) due = std::min(due, std::max(*ticker->deadline_, now));
  }
  timerClock_ = &Clock::current();
  timer_.start(due - now, [this] { tick(); });
}

void FrameScheduler::stopIfIdle() {
  if (!needsFrames()) timer_.stop();
}

void FrameScheduler::tick() {
  const Millis now = Clock::current().monotonic();
  frameRequested_ = false;

  // Snapshots of ids: a callback may add, stop or destroy tickers and callbacks.
  std::vector<std::uint64_t> ids;
  ids.reserve(tickers_.size());
  for (const auto& entry : tickers_) ids.push_back(entry.first);
  for (std::uint64_t id : ids) {
    auto it = tickers_.find(id);
    if (it == tickers_.end()) continue;
    Ticker* ticker = it->second;
    if (ticker->deadline_ && *ticker->deadline_ <= now) ticker->deadline_.reset();
    const Millis elapsed = std::max(now - ticker->startedAt_, Millis(0));
    // A copy, so the callback may destroy its own ticker.
    auto callback = ticker->callback_;
    if (callback) runGuarded([&] { callback(elapsed); }, "frame");
  }

  ids.clear();
  for (const auto& entry : persistent_) ids.push_back(entry.first);
  for (std::uint64_t id : ids) {
    auto it = persistent_.find(id);
    if (it == persistent_.end()) continue;
    auto callback = it->second;
    if (callback) runGuarded([&] { callback(now); }, "frame");
  }

  if (!postFrame_.empty()) {
    QWidget* window = watchWindow();
    if (canPaint(window)) {
      window->update();
    } else {
      // Nothing will paint: the waiting callbacks take this frame instead.
      runPostFrame(std::exchange(postFrame_, {}));
    }
  }

  while (nextRegular_ <= now) nextRegular_ += kFrameInterval;
  if (needsFrames() && !(timer_.isActive() && timerClock_ == &Clock::current())) arm(now);
}

QWidget* FrameScheduler::watchWindow() {
  QWidget* target = window();
  if (target != watchedWidget_) {
    if (watchedWidget_) watchedWidget_->removeEventFilter(this);
    watchedWidget_ = target;
    if (target) target->installEventFilter(this);
  }
  // The widget's platform window can be replaced (reparenting, new flags).
  QWindow* handle = target ? target->windowHandle() : nullptr;
  if (handle != watchedHandle_) {
    if (watchedHandle_) watchedHandle_->removeEventFilter(this);
    watchedHandle_ = handle;
    if (handle) handle->installEventFilter(this);
  }
  return target;
}

bool FrameScheduler::eventFilter(QObject* watched, QEvent* event) {
  if (postFrame_.empty()) return false;
  const QEvent::Type type = event->type();
  if (watched == watchedWidget_ && (type == QEvent::Hide || type == QEvent::WindowStateChange)) {
    // No paint is coming: the waiting callbacks take the next frame.
    if (!canPaint(watchedWidget_)) ensureTicking();
    return false;
  }
  bool painting = false;
  if (watched == watchedWidget_) {
    // An update request is the repaint manager's sync; while the window is not
    // exposed it paints nothing, and the expose that follows is the paint.
    painting = (type == QEvent::UpdateRequest || type == QEvent::Paint) && isExposed(watchedWidget_);
  } else if (watched == watchedHandle_) {
    painting = (type == QEvent::Expose || type == QEvent::Paint) && watchedHandle_->isExposed();
  }
  if (painting) framePainted();
  return false;
}

void FrameScheduler::framePainted() {
  // The filter sees the event before the paint it starts; the callbacks run on a
  // later turn so they follow it. Those added meanwhile wait for the next paint.
  for (auto& fn : postFrame_) painted_.push_back(std::move(fn));
  postFrame_.clear();
  if (paintedQueued_) return;
  paintedQueued_ = true;
  scheduleMicrotask([this] { runPainted(); });
}

void FrameScheduler::runPainted() {
  paintedQueued_ = false;
  runPostFrame(std::exchange(painted_, {}));
  stopIfIdle();
}

void FrameScheduler::runPostFrame(std::vector<std::function<void()>> callbacks) {
  for (auto& fn : callbacks) runGuarded(fn, "post-frame");
}

}  // namespace wendrake
