/*
 * Pins down how AnimationController moves a value over time, how curves shape it and how bindings
 * carry it to widgets. Time comes from the fixture's FakeClock, so a run moves on only when a test
 * advances it, and checks can sit one millisecond either side of an end. Each run returns a
 * future, and the tests follow it together with value, status and the shared FrameScheduler, which
 * must stop ticking once nothing runs. Reduced motion is a process-wide setting that the fixture
 * switches off and later restores.
 */
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <QGraphicsOpacityEffect>
#include <QWidget>

#include "runtime/clock/fake_clock.h"
#include "runtime/ui/animation_bindings.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;
using Status = AnimationStatus;

// Reduced motion would finish each run at once and make the timing checks meaningless, so it is
// off by default here. The old setting is put back because WindowMetrics outlives the test.
class Animation : public ::testing::Test {
 protected:
  void SetUp() override {
    savedReducedMotion_ = WindowMetrics::instance().reducedMotion();
    WindowMetrics::instance().setReducedMotion(false);
  }
  void TearDown() override { WindowMetrics::instance().setReducedMotion(savedReducedMotion_); }

  // Everything the controller reported, in order.
  struct Record {
    std::vector<double> values;
    std::vector<Status> statuses;
  };
  // The handlers keep a reference to r, so the record must be alive whenever the controller emits.
  static void record(AnimationController& c, Record& r) {
    QObject::connect(&c, &AnimationController::valueChanged, [&r](double v) { r.values.push_back(v); });
    QObject::connect(&c, &AnimationController::statusChanged, [&r](Status s) { r.statuses.push_back(s); });
  }

  FakeClock clock_;

 private:
  bool savedReducedMotion_ = false;
};

TEST_F(Animation, ForwardEndsExactlyWhenItsDurationHasPassed) {
  AnimationController c(500ms);
  Record r;
  record(c, r);
  Future<void> done = c.forward();
  EXPECT_EQ(c.status(), Status::forward);
  clock_.advance(250ms);
  // The value moves in frame steps, so it may lag by up to 16 ms of 500, or 0.032.
  EXPECT_NEAR(c.value(), 0.5, 16.0 / 500) << "within one frame of half way";
  // Now at 499 ms: the run must still be open, and the next single millisecond must close it.
  clock_.advance(249ms);
  EXPECT_EQ(c.status(), Status::forward);
  EXPECT_LT(c.value(), 1.0);
  EXPECT_FALSE(done.isCompleted());
  clock_.advance(1ms);
  EXPECT_EQ(c.value(), 1.0);
  EXPECT_EQ(c.status(), Status::completed);
  EXPECT_TRUE(done.isCompleted());
  EXPECT_FALSE(c.isAnimating());
  EXPECT_FALSE(FrameScheduler::instance().isTicking());
  // No step may go backwards, and the end must not overshoot and return.
  EXPECT_TRUE(std::is_sorted(r.values.begin(), r.values.end()));
  EXPECT_EQ(r.statuses, (std::vector<Status>{Status::forward, Status::completed}));
}

TEST_F(Animation, RunsTakeTheirShareOfTheDuration) {
  struct Case {
    const char* name;
    std::function<Future<void>(AnimationController&)> run;
    Millis endsAfter;
    double endValue;
    Status endStatus;
  };
  // A run takes the part of the duration that matches its distance, using the duration of its
  // direction. Going from 0 to 0.75 takes 0.75 of 400 ms, which is 300 ms, and from 1.0 down to
  // 0.5 takes half of 100 ms, which is 50 ms. A run that ends between the bounds keeps the status
  // of its direction, since completed and dismissed belong to the ends.
  const std::vector<Case> cases = {
      {"forward from 0", [](auto& c) { return c.forward(); }, 400ms, 1.0, Status::completed},
      {"forward from half way", [](auto& c) { return c.forward(0.5); }, 200ms, 1.0, Status::completed},
      {"reverse uses the reverse duration", [](auto& c) { return c.reverse(1.0); }, 100ms, 0.0,
       Status::dismissed},
      {"animate up to a point", [](auto& c) { return c.animateTo(0.75); }, 300ms, 0.75, Status::forward},
      {"animate down to a point",
       [](auto& c) {
         c.setValue(1.0);
         return c.animateTo(0.5);
       },
       50ms, 0.5, Status::reverse},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    AnimationController c(400ms);
    c.setReverseDuration(100ms);
    Future<void> done = tc.run(c);
    // Stopping 1 ms short and then stepping over the end proves the length from both sides.
    clock_.advance(tc.endsAfter - 1ms);
    EXPECT_FALSE(done.isCompleted());
    EXPECT_TRUE(c.isAnimating());
    clock_.advance(1ms);
    EXPECT_TRUE(done.isCompleted());
    EXPECT_EQ(c.value(), tc.endValue);
    EXPECT_EQ(c.status(), tc.endStatus);
  }
}

