// The terminal screen's small chrome: the size reporter, the out-of-sync overlay's
// breath, the inert warp layer, the links bar's easing row, the context chip and the text-selection toggle.
#include "app/screens/terminal/terminal_screen_chrome.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/terminal_chrome_chip.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/ui/window_metrics.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// The reports are driven by hand: each notifyIfChanged call stands for one pass that may have
// found a new size. Two calls before the first assertion prove that the first size is sent once,
// and resizing to the same 200 by 40 proves that sizes are compared, not calls.
TEST(TerminalScreenChrome, MeasuredSizeReportsTheFirstSizeOnceThenOnlyChanges) {
  testing::WidgetHarness harness;
  auto* holder = harness.mount(new QWidget);
  auto* target = new QWidget(holder);
  target->resize(200, 40);
  std::vector<QSizeF> reports;
  auto* measured = new MeasuredSize(target, [&](QSizeF s) { reports.push_back(s); });
  measured->notifyIfChanged();
  measured->notifyIfChanged();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], QSizeF(200, 40));
  target->resize(200, 40);
  measured->notifyIfChanged();
  EXPECT_EQ(reports.size(), 1u) << "the same size reports nothing";
  target->resize(200, 64);
  measured->notifyIfChanged();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], QSizeF(200, 64));
}

TEST(TerminalScreenChrome, TheOutOfSyncOverlayBreathesOnlyWhenAnimated) {
  // With animation the tint starts at the same 0.05 it rests at without it, so turning motion on
  // or off at the start of a breath makes no jump. Half-way through the breath it has risen to
  // 0.12.
  EXPECT_DOUBLE_EQ(outOfSyncTintOpacity(0.5, false), 0.05) << "a steady 5 % without animation";
  EXPECT_DOUBLE_EQ(outOfSyncTintOpacity(0.0, true), 0.05);
  EXPECT_NEAR(outOfSyncTintOpacity(0.5, true), 0.12, 1e-12);
  FakeClock clock;
  // The reduced-motion flag lives in one process-wide object, so the value found here is put back
  // before the test ends; otherwise later tests would inherit this one's setting.
  const bool saved = WindowMetrics::instance().reducedMotion();
  testing::WidgetHarness harness;
  auto* stage = harness.mount(new QWidget);
  stage->resize(300, 200);
  auto* border = new TerminalOutOfSyncBorder(stage);
  border->setGeometry(stage->rect());
  border->show();
  WindowMetrics::instance().setReducedMotion(false);
  border->setActive(true);
  border->repaint();
  EXPECT_TRUE(border->animating());
  // The border is still active when motion is reduced, so the running animation must stop by
  // itself. Its value goes back to 0, which the opacity function maps to the steady 0.05.
  WindowMetrics::instance().setReducedMotion(true);
  EXPECT_FALSE(border->animating());
  EXPECT_EQ(border->value(), 0);
  WindowMetrics::instance().setReducedMotion(saved);
  border->setActive(false);
  EXPECT_FALSE(border->animating());
}

TEST(TerminalScreenChrome, TheWarpLayerWithoutItsShaderDrawsItsChildAndTriesOnce) {
  std::vector<QString> lines;
  // The sink writes into a local vector, so the previous sink has to be back in place before this
  // function returns.
  LogSink previous = setConsoleSink([&](LogLevel, const QString& line) { lines.push_back(line); });
  testing::WidgetHarness harness;
  auto* child = new QLabel(QStringLiteral("stage"));
  auto* layer = harness.mount(new WaveWarpLayer(child));
  // A second layer gives the shader a second chance to be loaded, which the attempt count below
  // must not show. Deleting the layer also deletes its label, as the layer is the child's parent
  // widget.
  delete new WaveWarpLayer(new QLabel(QStringLiteral("another")));
  setConsoleSink(previous);
  EXPECT_EQ(layer->child(), child);
  EXPECT_EQ(child->parentWidget(), layer);
  EXPECT_TRUE(WaveWarpLayer::program().isEmpty());
  EXPECT_EQ(WaveWarpLayer::loadAttempts(), 1) << "once per process";
  // At most one line, not exactly one: loading is tried once per process, so a layer built earlier
  // in the same run may have used up the attempt before this sink was listening.
  EXPECT_LE(std::count_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains(u"wave warp"); }), 1);
  layer->resize(120, 30);
  harness.settle();
  EXPECT_EQ(child->geometry(), layer->rect()) << "the child fills the layer, unchanged";
}

// A bar whose height at a width is set by the test, as the links bar's chips set it.
class FlowingBar : public QWidget {
 public:
  int perLine = 30;
  int lines = 1;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int) const override { return perLine * lines; }
  QSize sizeHint() const override { return {200, perLine * lines}; }
  void setLines(int n) {
    lines = n;
    // Tells the surrounding layout that the size hint changed. Without this call the layout would
    // keep the height it had worked out before, and the row would have nothing to ease to.
    updateGeometry();
  }
};

