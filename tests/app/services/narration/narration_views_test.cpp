// The narration bubble and status icon offscreen, with pictures of their phases.
#include <gtest/gtest.h>

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "app/components/narration_bubble.h"
#include "app/components/narration_status_icon.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// One bubble goes through all the phases in sequence, and later checks depend on earlier views,
// such as the transcript that must survive into the error phase. The fake clock holds each
// animation still between checks.
TEST(NarrationBubbleView, LabelsColoursAndTheTranscriptOnShow) {
  FakeClock clock;
  testing::WidgetHarness harness({}, QSize(480, 400));
  int taps = 0;
  auto* bubble = harness.mount(new NarrationBubble(QStringLiteral("pane:c/%1"), [&taps] { ++taps; }));
  // It fades in while sliding 12 px down into place, then wears its shadow again.
  ASSERT_TRUE(bubble->isVisible());
  EXPECT_EQ(bubble->appearShift(), 12);
  // The two advances add up to 260 ms: at 110 ms the slide has to be under way, and by 260 ms it
  // has to be over.
  clock.advance(Millis(110));
  EXPECT_GT(bubble->appearShift(), 0);
  EXPECT_LT(bubble->appearShift(), 12);
  clock.advance(Millis(150));
  EXPECT_EQ(bubble->appearShift(), 0);
  harness.settle();
  // A Qt widget holds one graphics effect at a time, so the cast tells the shadow from any other
  // effect used for the fade.
  EXPECT_NE(qobject_cast<QGraphicsDropShadowEffect*>(bubble->graphicsEffect()), nullptr);

  bubble->setView({NarrationPhase::requesting, {}, {}});
  EXPECT_EQ(bubble->label(), QStringLiteral("Thinking…"));
  EXPECT_TRUE(bubble->showsSpinner());
  (void)harness.renderToPng(QStringLiteral("narration_bubble_thinking"));

  bubble->setView({NarrationPhase::speaking, QStringLiteral("The demo pane shows a shell."), {}});
  harness.settle();
  EXPECT_EQ(bubble->label(), QStringLiteral("Speaking"));
  EXPECT_FALSE(bubble->showsSpinner());
  EXPECT_EQ(bubble->shownTranscript(), QStringLiteral("The demo pane shows a shell."));
  // Earlier views may already have scrolled, so the checks compare with this count rather than
  // with a fixed number.
  const int scrolls = bubble->transcriptScrolls();
  bubble->setView({NarrationPhase::speaking, QStringLiteral("The demo pane shows a shell."), {}});
  harness.settle();
  EXPECT_EQ(bubble->transcriptScrolls(), scrolls);  // unchanged: no scroll
  bubble->setView({NarrationPhase::speaking, QStringLiteral("The demo pane shows a shell. Nothing runs."), {}});
  harness.settle();
  EXPECT_EQ(bubble->transcriptScrolls(), scrolls + 1);
  (void)harness.renderToPng(QStringLiteral("narration_bubble_speaking"));

  // A transcript taller than the card eases to its end instead of jumping there.
  QString longer;
  // Forty sentences are enough to overflow the card, which the scroll bar's maximum confirms
  // below.
  for (int i = 0; i < 40; ++i) longer += QStringLiteral("Sentence %1 of the narration. ").arg(i);
  bubble->setView({NarrationPhase::speaking, longer, {}});
  // The scroll range is known only after layout, so the widgets settle before the bar is read. The
  // easing itself waits for the fake clock.
  harness.settle();
  QScrollBar* bar = bubble->findChild<QScrollArea*>(QStringLiteral("narration-bubble-scroll"))->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  clock.advance(Millis(60));
  // At 60 ms the bar must be strictly between its ends, which rules out both a jump and an
  // animation that has not begun. After 260 ms in all it must have arrived.
  EXPECT_GT(bar->value(), 0);
  EXPECT_LT(bar->value(), bar->maximum());
  clock.advance(Millis(200));
  EXPECT_EQ(bar->value(), bar->maximum());

  // Over: the last transcript stays; a failure shows its trimmed text in the error colour.
  bubble->setView({NarrationPhase::error, {}, QStringLiteral("  No audio output device  ")});
  EXPECT_EQ(bubble->label(), QStringLiteral("No audio output device"));
  EXPECT_EQ(bubble->shownTranscript(), longer);
  (void)harness.renderToPng(QStringLiteral("narration_bubble_failed"));
  // Only spaces are left of this message, so trimming empties it and the label falls back to a
  // general text.
  bubble->setView({NarrationPhase::error, {}, QStringLiteral("   ")});
  EXPECT_EQ(bubble->label(), QStringLiteral("Couldn’t summarize"));
  bubble->setView({NarrationPhase::idle, {}, {}});
  EXPECT_EQ(bubble->label(), QStringLiteral("Summary"));

  // The close button and the card share one callback. Exactly one tap after this click shows that
  // it does not also count as a click on the card around the button.
  ASSERT_TRUE(harness.click(QStringLiteral("narration-bubble-close")));
  EXPECT_EQ(taps, 1);
  ASSERT_TRUE(harness.click(QStringLiteral("narration-bubble")));
  EXPECT_EQ(taps, 2);
}

