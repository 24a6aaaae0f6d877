// The small shared components on the fake clock: working stripes, the sliding
// one-line text, the live relative time, the pane layout thumbnail; and the
// helpers that colour and size a widget's text and build a plain-text label.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/flowing_state_layer.h"
#include "app/components/one_line_marquee_text.h"
#include "app/components/pane_layout_mini_map.h"
#include "app/components/pane_signals.h"
#include "app/components/themed.h"
#include "app/utils/relative_age.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/motion_clock.h"
#include "runtime/ui/window_metrics.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

// Fixture for the widgets that move with time. WindowMetrics is one shared instance, so each case
// starts with motion allowed and puts the earlier setting back, even when an assertion ends the
// case early.
class SmallComponents : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = WindowMetrics::instance().reducedMotion();
    WindowMetrics::instance().setReducedMotion(false);
  }
  void TearDown() override { WindowMetrics::instance().setReducedMotion(saved_); }
  // Settles after moving the clock, so a check that follows sees the widgets after they have dealt
  // with the new time.
  void advance(Millis by) {
    clock_.advance(by);
    harness_.settle();
  }

  // Declared before the harness, so it is destroyed after it: the widgets can still read the time
  // while they are taken down.
  FakeClock clock_;
  testing::WidgetHarness harness_;

 private:
  bool saved_ = false;
};

TEST(FlowingStripes, SeedPhasesMatchTheirHashes) {
  EXPECT_DOUBLE_EQ(flowingStatePhase(QStringLiteral("session-rail")), 0.609);
  EXPECT_DOUBLE_EQ(flowingStatePhase(QString()), 0.0);
  // Seeds of the same shape must still land on different phases.
  EXPECT_NE(flowingStatePhase(QStringLiteral("session|01|a|m")), flowingStatePhase(QStringLiteral("session|02|b|m")));
}

TEST_F(SmallComponents, WorkingStripesRunOnTheClockStopWhenHiddenAndKeepStillOnRequest) {
  auto* layer = harness_.mount(new FlowingStateLayer(new QWidget));
  layer->resize(300, 40);
  layer->setStripes({Qt::white, 0.075, true, 8, false});
  EXPECT_FALSE(layer->animating()) << "an idle row asks for no frames";
  EXPECT_EQ(layer->value(), 0);

  layer->setActive(true);
  // repaint() paints at once, while update() would only queue it. The layer is painted before each
  // check that expects it to be animating.
  layer->repaint();
  EXPECT_TRUE(layer->animating());
  EXPECT_TRUE(MotionClock::instance().isRunning());
  const double before = layer->value();
  advance(700ms);  // a quarter of 2800 ms
  // The value wraps at 1, so a plain difference can be negative: from 0.9 to 0.15 it is -0.75, and
  // adding 1 before fmod gives the 0.25 that really passed.
  EXPECT_NEAR(std::fmod(layer->value() - before + 1, 1.0), 0.25, 1e-9);

  layer->hide();
  harness_.settle();
  EXPECT_FALSE(layer->animating()) << "hidden: no frames";
  layer->show();
  layer->repaint();
  EXPECT_TRUE(layer->animating());

  WindowMetrics::instance().setReducedMotion(true);
  harness_.settle();
  EXPECT_FALSE(layer->animating());
  // Reduced motion puts the stripes at one fixed value instead of freezing them wherever they
  // were.
  EXPECT_EQ(layer->value(), kFlowingStateStillValue);
  advance(1000ms);
  EXPECT_EQ(layer->value(), kFlowingStateStillValue) << "still while motion is reduced";

  WindowMetrics::instance().setReducedMotion(false);
  layer->repaint();
  EXPECT_TRUE(layer->animating()) << "lifting the request starts the stripes again";
  layer->setActive(false);
  EXPECT_FALSE(layer->animating());
}

TEST_F(SmallComponents, StripesOutsideTheirViewportStopAskingForFrames) {
  auto* area = harness_.mount(new QScrollArea);
  area->resize(300, 100);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  FlowingStateLayer* last = nullptr;
  // Twenty rows of 40 px need at least 800 px in an area 100 px high, so the last row lies far
  // below the visible part.
  for (int i = 0; i < 20; ++i) {
    last = new FlowingStateLayer(new QWidget);
    last->setFixedHeight(40);
    last->setActive(true);
    column->addWidget(last);
  }
  // The rows are in place before setWidget(), which also makes the scroll area the owner of the
  // content.
  area->setWidget(content);
  area->setWidgetResizable(true);
  harness_.settle();
  last->repaint();
  advance(50ms);
  EXPECT_FALSE(last->animating()) << "scrolled out of view";
}

