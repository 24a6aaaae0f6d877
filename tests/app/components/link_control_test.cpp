// The link control: its spoken label, the queue pill's count and bump, the ring that
// turns for 8 s while changing, the badge per condition and its two tap targets.
#include "app/components/link_control.h"

#include <gtest/gtest.h>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <random>

#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

using L = LinkCondition;

LinkControlInputs linkInputs(L condition, int pending = 0, bool cloud = false, int latency = 0) {
  LinkControlInputs in;
  in.state.condition = condition;
  in.state.latencyMs = latency;
  in.pendingOperations = pending;
  in.viaCloudUnexpectedly = cloud;
  in.label = QStringLiteral("Connection, layout and settings");
  return in;
}

TEST(LinkControlText, SpokenLabelBadgesAndCounts) {
  struct Row {
    LinkState state;
    const char* spoken;
  };
  const Row rows[] = {
      {{L::ready, 0, false, 0}, "Terminal controls. Live."},
      {{L::ready, 1, false, 40}, "Terminal controls. Live. 40 milliseconds. 1 operation queued."},
      {{L::slow, 2, false, 900}, "Terminal controls. Live, slow. 900 milliseconds. 2 operations queued."},
      {{L::reconnecting, 150, true, 0},
       "Terminal controls. Reconnecting. 150 operations queued. traffic via cloud."},
      {{L::ready, 0, true, 0}, "Terminal controls. Live. traffic via cloud."},
      {{L::unavailable, 0, false, 0}, "Terminal controls. Unavailable."},
  };
  for (const Row& r : rows) EXPECT_EQ(linkControlSemanticsLabel(r.state), QString::fromUtf8(r.spoken));

  struct Badge {
    L condition;
    Glyph glyph;
  };
  for (const Badge& b : {Badge{L::ready, Glyph::none}, Badge{L::changing, Glyph::none}, Badge{L::inputLimited, Glyph::lock},
                         Badge{L::slow, Glyph::timer}, Badge{L::reconnecting, Glyph::unlink},
                         Badge{L::unavailable, Glyph::block}}) {
    EXPECT_EQ(linkControlBadge(b.condition), b.glyph) << linkControlLabel(b.condition).toStdString();
  }
  EXPECT_EQ(linkQueueCountText(1), QStringLiteral("1"));
  EXPECT_EQ(linkQueueCountText(99), QStringLiteral("99"));
  EXPECT_EQ(linkQueueCountText(100), QStringLiteral("99+"));
  EXPECT_EQ(linkQueueCountText(120), QStringLiteral("99+"));
}

TEST(LinkControlButton, TheRingTurnsForEightSecondsThenStandsStillAndGoesWithTheCondition) {
  FakeClock clock;
  LinkControl control;
  control.resize(control.sizeHint());
  control.setInputs(linkInputs(L::changing));
  EXPECT_TRUE(control.ringShown());
  EXPECT_TRUE(control.ringTurning());
  clock.advance(Millis(700));
  EXPECT_NEAR(control.ringProgress(), 0.5, 1e-9) << "one turn per 1400 ms";
  // The same condition again keeps the ring's timer.
  control.setInputs(linkInputs(L::changing, 0, false, 10));
  clock.advance(Millis(7299));
  EXPECT_TRUE(control.ringTurning());
  clock.advance(Millis(1));
  EXPECT_FALSE(control.ringTurning());
  EXPECT_TRUE(control.ringShown()) << "stopped, it stays drawn at its last angle";
  const double frozen = control.ringProgress();
  EXPECT_NEAR(frozen, 8000.0 / 1400 - 5, 1e-9);
  clock.advance(Millis(2000));
  EXPECT_EQ(control.ringProgress(), frozen);
  control.setInputs(linkInputs(L::ready));
  EXPECT_FALSE(control.ringShown());
  EXPECT_EQ(control.ringProgress(), 0);
  control.setInputs(linkInputs(L::slow));
  EXPECT_FALSE(control.ringTurning()) << "between other conditions the ring stays idle";
  control.setInputs(linkInputs(L::changing));
  EXPECT_TRUE(control.ringTurning()) << "a new change starts a new 8 s";
}

