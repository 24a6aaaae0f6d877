#pragma once
// The short eased motion that follows new output to the bottom of the row list.
// Each leg is a cubic Hermite curve from the current offset to the target that
// starts with the speed carried in and lands with none, so retargeting while
// output keeps arriving gives one continuous glide instead of restarts.

#include <functional>
#include <memory>

#include "runtime/clock/clock.h"
#include "runtime/ui/scroll_model.h"

namespace wendrake {

class Ticker;

class TailFollowScrollActivity final : public ScrollActivity {
 public:
  using Callback = std::function<void(TailFollowScrollActivity&)>;

  TailFollowScrollActivity(ScrollModel& position, Millis legDuration, Callback onEnd, Callback onFirstMove,
                           double from, double to);
  // Disposal: marks it ended and calls onEnd (once).
  ~TailFollowScrollActivity() override;

  bool isScrolling() const override { return !ended_; }
  void start(ScrollModel& model) override;

  void retarget(Millis legDuration, double target);
  void stop();

  double velocity() const;  // px/s
  double _s() const;
  double _legSeconds() const;
  double _currentPixels() const;
  void _tick(Millis elapsed);

  double from() const { return from_; }
  double to() const { return to_; }
  double initialVelocity() const { return initialVelocity_; }
  bool ended() const { return ended_; }
  bool moved() const { return moved_; }

 private:
  void _end();
  void _disposeTicker();
  void callOnEnd();

  ScrollModel& position_;
  double from_;
  double to_;
  Millis legDuration_;
  double initialVelocity_ = 0;
  Millis legStart_{0};
  Millis lastElapsed_{0};
  bool moved_ = false;
  bool ended_ = false;
  bool endCalled_ = false;
  Callback onEnd_;
  Callback onFirstMove_;
  std::unique_ptr<Ticker> ticker_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
