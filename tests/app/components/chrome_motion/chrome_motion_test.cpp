// Motion of the chrome on the fake clock: the chip's colours and fill ease over 140 ms,
// a project row's pane group folds over 160 ms, the route diagnostics section turns
// its chevron and folds its body over 150 ms, the link button's badge cross-fades
// over 160 ms, and the history popup enters with a fade and a scale from 0.98; with
// reduced motion each lands at once.
#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>

#include "app/components/link_control.h"
#include "app/components/terminal_chrome_chip.h"
#include "app/components/terminal_session_tile.h"
#include "app/screens/terminal/navigation_history_popup.h"
#include "app/screens/terminal/terminal_topology_panel.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/animation_bindings.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/window_metrics.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Runs each animated widget on a fake clock and reads what it shows at the start, half way and at
// the end of its motion. The tests share one pattern: set up the clock, this switch and the
// harness, mount the widget, change its state, then advance the clock by hand. The switch sets the
// process-wide reduced motion flag and puts the former value back when the test's scope ends, also
// after a failed ASSERT. That lets a test turn the flag on in its last part, to check that a
// change lands with no clock step, without touching later tests.
class MotionSwitch {
 public:
  // The initializer reads the old value before the body overwrites it; the other way round there
  // would be nothing to go back to.
  explicit MotionSwitch(bool reduced) : saved_(WindowMetrics::instance().reducedMotion()) {
    WindowMetrics::instance().setReducedMotion(reduced);
  }
  ~MotionSwitch() { WindowMetrics::instance().setReducedMotion(saved_); }

 private:
  bool saved_;
};

TEST(ChromeMotion, AChipOnScreenEasesToItsNewColoursAndFill) {
  FakeClock clock;
  // Locals are destroyed in reverse order, so the harness goes first, then the flag is restored,
  // and the clock outlives both.
  MotionSwitch motion(false);
  testing::WidgetHarness harness;
  auto* chip = harness.mount(new TerminalChromeChip(TerminalChromeChipSpec{.label = QStringLiteral("live")}));
  const ChipColors neutral = chip->colors();
  EXPECT_EQ(chip->drawnColors(), neutral) << "a new chip shows its look at once";

  TerminalChromeChipSpec green{.label = QStringLiteral("live"), .progress = 0.5, .tone = ChipTone::green};
  chip->setSpec(green);
  // colors() gives the look the chip is heading for and changes with setSpec, while drawnColors()
  // gives what is on screen and lags behind it.
  const ChipColors target = chip->colors();
  // If both tones gave equal colours, the half-way checks below could not hold, so the test stops
  // here.
  ASSERT_NE(target, neutral);
  // No time has passed since the change, so the old colours and an empty fill are still drawn.
  EXPECT_EQ(chip->drawnColors(), neutral);
  EXPECT_DOUBLE_EQ(chip->drawnProgress(), 0.0);
  // Half of the 140 ms: colours and fill must lie strictly between their two ends.
  clock.advance(Millis(70));
  const ChipColors half = chip->drawnColors();
  EXPECT_NE(half, neutral);
  EXPECT_NE(half, target);
  EXPECT_GT(chip->drawnProgress(), 0.0);
  EXPECT_LT(chip->drawnProgress(), 0.5);
  // This makes exactly 140 ms, so the end of the motion counts as arrived.
  clock.advance(Millis(70));
  EXPECT_EQ(chip->drawnColors(), target);
  EXPECT_DOUBLE_EQ(chip->drawnProgress(), 0.5);

  // Changed again half way: it goes on from what is on screen, not from the old target.
  chip->setSpec(TerminalChromeChipSpec{.label = QStringLiteral("live"), .tone = ChipTone::amber});
  clock.advance(Millis(70));
  chip->setSpec(green);
  EXPECT_NE(chip->drawnColors(), target) << "no jump back";
  // The turn back takes a full 140 ms of its own, not just the 70 that the broken-off change had
  // used.
  clock.advance(Millis(140));
  EXPECT_EQ(chip->drawnColors(), target);

  WindowMetrics::instance().setReducedMotion(true);
  // The clock is not advanced after this change, so the equality below holds only if no easing was
  // started.
  chip->setSpec(TerminalChromeChipSpec{.label = QStringLiteral("live"), .tone = ChipTone::danger});
  EXPECT_EQ(chip->drawnColors(), chip->colors()) << "reduced motion: at once";
}