TEST_F(SmallComponents, TheMarqueeWaitsThenSlidesAt32PixelsPerSecond) {
  // 16 px at 32 px per second would take 500 ms, so the 1200 ms minimum applies; 64 px takes its
  // natural 2000 ms.
  EXPECT_EQ(marqueeLegDuration(16), 1200ms);
  EXPECT_EQ(marqueeLegDuration(64), 2000ms);

  auto* text = harness_.mount(new OneLineMarqueeText(QStringLiteral("a long project name that cannot fit here")));
  text->setFixedSize(60, 20);
  harness_.settle();
  ASSERT_GT(text->overflow(), 0.5);
  EXPECT_TRUE(text->startPending());
  // 899 ms and then 1 ms pin the wait to exactly 900 ms from both sides.
  advance(899ms);
  EXPECT_EQ(text->offset(), 0) << "waits 900 ms";
  advance(1ms);
  EXPECT_TRUE(text->running());
  advance(1000ms);
  // In 1200 ms the text covers 38.4 px at full speed. A shorter overflow would be stretched to the
  // minimum leg and move slower, and the 32 px below would not hold.
  ASSERT_GT(text->overflow(), 40.0) << "long enough that a leg lasts more than 1200 ms";
  EXPECT_NEAR(text->offset(), 32.0, 0.5) << "32 px in the first second";

  // The same size and text again: no restart.
  text->setFixedSize(60, 20);
  text->setText(text->text());
  EXPECT_TRUE(text->running());

  WindowMetrics::instance().setReducedMotion(true);
  harness_.settle();
  EXPECT_FALSE(text->running());
  // Stopping puts the text back at its start, so a reader who wants no motion sees the beginning
  // of the name.
  EXPECT_EQ(text->offset(), 0);
  WindowMetrics::instance().setReducedMotion(false);
  harness_.settle();
  EXPECT_TRUE(text->startPending()) << "starts over after the pause";

  // Widening ends the movement and also cancels the start that was still pending from the lines
  // above.
  text->setFixedSize(900, 20);
  harness_.settle();
  EXPECT_FALSE(text->running());
  EXPECT_FALSE(text->startPending()) << "fits: never moves";
}

TEST_F(SmallComponents, TheRelativeTimeRefreshesEverySecondAndRepaintsOnlyOnChange) {
  // The age starts at 50 s. After 5 s it is 55 s and still reads "now"; after 10 s it reaches 60 s
  // and turns into "1m ago".
  const QDateTime then = QDateTime::fromMSecsSinceEpoch(clock_.wallMillis() - 50'000);
  // The formatter reads the clock at every call, so the same fixed moment gives a new text as time
  // passes.
  auto* label = harness_.mount(new LiveRelativeTime(then, [this](const QDateTime& t) {
    return formatRelativeAge(clock_.wallMillis(), t.toMSecsSinceEpoch(), kRelativeAgeTerminal);
  }));
  EXPECT_EQ(label->label(), QStringLiteral("now"));
  // Counting from here leaves out the changes made while the label was set up.
  const int changes = label->labelChanges();
  advance(5s);
  EXPECT_EQ(label->labelChanges(), changes) << "same text, no repaint";
  advance(5s);
  EXPECT_EQ(label->label(), QStringLiteral("1m ago"));
  EXPECT_EQ(label->labelChanges(), changes + 1);
}

// Takes the place of measuring real text, so the expected font size does not depend on the fonts
// installed.
bool miniMapFitsUpTo6(const QString&, double size, const QSizeF& room) { return size <= 6 && room.width() > 0; }

TEST(ThemedHelpers, AlphaIsClampedAndTheColourKept) {
  // The base is partly transparent on purpose: withAlpha must replace its alpha, not multiply it.
  // Multiplying would give about 0.235 for 0.3.
  const QColor base(10, 20, 30, 200);
  struct Case {
    double alpha;
    double expected;
  };
  for (const Case& c : {Case{0.3, 0.3}, Case{0, 0}, Case{1, 1}, Case{1.5, 1}, Case{-0.2, 0}}) {
    SCOPED_TRACE(c.alpha);
    const QColor out = withAlpha(base, c.alpha);
    // Tight enough to catch rounding to 8 bits, where 0.3 would become 77/255, about 0.302.
    EXPECT_NEAR(out.alphaF(), c.expected, 1e-4);
    // rgb() reports an opaque colour whatever the alpha, so this compares red, green and blue
    // only.
    EXPECT_EQ(out.rgb(), base.rgb());
  }
}

TEST(ThemedHelpers, TextColourAndFontSizeChangeOnlyWhatTheyName) {
  QLabel label;
  QPalette pal = label.palette();
  // A marked background and, below, a bold italic font show up a helper that builds a new palette
  // or font instead of changing the widget's own.
  pal.setColor(QPalette::Window, QColor(1, 2, 3));
  label.setPalette(pal);
  QFont font(QStringLiteral("Sans"));
  font.setBold(true);
  font.setItalic(true);
  label.setFont(font);

  setTextColour(&label, QColor(200, 100, 50));
  setFontPixelSize(&label, 17);

  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(200, 100, 50));
  EXPECT_EQ(label.palette().color(QPalette::Window), QColor(1, 2, 3));
  EXPECT_EQ(label.font().pixelSize(), 17);
  EXPECT_TRUE(label.font().bold());
  EXPECT_TRUE(label.font().italic());
  EXPECT_EQ(label.font().family(), font.family());
}

