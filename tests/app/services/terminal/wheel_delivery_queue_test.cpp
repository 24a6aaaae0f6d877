/*
 * Checks a queue that nets wheel lines per pane until drain() hands them out. Opposite deltas
 * cancel, entries past their age are dropped or flagged stale, and counters and the last outcome
 * record what happened. The fake clock ages the entries.
 */
#include <gtest/gtest.h>

#include "app/services/terminal/wheel_delivery_queue.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

const QString kWheelPaneA = QStringLiteral("%1");
const QString kWheelPaneB = QStringLiteral("%2");

TEST(WheelDeliveryQueueTest, NettingAndStaleness) {
  FakeClock clock;
  WheelDeliveryQueue queue;
  EXPECT_FALSE(queue.lastOutcomeAgeMs());
  EXPECT_TRUE(queue.drain().isEmpty());
  EXPECT_FALSE(queue.lastOutcome());
  EXPECT_EQ(queue.flushedSinceLaunch() + queue.droppedSinceLaunch(), 0);

  EXPECT_EQ(queue.add(kWheelPaneA, 3), (WheelQueueOutcome{WheelQueueDisposition::queued, 3, 0}));
  EXPECT_EQ(queue.add(kWheelPaneA, -3), (WheelQueueOutcome{WheelQueueDisposition::cancelledOut, 0, 0}));
  EXPECT_EQ(queue.totalPendingLines(), 0);
  EXPECT_EQ(queue.pendingPaneCount(), 0);
  EXPECT_EQ(queue.lastOutcome(), QStringLiteral("cancelled_out"));

  queue.add(kWheelPaneA, 5);
  clock.advance(Millis(3500));
  // After 3.5 s the 5 old lines are dropped and the new 2 start a fresh entry. The launch counter
  // counts that as one drop, not five.
  EXPECT_EQ(queue.add(kWheelPaneA, 2), (WheelQueueOutcome{WheelQueueDisposition::queued, 2, 5}));
  EXPECT_EQ(queue.droppedSinceLaunch(), 1);
  clock.advance(Millis(250));
  EXPECT_EQ(queue.lastOutcomeAgeMs(), 250);

  // Deltas every second do not renew the entry: it expires 3 s after the first.
  WheelDeliveryQueue steady;
  // Adds at 0, 1, 2 and 3 s all net together, so an age of exactly 3 s is still fresh; at 4 s the
  // 4 lines go.
  for (int second = 0; second <= 3; ++second) {
    EXPECT_EQ(steady.add(kWheelPaneA, 1).droppedStaleLines, 0) << second;
    clock.advance(Millis(1000));
  }
  EXPECT_EQ(steady.add(kWheelPaneA, 1), (WheelQueueOutcome{WheelQueueDisposition::queued, 1, 4}));
}

TEST(WheelDeliveryQueueTest, DrainClampsFreshKeepsStaleInOrder) {
  FakeClock clock;
  WheelDeliveryQueue queue;
  queue.add(kWheelPaneB, 90);
  clock.advance(Millis(3100));
  queue.add(kWheelPaneA, 30);
  queue.add(kWheelPaneA, 30);
  queue.add(QStringLiteral("%3"), -70);
  // The total is signed: 90 + 60 - 70 = 80.
  EXPECT_EQ(queue.totalPendingLines(), 80);
  const QList<WheelFlush> flushes = queue.drain();
  // Fresh entries are clamped to 40 either way (60 to 40, -70 to -40); the stale one keeps its 90
  // and is only flagged.
  EXPECT_EQ(flushes, (QList<WheelFlush>{{kWheelPaneB, 90, true}, {kWheelPaneA, 40, false}, {"%3", -40, false}}));
  EXPECT_EQ(queue.droppedSinceLaunch(), 1);
  EXPECT_EQ(queue.flushedSinceLaunch(), 2);
  EXPECT_EQ(queue.lastOutcome(), QStringLiteral("drain_flushed"));
  EXPECT_EQ(queue.pendingPaneCount(), 0);
}

}  // namespace
}  // namespace wendrake