TEST(ChromeMotion, AProjectRowFoldsItsPaneGroupOpenAndShut) {
  FakeClock clock;
  MotionSwitch motion(false);
  testing::WidgetHarness harness;
  TerminalSessionTileData data;
  data.index = QStringLiteral("01");
  data.name = QStringLiteral("demo");
  data.accent = QColor(0xFF06B6D4);
  auto* tile = harness.mount(new TerminalSessionTile(
      data, {new QLabel(QStringLiteral("pane one")), new QLabel(QStringLiteral("pane two"))}));
  auto* group = tile->findChild<QWidget*>(QStringLiteral("project-pane-group"));
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->isHidden());
  // The natural height is read before the fold starts and serves as the yardstick for the caps
  // below.
  const int full = group->sizeHint().height();
  ASSERT_GT(full, 0);

  tile->setExpanded(true);
  EXPECT_FALSE(group->isHidden()) << "shown as soon as it starts to open";
  // The fold works through the maximum height: it begins at 0, so showing the group does not make
  // the row jump.
  EXPECT_EQ(group->maximumHeight(), 0);
  clock.advance(Millis(80));
  EXPECT_GT(group->maximumHeight(), 0);
  EXPECT_LT(group->maximumHeight(), full);
  // 80 + 90 = 170 ms, a little past the 160 of the fold, so the end state is checked and not the
  // last frame.
  clock.advance(Millis(90));
  // QWIDGETSIZE_MAX is Qt's default maximum. A cap left at the old full height would clip the
  // group if its content grew later.
  EXPECT_EQ(group->maximumHeight(), QWIDGETSIZE_MAX) << "open: no cap and no effect left";
  EXPECT_EQ(group->graphicsEffect(), nullptr);

  tile->setExpanded(false);
  clock.advance(Millis(80));
  // Hiding has to wait for the end of the fold; a group hidden at once would vanish instead of
  // closing.
  EXPECT_FALSE(group->isHidden()) << "still folding";
  EXPECT_LT(group->maximumHeight(), full);
  clock.advance(Millis(90));
  // Once hidden, the group takes no space in a Qt layout, which a widget capped at 0 could still
  // do through the spacing around it.
  EXPECT_TRUE(group->isHidden());

  WindowMetrics::instance().setReducedMotion(true);
  tile->setExpanded(true);
  EXPECT_FALSE(group->isHidden());
  EXPECT_EQ(group->maximumHeight(), QWIDGETSIZE_MAX);
}

TEST(ChromeMotion, TheRouteDiagnosticsSectionTurnsItsChevronAndFoldsItsBody) {
  FakeClock clock;
  MotionSwitch motion(false);
  testing::WidgetHarness harness;
  TopologyPanelInputs in;
  in.text = QColor(0xFFE5E7EB);
  in.muted = QColor(0xFF9CA3AF);
  // Each text falls back to its default, whatever key is asked for, so the panel needs no string
  // table.
  in.lookup = [](const QString&, const QString& fallback) { return fallback; };
  auto* panel = harness.mount(buildTopologyPanel(in, nullptr));
  auto* toggle = panel->findChild<QToolButton*>(QStringLiteral("control-route-diagnostics"));
  auto* body = panel->findChild<QWidget*>(QStringLiteral("control-route-diagnostics-body"));
  auto* chevron = panel->findChild<QLabel*>(QStringLiteral("chevron"));
  // The three parts are found by object name; a renamed one stops the test here instead of being
  // dereferenced as null.
  ASSERT_TRUE(toggle && body && chevron);
  EXPECT_TRUE(body->isHidden()) << "closed, the body takes no height";
  const QSize chevronSize = chevron->size();
  // The picture of the closed state is kept for two comparisons: it must differ while turning and
  // come back exactly after closing.
  const QImage closedChevron = chevron->pixmap().toImage();

  toggle->click();
  EXPECT_FALSE(body->isHidden());
  clock.advance(Millis(75));
  // The full height is taken from the size hint, which is not held down by the cap that the
  // running fold puts on the body.
  const int full = body->sizeHint().height();
  EXPECT_GT(body->maximumHeight(), 0);
  EXPECT_LT(body->maximumHeight(), full);
  // A linear fold would stand at about half the height after 75 of 150 ms; easing out has covered
  // more by then.
  EXPECT_GT(body->maximumHeight(), full / 2) << "ease-out: more than half the height at half the time";
  const QImage turning = chevron->pixmap().toImage();
  EXPECT_NE(turning, closedChevron);
  // A square turned by 45 degrees needs a box about 1.41 times as wide, so a label that followed
  // its picture would push the header about.
  EXPECT_EQ(chevron->size(), chevronSize) << "the header does not move while the chevron turns";
  harness.renderToPng(QStringLiteral("route-diagnostics-opening"));
  clock.advance(Millis(75));
  EXPECT_EQ(body->maximumHeight(), QWIDGETSIZE_MAX);
  EXPECT_EQ(body->graphicsEffect(), nullptr);
  // The end position is not the half-way one, so the chevron went on turning in the second 75 ms.
  EXPECT_NE(chevron->pixmap().toImage(), turning);

  toggle->click();
  clock.advance(Millis(75));
  EXPECT_FALSE(body->isHidden()) << "still folding";
  clock.advance(Millis(75));
  EXPECT_TRUE(body->isHidden());
  EXPECT_EQ(chevron->pixmap().toImage(), closedChevron);
}

// Everything but the condition keeps its default, so two inputs from here differ in that one
// value.
LinkControlInputs linkIn(LinkCondition condition) {
  LinkControlInputs in;
  in.state.condition = condition;
  return in;
}