TEST_F(Animation, RepeatStartsOverOrTurnsBack) {
  // A point in time counted from the start of the repeat, not from the checkpoint before it. The
  // times used are multiples of 16 ms, so they fall on frames and the values can be compared
  // almost exactly.
  struct Checkpoint {
    Millis at;
    double value;
    Status status;
  };
  struct Case {
    const char* name;
    bool reverse;
    std::vector<Checkpoint> checkpoints;
  };
  // Forward legs take 160 ms, backward legs 320 ms.
  const std::vector<Case> cases = {
      {"start over",
       false,
       {{80ms, 0.5, Status::forward}, {144ms, 0.9, Status::forward}, {160ms, 0.0, Status::forward},
        {240ms, 0.5, Status::forward}}},
      {"turn back",
       true,
       {{80ms, 0.5, Status::forward},
        {160ms, 1.0, Status::reverse},
        {320ms, 0.5, Status::reverse},
        {480ms, 0.0, Status::forward},
        {560ms, 0.5, Status::forward}}},
  };
  // At a turn the new leg already counts. Starting over, 160 ms reads 0.0 and not 1.0; turning
  // back, it reads 1.0 with status reverse. The backward leg then lasts until 160 + 320 = 480 ms,
  // so 320 ms is its middle and reads 0.5.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    AnimationController c(160ms);
    c.setReverseDuration(320ms);
    const Millis start = clock_.monotonic();
    Future<void> done = c.repeat(tc.reverse);
    for (const auto& cp : tc.checkpoints) {
      // Turns the absolute time into a step from now: going from the 80 ms checkpoint to 144 ms
      // advances by 64 ms.
      clock_.advance(start + cp.at - clock_.monotonic());
      EXPECT_NEAR(c.value(), cp.value, 1e-9) << "at " << cp.at.count() << " ms";
      EXPECT_EQ(c.status(), cp.status) << "at " << cp.at.count() << " ms";
    }
    // A repeat has no end of its own, so only stop() completes its future here.
    EXPECT_FALSE(done.isCompleted());
    c.stop();
    EXPECT_TRUE(done.isCompleted());
    EXPECT_FALSE(FrameScheduler::instance().isTicking());
  }
}

TEST_F(Animation, ReducedMotionJumpsToTheEndAtOnce) {
  // Overrides what SetUp chose; TearDown restores the saved setting whatever the test leaves
  // behind.
  WindowMetrics::instance().setReducedMotion(true);
  AnimationController c(500ms);
  Record r;
  record(c, r);
  Future<void> forward = c.forward();
  EXPECT_EQ(c.value(), 1.0);
  EXPECT_EQ(c.status(), Status::completed);
  EXPECT_TRUE(forward.isCompleted());
  EXPECT_FALSE(FrameScheduler::instance().isTicking());
  Future<void> reverse = c.reverse();
  EXPECT_EQ(c.value(), 0.0);
  EXPECT_EQ(c.status(), Status::dismissed);
  EXPECT_TRUE(reverse.isCompleted());
  // Even a repeat, which would otherwise run on, ends at once and rests at the upper bound.
  EXPECT_TRUE(c.repeat(true).isCompleted());
  EXPECT_FALSE(c.isAnimating());
  // One value for each of the three runs, with no steps in between.
  EXPECT_EQ(r.values, (std::vector<double>{1.0, 0.0, 1.0}));
}

TEST_F(Animation, StoppingOrReplacingARunCompletesItsFuture) {
  AnimationController c(400ms);
  Future<void> first = c.forward();
  clock_.advance(200ms);
  // Stopping freezes the value where it is and completes the future, so code waiting on the run is
  // not left hanging.
  c.stop();
  EXPECT_TRUE(first.isCompleted());
  EXPECT_EQ(c.status(), Status::forward) << "stopping keeps the status";
  EXPECT_FALSE(FrameScheduler::instance().isTicking());
  const double stoppedAt = c.value();
  clock_.advance(200ms);
  EXPECT_EQ(c.value(), stoppedAt);

  Future<void> second = c.forward();
  // Starting a run ends the one before it. The replaced future completes, and only the newest
  // stays open.
  Future<void> third = c.reverse();
  EXPECT_TRUE(second.isCompleted());
  EXPECT_FALSE(third.isCompleted());
  EXPECT_EQ(c.status(), Status::reverse);

  auto owned = std::make_unique<AnimationController>(400ms);
  Future<void> orphan = owned->forward();
  owned.reset();
  EXPECT_TRUE(orphan.isCompleted());
  // await_resume would rethrow an error stored in the future, so this tells a normal completion
  // from a failed one.
  EXPECT_NO_THROW(orphan.await_resume()) << "destroying the controller is no broken promise";

  c.reset();
  EXPECT_EQ(c.value(), 0.0);
  EXPECT_EQ(c.status(), Status::dismissed);
  // reset() also ends the reverse run that was still open.
  EXPECT_TRUE(third.isCompleted());
}