TEST(TerminalScreenChrome, TheContextRowEasesToItsBarsNewHeightAndJumpsWithReducedMotion) {
  using namespace std::chrono_literals;
  FakeClock clock;
  const bool saved = WindowMetrics::instance().reducedMotion();
  WindowMetrics::instance().setReducedMotion(false);
  testing::WidgetHarness harness;
  auto* column = harness.mount(new QWidget);
  column->resize(300, 400);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new FlowingBar;
  auto* row = new GracefulContextRow(bar);
  layout->addWidget(row);
  // The stretch takes what is left of the 400 px column, so the row gets the height it asks for
  // and not the whole column.
  layout->addStretch();
  harness.settle();
  EXPECT_EQ(row->height(), 30) << "the first size is taken at once";
  EXPECT_FALSE(row->animating());

  bar->setLines(3);
  harness.settle();
  EXPECT_TRUE(row->animating());
  EXPECT_EQ(bar->height(), 90) << "the bar has its full height and is clipped by the row";
  clock.advance(90ms);
  harness.settle();
  // Half the time, ease-out cubic: 1 - 0.5^3 = 0.875 of the way from 30 to 90, or
  // a frame (16 ms) short of it.
  const auto eased = [](double ms) { return 30 + 60 * (1 - std::pow(1 - ms / 180, 3)); };
  // In numbers: at 74 ms the curve stands at about 77.7 and at 90 ms at 82.5, so heights from 77
  // to 83 pass, whichever frame was drawn last.
  EXPECT_GE(row->height(), std::floor(eased(90 - 16)));
  EXPECT_LE(row->height(), std::ceil(eased(90)));
  clock.advance(100ms);
  harness.settle();
  EXPECT_FALSE(row->animating());
  EXPECT_EQ(row->height(), 90);

  // A new bar of the same height (the rail rebuilt) does not move the row.
  auto* same = new FlowingBar;
  // Set directly, without updateGeometry, because the bar is not in a layout yet; it has to have
  // its 90 px before it replaces the old one.
  same->lines = 3;
  // setChild hands back the bar it replaces, and the caller deletes it.
  delete row->setChild(same);
  harness.settle();
  EXPECT_FALSE(row->animating());
  EXPECT_EQ(row->height(), 90);

  WindowMetrics::instance().setReducedMotion(true);
  same->setLines(1);
  harness.settle();
  EXPECT_EQ(row->height(), 30) << "reduced motion: no easing";
  same->hide();
  harness.settle();
  EXPECT_EQ(row->height(), 0) << "an empty bar takes no room";
  WindowMetrics::instance().setReducedMotion(saved);
}

TEST(TerminalScreenChrome, ContextChipsAndTheTextSelectionToggle) {
  int taps = 0;
  TerminalChromeChip* chip =
      makeContextChip(Glyph::zoomIn, QStringLiteral("150%"), std::nullopt, [&] { ++taps; }, QString());
  EXPECT_EQ(chip->spec().mode, QStringLiteral("fixed"));
  EXPECT_EQ(chip->spec().tone, ChipTone::neutral);
  EXPECT_FALSE(chip->spec().selected);
  EXPECT_EQ(chip->accessibleLabel(), QStringLiteral("150%"));
  delete chip;
  TerminalChromeChip* selecting = makeTextSelectionToggle(true, [] {});
  EXPECT_TRUE(selecting->spec().selected);
  EXPECT_EQ(selecting->spec().icon, Glyph::keyboard);
  EXPECT_EQ(selecting->toolTip(), QStringLiteral("Exit text selection"));
  delete selecting;
  TerminalChromeChip* idle = makeTextSelectionToggle(false, [] {});
  EXPECT_FALSE(idle->spec().selected);
  EXPECT_EQ(idle->spec().icon, Glyph::textFields);
  EXPECT_EQ(idle->toolTip(), QStringLiteral("Select terminal text"));
  delete idle;
}

// The failure banner: the queued line and its clear control only while input waits,
// the spinner only while something runs, and the clear control reaches its owner.
TEST(TerminalScreenChrome, TheRetryBannerShowsQueuedInputAndClearsItOnlyWhileSomethingWaits) {
  testing::WidgetHarness harness;
  auto* banner = harness.mount(new TerminalRetryBanner);
  int clears = 0;
  banner->onClearQueue = [&] { ++clears; };
  auto queued = [&] { return banner->findChild<QLabel*>(QStringLiteral("terminal-retry-banner-queued")); };
  auto clear = [&] { return banner->findChild<QToolButton*>(QStringLiteral("terminal-retry-banner-clear")); };
  struct Row {
    qint64 chars;
    bool busy;
  };
  // The rows go from waiting to empty and back, so the queued line and its control must also
  // disappear again, and the spinner is seen both with and without queued input. The last row
  // leaves 12 characters waiting because the click after the loop needs a visible clear control.
  for (const Row row : {Row{0, false}, Row{7, true}, Row{0, true}, Row{12, false}}) {
    SCOPED_TRACE(row.chars);
    banner->setInputs({QStringLiteral("Could not reach the machine"), row.chars, row.busy});
    harness.settle();
    EXPECT_EQ(banner->text(), QStringLiteral("Could not reach the machine"));
    EXPECT_EQ(queued()->isVisible(), row.chars > 0);
    EXPECT_EQ(clear()->isVisible(), row.chars > 0);
    if (row.chars > 0) {
      EXPECT_EQ(queued()->text(), QString::number(row.chars) + QStringLiteral(" chars queued"));
    }
    EXPECT_EQ(banner->findChild<QWidget*>(QStringLiteral("terminal-retry-banner-spinner"))->isVisible(), row.busy);
  }
  QTest::mouseClick(clear(), Qt::LeftButton);
  EXPECT_EQ(clears, 1);
}

}  // namespace
}  // namespace wendrake