TEST(ChromeMotion, TheLinkButtonsBadgeCrossFadesWhenTheConditionChanges) {
  FakeClock clock;
  MotionSwitch motion(false);
  testing::WidgetHarness harness;
  auto* control = harness.mount(new LinkControl);
  control->setInputs(linkIn(LinkCondition::ready));
  // There is no earlier look to fade from, so the control starts at 1, the value of a finished
  // fade.
  EXPECT_EQ(control->badgeFade(), 1.0) << "the first look shows at once";
  EXPECT_EQ(control->fadingBadge(), Glyph::none);

  struct Step {
    LinkCondition condition;
    Glyph leaving;
    Glyph coming;
  } steps[] = {{LinkCondition::slow, Glyph::none, Glyph::timer},
               {LinkCondition::reconnecting, Glyph::timer, Glyph::unlink},
               {LinkCondition::ready, Glyph::unlink, Glyph::none}};
  // The steps form a chain: the glyph that leaves in one step is the one that came in the step
  // before, none to timer to unlink to none. Reordering them breaks the expected leaving glyphs.
  for (const Step& s : steps) {
    SCOPED_TRACE(linkControlLabel(s.condition).toStdString());
    control->setInputs(linkIn(s.condition));
    // Right after the change the new badge is already the current one, but at fade 0 the leaving
    // one still holds the picture.
    EXPECT_EQ(control->badgeFade(), 0.0);
    EXPECT_EQ(control->badge(), s.coming);
    EXPECT_EQ(control->fadingBadge(), s.leaving);
    clock.advance(Millis(80));
    // 80 of 160 ms gives 0.5.
    EXPECT_NEAR(control->badgeFade(), 0.5, 1e-9);
    clock.advance(Millis(80));
    EXPECT_EQ(control->badgeFade(), 1.0);
    // The leaving glyph is dropped at the end, so the next step starts with only one badge in
    // play.
    EXPECT_EQ(control->fadingBadge(), Glyph::none);
  }
  // A condition with the same badge starts no fade.
  control->setInputs(linkIn(LinkCondition::changing));
  EXPECT_EQ(control->badgeFade(), 1.0);

  WindowMetrics::instance().setReducedMotion(true);
  control->setInputs(linkIn(LinkCondition::unavailable));
  EXPECT_EQ(control->badgeFade(), 1.0);
  EXPECT_EQ(control->fadingBadge(), Glyph::none);
}

TEST(ChromeMotion, TheHistoryPopupEntersWithAFadeAndAScaleFromItsTopLeft) {
  FakeClock clock;
  MotionSwitch motion(false);
  // The harness window and the overlay size given to the popup are both 500 by 500.
  testing::WidgetHarness harness(std::vector<Override>{}, QSize(500, 500));
  NavigationHistoryPopupInputs in;
  in.anchor = QRect(20, 20, 40, 24);
  in.overlaySize = QSize(500, 500);
  in.rows = {{QStringLiteral("a"), QStringLiteral("main"), QStringLiteral("studio")},
             {QStringLiteral("b"), QStringLiteral("build"), QStringLiteral("studio")}};
  in.style = {QColor(0xFF1F2937), QColor(0xFFE5E7EB), QColor(0xFF9CA3AF), QColor(0xFF374151), QColor(0xFF06B6D4)};
  auto* popup = new NavigationHistoryPopup(in);
  // The start values are there from construction, before mounting, so no frame can show the popup
  // at full strength first.
  EXPECT_EQ(popup->entranceOpacity(), 0.0);
  EXPECT_DOUBLE_EQ(popup->entranceScale(), 0.98);
  harness.mount(popup);
  // An effect is attached while the popup enters and must be gone at rest, because a Qt graphics
  // effect sends the drawing through an extra offscreen step.
  EXPECT_NE(popup->graphicsEffect(), nullptr);
  clock.advance(Millis(75));
  // A linear fade would be at exactly 0.5 after 75 of 150 ms.
  EXPECT_GT(popup->entranceOpacity(), 0.5) << "ease-out";
  EXPECT_LT(popup->entranceOpacity(), 1.0);
  EXPECT_GT(popup->entranceScale(), 0.98);
  EXPECT_LT(popup->entranceScale(), 1.0);
  harness.renderToPng(QStringLiteral("history-popup-entering"));
  clock.advance(Millis(75));
  EXPECT_EQ(popup->entranceOpacity(), 1.0);
  EXPECT_DOUBLE_EQ(popup->entranceScale(), 1.0);
  EXPECT_EQ(popup->graphicsEffect(), nullptr) << "at rest it draws as usual";
  harness.renderToPng(QStringLiteral("history-popup-entered"));

  // The flag is set before the second popup is built, since the start values are already fixed in
  // the constructor.
  WindowMetrics::instance().setReducedMotion(true);
  auto* still = new NavigationHistoryPopup(in);
  harness.mount(still);
  EXPECT_EQ(still->entranceOpacity(), 1.0);
  EXPECT_EQ(still->graphicsEffect(), nullptr);
}

}  // namespace
}  // namespace wendrake
