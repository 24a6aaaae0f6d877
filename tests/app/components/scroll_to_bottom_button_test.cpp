// The scroll-to-bottom button's state on the fake clock, its key, and its click.
#include <memory>

#include <QTest>
#include <gtest/gtest.h>

#include "app/components/scroll_to_bottom_button.h"
#include "app/services/haptics/haptic_feedback.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Mounts the button in a small window and moves time by hand, so the 3 s countdown and the colour
// fade can be checked at exact moments.
class ScrollToBottomButtonTest : public ::testing::Test {
 protected:
  void advance(Millis by) {
    clock.advance(by);
    harness.settle();
  }

  // Declared before the harness, so it is destroyed after it and outlives the mounted widgets.
  FakeClock clock;
  testing::WidgetHarness harness{{}, QSize(200, 200)};
};

TEST_F(ScrollToBottomButtonTest, ShowEmphasisesFor3sRestartingOnEachCallThenStaysFaintUntilHidden) {
  auto* button = harness.mount(new ScrollToBottomButton);
  ScrollToBottomButtonState& state = button->state();
  EXPECT_FALSE(state.visible());
  EXPECT_TRUE(button->isHidden()) << "a hidden button takes no space and no clicks";

  state.show();
  EXPECT_TRUE(state.visible());
  EXPECT_TRUE(state.emphasised());
  EXPECT_FALSE(button->isHidden());
  EXPECT_DOUBLE_EQ(button->emphasis(), 1.0) << "appearing is drawn emphasised at once";
  advance(Millis(2000));
  state.show();  // restarts the 3 s
  // This is 4900 ms after the first show() but 2900 ms after the second, so the button is
  // emphasised only if the second call restarted the countdown. The next 100 ms complete the 3 s.
  advance(Millis(2900));
  EXPECT_TRUE(state.emphasised());
  advance(Millis(100));
  EXPECT_FALSE(state.emphasised());
  EXPECT_TRUE(state.visible()) << "after 3 s it is faint, still there";
  EXPECT_FALSE(state.emphasisTimerActive());
  // Halfway through the 300 ms fade, so the value lies strictly between 0 and 1; 200 ms more takes
  // it past the end.
  advance(Millis(150));
  EXPECT_GT(button->emphasis(), 0.0) << "the colours fade over 300 ms";
  EXPECT_LT(button->emphasis(), 1.0);
  advance(Millis(200));
  EXPECT_DOUBLE_EQ(button->emphasis(), 0.0);

  state.showPersistent();
  advance(Millis(10000));
  EXPECT_TRUE(state.emphasised()) << "persistent: no timer";
  EXPECT_FALSE(state.emphasisTimerActive());

  state.show();
  state.hide();
  EXPECT_FALSE(state.visible());
  EXPECT_FALSE(state.emphasised());
  EXPECT_FALSE(state.emphasisTimerActive()) << "hide cancels the 3 s";
  EXPECT_TRUE(button->isHidden());
}

TEST_F(ScrollToBottomButtonTest, TheKeyFindsNoStateOnceTheButtonIsGone) {
  ScrollToBottomButtonKey key;
  EXPECT_EQ(key.currentState(), nullptr);
  auto* button = harness.mount(new ScrollToBottomButton);
  key.attach(button);
  ASSERT_NE(key.currentState(), nullptr);
  // Starts the countdown, so that the button is deleted with its timer still pending.
  key.currentState()->show();
  delete button;
  EXPECT_EQ(key.currentState(), nullptr);
  advance(Millis(5000));  // the 3 s timer died with the button
}

TEST_F(ScrollToBottomButtonTest, AClickOnTheButtonRunsItsActionAndAPressDraggedOffDoesNot) {
  auto* holder = harness.mount(new QWidget);
  holder->resize(200, 200);
  auto* button = new ScrollToBottomButton(holder);
  button->placeAtBottomRightOf(holder, 8);
  int pressed = 0;
  button->onPressed = [&] { ++pressed; };
  button->state().show();
  harness.settle();
  // QRect::right() is left + width - 1, hence the extra 1: in a 200 wide holder with a margin of 8
  // the last column is 191.
  EXPECT_EQ(button->geometry().right(), 200 - 1 - 8);
  EXPECT_EQ(button->geometry().bottom(), 200 - 1 - 8);
  // Nothing settles between this and the check, so the button has to move during the resize
  // itself, to (291, 241).
  holder->resize(300, 250);
  EXPECT_EQ(button->geometry().bottomRight(), QPoint(300 - 1 - 8, 250 - 1 - 8)) << "it follows its anchor";

  // The counter is shared by the whole process, so only its growth is compared.
  const int ticks = HapticFeedback::lightImpactCount();
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(HapticFeedback::lightImpactCount(), ticks + 1) << "a light tick before the action";
  QTest::mousePress(button, Qt::LeftButton);
  // The point is relative to the button, so the release lands outside it and must cause neither
  // the action nor a tick.
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, -20));
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(HapticFeedback::lightImpactCount(), ticks + 1);
}

}  // namespace
}  // namespace wendrake
