#include <gtest/gtest.h>

#include "runtime/clock/fake_clock.h"
#include "runtime/ui/scroll_model.h"

namespace wendrake {
namespace {

using Kind = ScrollNotification::Kind;

struct ScrollRecorder {
  QList<ScrollNotification> seen;
  Subscription sub;
  explicit ScrollRecorder(ScrollModel& model)
      : sub(model.listen([this](const ScrollNotification& n) { seen.append(n); })) {}
  QList<Kind> kinds() const {
    QList<Kind> out;
    for (const auto& n : seen) out.append(n.kind);
    return out;
  }
};

TEST(ScrollModelTest, JumpDragAndOverscroll) {
  ScrollModel model;
  model.applyDimensions(0, 500, 100);
  ScrollRecorder rec(model);
  model.jumpTo(200);
  EXPECT_EQ(model.offset(), 200);
  EXPECT_EQ(rec.kinds(), (QList<Kind>{Kind::start, Kind::update, Kind::end}));
  EXPECT_FALSE(rec.seen.at(1).hasDragDetails);

  rec.seen.clear();
  model.dragBy(-50);
  EXPECT_TRUE(model.isScrolling());
  model.dragBy(-400);
  EXPECT_EQ(model.offset(), 0);
  model.dragEnd();
  EXPECT_FALSE(model.isScrolling());
  EXPECT_EQ(rec.kinds(), (QList<Kind>{Kind::start, Kind::userScroll, Kind::update, Kind::update, Kind::overscroll,
                                      Kind::end, Kind::userScroll}));
  EXPECT_EQ(rec.seen.at(1).direction, ScrollDirection::reverse);
  EXPECT_TRUE(rec.seen.at(2).hasDragDetails);
  EXPECT_EQ(rec.seen.at(4).overscroll, -250);
  EXPECT_EQ(rec.seen.last().direction, ScrollDirection::idle);

  // A relayout clamps silently.
  model.jumpTo(500);
  rec.seen.clear();
  model.applyDimensions(0, 300, 100);
  EXPECT_EQ(model.offset(), 300);
  EXPECT_TRUE(rec.seen.isEmpty());
}

TEST(ScrollModelTest, AnimateLandsOnTimeAndIsReplaced) {
  FakeClock clock;
  ScrollModel model;
  model.applyDimensions(0, 1000, 100);
  Future<void> first = model.animateTo(400, Millis(200));
  EXPECT_TRUE(model.isScrolling());
  clock.advance(Millis(100));
  EXPECT_GT(model.offset(), 0);
  EXPECT_LT(model.offset(), 400);
  // A new activity replaces the animation and completes its future.
  Future<void> second = model.animateTo(800, Millis(200));
  clock.flush();
  EXPECT_TRUE(first.isCompleted());
  EXPECT_FALSE(second.isCompleted());
  clock.advance(Millis(200));
  EXPECT_EQ(model.offset(), 800);
  EXPECT_FALSE(model.isScrolling());
  EXPECT_TRUE(second.isCompleted());
}

// A glide to the end that is still running when a relayout moves the end (a history
// laid out above it, output below it) lands on the new end, at its time; a glide to
// an offset short of the end keeps its target.
TEST(ScrollModelTest, AGlideToTheEndFollowsTheEndWhenItMoves) {
  const struct {
    const char* what;
    double target;
    double newMax;
    double lands;
  } cases[] = {
      {"the end grows", 44, 4844, 4844},
      {"the end shrinks", 44, 30, 30},
      {"short of the end", 20, 4844, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    ScrollModel model;
    model.applyDimensions(0, 44, 340);
    model.animateTo(c.target, Millis(200));
    clock.advance(Millis(100));
    const double before = model.offset();
    model.applyDimensions(0, c.newMax, 340);
    clock.advance(Millis(50));
    if (c.target == 44) {
      EXPECT_GE(model.offset(), before + (c.newMax - 44) - 0.5) << "no step back from the end";
    }
    clock.advance(Millis(50));
    EXPECT_EQ(model.offset(), c.lands);
    EXPECT_FALSE(model.isScrolling());
  }
}

}  // namespace
}  // namespace wendrake
