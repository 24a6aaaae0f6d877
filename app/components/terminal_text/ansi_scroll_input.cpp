/*
 * Pointer, wheel and timer events end up on one of two paths. On the line path, pixels gather in
 * feedPixels until they fill whole rows, which queueRemote sends at once or merges until the flush
 * window closes. On the local path, moveLocal shifts the list, and rows-from-bottom reports go out
 * through notifyLocalRows, which limits their rate unless forced. A press starts the throttle,
 * watchdog and velocity tracker; its end flushes pending lines, then may start momentum. After the
 * slice changes, reports are held back while a post-frame step puts the list back at the wanted
 * row.
 */
#include "app/components/terminal_text/ansi_scroll_input.h"

#include <algorithm>
#include <cmath>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/terminal/terminal_scroll_anchor.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/scroll_model.h"

namespace wendrake {

namespace {
Millis ansiScrollNow() { return Clock::current().monotonic(); }
}  // namespace

// The inputs are held by reference, so they must outlive this object, and a change to them takes
// effect on the next call. Host's rowHeight is called unchecked and must be set; the other three
// functions may be empty.
AnsiScrollInput::AnsiScrollInput(const AnsiTextViewInputs& inputs, Host host) : in_(inputs), host_(std::move(host)) {}

AnsiScrollInput::~AnsiScrollInput() { *alive_ = false; }

// Both slice bounds must be set, which lets later code dereference them once this has returned
// true.
bool AnsiScrollInput::usesVirtualizedLocalScroll() const {
  return in_.virtualizedLocalSurfaceCanScroll && in_.scrollbackMode == ScrollbackMode::virtualized &&
         in_.virtualizedFirstLine && in_.virtualizedBottomLine;
}

bool AnsiScrollInput::usesVirtualizedViewportScroll() const {
  return in_.scrollbackMode == ScrollbackMode::virtualized && !usesVirtualizedLocalScroll();
}

// ---- remote line counts ----

void AnsiScrollInput::feedPixels(double pixels) {
  // A height of zero or less would break the division below, so the pixels are dropped, not
  // stored.
  const double h = host_.rowHeight();
  if (h <= 0) return;
  pixelRemainder_ += pixels;
  // Truncation goes toward zero, so both directions behave alike. With 20 px rows, a remainder of
  // 15 plus 30 gives 45: two rows go out and 5 px stay for the next event.
  const int n = int(std::trunc(pixelRemainder_ / h));
  if (n == 0) return;
  pixelRemainder_ -= n * h;
  queueRemote(n);
}

// The first lines after a pause go out without delay and open a window; lines arriving inside it
// are summed. Opposite moves cancel out, so +3 and -3 send nothing when the window closes.
void AnsiScrollInput::queueRemote(int lines) {
  if (lines == 0) return;
  if (flushTimer_.isActive() || pendingLines_ != 0) {
    pendingLines_ += lines;
    return;
  }
  dispatch(lines);
  openWindow();
}

Millis AnsiScrollInput::flushWindow() const {
  if (usesVirtualizedViewportScroll()) return Millis(90);
  if (in_.daemonIoMode) return Millis(16);
  if (in_.latencyMs < 1) return Millis(50);
  // The wait grows with latency within limits: 50 ms of latency gives 30 ms (20 before the clamp),
  // 200 ms gives 80, and 300 ms or more gives 120.
  return Millis(qint64(std::clamp(in_.latencyMs * 0.4, 30.0, 120.0)));
}

void AnsiScrollInput::openWindow() {
  flushTimer_.start(flushWindow(), [this] { onWindowClosed(); });
}

// Each window that sent something opens another, so steady scrolling stays at one dispatch per
// window. The first window with nothing pending ends the chain, and the next line is sent at once
// again.
void AnsiScrollInput::onWindowClosed() {
  if (pendingLines_ == 0) return;  // idle
  const int lines = pendingLines_;
  // Cleared before the dispatch, so lines queued from inside the callback are not wiped
  // afterwards.
  pendingLines_ = 0;
  dispatch(lines);
  openWindow();
}

void AnsiScrollInput::dispatch(int lines) {
  if (lines == 0) return;
  // preferRemotePaneScroll sends the lines to the pane even in viewport mode. On either route,
  // lines without a callback are dropped and not counted for the gesture.
  if (usesVirtualizedViewportScroll() && !in_.preferRemotePaneScroll) {
    if (!in_.onVirtualizedScroll) return;
    gestureLines_ += std::abs(lines);
    in_.onVirtualizedScroll(lines);
    return;
  }
  if (!in_.onRemoteScroll) return;
  const std::optional<TerminalCellHit> cell = host_.pointerCell ? host_.pointerCell() : std::nullopt;
  gestureLines_ += std::abs(lines);
  // Zero stands for "no cell" in the callback.
  in_.onRemoteScroll(lines, cell ? cell->column : 0, cell ? cell->row : 0);
}

// Stopping the timer as well as emptying the queue means the next queued lines are dispatched
// immediately.
void AnsiScrollInput::flushImmediately() {
  flushTimer_.stop();
  if (pendingLines_ == 0) return;
  const int lines = pendingLines_;
  pendingLines_ = 0;
  dispatch(lines);
}

// ---- local moves ----

bool AnsiScrollInput::moveLocal(double pixels) {
  // Positive pixels lead to older lines and so lower the offset. From offset 30 with a minimum of
  // 0, a move of 50 stops at 0 and returns true; repeating it returns false, which pointerMove
  // takes as a drag past the edge.
  if (!scroll_) return false;
  const double target = std::clamp(scroll_->offset() - pixels, scroll_->minExtent(), scroll_->maxExtent());
  if (target == scroll_->offset()) return false;
  scroll_->jumpTo(target);
  return true;
}

void AnsiScrollInput::wheel(double pixels, QPointF localPosition, bool controlHeld) {
  if (controlHeld) return;  // the zoom layer's
  lastPointerPosition_ = localPosition;
  cancelMomentum(true);
  if (pixels == 0 || host_.rowHeight() <= 0) return;
  if (!usesVirtualizedLocalScroll()) {
    feedPixels(pixels);
    return;
  }
  markUserScroll();
  clearSuppression();
  if (!scroll_) return;
  // The report is forced because wheel steps have no closing event: one dropped by the rate limit
  // would leave the last position unreported.
  if (moveLocal(pixels)) {
    edgeRemainder_ = 0;
    edgeDragged_ = false;
    notifyLocalScroll(true);
  }
}

void AnsiScrollInput::pointerDown(int pointer, double globalY, QPointF localPosition) {
  cancelMomentum(true);
  if (usesVirtualizedLocalScroll()) {
    markUserScroll();
    clearSuppression();
    edgeDragged_ = false;
  }
  // Only the first pointer is followed. A second one still stops momentum above, but its moves and
  // release are ignored.
  if (scrollPointer_) return;
  scrollPointer_ = pointer;
  pixelRemainder_ = 0;
  lastPointerY_ = globalY;
  lastPointerPosition_ = localPosition;
  throttleHoldMs_ = 0;
  pointerMoved_ = false;
  throttleEngaged_ = false;
  // A list that scrolls natively has no press-and-hold throttle (nor its gauge):
  // its ticks would send line counts to a pane that does not own the scrolling.
  const bool nativeList = target_ == AnsiScrollGestureTarget::local && !usesVirtualizedLocalScroll();
  if (!nativeList) {
    throttleAnchorY_ = globalY;
    gaugeAnchor_ = localPosition;
  }
  updateGauge();
  if (!nativeList) throttleTimer_.startPeriodic(kTick, [this] { onThrottleTick(); });
  // If neither up nor cancel arrives in time, the pointer is let go so that a new press can be
  // followed. Whole pending rows are still sent; the part of a row is lost.
  watchdog_.start(kWatchdog, [this] {
    scrollPointer_.reset();
    pixelRemainder_ = 0;
    resetThrottle();
    flushImmediately();
    tracker_.reset();
  });
  tracker_ = std::make_unique<VelocityTracker>();
  tracker_->addPosition(ansiScrollNow(), QPointF(0, globalY));
  // Reset after cancelMomentum has flushed, so lines left from an earlier fling are not counted
  // for this gesture.
  gestureTravel_ = 0;
  gestureLines_ = 0;
  gestureUsedThrottle_ = false;
}

void AnsiScrollInput::pointerMove(int pointer, double globalY, QPointF localPosition, double dy) {
  if (scrollPointer_ != pointer) return;
  gestureTravel_ += std::abs(dy);
  if (tracker_) tracker_->addPosition(ansiScrollNow(), QPointF(0, globalY));
  // Measured against the previous event, not the press, so a drift of 1 px per event still counts
  // as holding still.
  const double d = std::abs(globalY - lastPointerY_);
  if (d > kMoveThreshold) pointerMoved_ = true;
  lastPointerY_ = globalY;
  lastPointerPosition_ = localPosition;
  // A clear move hands control back to dragging, and the hold time must build up again before the
  // throttle can engage.
  if (throttleEngaged_ && d > kMoveThreshold) {
    throttleEngaged_ = false;
    throttleHoldMs_ = 0;
  }
  updateGauge();
  // While the throttle is engaged its ticks do the scrolling; applying the small drag as well
  // would move the view twice.
  if (throttleEngaged_) return;
  if (!usesVirtualizedLocalScroll()) {
    if (target_ == AnsiScrollGestureTarget::local) {
      if (scroll_) scroll_->dragBy(-dy);
    } else {
      feedPixels(dy);
    }
    return;
  }
  markUserScroll();
  if (!scroll_) return;
  if (moveLocal(dy)) {
    edgeRemainder_ = 0;
    edgeDragged_ = false;
    notifyLocalScroll(false);
  } else {
    notifyEdgeDrag(dy);
  }
}

void AnsiScrollInput::endPointer(bool allowMomentum) {
  watchdog_.stop();
  scrollPointer_.reset();
  pixelRemainder_ = 0;
  flushImmediately();
  if (target_ == AnsiScrollGestureTarget::local && !usesVirtualizedLocalScroll() && scroll_) scroll_->dragEnd();
  if (usesVirtualizedLocalScroll() && scroll_) {
    markUserScroll();
    // After an edge drag the last report named a row outside the slice. A forced report from the
    // list's own position would overwrite it.
    if (!edgeDragged_) notifyLocalScroll(true);
    edgeDragged_ = false;
  }
  // Read before the tracker is destroyed. Momentum follows only a plain release: not a cancel, an
  // engaged throttle, a native list (dragEnd has handled it) or viewport mode.
  const double velocity = tracker_ ? tracker_->velocity().y() : 0;
  tracker_.reset();
  const bool wasEngaged = resetThrottle();
  if (wasEngaged || !allowMomentum) return;
  if (target_ == AnsiScrollGestureTarget::local && !usesVirtualizedLocalScroll()) return;
  if (!usesVirtualizedViewportScroll() && std::abs(velocity) > kMomentumMinStart) startMomentum(velocity);
}

void AnsiScrollInput::pointerUp(int pointer) {
  if (scrollPointer_ != pointer) return;
  endPointer(true);
  recordGesture("up");
}

void AnsiScrollInput::pointerCancel(int pointer) {
  if (scrollPointer_ != pointer) return;
  endPointer(false);
  recordGesture("cancel");
}

// Called after endPointer so that the lines flushed there are counted. A press without travel
// records nothing.
void AnsiScrollInput::recordGesture(const char* end) {
  if (gestureTravel_ <= 0) return;
  const QString handler = in_.onRemoteScroll        ? QStringLiteral("remote")
                          : in_.onVirtualizedScroll ? QStringLiteral("virtualized")
                                                    : QStringLiteral("none");
  const double h = host_.rowHeight();
  Json ctx = Json::object();
  ctx["end"] = end;
  ctx["target"] = (target_ ? ansiScrollGestureTargetName(*target_) : QStringLiteral("unbuilt")).toStdString();
  ctx["handler"] = handler.toStdString();
  ctx["dy"] = std::lround(gestureTravel_);
  ctx["lines"] = gestureLines_;
  ctx["line_h"] = std::lround(h);
  ctx["throttle"] = gestureUsedThrottle_;
  ctx["alt"] = in_.alternateOn;
  ctx["mouse"] = in_.mouseReportingOn;
  ctx["pane"] = in_.paneKey.value_or(QString()).toStdString();
  const QString source = QStringLiteral("terminal.scroll");
  const QString event = QStringLiteral("gesture");
  Telemetry::instance().debug(source, event, ctx);
  gestureTravel_ = 0;
  gestureLines_ = 0;
  gestureUsedThrottle_ = false;
}

// ---- momentum ----

void AnsiScrollInput::startMomentum(double velocity) {
  momentumVelocity_ = std::clamp(velocity, -kMomentumMax, kMomentumMax);
  momentumLastTick_ = ansiScrollNow();
  momentum_.startPeriodic(kTick, [this] { onMomentumTick(); });
}

void AnsiScrollInput::onMomentumTick() {
  const Millis now = ansiScrollNow();
  const double elapsedMs = momentumLastTick_ ? double((now - *momentumLastTick_).count()) : 0;
  momentumLastTick_ = now;
  if (elapsedMs <= 0) return;
  // Distance and decay both use the real elapsed time, so late ticks do not change the glide much.
  // At 1000 px/s, 16 ms moves 16 px and leaves 940 px/s; 32 ms moves 32 px and leaves about 884.
  const double distance = momentumVelocity_ * elapsedMs / 1000.0;
  if (usesVirtualizedLocalScroll()) {
    if (scroll_ && scroll_->offset() >= scroll_->maxExtent() - 0.5 && momentumVelocity_ > 0) {
      cancelMomentum(false);
      return;
    }
    if (moveLocal(distance)) notifyLocalScroll(false);
  } else {
    feedPixels(distance);
  }
  momentumVelocity_ *= std::pow(kMomentumDecay, elapsedMs / 16.0);
  if (momentumVelocity_ == 0 || std::abs(momentumVelocity_) < kMomentumStop) cancelMomentum(true);
}

void AnsiScrollInput::cancelMomentum(bool notifyLocal) {
  // Does nothing when no momentum runs, so callers may call it freely and no extra forced report
  // goes out.
  if (!momentum_.isActive()) return;
  momentum_.stop();
  momentumVelocity_ = 0;
  momentumLastTick_.reset();
  pixelRemainder_ = 0;
  flushImmediately();
  if (notifyLocal && usesVirtualizedLocalScroll() && scroll_) notifyLocalScroll(true);
}

// ---- throttle ----

void AnsiScrollInput::onThrottleTick() {
  if (!throttleAnchorY_ || (host_.isShown && !host_.isShown())) return;
  if (pointerMoved_) {
    throttleHoldMs_ = 0;
    pointerMoved_ = false;
  } else {
    throttleHoldMs_ += double(kTick.count());
  }
  const double d = std::abs(lastPointerY_ - *throttleAnchorY_);
  if (!throttleEngaged_) {
    // Engaging takes both a still pointer and a distance of more than 16 px from the press. Hold
    // time grows by 16 ms a tick, so 90 ms is reached on the sixth still tick.
    if (throttleHoldMs_ < double(kThrottleHold.count()) || d <= ThrottleGauge::kDeadZone) return;
    throttleEngaged_ = true;
    gestureUsedThrottle_ = true;
    pixelRemainder_ = 0;
    updateGauge();
  }
  if (d <= ThrottleGauge::kDeadZone) return;
  // Speed counts from the edge of the dead zone: 66 px from the press gives 50 * 6 = 300 px/s, or
  // 4.8 px per tick. A pointer above the press point scrolls toward newer lines.
  double speed = std::min((d - ThrottleGauge::kDeadZone) * kThrottleSpeedPerPx, kMomentumMax);
  if (lastPointerY_ < *throttleAnchorY_) speed = -speed;
  applyContinuousPixels(speed * 0.016);
}

void AnsiScrollInput::applyContinuousPixels(double pixels) {
  if (!usesVirtualizedLocalScroll()) {
    feedPixels(pixels);
    return;
  }
  if (moveLocal(pixels)) notifyLocalScroll(false);
}

// Returns whether the throttle was engaged, which endPointer needs to hold back momentum after the
// state is cleared.
bool AnsiScrollInput::resetThrottle() {
  const bool was = throttleEngaged_;
  throttleTimer_.stop();
  throttleAnchorY_.reset();
  gaugeAnchor_.reset();
  throttleEngaged_ = false;
  pointerMoved_ = false;
  throttleHoldMs_ = 0;
  updateGauge();
  return was;
}

void AnsiScrollInput::updateGauge() {
  std::optional<ThrottleGauge> next;
  if (gaugeAnchor_) {
    const double a = lastPointerPosition_.y() - gaugeAnchor_->y();
    // The gauge appears from 8 px of vertical travel, before the throttle can engage at more than
    // 16, and stays while engaged even if the pointer returns to the anchor.
    if (throttleEngaged_ || std::abs(a) >= 8) {
      next = ThrottleGauge{*gaugeAnchor_, lastPointerPosition_, throttleEngaged_, ThrottleGauge::kDeadZone,
                           std::abs(a) <= ThrottleGauge::kDeadZone};
    }
  }
  if (next == gauge_) return;
  gauge_ = next;
  if (host_.gaugeChanged) host_.gaugeChanged(gauge_);
}

// ---- virtualised local scroll ----

std::optional<int> AnsiScrollInput::rowsFromMetrics() const {
  const double h = host_.rowHeight();
  if (!in_.virtualizedFirstLine || !in_.virtualizedBottomLine || h <= 0 || !scroll_) return std::nullopt;
  const int visible = std::max(int(std::ceil(scroll_->viewportExtent() / h)), 1);
  const int rows = *in_.virtualizedBottomLine - *in_.virtualizedFirstLine - int(std::floor(scroll_->offset() / h)) -
                   visible + 1;
  return std::max(0, rows);
}

std::optional<double> AnsiScrollInput::offsetForRows(int rows) const {
  const double h = host_.rowHeight();
  if (!in_.virtualizedFirstLine || !in_.virtualizedBottomLine || h <= 0 || !scroll_) return std::nullopt;
  const int visible = std::max(int(std::ceil(scroll_->viewportExtent() / h)), 1);
  // Inverse of rowsFromMetrics: 29 rows in that example give 150 * 20 = 3000. The result is not
  // clamped and can lie outside the list's extent.
  return double(*in_.virtualizedBottomLine - rows - visible - *in_.virtualizedFirstLine + 1) * h;
}

bool AnsiScrollInput::reportsSuppressed() const { return ansiScrollNow() < suppressedUntil_; }

void AnsiScrollInput::suppressReports(Millis duration) {
  if (!usesVirtualizedLocalScroll()) return;
  // A shorter request never cuts a running suppression short.
  suppressedUntil_ = std::max(suppressedUntil_, ansiScrollNow() + duration);
}

void AnsiScrollInput::notifyLocalScroll(bool force) {
  if (!usesVirtualizedLocalScroll() || host_.rowHeight() <= 0) return;
  if (!force && reportsSuppressed()) return;
  const std::optional<int> rows = rowsFromMetrics();
  if (!rows) return;
  // Once the list itself has moved, the base kept from the last input change no longer fits.
  if (!force) edgeBaseRows_.reset();
  notifyLocalRows(*rows, force);
}

void AnsiScrollInput::notifyLocalRows(int rows, bool force) {
  const Millis now = ansiScrollNow();
  // A report dropped here is not sent later; the forced report at the end of a gesture or of
  // momentum supplies the final position.
  if (!force && lastReportAt_) {
    if (lastReportedRows_ == rows && now - *lastReportAt_ < kSameRowsReportGap) return;
    if (now - *lastReportAt_ < kReportGap) return;
  }
  lastReportedRows_ = rows;
  lastReportAt_ = now;
  if (in_.onVirtualizedLocalRowsFromBottomChanged) in_.onVirtualizedLocalRowsFromBottomChanged(rows);
}

void AnsiScrollInput::markUserScroll() {
  if (!usesVirtualizedLocalScroll()) return;
  localAttachedToBottom_ = false;
  anchorRestoreKey_.reset();
}

void AnsiScrollInput::notifyEdgeDrag(double dy) {
  const double h = host_.rowHeight();
  if (!usesVirtualizedLocalScroll() || dy == 0 || h <= 0) return;
  const std::optional<int> metricRows = rowsFromMetrics();
  if (!metricRows) return;
  int base = 0;
  // The base is the row count the drag starts from. During suppression the list may not yet match
  // the new slice, so the inputs or the last report are used instead of its metrics.
  if (reportsSuppressed()) {
    base = in_.virtualizedRowsFromBottom ? *in_.virtualizedRowsFromBottom : lastReportedRows_.value_or(*metricRows);
  } else if (edgeBaseRows_) {
    base = *edgeBaseRows_;
    edgeBaseRows_.reset();
  } else if (scroll_ && scroll_->offset() > scroll_->minExtent() + 0.5) {
    base = *metricRows;
  } else {
    base = in_.virtualizedRowsFromBottom.value_or(*metricRows);
  }
  edgeRemainder_ += dy;
  const int n = int(std::trunc(edgeRemainder_ / h));
  if (n == 0) return;
  edgeRemainder_ -= n * h;
  // With 20 px rows, two drags of 12 px make one row and leave 4 px, so base 40 becomes 41. At the
  // bottom the target stays 0 and nothing is reported.
  const int target = std::max(0, base + n);
  if (target != base) {
    notifyLocalRows(target, true);
    edgeDragged_ = true;
  }
}

void AnsiScrollInput::onScrollNotification(const ScrollNotification& n) {
  if (!usesVirtualizedLocalScroll() || reportsSuppressed()) return;
  using Kind = ScrollNotification::Kind;
  switch (n.kind) {
    case Kind::userScroll:
      localUserScrolling_ = n.direction != ScrollDirection::idle;
      if (localUserScrolling_) markUserScroll();
      break;
    case Kind::end:
      localUserScrolling_ = false;
      markUserScroll();
      break;
    case Kind::overscroll:
      // Updates without drag details still count while a user scroll is under way; other movement
      // of the list must not be reported as the user's.
      if (n.hasDragDetails || localUserScrolling_) {
        markUserScroll();
        // The sign flips because offsets grow toward newer lines while drag distances grow toward
        // older ones.
        notifyEdgeDrag(-n.overscroll);
      }
      break;
    case Kind::update:
      if (n.hasDragDetails || localUserScrolling_) {
        markUserScroll();
        notifyLocalScroll(false);
      }
      break;
    default: break;
  }
}

void AnsiScrollInput::inputsChanged(const AnsiTextViewInputs& old) {
  if (!usesVirtualizedLocalScroll()) return;
  // Text is compared by length only, so new text of equal length with unchanged bounds and rows
  // does not trigger a restore.
  if (old.virtualizedFirstLine == in_.virtualizedFirstLine && old.virtualizedBottomLine == in_.virtualizedBottomLine &&
      old.virtualizedRowsFromBottom == in_.virtualizedRowsFromBottom && old.text.size() == in_.text.size()) {
    return;
  }
  anchorRestoreKey_.reset();
  edgeBaseRows_ = in_.virtualizedRowsFromBottom ? in_.virtualizedRowsFromBottom : lastReportedRows_;
  suppressReports(Millis(160));
}

void AnsiScrollInput::scheduleAnchorRestore(double viewportWidth, double viewportHeight, int documentRows) {
  const std::optional<int> rows = in_.virtualizedRowsFromBottom;
  // A view attached to the bottom ignores a position further up. The bounds are dereferenced
  // below, so call this only while usesVirtualizedLocalScroll() holds.
  if (!rows || (localAttachedToBottom_ && *rows > 0)) return;
  const QString key = QStringLiteral("%1:%2:%3:%4:%5:%6x%7:%8x%9")
                          .arg(in_.paneKey.value_or(QString()))
                          .arg(*in_.virtualizedFirstLine)
                          .arg(*in_.virtualizedBottomLine)
                          .arg(*rows)
                          .arg(in_.text.size())
                          .arg(in_.cols)
                          .arg(in_.rows)
                          .arg(std::lround(viewportWidth))
                          .arg(std::lround(viewportHeight));
  // Layouts repeat often; the key allows one restore per combination of pane, slice, position and
  // size until something clears it.
  if (anchorRestoreKey_ == key) return;
  anchorRestoreKey_ = key;
  // The callback can outlast this object. The weak pointer expires along with alive_, and the
  // callback then returns before touching any member.
  std::weak_ptr<bool> alive = alive_;
  FrameScheduler::instance().addPostFrameCallback([this, alive, documentRows] {
    if (alive.expired()) return;
    if (in_.virtualizedRowsFromBottom) restoreStep(*in_.virtualizedRowsFromBottom, documentRows);
  });
}

void AnsiScrollInput::restoreStep(int rows, int documentRows) {
  if ((host_.isShown && !host_.isShown()) || !usesVirtualizedLocalScroll()) return;
  if (localAttachedToBottom_ && rows >= 1) return;
  if (!scroll_) return;
  // Jumping now would pull the list from under the user's finger or a running scroll, so the
  // restore is tried again later.
  if (scroll_->isScrolling() || scrollPointer_) {
    retryRestore(documentRows);
    return;
  }
  const double h = host_.rowHeight();
  // The list may not have measured the whole slice yet.
  const double maxExtent =
      std::max(scroll_->minExtent(), std::max(scroll_->maxExtent(), documentRows * h - scroll_->viewportExtent()));
  const std::optional<double> wanted = offsetForRows(rows);
  if (!wanted) return;
  const double target = std::clamp(*wanted, scroll_->minExtent(), maxExtent);
  if (std::abs(scroll_->offset() - target) <= 0.5) return;
  // Must come before the jump, so that notifications it causes are not taken for user scrolling.
  suppressReports(Millis(120));
  // The extent is raised first so the target is within range: with 2000 px measured so far and a
  // target of 3000, the maximum becomes 3000.
  if (target > scroll_->maxExtent()) {
    scroll_->applyDimensions(scroll_->minExtent(), target, scroll_->viewportExtent());
  }
  scroll_->jumpTo(target);
}

void AnsiScrollInput::retryRestore(int documentRows) {
  // With the key cleared, a layout during the wait can schedule a restore of its own.
  anchorRestoreKey_.reset();
  restoreRetry_.start(kRestoreRetry, [this, documentRows] {
    if ((host_.isShown && !host_.isShown()) || !usesVirtualizedLocalScroll()) return;
    std::weak_ptr<bool> alive = alive_;
    FrameScheduler::instance().addPostFrameCallback([this, alive, documentRows] {
      if (alive.expired() || !in_.virtualizedRowsFromBottom) return;
      restoreStep(*in_.virtualizedRowsFromBottom, documentRows);
    });
    // The callback runs only after a frame, and an idle view might not produce one by itself.
    FrameScheduler::instance().scheduleFrame();
  });
}

}  // namespace wendrake