TEST_F(Animation, CurveShapesTheValueBetweenTheBounds) {
  AnimationController c(400ms);
  c.setBounds(0.0, 200.0);
  c.setCurve(curves::decelerate);
  // 100 is half way between 0 and 200. The curve turns 0.5 into 0.75, so value() gives 150 while
  // rawValue() keeps the 100 that was set.
  c.setValue(100.0);
  EXPECT_EQ(c.rawValue(), 100.0);
  EXPECT_DOUBLE_EQ(c.value(), 150.0);
  EXPECT_EQ(c.status(), Status::forward);
  c.setValue(500.0);
  EXPECT_EQ(c.rawValue(), 200.0) << "clamped to the upper bound";
  EXPECT_EQ(c.status(), Status::completed);
}

// The curve's height at 0.5 is checked exactly where atHalf is given, and otherwise only by the
// side of the diagonal. A side of 0 adds no check of its own, so linear and easeInOut rely on
// atHalf.
TEST(Curves, StartAtZeroEndAtOneAndNeverGoBack) {
  struct Case {
    const char* name;
    Curve curve;
    double atHalf;  // < 0: only its side of 0.5 matters
    int side;       // -1 below the diagonal at 0.5, +1 above, 0 on it
  };
  const std::vector<Case> cases = {
      {"linear", curves::linear, 0.5, 0},          {"easeIn", curves::easeIn, -1, -1},
      {"easeOut", curves::easeOut, -1, 1},         {"easeInOut", curves::easeInOut, 0.5, 0},
      {"fastOutSlowIn", curves::fastOutSlowIn, -1, 1}, {"decelerate", curves::decelerate, 0.75, 1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(tc.curve(0.0), 0.0);
    EXPECT_NEAR(tc.curve(1.0), 1.0, 1e-12);
    double previous = 0.0;
    for (int i = 1; i <= 100; ++i) {
      const double y = tc.curve(i / 100.0);
      // The small allowance keeps rounding in the curve's arithmetic from looking like a step
      // back.
      EXPECT_GE(y, previous - 1e-9) << "at " << i / 100.0;
      previous = y;
    }
    const double half = tc.curve(0.5);
    if (tc.atHalf >= 0) {
      EXPECT_NEAR(half, tc.atHalf, 1e-6);
    }
    if (tc.side < 0) {
      EXPECT_LT(half, 0.5);
    } else if (tc.side > 0) {
      EXPECT_GT(half, 0.5);
    }
  }
}

TEST_F(Animation, BindingsFollowTheControllerUntilTheWidgetGoes) {
  struct Case {
    const char* name;
    std::function<void(AnimationController&, QWidget*)> bind;
    std::function<void(QWidget*, double)> expectAt;  // progress 0..1
  };
  const std::vector<Case> cases = {
      {"opacity", [](auto& c, QWidget* w) { bindOpacity(c, w, 0.2, 1.0); },
       [](QWidget* w, double t) {
         // Null if the binding installed no opacity effect. The ASSERT then leaves only this
         // lambda, before the pointer is used.
         auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
         ASSERT_NE(effect, nullptr);
         EXPECT_NEAR(effect->opacity(), 0.2 + 0.8 * t, 1e-9);
       }},
      {"offset", [](auto& c, QWidget* w) { bindOffset(c, w, QPoint(0, 100), QPoint(40, 0)); },
       [](QWidget* w, double t) { EXPECT_EQ(w->pos(), QPoint(qRound(40 * t), qRound(100 - 100 * t))); }},
      {"height only", [](auto& c, QWidget* w) { bindSize(c, w, QSize(10, 0), QSize(10, 300), Qt::Vertical); },
       [](QWidget* w, double t) {
         // Equal minimum and maximum fix the height, while the untouched minimum width shows that
         // a vertical binding leaves the other direction alone.
         EXPECT_EQ(w->minimumHeight(), qRound(300 * t));
         EXPECT_EQ(w->maximumHeight(), qRound(300 * t));
         EXPECT_EQ(w->minimumWidth(), 0) << "the width stays free";
       }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    AnimationController c(160ms);
    QWidget parent;
    auto* w = new QWidget(&parent);
    c.setValue(0.5);
    tc.bind(c, w);
    // Checked before the clock moves: binding must apply the current value at once and not wait
    // for the next change.
    tc.expectAt(w, 0.5);
    c.reverse();
    // No reverse duration is set, and the way from 0.5 to 0 takes half of 160 ms.
    clock_.advance(80ms);
    tc.expectAt(w, 0.0);
    c.forward();
    // 48 of 160 ms is 0.3, which means an opacity of 0.44, the position (12, 70) or a height of
    // 90.
    clock_.advance(48ms);
    tc.expectAt(w, 0.3);
    // The widget goes in the middle of a run. The controller must then run on to 1.0 without
    // touching it; the parent no longer lists a deleted child, so it isn't deleted twice.
    delete w;
    clock_.advance(200ms);
    EXPECT_EQ(c.value(), 1.0);
  }
}

}  // namespace
}  // namespace wendrake