// Set-up retries swing the link between connecting and reconnecting; each swing
// started the ring anew, so a machine that never answered kept it turning for good.
TEST(LinkControlButton, RetriesThatNeverReachTheMachineShareOneEightSecondsOfRing) {
  FakeClock clock;
  LinkControl control;
  control.resize(control.sizeHint());
  control.setInputs(linkInputs(L::changing));
  clock.advance(Millis(5000));
  control.setInputs(linkInputs(L::reconnecting));
  clock.advance(Millis(3000));
  control.setInputs(linkInputs(L::changing));
  EXPECT_TRUE(control.ringTurning()) << "3 s of the 8 are left";
  EXPECT_FALSE(control.connectingTooLong());
  clock.advance(Millis(2999));
  EXPECT_TRUE(control.ringTurning());
  clock.advance(Millis(1));
  EXPECT_FALSE(control.ringTurning());
  EXPECT_TRUE(control.connectingTooLong());
  // What is wrong, and where to go: the button opens the connection's details.
  EXPECT_EQ(control.toolTip(),
            QStringLiteral("Connection, layout and settings · Connecting · Not connected yet, open for details"));
  EXPECT_EQ(control.accessibleName(), QStringLiteral("Terminal controls. Connecting. Not connected yet, open for details."));
  for (const L condition : {L::reconnecting, L::unavailable, L::changing}) {
    control.setInputs(linkInputs(condition));
    EXPECT_FALSE(control.ringTurning()) << linkControlLabel(condition).toStdString();
  }
  EXPECT_TRUE(control.connectingTooLong());
  // Once the link answers, the next wait turns the ring again.
  control.setInputs(linkInputs(L::inputLimited));
  EXPECT_FALSE(control.connectingTooLong());
  EXPECT_EQ(control.toolTip(), QStringLiteral("Connection, layout and settings · Live, input limited"));
  control.setInputs(linkInputs(L::changing));
  EXPECT_TRUE(control.ringTurning());
  clock.advance(kLinkRingStopAfter);
  EXPECT_FALSE(control.ringTurning());
}

// Random schedules of link conditions and clock moves: after every step the ring turns
// exactly while the link is changing and the 8 s since it last answered are not yet
// spent, and says it has been too long exactly when they are.
// WENDRAKE_LINK_RING_SEEDS (default 200), WENDRAKE_LINK_RING_FIRST_SEED replay or widen a run.
TEST(LinkControlButton, RingTimeUnderRandomSchedulesNeverExceedsEightSecondsPerWait) {
  const auto setting = [](const char* name, int fallback) {
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
  };
  const int seeds = setting("WENDRAKE_LINK_RING_SEEDS", 200);
  const int first = setting("WENDRAKE_LINK_RING_FIRST_SEED", 1);
  const L conditions[] = {L::changing, L::changing, L::reconnecting, L::unavailable, L::ready, L::slow, L::inputLimited};
  for (int seed = first; seed < first + seeds; ++seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    FakeClock clock;
    LinkControl control;
    L condition = L::changing;
    Millis left = kLinkRingStopAfter;  // the model's ring time until the link answers
    control.setInputs(linkInputs(condition));
    QStringList trace;
    for (int step = 0; step < 60; ++step) {
      if (random() % 2 == 0) {
        condition = conditions[random() % std::size(conditions)];
        if (condition == L::ready || condition == L::slow || condition == L::inputLimited) left = kLinkRingStopAfter;
        control.setInputs(linkInputs(condition, 0, false, static_cast<int>(random() % 50)));
        trace << QStringLiteral("set %1").arg(linkControlLabel(condition));
      } else {
        const Millis by(random() % 4000);
        if (condition == L::changing) left = std::max(Millis(0), left - by);
        clock.advance(by);
        trace << QStringLiteral("advance %1").arg(by.count());
      }
      const bool changing = condition == L::changing;
      ASSERT_EQ(control.ringTurning(), changing && left > Millis(0))
          << "seed " << seed << " step " << step << " (rerun with WENDRAKE_LINK_RING_FIRST_SEED=" << seed
          << " WENDRAKE_LINK_RING_SEEDS=1)\n" << trace.join(u'\n').toStdString();
      ASSERT_EQ(control.connectingTooLong(), changing && left <= Millis(0)) << "seed " << seed << " step " << step;
      ASSERT_EQ(control.ringShown(), changing) << "seed " << seed << " step " << step;
    }
  }
}

