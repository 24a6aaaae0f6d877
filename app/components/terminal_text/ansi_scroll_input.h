#pragma once
// How the terminal text view turns wheel, drag and press-and-hold gestures into
// scrolling: whole-row line counts for the remote pane or the daemon's virtualised
// viewport (coalesced per flush window, continued by momentum and the throttle),
// or local moves of a virtualised slice with rate-limited rows-from-bottom reports
// and an anchor restore. One instance belongs to one shown pane; destroying it
// cancels every timer and drops pending lines without dispatch.

#include <functional>
#include <memory>
#include <optional>

#include <QPointF>
#include <QString>

#include "app/services/terminal/terminal_scroll_anchor.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/velocity_tracker.h"

namespace wendrake {

struct AnsiTextViewInputs;
class ScrollModel;
struct ScrollNotification;
enum class ScrollbackMode;


// The press-and-hold gauge as drawn over the view.
struct ThrottleGauge {
  static constexpr double kDeadZone = 16;
  QPointF anchor;
  QPointF pointer;
  bool engaged = false;
  double deadZone = kDeadZone;
  bool inDeadZone = false;
  bool operator==(const ThrottleGauge& o) const {
    return anchor == o.anchor && pointer == o.pointer && engaged == o.engaged && inDeadZone == o.inDeadZone;
  }
};

class AnsiScrollInput {
 public:
  static constexpr Millis kTick{16};
  static constexpr Millis kWatchdog{3000};
  static constexpr double kMomentumMinStart = 300;
  static constexpr double kMomentumMax = 4000;
  static constexpr double kMomentumStop = 60;
  static constexpr double kMomentumDecay = 0.94;
  static constexpr double kMoveThreshold = 2;
  static constexpr Millis kThrottleHold{90};
  static constexpr double kThrottleSpeedPerPx = 6;
  static constexpr Millis kSameRowsReportGap{200};
  static constexpr Millis kReportGap{32};
  static constexpr Millis kRestoreRetry{80};
  static constexpr Millis kAnchorReportGap{400};

  struct Host {
    std::function<double()> rowHeight;
    // The cell under the last pointer position (1-based), or none.
    std::function<std::optional<TerminalCellHit>()> pointerCell;
    std::function<bool()> isShown;
    std::function<void(const std::optional<ThrottleGauge>&)> gaugeChanged;
  };

  AnsiScrollInput(const AnsiTextViewInputs& inputs, Host host);
  ~AnsiScrollInput();
  AnsiScrollInput(const AnsiScrollInput&) = delete;
  AnsiScrollInput& operator=(const AnsiScrollInput&) = delete;

  // The list position the local branches move; none before the first layout.
  void setScroll(ScrollModel* scroll) { scroll_ = scroll; }
  void setGestureTarget(AnsiScrollGestureTarget target) { target_ = target; }
  std::optional<AnsiScrollGestureTarget> gestureTarget() const { return target_; }

  bool usesVirtualizedLocalScroll() const;
  bool usesVirtualizedViewportScroll() const;

  // Wheel: `pixels` is the event's vertical delta already negated (positive = older).
  void wheel(double pixels, QPointF localPosition, bool controlHeld);
  void pointerDown(int pointer, double globalY, QPointF localPosition);
  void pointerMove(int pointer, double globalY, QPointF localPosition, double dy);
  void pointerUp(int pointer);
  void pointerCancel(int pointer);
  // Stops momentum; `notifyLocal` reports the local position of a virtualised slice.
  void cancelMomentum(bool notifyLocal = true);
  void flushImmediately();
  bool momentumRunning() const { return momentum_.isActive(); }
  double momentumVelocity() const { return momentumVelocity_; }
  bool throttleEngaged() const { return throttleEngaged_; }
  bool followingPointer() const { return scrollPointer_.has_value(); }
  const std::optional<ThrottleGauge>& gauge() const { return gauge_; }
  QPointF lastPointerPosition() const { return lastPointerPosition_; }

  // Virtualised local scroll.
  std::optional<int> rowsFromMetrics() const;
  std::optional<double> offsetForRows(int rows) const;
  void notifyLocalScroll(bool force = false);
  void notifyLocalRows(int rows, bool force);
  void notifyEdgeDrag(double dy);
  void markUserScroll();
  void suppressReports(Millis duration);
  void clearSuppression() { suppressedUntil_ = Millis(0); }
  bool reportsSuppressed() const;
  void onScrollNotification(const ScrollNotification& n);
  // The virtualised inputs changed against `old`.
  void inputsChanged(const AnsiTextViewInputs& old);
  // Every layout with virtualised local scroll; `documentRows` is the laid-out line count.
  void scheduleAnchorRestore(double viewportWidth, double viewportHeight, int documentRows);
  void setAttachedToBottom(bool attached) { localAttachedToBottom_ = attached; }
  bool attachedToBottom() const { return localAttachedToBottom_; }

 private:
  void feedPixels(double pixels);
  void queueRemote(int lines);
  Millis flushWindow() const;
  void openWindow();
  void onWindowClosed();
  void dispatch(int lines);
  void startMomentum(double velocity);
  void onMomentumTick();
  void onThrottleTick();
  void applyContinuousPixels(double pixels);
  bool resetThrottle();
  void updateGauge();
  bool moveLocal(double pixels);
  void restoreStep(int rows, int documentRows);
  void retryRestore(int documentRows);
  void endPointer(bool allowMomentum);
  void recordGesture(const char* end);

  const AnsiTextViewInputs& in_;
  Host host_;
  ScrollModel* scroll_ = nullptr;
  std::optional<AnsiScrollGestureTarget> target_;

  double pixelRemainder_ = 0;
  int pendingLines_ = 0;
  Timer flushTimer_;
  std::unique_ptr<VelocityTracker> tracker_;
  Timer momentum_;
  double momentumVelocity_ = 0;
  std::optional<Millis> momentumLastTick_;
  Timer watchdog_;
  std::optional<int> scrollPointer_;
  std::optional<double> throttleAnchorY_;
  double lastPointerY_ = 0;
  double throttleHoldMs_ = 0;
  bool pointerMoved_ = false;
  bool throttleEngaged_ = false;
  Timer throttleTimer_;
  std::optional<QPointF> gaugeAnchor_;
  QPointF lastPointerPosition_;
  std::optional<ThrottleGauge> gauge_;
  double gestureTravel_ = 0;
  int gestureLines_ = 0;
  bool gestureUsedThrottle_ = false;

  bool localAttachedToBottom_ = false;
  Millis suppressedUntil_{0};
  std::optional<int> lastReportedRows_;
  std::optional<Millis> lastReportAt_;
  double edgeRemainder_ = 0;
  std::optional<int> edgeBaseRows_;
  bool edgeDragged_ = false;
  bool localUserScrolling_ = false;
  std::optional<QString> anchorRestoreKey_;
  Timer restoreRetry_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
