/*
 * Checks the canvas item's value rules: age texts to minutes and buckets, the weight, the facts of
 * each status, copyWith and address ordering. The tables pair inputs with expected results written
 * out by hand, so a constant or boundary changed in the item code has to be changed here too.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/canvas/core/canvas_item.h"

namespace wendrake {
namespace {

TEST(CanvasItemTest, AgeTextsReadAsMinutesAndBuckets) {
  struct Case {
    const char* text;
    double minutes;
    AgeBucket bucket;
  };
  // Text that gives no age, empty or not understood, counts as the largest double and so lands in
  // the oldest bucket.
  const double none = std::numeric_limits<double>::max();
  // Several rows sit on bucket edges: 59m is still minutes but 60m is hours, and 7d (7 * 24 * 60 =
  // 10080) is already older, the same as 1w. Seconds become fractions, 30 / 60 = 0.5. Outer spaces
  // and a trailing "ago" are accepted.
  const std::vector<Case> cases{
      {"now", 0, AgeBucket::now},         {"30s", 0.5, AgeBucket::now},         {"59m", 59, AgeBucket::minutes},
      {"60m", 60, AgeBucket::hours},      {"1.5h", 90, AgeBucket::hours},       {"  3h  ", 180, AgeBucket::hours},
      {"2d", 2880, AgeBucket::days},      {"7d", 10080, AgeBucket::older},      {"1w", 10080, AgeBucket::older},
      {"5m ago", 5, AgeBucket::minutes},  {"", none, AgeBucket::older},         {"soon", none, AgeBucket::older},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(ageMinutes(QString::fromUtf8(c.text)), c.minutes);
    EXPECT_EQ(ageBucketOf(QString::fromUtf8(c.text)), c.bucket);
  }
}

TEST(CanvasItemTest, WeightCombinesStatusPanesAndAge) {
  struct Case {
    CellStatus status;
    int panes;
    const char* age;
    double weight;
  };
  const std::vector<Case> cases{{CellStatus::needsYou, 0, "5m", 5.75},
                                {CellStatus::running, 3, "2h", 2.6 * 1.3 * 1.0},
                                {CellStatus::idle, 0, "", 0.75},
                                {CellStatus::idle, 1, "now", 1.3},
                                {CellStatus::closing, 0, "3d", 0.7 * 0.85}};
  for (const Case& c : cases) {
    CanvasItem item;
    item.status = c.status;
    item.ageText = QString::fromLatin1(c.age);
    // `%%1` keeps its first percent sign and has `%1` filled in, giving the ids %0, %1 and %2 for
    // three panes.
    for (int i = 0; i < c.panes; ++i) item.panes.append(PaneBox{QStringLiteral("%%1").arg(i), 0, 0, 80, 24});
    EXPECT_EQ(item.paneCount(), c.panes == 0 ? 1 : c.panes);
    // Products of decimals such as 2.6 * 1.3 carry rounding errors, so 3.38 is matched within
    // 1e-9.
    EXPECT_NEAR(item.weight(), c.weight, 1e-9) << toString(c.status).toStdString();
  }
}

TEST(CanvasItemTest, StatusFactsFollowTheirTables) {
  struct Case {
    CellStatus status;
    bool blocks;
    double strength;
    const char* text;
  };
  const std::vector<Case> cases{
      {CellStatus::needsYou, false, 1.0, "CellStatus.needsYou"},     {CellStatus::running, false, 0.72, "CellStatus.running"},
      {CellStatus::idle, false, 0.34, "CellStatus.idle"},            {CellStatus::closed, true, 0.18, "CellStatus.closed"},
      {CellStatus::unreachable, true, 0.22, "CellStatus.unreachable"}, {CellStatus::captured, false, 0.5, "CellStatus.captured"},
      {CellStatus::neutral, false, 0.26, "CellStatus.neutral"},      {CellStatus::closing, true, 0.2, "CellStatus.closing"}};
  for (const Case& c : cases) {
    EXPECT_EQ(CellStatusFacts::blocksWorkActions(c.status), c.blocks) << c.text;
    EXPECT_DOUBLE_EQ(CellStatusFacts::identityStrength(c.status), c.strength) << c.text;
    EXPECT_EQ(toString(c.status), QString::fromLatin1(c.text));
  }
  EXPECT_EQ(cellStatusOf(WorkRowStatus::captured), CellStatus::captured);
  EXPECT_EQ(cellStatusOf(WorkRowStatus::closing), CellStatus::closing);
}

TEST(CanvasItemTest, CopyWithChangesOnlyWhatIsGiven) {
  CanvasItem item;
  item.id = QStringLiteral("m1/%3");
  item.status = CellStatus::running;
  item.activePaneId = QStringLiteral("%3");
  EXPECT_EQ(item.copyWith(), item);
  CanvasItem closed = item.copyWith({.status = CellStatus::closed});
  EXPECT_EQ(closed.status, CellStatus::closed);
  // With the one changed field put back, whole-item equality shows that copyWith touched nothing
  // else it compares.
  closed.status = CellStatus::running;
  EXPECT_EQ(closed, item);
  // An empty optional that is given clears the field; leaving it out, as copyWith() does above,
  // keeps it.
  const CanvasItem cleared = item.copyWith({.activePaneId = std::optional<QString>()});
  EXPECT_FALSE(cleared.activePaneId.has_value());
}

TEST(CellAddressTest, ReadingOrderComparesFieldByField) {
  const CellAddress base{"a", "s", 1, 2, 3};
  struct Case {
    CellAddress other;
    int sign;  // of base.compareTo(other)
  };
  // The first field that differs decides: {"a", "s", 0, 9, 9} sorts before base because 0 < 1,
  // though its later numbers are larger, so the sign is 1.
  const std::vector<Case> cases{{{"a", "s", 1, 2, 3}, 0},  {{"a", "s", 1, 2, 4}, -1}, {{"a", "s", 1, 2, 2}, 1},
                                {{"b", "a", 0, 0, 0}, -1}, {{"a", "t", 0, 0, 0}, -1}, {{"a", "s", 0, 9, 9}, 1},
                                {{"a", "s", 1, 1, 9}, 1}};
  for (const Case& c : cases) {
    const int got = base.compareTo(c.other);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.other.toString().toStdString();
    EXPECT_EQ(base == c.other, c.sign == 0);
  }
  // Equal addresses must hash alike to be found again as hash keys.
  EXPECT_EQ(qHash(base), qHash(CellAddress{"a", "s", 1, 2, 3}));
  // The text gives the fifth field before the fourth: 2, 3 prints as @3,2.
  EXPECT_EQ(base.toString(), QStringLiteral("CellAddress(a/s/1 @3,2)"));
}

}  // namespace
}  // namespace wendrake