// The strip's spinner turned for as long as the link stayed lost. Once its owner says
// the wait has gone on too long, it stands still, says so and is the way to a retry.
TEST(ReconnectingStrip, AStalledStripStandsStillSaysWhyAndTakesTheClickForARetry) {
  FakeClock clock;
  QWidget stage;
  stage.resize(400, 120);
  int clicksBelow = 0;
  struct Below : QWidget {
    using QWidget::QWidget;
    std::function<void()> pressed;
    void mousePressEvent(QMouseEvent*) override { pressed(); }
  };
  auto* below = new Below(&stage);
  below->pressed = [&] { ++clicksBelow; };
  below->setGeometry(stage.rect());
  auto* strip = new ReconnectingStrip(&stage);
  strip->setGeometry(3, 3, 394, strip->sizeHint().height());
  int retries = 0;
  strip->onRetry = [&] { ++retries; };
  stage.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage));
  EXPECT_TRUE(strip->turning());
  EXPECT_EQ(strip->text(), QStringLiteral("Reconnecting · showing last output"));
  // Clicks go to the window, which finds the widget under the pointer.
  const auto clickOnStrip = [&] {
    QTest::mouseClick(stage.windowHandle(), Qt::LeftButton, Qt::NoModifier, strip->geometry().center());
  };
  clickOnStrip();
  EXPECT_EQ(retries, 0);
  EXPECT_EQ(clicksBelow, 1) << "a moving strip lets the click through to the terminal";

  strip->setStalled(true, QStringLiteral("The machine is not answering · showing last output"), QStringLiteral("Retry"));
  EXPECT_FALSE(strip->turning());
  EXPECT_EQ(strip->text(), QStringLiteral("The machine is not answering · showing last output"));
  EXPECT_EQ(strip->accessibleName(), QStringLiteral("The machine is not answering · showing last output · Retry"));
  clickOnStrip();
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(clicksBelow, 1);

  strip->setStalled(false);
  EXPECT_TRUE(strip->turning());
  EXPECT_EQ(strip->text(), QStringLiteral("Reconnecting · showing last output"));
}

TEST(LinkControlButton, TheQueuePillBumpsOnIncreaseAndIsItsOwnTarget) {
  FakeClock clock;
  LinkControl control;
  int primary = 0, secondary = 0;
  control.onPrimary = [&] { ++primary; };
  control.onSecondary = [&] { ++secondary; };
  control.setInputs(linkInputs(L::ready, 1));
  control.resize(control.sizeHint());
  EXPECT_NEAR(control.pillScale(), 1.0, 1e-9) << "a bump starts from the resting size";
  control.setInputs(linkInputs(L::ready, 120));
  EXPECT_NEAR(control.pillScale(), 1.0, 1e-9);
  clock.advance(Millis(200));
  EXPECT_NEAR(control.pillScale(), 1.22, 1e-9);
  control.setInputs(linkInputs(L::ready, 3));
  EXPECT_NEAR(control.pillScale(), 1.22, 1e-9) << "a decrease does not bump";
  control.resize(control.sizeHint());
  EXPECT_GE(control.width(), kLinkControlMinWidth);
  EXPECT_GE(control.height(), kLinkControlMinHeight);
  EXPECT_TRUE(control.accessibleName().contains(QStringLiteral("3 operations queued")));
  EXPECT_EQ(control.toolTip(), QStringLiteral("Connection, layout and settings · Live"));

  const QRect pill = control.pillRect();
  ASSERT_FALSE(pill.isEmpty());
  QTest::mouseClick(&control, Qt::LeftButton, {}, pill.center());
  EXPECT_EQ(secondary, 1);
  EXPECT_EQ(primary, 0);
  QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(8, control.height() / 2));
  EXPECT_EQ(primary, 1);
  // Without a queue action the pill is part of the one button.
  control.onSecondary = nullptr;
  QTest::mouseClick(&control, Qt::LeftButton, {}, pill.center());
  EXPECT_EQ(primary, 2);
  control.setInputs(linkInputs(L::ready, 0));
  EXPECT_TRUE(control.pillRect().isEmpty());
}

}  // namespace
}  // namespace wendrake
