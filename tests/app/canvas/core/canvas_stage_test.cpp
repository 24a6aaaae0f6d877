/*
 * Checks how the canvas stage decides which items a project shows, which wait in its queue and
 * which one is current. The policy calls take a state and return a new one, so the tests chain
 * them by assigning the result back. An id enters by eject, moves to the queue when the stage
 * overflows, and leaves through close or closeColony, with recency deciding who gives way.
 * Separate tests pin the capacity arithmetic and the session JSON, and a seeded random run checks
 * the list rules after each step.
 */
#include <gtest/gtest.h>

#include <random>

#include <QSet>

#include "app/canvas/core/canvas_stage.h"

namespace wendrake {
namespace {

using StagePolicy = CanvasStagePolicy;

// In "m1/%%1" only the %1 part is replaced, so i = 3 gives the id "m1/%3". Six ids at capacity 6
// just fill the stage: nothing is queued, and m1/%1 is the oldest touch.
CanvasStageState stageSixStaged() {
  CanvasStageState s;
  for (int i = 1; i <= 6; ++i) s = StagePolicy::eject(s, QStringLiteral("api"), QStringLiteral("m1/%%1").arg(i), 6);
  return s;
}

TEST(CanvasStagePolicyTest, EjectPastCapacityQueuesTheLeastRecentlyTouched) {
  CanvasStageState s = stageSixStaged();
  s = StagePolicy::focus(s, QStringLiteral("api"), QStringLiteral("m1/%1"));  // %2 is now the oldest touch
  s = StagePolicy::eject(s, QStringLiteral("api"), QStringLiteral("m1/%7"), 6);
  // The stage list keeps its insertion order. The focus renewed m1/%1 in recency without moving it
  // here, and m1/%7 joined at the end.
  EXPECT_EQ(s.stageOf(QStringLiteral("api")),
            (QStringList{"m1/%1", "m1/%3", "m1/%4", "m1/%5", "m1/%6", "m1/%7"}));
  EXPECT_EQ(s.queueOf(QStringLiteral("api")), (QStringList{"m1/%2"}));
  // A queued id must leave recency, or a later overflow could pick an id that is no longer on the
  // stage.
  EXPECT_FALSE(s.recency.contains(QStringLiteral("m1/%2")));
  EXPECT_EQ(s.currentId, QStringLiteral("m1/%7"));
  EXPECT_EQ(s.space, QStringLiteral("api"));

  // From the queue back to the stage; an id already staged only moves its touch.
  s = StagePolicy::eject(s, QStringLiteral("api"), QStringLiteral("m1/%2"), 6);
  EXPECT_TRUE(s.isStaged(QStringLiteral("api"), QStringLiteral("m1/%2")));
  EXPECT_FALSE(s.queueOf(QStringLiteral("api")).contains(QStringLiteral("m1/%2")));
  // The stage is full here, so this also shows that ejecting a staged id does not count as an
  // arrival and pushes nobody out.
  const CanvasStageState again = StagePolicy::eject(s, QStringLiteral("api"), QStringLiteral("m1/%2"), 6);
  EXPECT_EQ(again.stages, s.stages);
  EXPECT_EQ(again.queues, s.queues);
}

TEST(CanvasStagePolicyTest, QueueKeepsEightAndZeroCapacityIsOne) {
  CanvasStageState s;
  // Capacity 0 is raised to 1, so a new item still gets a place and pushes its predecessor into
  // the queue.
  for (int i = 1; i <= 10; ++i) s = StagePolicy::eject(s, QStringLiteral("p"), QStringLiteral("i%1").arg(i), 0);
  EXPECT_EQ(s.stageOf(QStringLiteral("p")), (QStringList{"i10"}));
  // The ninth pushed item dropped the oldest: i1 left, i9 newest at the front.
  EXPECT_EQ(s.queueOf(QStringLiteral("p")), (QStringList{"i9", "i8", "i7", "i6", "i5", "i4", "i3", "i2"}));
}

TEST(CanvasStagePolicyTest, CloseFocusAndCloseColonyLeaveTheCurrentItem) {
  CanvasStageState s = stageSixStaged();
  s = StagePolicy::close(s, QStringLiteral("api"), QStringLiteral("m1/%6"));
  EXPECT_EQ(s.currentId, QStringLiteral("m1/%6"));
  // Closing the current item does not change currentId, so something else must cover the view: the
  // last staged id, here m1/%5. A current id that is staged covers itself, and an empty stage
  // gives no pane.
  EXPECT_EQ(coveringPaneOf(s.stageOf(QStringLiteral("api")), s.currentId), QStringLiteral("m1/%5"));
  EXPECT_EQ(coveringPaneOf({}, s.currentId), std::nullopt);
  EXPECT_EQ(coveringPaneOf({"a", "b"}, QStringLiteral("a")), QStringLiteral("a"));

  // Focusing an id that is not staged moves the current item and the space but must not touch
  // recency, which holds staged ids.
  const QStringList recency = s.recency;
  s = StagePolicy::focus(s, QStringLiteral("web"), QStringLiteral("unstaged"));
  EXPECT_EQ(s.recency, recency);
  EXPECT_EQ(s.currentId, QStringLiteral("unstaged"));

  s = StagePolicy::closeColony(s, QStringLiteral("api"));
  EXPECT_TRUE(s.stageOf(QStringLiteral("api")).isEmpty());
  // The project keeps its key with an empty list, and its ids also leave recency. The space stays
  // "web", set by the focus above.
  EXPECT_TRUE(s.stages.contains(QStringLiteral("api")));
  EXPECT_TRUE(s.recency.isEmpty());
  EXPECT_EQ(s.space, QStringLiteral("web"));
}

TEST(CanvasStageCapacityTest, FloorsAndCaps) {
  using canvas::CanvasDeviceClass;
  struct Case {
    CanvasDeviceClass device;
    bool single;
    double height, width;
    int capacity;
  };
  const std::vector<Case> cases{
      {CanvasDeviceClass::desktop, false, 1440, 1868.8, 6},  // 2 columns x 4 rows, capped
      {CanvasDeviceClass::desktop, false, 1000, 0.73 * 1600, 2},
      {CanvasDeviceClass::desktop, false, 1400, 0.73 * 2600, 6},
      {CanvasDeviceClass::desktop, true, 1440, 1868.8, 4},
      {CanvasDeviceClass::desktop, false, 1440, 100, 1},  // below one cell: 0 columns
      {CanvasDeviceClass::tablet, false, 2000, 3000, 2},
      {CanvasDeviceClass::phone, false, 2000, 3000, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stageCapacity(c.device, c.single, c.height, c.width), c.capacity) << c.width << "x" << c.height;
  }
  // A column needs 80 x 7.8 = 624, and 0.73 x 2560 = 1868.8 holds 2.99 of them, so the floor gives
  // 2, just short of a third column.
  EXPECT_EQ(static_cast<int>(std::floor(0.73 * 2560 / (80 * 7.8))), 2);
  // computeCapacity knows nothing of the desktop cap of 6 and gives the full 2 x 4 = 8. Its own
  // ceiling is 64, and a cell without width gives 1 instead of a division by zero.
  EXPECT_EQ(computeCapacity({80, 20}, false, 1440, 1868.8), 8);
  EXPECT_EQ(computeCapacity({80, 20}, false, 100000, 100000), 64);
  EXPECT_EQ(computeCapacity({0, 20}, false, 1000, 1000), 1);
}

TEST(CanvasSessionTest, SnapshotHoldsIdsInOrder) {
  CanvasStageState s;
  s = StagePolicy::eject(s, QStringLiteral("api"), QStringLiteral("m1/%1"), 6);
  s = StagePolicy::eject(s, QStringLiteral("api"), QStringLiteral("m1/%2"), 6);
  // The text is compared whole, so key order counts. Recency and space are not part of the
  // snapshot, while a project with an empty queue keeps its key.
  EXPECT_EQ(json::dump(CanvasSession::of(s).toJson()),
            R"({"v":1,"stages":{"api":["m1/%1","m1/%2"]},"queues":{"api":[]},"axis":[],"currentId":"m1/%2"})");
  EXPECT_EQ(json::dump(CanvasSession::of(CanvasStageState{}).toJson()),
            R"({"v":1,"stages":{},"queues":{},"axis":[],"currentId":null})");
}

// Random schedules of every stage operation; after each step the lists stay sound.
TEST(CanvasStageModelTest, RandomSchedulesKeepTheStageSound) {
  const QStringList projects{"api", "web", "Unsorted"};
  // Fixed seeds make a failing schedule repeatable from the seed in its message.
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    CanvasStageState s;
    for (int step = 0; step < 120; ++step) {
      // A pane belongs to one project (its session), as in the feed.
      const unsigned pane = rng() % 12;
      // Pane 5 with a first draw of 1 gives "m1/%5", and 5 % 3 = 2 puts it in "Unsorted".
      const QString id = QStringLiteral("m%1/%%2").arg(rng() % 2).arg(pane);
      const QString project = projects[static_cast<qsizetype>(pane % projects.size())];
      // The capacity changes from step to step, so one eject may have to push out several ids to
      // get from a stage of 7 down to 1.
      const int capacity = static_cast<int>(rng() % 8);
      const int op = static_cast<int>(rng() % 10);
      // These start as the present values because close and closeColony must leave both alone;
      // eject and focus overwrite them below.
      std::optional<QString> expectCurrent = s.currentId;
      std::optional<QString> expectSpace = s.space;
      if (op < 5) {
        s = StagePolicy::eject(s, project, id, capacity);
        expectCurrent = id;
        expectSpace = project;
        EXPECT_LE(s.stageOf(project).size(), std::max(1, capacity)) << "seed " << seed;
        EXPECT_TRUE(s.isStaged(project, id)) << "seed " << seed;
        EXPECT_EQ(s.recency.back(), id) << "seed " << seed;
      } else if (op < 7) {
        s = StagePolicy::focus(s, project, id);
        expectCurrent = id;
        expectSpace = project;
      } else if (op < 9) {
        s = StagePolicy::close(s, project, id);
        EXPECT_FALSE(s.isStaged(project, id)) << "seed " << seed;
      } else {
        s = StagePolicy::closeColony(s, projects[static_cast<qsizetype>(rng() % projects.size())]);
      }
      ASSERT_EQ(s.currentId, expectCurrent) << "seed " << seed << " step " << step;
      ASSERT_EQ(s.space, expectSpace) << "seed " << seed << " step " << step;
      QSet<QString> staged;
      for (const auto& [p, ids] : s.stages) {
        ASSERT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size()) << "seed " << seed;
        const QStringList queued = s.queueOf(p);
        ASSERT_LE(queued.size(), kQueueLimit) << "seed " << seed;
        ASSERT_EQ(QSet<QString>(queued.begin(), queued.end()).size(), queued.size()) << "seed " << seed;
        for (const QString& i : ids) {
          staged.insert(i);
          ASSERT_FALSE(queued.contains(i)) << "seed " << seed << " step " << step << " id " << i.toStdString();
        }
      }
      ASSERT_EQ(QSet<QString>(s.recency.begin(), s.recency.end()).size(), s.recency.size()) << "seed " << seed;
      // Recency spans the projects, so this check has to wait until the loop above has gathered
      // the staged ids of them all.
      for (const QString& i : s.recency) ASSERT_TRUE(staged.contains(i)) << "seed " << seed << " step " << step;
    }
  }
}

}  // namespace
}  // namespace wendrake
