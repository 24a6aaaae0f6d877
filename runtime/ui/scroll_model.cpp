/*
 * Holds a scroll offset within its extents and runs at most one activity at a time, a timed glide
 * or a drag. Starting one first ends the other through goIdle, so listeners hear the old end
 * before the new start. Movement through setPixels is notified, while applyDimensions and
 * correctOffset change the offset silently.
 */
#include "runtime/ui/scroll_model.h"

#include <algorithm>
#include <cmath>

#include "runtime/ui/frame_scheduler.h"

namespace wendrake {

class ScrollModel::AnimateActivity final : public ScrollActivity {
 public:
  AnimateActivity(double from, double to, Millis duration, Curve curve)
      : from_(from), to_(to), duration_(duration), curve_(std::move(curve)) {}
  // Completing here covers each way a glide can end: arrival, replacement by another activity, or
  // destruction of the model. The future alone does not tell a caller which it was.
  ~AnimateActivity() override { completer_.complete(); }

  bool isScrolling() const override { return true; }
  void start(ScrollModel& model) override {
    model_ = &model;
    ticker_ = FrameScheduler::instance().createTicker([this](Millis elapsed) { onTick(elapsed); });
    ticker_->start();
    ticker_->requestTickAt(duration_);
  }
  Future<void> future() const { return completer_.future(); }

  // A glide to the end goes on to the end when a relayout moves it (rows prepended
  // or appended while it runs), from as far before the new end as it was before
  // the old one; a glide to any other offset keeps its target.
  void endMoved(double previousEnd, double end) {
    // Half a pixel of tolerance decides whether the glide was heading for the end. If the end
    // moves from 500 to 800, a glide from 100 to 500 becomes 400 to 800, and its halfway point
    // goes from 300 to 600, still 200 short.
    if (std::abs(to_ - previousEnd) > 0.5) return;
    from_ += end - previousEnd;
    to_ = end;
  }

 private:
  void onTick(Millis elapsed) {
    // The progress is clamped so that a late tick does not overshoot, and the divisor is at least
    // 1 ms.
    const double t = std::clamp(double(elapsed.count()) / double(std::max<qint64>(duration_.count(), 1)), 0.0, 1.0);
    const double eased = curve_ ? curve_(t) : t;
    model_->setPixels(from_ + (to_ - from_) * eased);
    if (t >= 1.0) {
      ticker_->stop();
      model_->goIdle();  // destroys this
    }
  }