TEST(ThemedHelpers, APlainTextLabelShowsMarkupAsTyped) {
  QWidget parent;
  const TextStyle style = sizedRole(AppTheme::dark().text.bodyMedium, 13, true);
  // QLabel guesses the format by default and would render these tags, hence the check for
  // Qt::PlainText. The parent owns the label, so nothing deletes it here.
  QLabel* label = plainTextLabel(QStringLiteral("<b>x</b> & <i>y</i>"), style, QColor(9, 8, 7), &parent,
                                 QStringLiteral("note"));
  EXPECT_EQ(label->parentWidget(), &parent);
  EXPECT_EQ(label->objectName(), QStringLiteral("note"));
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), QStringLiteral("<b>x</b> & <i>y</i>"));
  EXPECT_EQ(label->font().pixelSize(), style.font(QFont()).pixelSize());
  EXPECT_EQ(label->font().weight(), style.font(QFont()).weight());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(9, 8, 7));
}

TEST(PaneLayoutMiniMap, PanesScaleIntoTheBoxWithAGapBetweenThem) {
  const QList<MiniMapCell> one = layoutMiniMap({{QStringLiteral("%1"), 0, 0, 80, 24}}, QStringLiteral("%1"), {40, 12});
  ASSERT_EQ(one.size(), 1);
  EXPECT_EQ(one[0].rect, QRectF(0, 0, 40, 12)) << "one pane fills the box, no gap";
  EXPECT_TRUE(one[0].active);

  // 80 by 24 cells go into 80 by 48, a scale of 1 across and 2 down. Each pane gets 40 by 48 and
  // gives up 1 on its right and bottom edges, leaving 39 by 47.
  const QList<MiniMapCell> two = layoutMiniMap(
      {{QStringLiteral("%12"), 0, 0, 40, 24}, {QStringLiteral("7"), 40, 0, 40, 24}}, QStringLiteral("%12"), {80, 48},
      miniMapFitsUpTo6);
  ASSERT_EQ(two.size(), 2);
  EXPECT_EQ(two[0].rect, QRectF(0, 0, 39, 47));
  EXPECT_EQ(two[1].rect, QRectF(40, 0, 39, 47));
  EXPECT_EQ(two[0].label, QStringLiteral("12")) << "no leading %";
  EXPECT_EQ(two[1].label, QStringLiteral("7")) << "an id without % as it is";
  // 6 is the largest size that miniMapFitsUpTo6 accepts.
  EXPECT_EQ(two[0].fontSize, 6);

  EXPECT_TRUE(layoutMiniMap({{QStringLiteral("%1"), 0, 0, 0, 24}, {QStringLiteral("%2"), 0, 0, 0, 10}}, {}, {40, 12})
                  .isEmpty())
      << "zero widths draw nothing";
  EXPECT_TRUE(layoutMiniMap({}, {}, {40, 12}).isEmpty());
  // The first pane has 8 of 80 columns in a box 80 wide, so it is 8 wide even before the gap is
  // taken off.
  const QList<MiniMapCell> small = layoutMiniMap({{QStringLiteral("%1"), 0, 0, 8, 24}, {QStringLiteral("%2"), 8, 0, 72, 24}},
                                                 {}, {80, 24}, miniMapFitsUpTo6);
  EXPECT_TRUE(small[0].label.isEmpty()) << "under 9 wide: no label";
}

}  // namespace
}  // namespace wendrake