TEST(NarrationStatusIconView, SizesAnimationAndEffect) {
  FakeClock clock;
  testing::WidgetHarness harness({}, QSize(200, 60));
  auto* row = harness.mount(new QWidget);
  std::vector<NarrationStatusIcon*> icons;
  int x = 8;
  // The order fixes the indices used below: 0 idle, 1 requesting, 2 synthesizing, 3 speaking and 4
  // error.
  for (const NarrationPhase phase : {NarrationPhase::idle, NarrationPhase::requesting, NarrationPhase::synthesizing,
                                     NarrationPhase::speaking, NarrationPhase::error}) {
    auto* icon = new NarrationStatusIcon(phase, 22, std::nullopt, std::nullopt, row);
    icon->resize(icon->sizeHint());
    icon->move(x, 8);
    icon->show();
    // Icons differ in width, so each is placed by the one before: after the 22 px idle icon at 8,
    // the next stands at 8 + 22 + 6 = 36.
    x += icon->sizeHint().width() + 6;
    icons.push_back(icon);
  }
  EXPECT_EQ(icons[0]->sizeHint(), QSize(22, 22));
  // The same nominal size of 22 needs a 32 px box while speaking, so a layout must use the size
  // hint, not the size passed in.
  EXPECT_EQ(icons[3]->sizeHint(), QSize(32, 32));
  EXPECT_FALSE(icons[0]->isAnimating());
  EXPECT_TRUE(icons[1]->isAnimating());
  EXPECT_FALSE(icons[4]->isAnimating());
  EXPECT_EQ(icons[2]->effectColor(), QColor::fromRgba(kNarrationAmber));
  clock.advance(Millis(350));
  (void)harness.renderToPng(QStringLiteral("narration_status_icons"));

  NarrationStatusIcon* speaking = icons[3];
  // This icon has been animating for 350 ms. Leaving the phase has to stop it and set its value
  // back to 0, and entering again starts from 0 instead of where it stopped.
  speaking->setPhase(NarrationPhase::idle);
  EXPECT_FALSE(speaking->isAnimating());
  EXPECT_EQ(speaking->animationValue(), 0.0);
  speaking->setPhase(NarrationPhase::speaking);
  EXPECT_TRUE(speaking->isAnimating());
  EXPECT_NEAR(speaking->animationValue(), 0.0, 1e-9);

  // The two synthesizing values lie 0.06 above and below 0.20, a quarter and three quarters of the
  // way through the cycle.
  EXPECT_NEAR(narrationFxDiscOpacity(NarrationPhase::synthesizing, 0.25), 0.26, 1e-9);
  EXPECT_NEAR(narrationFxDiscOpacity(NarrationPhase::synthesizing, 0.75), 0.14, 1e-9);
  EXPECT_NEAR(narrationFxDiscOpacity(NarrationPhase::speaking, 0.4), 0.16, 1e-9);
}

}  // namespace
}  // namespace wendrake