  double from_;
  double to_;
  Millis duration_;
  Curve curve_;
  ScrollModel* model_ = nullptr;
  std::unique_ptr<Ticker> ticker_;
  Completer<void> completer_;
};

// Only marks that a drag is under way; the model recognises it by dynamic_cast, and dragBy does
// the moving.
class ScrollModel::DragActivity final : public ScrollActivity {
 public:
  bool isScrolling() const override { return true; }
};

ScrollModel::ScrollModel() = default;
ScrollModel::~ScrollModel() {
  // Activities call back into the model while they end; let them end first.
  auto ending = std::move(activity_);
}

void ScrollModel::applyDimensions(double minExtent, double maxExtent, double viewportExtent) {
  const double previousMax = max_;
  min_ = minExtent;
  // A maximum below the minimum is raised to it, which keeps the range valid for the std::clamp
  // calls and pins the offset to one place.
  max_ = std::max(minExtent, maxExtent);
  viewport_ = std::max(0.0, viewportExtent);
  offset_ = std::clamp(offset_, min_, max_);
  if (max_ == previousMax) return;
  if (auto* glide = dynamic_cast<AnimateActivity*>(activity_.get())) glide->endMoved(previousMax, max_);
}

double ScrollModel::setPixels(double newOffset, bool fromDrag) {
  if (!std::isfinite(newOffset)) return 0;
  const double clamped = std::clamp(newOffset, min_, max_);
  // One call can both move and overscroll: at 990 in a range of 0 to 1000, asking for 1030 sends
  // an update with delta 10, then an overscroll of 30, and returns 30.
  const double refused = newOffset - clamped;
  const double delta = clamped - offset_;
  if (delta != 0) {
    offset_ = clamped;
    ScrollNotification n;
    n.kind = ScrollNotification::Kind::update;
    n.offset = offset_;
    n.delta = delta;
    n.hasDragDetails = fromDrag;
    notify(n);
  }
  if (refused != 0) {
    ScrollNotification n;
    n.kind = ScrollNotification::Kind::overscroll;
    n.offset = offset_;
    n.overscroll = refused;
    n.hasDragDetails = fromDrag;
    notify(n);
  }
  return refused;
}

void ScrollModel::beginActivity(std::unique_ptr<ScrollActivity> activity) {
  // Runs even for a null activity, which makes such a call a plain stop.
  goIdle();
  if (!activity) return;
  activity_ = std::move(activity);
  ScrollNotification n;
  n.kind = ScrollNotification::Kind::start;
  n.offset = offset_;
  n.hasDragDetails = dynamic_cast<DragActivity*>(activity_.get()) != nullptr;
  notify(n);
  activity_->start(*this);
}

void ScrollModel::goIdle() {
  if (!activity_) return;
  const bool wasScrolling = activity_->isScrolling();
  // The activity is taken out of the model before it is destroyed, so a call to goIdle during its
  // destruction finds none and returns at once. Its isScrolling answer had to be read beforehand.
  auto ending = std::move(activity_);
  ending.reset();
  if (wasScrolling) {
    ScrollNotification n;
    n.kind = ScrollNotification::Kind::end;
    n.offset = offset_;
    notify(n);
  }
  if (userDirection_ != ScrollDirection::idle) {
    userDirection_ = ScrollDirection::idle;
    ScrollNotification n;
    n.kind = ScrollNotification::Kind::userScroll;
    n.offset = offset_;
    n.direction = ScrollDirection::idle;
    notify(n);
  }
}

// Leaves a running activity in place; the next tick of a glide sets its own position over this
// one.
void ScrollModel::correctOffset(double offset) { offset_ = std::clamp(offset, min_, std::max(min_, max_)); }

// The start and end are sent even when the offset stays the same, and a target outside the range
// is reported as overscroll between them.
void ScrollModel::jumpTo(double target) {
  goIdle();
  ScrollNotification start;
  start.kind = ScrollNotification::Kind::start;
  start.offset = offset_;
  notify(start);
  setPixels(target);
  ScrollNotification end;
  end.kind = ScrollNotification::Kind::end;
  end.offset = offset_;
  notify(end);
}

Future<void> ScrollModel::animateTo(double target, Millis duration, Curve curve) {
  const double clamped = std::clamp(target, min_, max_);
  // With no time or no distance to cover there is nothing to animate: the jump still sends its
  // start and end, and the returned future is already complete.
  if (duration.count() <= 0 || clamped == offset_) {
    jumpTo(clamped);
    Completer<void> done;
    done.complete();
    return done.future();
  }
  auto activity = std::make_unique<AnimateActivity>(offset_, clamped, duration, std::move(curve));
  // Taken before the activity is handed over, since the local pointer is empty after the move.
  Future<void> future = activity->future();
  beginActivity(std::move(activity));
  return future;
}

void ScrollModel::dragBy(double delta) {
  // Only the first step of a drag starts an activity, so a whole drag gives one start however many
  // steps it has.
  if (!dynamic_cast<DragActivity*>(activity_.get())) beginActivity(std::make_unique<DragActivity>());
  // Positive offsets grow towards the end: a drag that moves them forward scrolls forward.
  const ScrollDirection direction = delta > 0 ? ScrollDirection::forward
                                    : delta < 0 ? ScrollDirection::reverse
                                                : userDirection_;
  // A zero delta keeps the last direction. A change of direction is announced before the movement
  // it belongs to.
  if (direction != userDirection_) {
    userDirection_ = direction;
    ScrollNotification n;
    n.kind = ScrollNotification::Kind::userScroll;
    n.offset = offset_;
    n.direction = direction;
    notify(n);
  }
  setPixels(offset_ + delta, true);
}

void ScrollModel::dragEnd() {
  // A glide that has replaced the drag in the meantime keeps running.
  if (dynamic_cast<DragActivity*>(activity_.get())) goIdle();
}

}  // namespace wendrake
