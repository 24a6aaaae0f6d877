/*
 * Checks that a PushedUnderInputSheet moves its child up by the offset in a ValueHolder, read back
 * as a negative translation. With the sheet open and animations on, the move takes time on the
 * fake clock; otherwise it lands at once.
 */
#include <gtest/gtest.h>

#include "app/screens/terminal/components/pushed_under_input_sheet.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

class PushedUnderInputSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lift = new PushedUnderInputSheet(offset, new QWidget);
    lift->setFixedSize(400, 300);
    harness.mount(lift);
  }
  FakeClock clock;
  testing::WidgetHarness harness;
  ValueHolder<double> offset{0.0};
  PushedUnderInputSheet* lift = nullptr;
};

TEST_F(PushedUnderInputSheetTest, ZeroLeavesTheChildInPlaceAndClipped) {
  EXPECT_EQ(lift->child()->geometry(), QRect(0, 0, 400, 300));
  offset.replace(40);  // sheet closed: at once
  EXPECT_EQ(lift->child()->y(), -40);
  EXPECT_EQ(lift->child()->size(), lift->size());
}

TEST_F(PushedUnderInputSheetTest, AnimatesUpOver250AndDownOver200WhileTheSheetIsOpen) {
  lift->setInputSheetOpen(true);
  offset.replace(100);
  clock.advance(Millis(120));
  EXPECT_LT(lift->translation(), -1);
  EXPECT_GT(lift->translation(), -100);
  clock.advance(Millis(150));
  // 120 + 150 = 270 ms is past the 250 ms rise.
  EXPECT_NEAR(lift->translation(), -100, 1e-6);

  offset.replace(0);
  clock.advance(Millis(150));
  // At 150 ms the 200 ms way down is unfinished; at 230 ms it is over.
  EXPECT_LT(lift->translation(), -0.5);
  clock.advance(Millis(80));
  EXPECT_NEAR(lift->translation(), 0, 1e-6);
}

TEST_F(PushedUnderInputSheetTest, RetargetContinuesFromTheValueReached) {
  lift->setInputSheetOpen(true);
  offset.replace(100);
  clock.advance(Millis(100));
  const double reached = lift->translation();
  offset.replace(50);
  clock.advance(Millis(16));
  // The new leg starts where the old one stood, not at 0 or at -100.
  EXPECT_NEAR(lift->translation(), reached, 20);
  clock.advance(Millis(300));
  EXPECT_NEAR(lift->translation(), -50, 1e-6);
}

TEST_F(PushedUnderInputSheetTest, ReducedMotionAndClosingTheSheetMoveAtOnce) {
  lift->setInputSheetOpen(true);
  lift->setDisableAnimations(true);
  offset.replace(80);
  EXPECT_DOUBLE_EQ(lift->translation(), -80);
  lift->setDisableAnimations(false);
  offset.replace(30);
  clock.advance(Millis(50));
  EXPECT_NE(lift->translation(), -30);
  lift->setInputSheetOpen(false);  // no 200 ms return
  // The move was only 50 ms in. Closing the sheet ends it on its target without the clock moving.
  EXPECT_DOUBLE_EQ(lift->translation(), -30);
}

}  // namespace
}  // namespace wendrake
