// The work feed screen: its top bar signed in and out, the bell's count, the wall
// bridge across two screens, and the body listing the rows.
#include "app/screens/work_feed/work_feed_screen.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "app/components/transfers_sheet.h"
#include "app/components/work_list/work_section_list.h"
#include "app/providers/work_feed_list_provider.h"
#include "tests/app/screens/work_feed/work_feed_fixture.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::FeedRow;

// Passing false makes the fixture show an unauthenticated state before the screen is mounted.
TEST(WorkFeedScreenTest, SignedOutTheBarHasTheTitleAndTransfersOnly) {
  testing::WorkFeedFixture f(false);
  auto* screen = f.harness().mount(new WorkFeedScreen);
  f.harness().settle();
  auto* title = screen->findChild<QLabel*>(QStringLiteral("work-feed-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Wendrake"));
  // The transfers button is in the bar (it shows itself once a transfer exists).
  ASSERT_NE(screen->findChild<TransfersButton*>(), nullptr);
  // The bell exists but is hidden. isVisibleTo() asks whether it would show if the screen did, so
  // the answer does not depend on the window being on screen.
  EXPECT_FALSE(screen->findChild<NeedsYouButton*>()->isVisibleTo(screen));
  EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("work-feed-update")), nullptr) << "the update status button";
}

TEST(WorkFeedScreenTest, TheBellFillsWithTheCountOfWaitingRows) {
  testing::WorkFeedFixture f;
  auto* screen = f.harness().mount(new WorkFeedScreen);
  f.harness().settle();
  auto* bell = screen->findChild<NeedsYouButton*>();
  ASSERT_NE(bell, nullptr);
  EXPECT_TRUE(bell->isVisibleTo(screen));
  // No rows have been set yet, so this is the empty state that the later count is measured
  // against.
  EXPECT_FALSE(bell->filled());
  EXPECT_EQ(bell->toolTip(), QStringLiteral("Needs you"));
  std::vector<FeedRow> rows;
  for (int i = 1; i <= 3; ++i) {
    // arg() replaces the "%1" and leaves the percent sign before it, so the ids are "c1:%1",
    // "c1:%2" and "c1:%3".
    rows.push_back({.id = QStringLiteral("c1:%%1").arg(i), .title = QStringLiteral("agent"), .session = QStringLiteral("s"),
                    .machine = QStringLiteral("demo"), .attention = WorkAttention::needsYou});
  }
  // Attention is left at its default, idle, so this fourth row must not be counted.
  rows.push_back({.id = QStringLiteral("c1:%9"), .title = QStringLiteral("shell"), .session = QStringLiteral("s"),
                  .machine = QStringLiteral("demo")});
  f.setRows(rows);
  // The same bell pointer is checked again: the mounted button has to update in place when the
  // rows change.
  EXPECT_TRUE(bell->filled());
  EXPECT_EQ(bell->count(), 3);
}

TEST(WorkFeedScreenTest, TheWallBridgeKeepsTheNewestScreensCallback) {
  testing::WorkFeedFixture f;
  auto* first = f.harness().mount(new WorkFeedScreen);
  ASSERT_TRUE(appWallDebugBridge.setWallMode);
  // Building the second screen is enough to take over the bridge; it is never mounted through the
  // harness.
  auto* second = new WorkFeedScreen(&f.harness().window());
  // The older screen goes first on purpose. If its teardown cleared the bridge without checking
  // whose callback is there, the next assertion would fail.
  delete first;
  ASSERT_TRUE(appWallDebugBridge.setWallMode) << "the older screen leaves the newer one's callback";
  // The call is a coroutine, so its answer is collected by start() and read only after the clock
  // has been flushed.
  auto answer = testing::start([]() -> QCoro::Task<bool> { co_return co_await appWallDebugBridge.setWallMode(true); }());
  f.clock().flush();
  ASSERT_TRUE(answer->has_value());
  EXPECT_FALSE(**answer) << "the feed has no wall mode";
  delete second;
  // Once the screen that owns the callback is gone, the bridge must be empty, or it would call
  // into a deleted widget.
  EXPECT_FALSE(appWallDebugBridge.setWallMode);
}

}  // namespace
}  // namespace wendrake
