#pragma once
// Frames for a Widgets application: callbacks after the next paint of the main
// window, callbacks on every frame, frame requests and tickers for animations.
// Frames tick about every 16 ms on the runtime clock, and only while something
// needs them, so an idle application runs no timer and tests drive frames with
// the fake clock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>

#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"

class QWidget;
class QWindow;

namespace wendrake {

inline constexpr Millis kFrameInterval{16};

// Calls its callback on every frame while active, with the time since start().
// Made by FrameScheduler::createTicker; destroying it stops it. Its callback may
// stop, restart or destroy it.
class Ticker {
 public:
  using Callback = std::function<void(Millis elapsed)>;

  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  // Counts from now; starting an active ticker restarts the count.
  void start();
  void stop();
  bool isActive() const { return id_ != 0; }
  // Asks for one extra frame exactly when `elapsed` has passed since start(), so an
  // animation lands on its end time instead of the next 16 ms step. Cleared by
  // start(), stop() and once that frame ran.
  void requestTickAt(Millis elapsed);

 private:
  friend class FrameScheduler;
  explicit Ticker(Callback callback) : callback_(std::move(callback)) {}

  Callback callback_;
  std::uint64_t id_ = 0;  // nonzero while active
  Millis startedAt_{0};
  std::optional<Millis> deadline_;  // monotonic time of the requested frame
};

class FrameScheduler : public QObject {
 public:
  static FrameScheduler& instance();

  // Runs `fn` once, on a later turn after the next paint of the main window, and
  // requests that paint. With no window able to paint, it runs on the next frame.
  void addPostFrameCallback(std::function<void()> fn);
  // Runs `fn` on every frame with the frame's monotonic time until the subscription
  // ends. It asks for no frames by itself: frames come from tickers and scheduleFrame().
  [[nodiscard]] Subscription addPersistentFrameCallback(std::function<void(Millis frameTime)> fn);
  // Requests a paint of the main window and one frame.
  void scheduleFrame();
  std::unique_ptr<Ticker> createTicker(Ticker::Callback callback);

  // True while the frame timer is armed.
  bool isTicking() const;
  // The window whose paints count as frames: the one WindowMetrics follows when it
  // is shown, else the first visible top-level window; nullptr when none is shown.
  QWidget* window() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class Ticker;
  FrameScheduler() = default;

  void startTicker(Ticker* ticker);
  void stopTicker(Ticker* ticker);
  void tickerDeadlineChanged();

  void tick();
  bool needsFrames() const;
  void ensureTicking();
  void arm(Millis now);
  void stopIfIdle();
  QWidget* watchWindow();
  void framePainted();
  void runPainted();
  void runPostFrame(std::vector<std::function<void()>> callbacks);

  std::map<std::uint64_t, Ticker*> tickers_;
  std::map<std::uint64_t, std::function<void(Millis)>> persistent_;
  std::vector<std::function<void()>> postFrame_;  // waiting for a paint
  std::vector<std::function<void()>> painted_;    // painted, run on the next turn
  bool paintedQueued_ = false;
  bool frameRequested_ = false;
  std::uint64_t nextId_ = 0;

  Timer timer_;
  const Clock* timerClock_ = nullptr;  // the clock timer_ was armed on
  Millis nextRegular_{0};              // the next frame of the 16 ms grid

  QPointer<QWidget> watchedWidget_;
  QPointer<QWindow> watchedHandle_;
};

}  // namespace wendrake
