/*
 * Drives a mounted text view with a fake clock to check when new terminal output glides to the
 * bottom, when it jumps there and when the reader's position is kept. show() sets the text and
 * lays it out at once, so the follow decision and the unmoved offset can be read before frames()
 * advances time and lets motion happen. Tables of cases share the fixture's view and give each
 * case its own pane key. The last test leaves the view out and ticks the scroll activity by hand.
 */
#include <gtest/gtest.h>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/components/terminal_text/tail_follow_scroll_activity.h"
#include "app/services/terminal/terminal_scroll_anchor.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/scroll_model.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Rows are numbered from `from` with no newline after the last, so tailTestRows(43) is
// tailTestRows(40) plus three rows, a pure append, while another stem changes every row.
QString tailTestRows(int count, int from = 0, const QString& stem = QStringLiteral("line ")) {
  QStringList rows;
  for (int i = from; i < from + count; ++i) rows.append(stem + QString::number(i));
  return rows.join(QLatin1Char('\n'));
}

class TailFollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = new AnsiTextView;
    view->setDisplaySettings(14, QStringLiteral("JetBrains Mono"), true);
    harness.mount(view);
    harness.resize(800, 300);
    view->setFixedSize(800, 240);
    harness.settle();
  }
  AnsiTextViewInputs inputs(const QString& text) {
    AnsiTextViewInputs in;
    in.cols = 80;
    in.rows = 10;
    in.text = text;
    // Starts and stops of the glide are recorded in order, so a test can tell one continued
    // motion, {true, false}, from two.
    in.onTailFollowAnimatingChanged = [this](bool on) { animating.push_back(on); };
    return in;
  }
  void show(AnsiTextViewInputs in) {
    view->setInputs(std::move(in));
    view->prepareVisibleRows();
  }
  // One step is 16 ms, so frames(2) is 32 ms and frames(25) is 400 ms, which the tests take as
  // long enough for a glide to end.
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      clock.advance(Millis(16));
      harness.settle();
    }
  }
  ScrollModel& scroll() { return view->scrollModel(); }

  FakeClock clock;
  testing::WidgetHarness harness;
  AnsiTextView* view = nullptr;
  std::vector<bool> animating;
};

TEST_F(TailFollowTest, AppendedOutputGlidesToTheNewBottom) {
  show(inputs(tailTestRows(40)));
  frames(2);
  ASSERT_GT(scroll().maxExtent(), 0);
  EXPECT_DOUBLE_EQ(scroll().offset(), scroll().maxExtent());
  const double before = scroll().offset();

  show(inputs(tailTestRows(43)));
  EXPECT_EQ(view->lastTailFollowDecision(), TailFollowSkip::eligible);
  EXPECT_DOUBLE_EQ(scroll().offset(), before);  // nothing moves before the frame
  frames(2);
  EXPECT_TRUE(view->tailFollowRunning());
  EXPECT_GT(scroll().offset(), before);
  EXPECT_LT(scroll().offset(), scroll().maxExtent());

  // More output during the motion retargets it: one start, one end.
  show(inputs(tailTestRows(45)));
  frames(25);
  EXPECT_FALSE(view->tailFollowRunning());
  EXPECT_DOUBLE_EQ(scroll().offset(), scroll().maxExtent());
  EXPECT_EQ(animating, (std::vector<bool>{true, false}));
}

