// The wall's capacity, tile grid and pane sizes at the nominal terminal cell
// (8 x 16 logical pixels) and the wall's floors of 80 columns by 20 rows.
#include <gtest/gtest.h>

#include "app/services/workspace/wall_layout.h"

namespace wendrake {
namespace {

using wall::LayoutFloors;
using wall::TermCellMetrics;
using wall::TileRect;

constexpr TermCellMetrics kCell{8, 16};
constexpr LayoutFloors kFloors{80, 20, false};

TEST(WallLayoutTest, CapacityHalvesTheLargestTileWhileBothHalvesKeepTheFloors) {
  struct Case {
    double width;
    double height;
    int maxTiles;
    int capacity;
    TermCellMetrics cell = kCell;
    LayoutFloors floors = kFloors;
  };
  const std::vector<Case> cases{
      {0, 0, 4, 1},
      {1400, -5, 4, 1},
      {1000, 600, 4, 1},    // 125 columns: half of them is below 80
      {1400, 600, 4, 2},    // 175 x 37: one side-by-side cut, then neither fits
      {2550, 630, 6, 2},    // 318 x 39: the halves are 159 wide and a second cut fails either way
      {1400, 1300, 6, 4},   // two columns, each cut across
      {2600, 1300, 3, 3},   // the maximum stops it
      {2600, 1300, 5, 5},
      {2600, 1300, 6, 6},
      {8000, 6000, 9, 6},   // never above 6
      {8000, 6000, 0, 1},   // a maximum below 1 counts as 1
      {900, 1200, 6, 2},    // taller than wide: cut across first
      {700, 750, 6, 1, {8, 20}},  // taller than wide and the half holds 18 rows: width does not help
      {2600, 1300, 6, 1, kCell, {80, 20, true}},  // one column and wider than tall: never cut
      {700, 1300, 6, 2, kCell, {80, 20, true}},   // one column: only stacked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " max " << c.maxTiles);
    EXPECT_EQ(wall::computeCapacity(c.cell, c.floors, c.maxTiles, c.width, c.height), c.capacity);
  }
}

TEST(WallLayoutTest, TheThreeFillOrdersForOneToSixTiles) {
  constexpr double third = 1.0 / 3;
  struct Case {
    FillOrder order;
    int n;
    std::vector<TileRect> rects;
  };
  const std::vector<Case> cases{
      {FillOrder::rows, 1, {{0, 0, 1, 1}}},
      {FillOrder::snake, 1, {{0, 0, 1, 1}}},
      {FillOrder::columns, 1, {{0, 0, 1, 1}}},
      {FillOrder::rows, 2, {{0, 0, .5, 1}, {.5, 0, .5, 1}}},
      {FillOrder::snake, 2, {{0, 0, .5, 1}, {.5, 0, .5, 1}}},
      {FillOrder::columns, 2, {{0, 0, .5, 1}, {.5, 0, .5, 1}}},
      {FillOrder::rows, 3, {{0, 0, .5, .5}, {.5, 0, .5, .5}, {0, .5, 1, .5}}},
      {FillOrder::snake, 3, {{0, 0, .5, .5}, {.5, 0, .5, .5}, {0, .5, 1, .5}}},
      {FillOrder::columns, 3, {{0, 0, .5, .5}, {0, .5, .5, .5}, {.5, 0, .5, 1}}},
      {FillOrder::rows, 4, {{0, 0, .5, .5}, {.5, 0, .5, .5}, {0, .5, .5, .5}, {.5, .5, .5, .5}}},
      {FillOrder::snake, 4, {{0, 0, .5, .5}, {.5, 0, .5, .5}, {.5, .5, .5, .5}, {0, .5, .5, .5}}},
      {FillOrder::columns, 4, {{0, 0, .5, .5}, {0, .5, .5, .5}, {.5, 0, .5, .5}, {.5, .5, .5, .5}}},
      {FillOrder::rows, 5,
       {{0, 0, third, .5}, {third, 0, third, .5}, {2 * third, 0, third, .5}, {0, .5, .5, .5}, {.5, .5, .5, .5}}},
      {FillOrder::snake, 5,
       {{0, 0, third, .5}, {third, 0, third, .5}, {2 * third, 0, third, .5}, {.5, .5, .5, .5}, {0, .5, .5, .5}}},
      {FillOrder::columns, 5,
       {{0, 0, third, .5}, {0, .5, third, .5}, {third, 0, third, .5}, {third, .5, third, .5}, {2 * third, 0, third, 1}}},
      {FillOrder::rows, 6,
       {{0, 0, third, .5}, {third, 0, third, .5}, {2 * third, 0, third, .5}, {0, .5, third, .5}, {third, .5, third, .5},
        {2 * third, .5, third, .5}}},
      {FillOrder::snake, 6,
       {{0, 0, third, .5}, {third, 0, third, .5}, {2 * third, 0, third, .5}, {2 * third, .5, third, .5},
        {third, .5, third, .5}, {0, .5, third, .5}}},
      {FillOrder::columns, 6,
       {{0, 0, third, .5}, {0, .5, third, .5}, {third, 0, third, .5}, {third, .5, third, .5}, {2 * third, 0, third, .5},
        {2 * third, .5, third, .5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << fillOrderName(c.order).toStdString() << " n=" << c.n);
    const QList<wall::TileGeometry> tiles = wall::computeGridLayout(kCell, c.order, kFloors, c.n, 2400, 1200);
    ASSERT_EQ(tiles.size(), static_cast<qsizetype>(c.rects.size()));
    for (qsizetype t = 0; t < tiles.size(); ++t) {
      const TileRect& want = c.rects[static_cast<std::size_t>(t)];
      const TileRect& got = tiles[t].rect;
      SCOPED_TRACE(got.toString().toStdString());
      EXPECT_EQ(tiles[t].id, QStringLiteral("s%1").arg(t));
      EXPECT_NEAR(got.left, want.left, 1e-9);
      EXPECT_NEAR(got.top, want.top, 1e-9);
      EXPECT_NEAR(got.width, want.width, 1e-9);
      EXPECT_NEAR(got.height, want.height, 1e-9);
      EXPECT_EQ(tiles[t].cols, static_cast<int>(want.width * 2400 / 8 + 1e-9));
      EXPECT_EQ(tiles[t].rows, static_cast<int>(want.height * 1200 / 16 + 1e-9));
    }
  }
}

TEST(WallLayoutTest, PortraitWallsStackAndOneColumnNeverSitsSideBySide) {
  auto rects = [](const QList<wall::TileGeometry>& tiles) {
    QStringList out;
    for (const auto& t : tiles) out << t.rect.toString();
    return out;
  };
  EXPECT_EQ(rects(wall::computeGridLayout(kCell, FillOrder::rows, kFloors, 2, 800, 1600)),
            (QStringList{"TileRect(l=0.000, t=0.000, w=1.000, h=0.500)", "TileRect(l=0.000, t=0.500, w=1.000, h=0.500)"}));
  EXPECT_EQ(wall::computeGridLayout(kCell, FillOrder::rows, kFloors, 5, 800, 1600).back().rect.toString(),
            "TileRect(l=0.000, t=0.667, w=1.000, h=0.333)");  // rows of 2, 2 and 1
  const auto single = wall::computeGridLayout(kCell, FillOrder::columns, {80, 20, true}, 3, 2400, 1200);
  EXPECT_EQ(rects(single), (QStringList{"TileRect(l=0.000, t=0.000, w=1.000, h=0.333)",
                                        "TileRect(l=0.000, t=0.333, w=1.000, h=0.333)",
                                        "TileRect(l=0.000, t=0.667, w=1.000, h=0.333)"}));
  EXPECT_EQ(wall::computeGridLayout(kCell, FillOrder::snake, kFloors, 0, 2400, 1200).size(), 1) << "n below 1 is 1";
}

TEST(WallLayoutTest, ThePaneGridLeavesPaddingAndHeaderAndStaysInBounds) {
  const wall::TileGeometry half{QStringLiteral("s0"), {0, 0, .5, 1}, 0, 0};
  // (700 - 7) / 8 = 86.6 columns; (600 - 7 - 30) / 16 = 35.2 rows.
  EXPECT_EQ(wall::paneGridFor(kCell, half, 3.5, 1400, 600), (wall::PaneGrid{86, 35}));
  EXPECT_EQ(wall::paneGridFor(kCell, half, 3.5, 60, 40), (wall::PaneGrid{20, 5}));
  EXPECT_EQ(wall::paneGridFor(kCell, half, 3.5, 100000, 100000), (wall::PaneGrid{400, 200}));
}

}  // namespace
}  // namespace wendrake
