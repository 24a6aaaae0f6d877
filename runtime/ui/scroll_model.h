#pragma once
// The position of a scrollable list along one axis: offset, extents and the one
// activity that moves it (a drag, a fling, an animation, or nothing). Listeners
// hear user scrolls with their direction, updates (with or without a drag),
// overscroll and the end of every activity, so views can tell a reader's scroll
// from their own.

#include <functional>
#include <memory>

#include "runtime/async/completer.h"
#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"
#include "runtime/ui/animation_curves.h"

namespace wendrake {

class ScrollModel;
class Ticker;

enum class ScrollDirection { idle, forward, reverse };

struct ScrollNotification {
  enum class Kind { start, update, overscroll, end, userScroll };
  Kind kind = Kind::update;
  double offset = 0;
  double delta = 0;             // update: how far the offset moved
  double overscroll = 0;        // overscroll: the part of a move that the bounds refused
  bool hasDragDetails = false;  // update and start: moved by the user's pointer
  ScrollDirection direction = ScrollDirection::idle;  // userScroll
};

// What moves the position; replacing it disposes the previous one (which ends it).
class ScrollActivity {
 public:
  virtual ~ScrollActivity() = default;
  virtual bool isScrolling() const = 0;
  // Called once when the model installs it.
  virtual void start(ScrollModel&) {}
};

class ScrollModel {
 public:
  ScrollModel();
  ~ScrollModel();
  ScrollModel(const ScrollModel&) = delete;
  ScrollModel& operator=(const ScrollModel&) = delete;

  double offset() const { return offset_; }
  double minExtent() const { return min_; }
  double maxExtent() const { return max_; }
  double viewportExtent() const { return viewport_; }
  bool atEnd(double tolerance = 0.5) const { return offset_ >= max_ - tolerance; }
  // Sets the bounds and the viewport; the offset is clamped into the bounds
  // silently, as a relayout does.
  void applyDimensions(double minExtent, double maxExtent, double viewportExtent);
  // Moves the offset (clamped) as a layout correction: no activity, no notification.
  void correctOffset(double offset);

  // Ends the activity and moves at once: start, update, end.
  void jumpTo(double offset);
  // Animates to `target` (clamped) on the frame ticker; the future completes when
  // it lands or is replaced. A zero duration jumps.
  Future<void> animateTo(double target, Millis duration, Curve curve = {});
  // Moves by a user's drag: a start on the first call of a drag, an update with
  // drag details, overscroll for the refused part. `dragEnd` finishes it.
  void dragBy(double delta);
  void dragEnd();

  // Moves by `delta` within the bounds and notifies an update; returns the part
  // that was refused (overscroll is notified for it).
  double setPixels(double newOffset, bool fromDrag = false);

  void beginActivity(std::unique_ptr<ScrollActivity> activity);
  // Ends the activity (notifies end when it was scrolling).
  void goIdle();
  ScrollActivity* activity() const { return activity_.get(); }
  bool isScrolling() const { return activity_ && activity_->isScrolling(); }

  [[nodiscard]] Subscription listen(std::function<void(const ScrollNotification&)> listener) {
    return notifications_.listen(std::move(listener));
  }

 private:
  class AnimateActivity;
  class DragActivity;
  void notify(ScrollNotification n) { notifications_.add(n); }

  double offset_ = 0;
  double min_ = 0;
  double max_ = 0;
  double viewport_ = 0;
  std::unique_ptr<ScrollActivity> activity_;
  ScrollDirection userDirection_ = ScrollDirection::idle;
  Stream<ScrollNotification> notifications_;
};

}  // namespace wendrake
