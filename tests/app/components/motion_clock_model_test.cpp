// The shared motion clock under random schedules: working rows shown and hidden,
// scrolled in and out of view, switched on and off, reduced motion toggled, and the
// clock moved. After every step: only a row that can be seen moving asks for frames,
// the clock runs exactly while one does, every row draws the value its state calls
// for, and the clock's phase moves only when the clock does.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/components/flowing_state_layer.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/motion_clock.h"
#include "runtime/ui/window_metrics.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

constexpr int kRows = 6;
// Six rows of 40 px make 240 px in a viewport of about 100. At the top rows 0 to 2 are in view, at
// the bottom rows 3 to 5, so a scroll swaps which rows may move.
constexpr int kRowHeight = 40;
constexpr int kViewportHeight = 100;

// Counts the paint events of the layer it is installed on. Returning false lets each event go on
// to the layer, so counting does not change what is drawn.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The model's side of one row: active and shown record what the test last asked for, and the
// expectations are worked out from them rather than read back from the layer.
struct Row {
  FlowingStateLayer* layer = nullptr;
  PaintCounter* counter = nullptr;
  bool active = false;
  bool shown = true;
};

// WindowMetrics is shared by the whole process, so the reduced motion setting is put back for the
// tests that follow.
class MotionClockModel : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = WindowMetrics::instance().reducedMotion(); }
  void TearDown() override { WindowMetrics::instance().setReducedMotion(saved_); }

 private:
  bool saved_ = false;
};

TEST_F(MotionClockModel, RandomSchedulesKeepFramesToVisibleMovingRowsAndPhasesToTheClock) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    FakeClock clock;
    WindowMetrics::instance().setReducedMotion(false);
    testing::WidgetHarness harness;
    // The motion clock is shared as well; a listener left over would upset every count below.
    ASSERT_EQ(MotionClock::instance().listenerCount(), 0) << "a painter of an earlier test still asks";
    auto* area = harness.mount(new QScrollArea);
    area->resize(300, kViewportHeight);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    std::vector<Row> rows(kRows);
    for (Row& row : rows) {
      row.layer = new FlowingStateLayer(new QWidget);
      row.layer->setFixedHeight(kRowHeight);
      row.counter = new PaintCounter;
      row.counter->setParent(row.layer);
      row.layer->installEventFilter(row.counter);
      column->addWidget(row.layer);
    }
    column->addStretch();
    area->setWidget(content);
    area->setWidgetResizable(true);
    harness.settle();

    std::mt19937 rng(seed);
    bool reduced = false;
    // A row counts as in view when at least one pixel overlaps the viewport. With its top at -39 a
    // 40 px row still shows one pixel; at -40 the sum is 0 and it is out. Hidden rows are turned
    // away first, as their position says nothing about being seen.
    auto inView = [&](const Row& row) {
      if (!row.shown) return false;
      const int top = row.layer->mapTo(area->viewport(), QPoint(0, 0)).y();
      return top < area->viewport()->height() && top + row.layer->height() > 0;
    };
    auto eligible = [&](const Row& row) { return row.active && !reduced && inView(row); };

    for (int step = 0; step < 100; ++step) {
      const int op = std::uniform_int_distribution<int>(0, 5)(rng);
      const int i = std::uniform_int_distribution<int>(0, kRows - 1)(rng);
      // Phase, eligibility and paint counts are taken before the operation, because the checks
      // after it compare both sides of the step.
      const double phaseBefore = MotionClock::instance().phase(kFlowingStatePeriod);
      std::vector<bool> eligibleBefore;
      std::vector<int> paintsBefore;
      for (const Row& row : rows) {
        eligibleBefore.push_back(eligible(row));
        paintsBefore.push_back(row.counter->paints);
      }
      Millis moved{0};
      QString what;
      switch (op) {
        case 0:
          rows[i].active = !rows[i].active;
          rows[i].layer->setActive(rows[i].active);
          what = QStringLiteral("active %1 = %2").arg(i).arg(rows[i].active);
          break;
        case 1:
          rows[i].shown = !rows[i].shown;
          rows[i].layer->setVisible(rows[i].shown);
          what = QStringLiteral("shown %1 = %2").arg(i).arg(rows[i].shown);
          break;
        case 2:
          reduced = !reduced;
          WindowMetrics::instance().setReducedMotion(reduced);
          what = QStringLiteral("reduced = %1").arg(reduced);
          break;
        case 3: {
          QScrollBar* bar = area->verticalScrollBar();
          // Jumps between the two ends. With enough rows hidden the content fits, both ends are
          // equal and the scroll changes nothing.
          bar->setValue(bar->value() == bar->minimum() ? bar->maximum() : bar->minimum());
          what = QStringLiteral("scroll to %1").arg(bar->value());
          break;
        }
        // Both 4 and 5 land here, so about a third of the steps move the clock. Every other
        // operation leaves moved at 0.
        default:
          moved = Millis(std::uniform_int_distribution<int>(1, 120)(rng));
          clock.advance(moved);
          what = QStringLiteral("advance %1 ms").arg(moved.count());
          break;
      }
      // Lets layout, visibility and scroll changes take effect before the layers are compared with
      // the model.
      harness.settle();
      const std::string trace =
          "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + what.toStdString();

      int asking = 0;
      for (int r = 0; r < kRows; ++r) {
        const Row& row = rows[r];
        const bool shouldMove = eligible(row);
        ASSERT_EQ(row.layer->animating(), shouldMove) << trace << ", row " << r;
        asking += row.layer->animating() ? 1 : 0;
        // Being inactive wins over reduced motion. Visibility plays no part: an active row that is
        // scrolled out or hidden still reports the current phase, so it is in step when it comes
        // back.
        const double expected = !row.active ? 0.0
                                : reduced   ? kFlowingStateStillValue
                                            : MotionClock::instance().phase(kFlowingStatePeriod);
        ASSERT_DOUBLE_EQ(row.layer->value(), expected) << trace << ", row " << r;
        // Applies only to clock moves, since a toggle or scroll may rightly repaint a row that is
        // not animating.
        if (moved.count() > 0 && !eligibleBefore[r] && !shouldMove) {
          ASSERT_EQ(row.counter->paints, paintsBefore[r]) << trace << ", row " << r << " repainted while still";
        }
        // Shorter moves are left out, as they may end before a frame is due; two whole intervals
        // leave room for one wherever the move begins.
        if (moved >= 2 * kFrameInterval && eligibleBefore[r] && shouldMove) {
          ASSERT_GT(row.counter->paints, paintsBefore[r]) << trace << ", row " << r << " missed its frames";
        }
      }
      ASSERT_EQ(MotionClock::instance().listenerCount(), asking) << trace;
      ASSERT_EQ(MotionClock::instance().isRunning(), asking > 0) << trace;
      const double phaseAfter = MotionClock::instance().phase(kFlowingStatePeriod);
      // The phase wraps at 1: from 0.9, a quarter of a period gives 1.15 and so 0.15. With moved
      // at 0 it must not change. This is expected even while no row asks for frames, so the phase
      // has to follow elapsed time and not a count of frames.
      const double advanced = std::fmod(phaseBefore + static_cast<double>(moved.count()) / kFlowingStatePeriod.count(), 1.0);
      ASSERT_NEAR(phaseAfter, advanced, 1e-9) << trace << ": the phase moves with the clock alone";
    }
  }
}

}  // namespace
}  // namespace wendrake
