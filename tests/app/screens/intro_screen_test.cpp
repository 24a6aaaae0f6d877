/*
 * Plays IntroScreen on a fake clock: a splash lies over a child widget, holds, fades and is then
 * removed, leaving the child. The cases check the timing, the colours of the image and an early
 * close. The clock is created before the harness, so the widgets are gone before it is.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "app/screens/intro_screen.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/frame_scheduler.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

TEST(IntroScreen, HoldsThenFadesOutAndLeavesForGood) {
  FakeClock clock;
  testing::WidgetHarness harness({}, QSize(400, 300));
  auto* button = new QPushButton(QStringLiteral("below"));
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  auto* intro = harness.mount(new IntroScreen(button, kIntroHold, kIntroFade));
  auto* splash = harness.find(QString::fromLatin1(kIntroSplashName));
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->geometry(), intro->rect());
  EXPECT_TRUE(splash->testAttribute(Qt::WA_TransparentForMouseEvents));

  // The page below is usable while the splash is up.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);

  // One millisecond short of the 1200 ms hold, so the splash is still fully opaque. The next step
  // ends the hold and goes 250 ms into the 500 ms fade, about half opacity.
  clock.advance(1199ms);
  EXPECT_TRUE(intro->splashShown());
  EXPECT_EQ(intro->splashOpacity(), 1.0);
  clock.advance(1ms + 250ms);
  EXPECT_TRUE(intro->splashShown());
  EXPECT_NEAR(intro->splashOpacity(), 0.5, 0.05);
  clock.advance(250ms);
  harness.settle();
  EXPECT_FALSE(intro->splashShown());
  EXPECT_EQ(harness.find(QString::fromLatin1(kIntroSplashName)), nullptr);
  EXPECT_EQ(intro->child(), button);
  const QImage shot(harness.renderToPng(QStringLiteral("intro_done")));
  EXPECT_FALSE(shot.isNull());
}

TEST(IntroScreen, SplashCoversTheWindowWithItsImage) {
  FakeClock clock;
  testing::WidgetHarness harness({}, QSize(480, 320));
  harness.mount(new IntroScreen(new QWidget, kIntroHold, kIntroFade));
  const QImage shot = harness.window().grab().toImage();
  auto nearBlue = [](const QColor& c) {
    // Allows each channel to be off by up to 7, so small rendering differences do not matter.
    return std::abs(c.red() - 0x7B) < 8 && std::abs(c.green() - 0xC3) < 8 && std::abs(c.blue() - 0xE0) < 8;
  };
  // The blue shows at the edges; the drawing sits in the middle.
  EXPECT_TRUE(nearBlue(shot.pixelColor(2, 2)));
  EXPECT_TRUE(nearBlue(shot.pixelColor(shot.width() - 3, shot.height() - 3)));
  EXPECT_FALSE(nearBlue(shot.pixelColor(shot.width() / 2, shot.height() / 2)));
}

TEST(IntroScreen, GoingAwayEarlyCancelsTheSplash) {
  FakeClock clock;
  {
    testing::WidgetHarness harness;
    harness.mount(new IntroScreen(new QWidget, kIntroHold, kIntroFade));
    // Leaves the scope 100 ms into the fade, while the animation is running. An animation that
    // outlived its widget would keep the frame scheduler ticking.
    clock.advance(1300ms);
  }
  clock.advance(2s);
  EXPECT_FALSE(FrameScheduler::instance().isTicking());
}

}  // namespace
}  // namespace wendrake
