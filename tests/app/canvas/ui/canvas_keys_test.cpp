// Arrow traversal, Enter and Space, the keys the view keeps to itself, and the
// sideways throw that opens a card.
#include <gtest/gtest.h>

#include <Qt>

#include "app/canvas/ui/canvas_keys.h"

namespace wendrake {
namespace {

// Fills both indexes of the atlas from one list: the cells per project, in the order given, and
// each rect by card id. Ids need to be unique across projects, because cellRects isn't split by
// project. A project with an empty list still gets its entry in cells.
CanvasAtlas atlasOf(const QList<std::pair<QString, QList<PackedCell>>>& projects) {
  CanvasAtlas atlas;
  for (const auto& [project, cells] : projects) {
    atlas.cells.insert(project, cells);
    for (const PackedCell& c : cells) atlas.cellRects.insert(c.id, c.rect);
  }
  return atlas;
}

// The default size of 100 x 80 means that cards placed at x = 0 and x = 120 have a 20 px gap
// between them and don't overlap. The members list stays empty, so this is a plain card and not a
// group.
PackedCell cell(const char* id, double x, double y, double w = 100, double h = 80) {
  return PackedCell{QString::fromLatin1(id), PackRect{x, y, w, h}, {}};
}

TEST(CanvasKeys, ArrowsPickTheBestScoringCardInTheirDirection) {
  // A row of three, a card above B slightly right, one further up straight above.
  const CanvasAtlas atlas = atlasOf({{QStringLiteral("p"),
                                      {cell("A", 0, 300), cell("B", 120, 300), cell("C", 240, 300), cell("near", 160, 200),
                                       cell("far", 120, 180), cell("below", 0, 420)}}});
  const QStringList projects{QStringLiteral("p")};
  struct Row {
    const char* hero;
    CanvasArrow arrow;
    std::optional<QString> expected;
  };
  // "below" is 120 down and 120 to the left of B, yet it is picked because no other card lies
  // under B. The two rows without a result show that an arrow at the edge neither wraps round nor
  // takes a card from another direction.
  const std::vector<Row> rows{
      {"B", CanvasArrow::right, QStringLiteral("C")},
      {"B", CanvasArrow::left, QStringLiteral("A")},
      // dy -100, dx 40 scores 110 and beats dy -120, dx 0 at 120; A and C overlap B.
      {"B", CanvasArrow::up, QStringLiteral("near")},
      {"B", CanvasArrow::down, QStringLiteral("below")},
      {"C", CanvasArrow::right, std::nullopt},  // the edge of the world
      {"far", CanvasArrow::up, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CanvasKeys::step(atlas, projects, QString::fromLatin1(row.hero), row.arrow), row.expected)
        << row.hero << " " << static_cast<int>(row.arrow);
  }
}

TEST(CanvasKeys, WithoutAHeroAnyArrowFocusesTheFirstCellOfTheFirstProjectWithCells) {
  const CanvasAtlas atlas = atlasOf({{QStringLiteral("folded"), {}}, {QStringLiteral("q"), {cell("q1", 0, 0), cell("q2", 120, 0)}}});
  // "empty" has no entry in the atlas at all and "folded" has an entry without cells. Both must be
  // passed over before q1 is reached.
  const QStringList projects{QStringLiteral("empty"), QStringLiteral("folded"), QStringLiteral("q")};
  for (CanvasArrow arrow : {CanvasArrow::left, CanvasArrow::right, CanvasArrow::up, CanvasArrow::down}) {
    EXPECT_EQ(CanvasKeys::step(atlas, projects, std::nullopt, arrow), QStringLiteral("q1"));
    // A hero id that no longer has a card counts as no hero, so the arrows still work after the
    // focused card disappears.
    EXPECT_EQ(CanvasKeys::step(atlas, projects, QStringLiteral("gone"), arrow), QStringLiteral("q1"));
  }
  EXPECT_FALSE(CanvasKeys::step(CanvasAtlas{}, projects, std::nullopt, CanvasArrow::down).has_value());
}

TEST(CanvasKeys, TheKeyMap) {
  const CanvasAtlas atlas = atlasOf({{QStringLiteral("p"), {cell("A", 0, 0), cell("B", 120, 0)}}});
  const QStringList projects{QStringLiteral("p")};
  struct Row {
    int key;
    bool repeat;
    bool heroExists;
    bool handled;
    bool open;
    std::optional<QString> focus;
  };
  // The hero is A at the left end with B to its right, so Right has a target and Left has none.
  // Letters and Tab must stay unhandled, while Slash and Escape are handled without opening or
  // focusing anything.
  const std::vector<Row> rows{
      {Qt::Key_Right, false, true, true, false, QStringLiteral("B")},
      {Qt::Key_Right, true, true, false, false, std::nullopt},  // holding an arrow moves once
      {Qt::Key_Left, false, true, true, false, std::nullopt},   // at the edge: handled, nothing moves
      {Qt::Key_Return, false, true, true, true, std::nullopt},
      {Qt::Key_Enter, false, true, true, true, std::nullopt},
      {Qt::Key_Space, false, true, true, true, std::nullopt},
      {Qt::Key_Return, false, false, true, false, std::nullopt},  // no hero: handled, nothing opens
      {Qt::Key_Slash, false, true, true, false, std::nullopt},
      {Qt::Key_Escape, false, true, true, false, std::nullopt},
      {Qt::Key_A, false, true, false, false, std::nullopt},
      {Qt::Key_Tab, false, true, false, false, std::nullopt},
  };
  for (const Row& row : rows) {
    // The id "A" is passed even when heroExists is false, so in that Return row it is the flag,
    // not the id, that keeps the card closed.
    const CanvasKeyOutcome out = CanvasKeys::onKey(row.key, row.repeat, atlas, projects, QStringLiteral("A"), row.heroExists);
    EXPECT_EQ(out.handled, row.handled) << row.key;
    EXPECT_EQ(out.openHero, row.open) << row.key;
    EXPECT_EQ(out.focus, row.focus) << row.key;
  }
}

TEST(CardThrow, OpensWhenDraggedFarOrFlickedFast) {
  struct Row {
    const char* name;
    double distance;
    double pxPerSecond;
    bool opens;
  };
  // The rows bracket both limits: 48 px is too short and 50 px is enough, while 200 px/s is too
  // slow for a short drag and 300 px/s is enough. The last row shows that direction doesn't
  // matter.
  const std::vector<Row> rows{
      {"50 px slowly", 50, 60, true},
      {"40 px at 200 px/s", 40, 200, false},
      {"10 px at 300 px/s", 10, 300, true},
      {"48 px at 100 px/s", 48, 100, false},
      {"-60 px leftwards", -60, 100, true},
  };
  for (const Row& row : rows) {
    CardThrow t;
    const double stepMs = 10;
    // Rounding up keeps the samples 10 ms apart but can slow the drag a little: 10 px at 300 px/s
    // takes 33.3 ms, becomes 4 steps, and is sent as 10 px in 40 ms.
    const int steps = std::max(2, static_cast<int>(std::ceil(std::abs(row.distance) / row.pxPerSecond * 1000 / stepMs)));
    // A slow drag pauses no longer than the tracker's stroke gap between samples.
    t.start(Millis(0), QPointF(100, 100));
    for (int i = 1; i <= steps; ++i) {
      t.moveTo(Millis(static_cast<int>(i * stepMs)), QPointF(100 + row.distance * i / steps, 100));
    }
    // The distance has to be read before end(), which decides the result and also sets throwDx()
    // back to zero.
    EXPECT_NEAR(t.throwDx(), row.distance, 1e-9) << row.name;
    EXPECT_EQ(t.end(), row.opens) << row.name;
    EXPECT_EQ(t.throwDx(), 0) << row.name;
  }
  CardThrow cancelled;
  cancelled.start(Millis(0), QPointF(0, 0));
  // 90 px is well past the distance that opens a card, so the false result below can only come
  // from cancel().
  cancelled.moveTo(Millis(10), QPointF(90, 0));
  cancelled.cancel();
  EXPECT_FALSE(cancelled.end());
}

}  // namespace
}  // namespace wendrake