TEST_F(TailFollowTest, PreviousFrameStaysUntilTheGlideFirstMoves) {
  struct Case {
    const char* name;
    // What happens after the grown text came: none lets the glide start.
    std::function<void(AnsiTextViewInputs&)> interrupt;
    QString lastRowAfter;
  };
  const std::vector<Case> cases = {
      {"the glide's first move", nullptr, QStringLiteral("line 42")},
      {"a rewrite before the frame", [this](AnsiTextViewInputs& in) {
         in.text = tailTestRows(44, 0, QStringLiteral("other "));
         show(in);
       }, QStringLiteral("other 43")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnsiTextViewInputs first = inputs(tailTestRows(40));
    first.paneKey = QString::fromLatin1(c.name);
    first.cursorVisible = true;
    first.cursorX = 7;
    first.cursorY = 9;
    show(first);
    frames(2);
    const int shownCursorRow = view->layout().cursorRow;

    AnsiTextViewInputs grown = first;
    grown.text = tailTestRows(43);
    grown.cursorX = 2;
    show(grown);
    const AnsiTextViewLayout& held = view->layout();
    ASSERT_TRUE(held.presentingStagedFrame);
    EXPECT_EQ(held.lineCount, 43);
    EXPECT_EQ(held.rows.at(39).plainText(), QStringLiteral("line 39"));
    EXPECT_TRUE(held.rows.at(42).plainText().isEmpty());  // padded to the new count
    EXPECT_EQ(held.cursorRow, shownCursorRow);
    EXPECT_EQ(held.cursorCol, 7);
    EXPECT_EQ(held.plainLines.size(), 43);  // the document itself is the new one

    if (c.interrupt) {
      c.interrupt(grown);
    } else {
      frames(3);
      EXPECT_TRUE(view->tailFollowRunning());
      view->prepareVisibleRows();
    }
    EXPECT_FALSE(view->layout().presentingStagedFrame);
    EXPECT_EQ(view->layout().rows.last().plainText(), c.lastRowAfter);
    frames(25);
  }
}

TEST_F(TailFollowTest, DecisionsThatJumpOrStay) {
  struct Case {
    const char* name;
    std::function<void(AnsiTextViewInputs&)> tweak;
    QString next;
    TailFollowSkip decision;
    bool reachesBottom;
  };
  const QString rewritten = tailTestRows(43, 0, QStringLiteral("other "));
  const std::vector<Case> cases = {
      {"alternate screen", [](AnsiTextViewInputs& in) { in.alternateOn = true; }, tailTestRows(43),
       TailFollowSkip::alternateScreen, true},
      {"mouse reporting", [](AnsiTextViewInputs& in) { in.mouseReportingOn = true; }, tailTestRows(43),
       TailFollowSkip::agentTui, true},
      {"rewritten history", [](AnsiTextViewInputs&) {}, rewritten, TailFollowSkip::documentRewritten, true},
      {"shrunk", [](AnsiTextViewInputs&) {}, tailTestRows(35), TailFollowSkip::documentNotGrown, true},
      {"auto follow off", [](AnsiTextViewInputs& in) { in.autoFollow = false; }, tailTestRows(43),
       TailFollowSkip::autoFollowDisabled, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    animating.clear();
    AnsiTextViewInputs first = inputs(tailTestRows(40));
    first.paneKey = QString::fromLatin1(c.name);  // a fresh pane per case
    // The tweak is made on the first inputs and copied into `next`, so the mode holds for both
    // texts and the text is all that changes between them.
    c.tweak(first);
    show(first);
    frames(2);
    AnsiTextViewInputs next = first;
    next.text = c.next;
    show(next);
    EXPECT_EQ(view->lastTailFollowDecision(), c.decision);
    EXPECT_FALSE(view->layout().presentingStagedFrame);  // only an eligible follow holds rows back
    frames(2);
    EXPECT_FALSE(view->tailFollowRunning());  // jumps never animate
    EXPECT_EQ(scroll().offset() == scroll().maxExtent(), c.reachesBottom);
    EXPECT_TRUE(animating.empty());
  }
}

TEST_F(TailFollowTest, ReaderAboveTheBottomIsNotPulledBack) {
  show(inputs(tailTestRows(40)));
  frames(2);
  // The two distances lie on either side of what still counts as attached: 3.0 above the bottom
  // stays, 1.5 above follows. The text grows from 40 to 50 rows, then from 50 to 60 in the same
  // pane.
  for (auto [above, rows] : {std::pair{3.0, 50}, std::pair{1.5, 60}}) {
    SCOPED_TRACE(above);
    // jumpTo does not count as a user scroll. After a drag, the 1.5 round would be held still for
    // the 320 ms that frames(20) covers.
    scroll().jumpTo(scroll().maxExtent() - above);
    const double reading = scroll().offset();
    show(inputs(tailTestRows(rows)));
    frames(20);
    if (above > 2) {
      EXPECT_EQ(view->lastTailFollowDecision(), TailFollowSkip::notAttached);
      EXPECT_DOUBLE_EQ(scroll().offset(), reading);
    } else {
      EXPECT_DOUBLE_EQ(scroll().offset(), scroll().maxExtent());
    }
  }
}

TEST_F(TailFollowTest, NoFollowWithin1500MsOfAUserScroll) {
  for (int quiet : {1200, 1600}) {
    SCOPED_TRACE(quiet);
    AnsiTextViewInputs first = inputs(tailTestRows(40));
    first.paneKey = QString::number(quiet);
    show(first);
    frames(2);
    // The user drags up and back down to the bottom; layouts see it scrolling.
    scroll().dragBy(-40);
    show(first);
    scroll().dragBy(40);
    scroll().dragEnd();
    show(first);
    clock.advance(Millis(quiet));
    harness.settle();
    const double before = scroll().offset();
    AnsiTextViewInputs grown = first;
    grown.text = tailTestRows(43);
    show(grown);
    // In the 1200 ms round this ends 1200 + 25 x 16 = 1600 ms after the drag, past the limit, and
    // the view still has not moved: the choice is made when the text arrives and is not taken up
    // again later.
    frames(25);
    if (quiet < 1500) {
      EXPECT_DOUBLE_EQ(scroll().offset(), before);
    } else {
      EXPECT_DOUBLE_EQ(scroll().offset(), scroll().maxExtent());
    }
  }
}

TEST_F(TailFollowTest, ViewportAndFontChangesPinToTheBottom) {
  show(inputs(tailTestRows(40)));
  frames(2);
  view->setFixedSize(800, 241);  // 1 px taller while attached
  show(inputs(tailTestRows(40)));
  frames(2);
  EXPECT_DOUBLE_EQ(scroll().offset(), scroll().maxExtent());

  scroll().jumpTo(0);  // the reader scrolled away; a font change pins anyway
  view->setDisplaySettings(16, QStringLiteral("JetBrains Mono"), true);
  show(inputs(tailTestRows(40)));
  frames(2);
  // Rules out a maximum of 0, with which the next check would hold even if nothing had scrolled.
  EXPECT_GT(scroll().offset(), 0);
  EXPECT_DOUBLE_EQ(scroll().offset(), scroll().maxExtent());
}

TEST_F(TailFollowTest, ScrollToCaretCentresTheCursorRowAndScrollToBottomEases) {
  AnsiTextViewInputs in = inputs(tailTestRows(100));
  in.rows = 24;
  in.cursorY = 5;
  show(in);
  frames(2);
  scroll().jumpTo(0);
  view->scrollToCaret();
  frames(25);
  const double h = view->rowHeight();
  // The cursor's line is 100 - 24 + 5 = 81, counted from 0. Its top less half the viewport plus
  // half a row puts the row's middle at the viewport's middle; the clamp covers rows too near
  // either end to be centred.
  const double target = std::clamp(81 * h - scroll().viewportExtent() / 2 + h / 2, 0.0, scroll().maxExtent());
  EXPECT_NEAR(scroll().offset(), target, 0.01);

  view->scrollToBottom();
  frames(3);
  EXPECT_LT(scroll().offset(), scroll().maxExtent());  // still easing
  frames(25);
  EXPECT_DOUBLE_EQ(scroll().offset(), scroll().maxExtent());
}

TEST(TailFollowScrollActivityTest, LegsStartWithTheCarriedSpeedAndLandWithout) {
  FakeClock clock;
  ScrollModel model;
  model.applyDimensions(0, 1000, 100);
  auto owned = std::make_unique<TailFollowScrollActivity>(model, Millis(200), nullptr, nullptr, 0, 100);
  TailFollowScrollActivity& a = *owned;
  a._tick(Millis(0));
  EXPECT_DOUBLE_EQ(a._currentPixels(), 0);
  a._tick(Millis(100));
  EXPECT_NEAR(a._currentPixels(), 50, 1e-9);  // the symmetric Hermite midpoint
  // A cubic at rest at both ends has 1.5 times its mean speed halfway: 1.5 x 100 px / 0.2 s = 750
  // px/s.
  EXPECT_NEAR(a.velocity(), 1.5 * 100 / 0.2, 1e-6);
  const double speed = a.velocity();
  // The retarget keeps the end time: 100 of 200 ms are gone, so 10 px remain for the last 0.1 s.
  // The carried 750 stays readable as initialVelocity(), while velocity() is limited to 300.
  a.retarget(Millis(100), 60);
  EXPECT_DOUBLE_EQ(a.from(), 50);
  EXPECT_DOUBLE_EQ(a.initialVelocity(), speed);
  // The carried speed is bounded by 3 x remaining distance / duration.
  EXPECT_NEAR(a.velocity(), 3 * 10 / 0.1, 1e-6);
  // Halfway through this leg, a start at 300 px/s gives 50 + 5 + 3.75 = 58.75. The unbounded 750
  // would give 50 + 5 + 9.375 = 64.375, past the target of 60.
  a._tick(Millis(150));
  EXPECT_LE(a._currentPixels(), 60);  // no overshoot
  a._tick(Millis(200));
  EXPECT_DOUBLE_EQ(a._currentPixels(), 60);
  EXPECT_NEAR(a.velocity(), 0, 1e-9);
  EXPECT_TRUE(a.ended());
}

}  // namespace
}  // namespace wendrake
