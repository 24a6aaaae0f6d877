/*
 * Builds terminal tiles from a plain inputs struct and reads back what they would show: the body
 * kind and text, status, title, pile badge and controller. New state goes in through setInputs
 * with the whole struct, and a resize gives a tile its geometry where a click needs one. A
 * controller handed in this way is shared with the tile, not owned by it, so a swap leaves the old
 * one undisposed.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app/components/terminal_tile/terminal_tile.h"

namespace wendrake {
namespace {

TEST(TerminalTileTest, GridIsClampedToTheTerminalLimits) {
  // Width 300 / 8.4 gives 35 columns, which fits the limits. 4000 / 8.4 would be 476 and is capped
  // at 400, and 50 / 8.4 would be 5 and is raised to 20. Rows have a lower limit of 5.
  EXPECT_EQ(tileGridFor(300, 100, 8.4, 17), (TileGrid{35, 5}));
  EXPECT_EQ(tileGridFor(4000, 400, 8.4, 17), (TileGrid{400, 21}));
  EXPECT_EQ(tileGridFor(50, 10, 8.4, 17), (TileGrid{20, 5}));
}

TEST(TerminalTileTest, EmptyAndUnconnectedTilesShowTheirBodies) {
  TerminalTileInputs empty;
  TerminalTile blank(empty);
  EXPECT_EQ(blank.bodyKind(), "empty");
  EXPECT_EQ(blank.bodyText(), "empty slot");

  // A slot without a session name never connects on its own: it keeps connecting.
  TerminalTileInputs in;
  in.slot.connectionId = QString("c1");
  in.slot.paneId = QString("%1");
  in.hostLabel = "box";
  TerminalTile tile(in);
  tile.resize(400, 200);
  EXPECT_EQ(tile.controller(), nullptr);
  EXPECT_EQ(tile.bodyKind(), "connecting");
  EXPECT_EQ(tile.bodyText(), QStringLiteral("Connecting to box…"));
  EXPECT_EQ(tile.status().text, "connecting");
  EXPECT_EQ(tile.title(), "%1");
}

TEST(TerminalTileTest, PileBadgeShowsForPilesAndPins) {
  struct Row {
    int depth;
    bool pinned;
    bool shown;
  };
  for (const Row row : {Row{1, false, false}, Row{1, true, true}, Row{3, false, true}}) {
    TerminalTileInputs in;
    in.slot.connectionId = QString("c1");
    in.pileDepth = row.depth;
    in.pinned = row.pinned;
    TerminalTile tile(in);
    EXPECT_EQ(tile.pileBadgeShown(), row.shown);
  }
}

TEST(TerminalTileTest, ClosingCoverSwallowsBodyTapsButNotTheHeader) {
  int taps = 0;
  TerminalTileInputs in;
  in.slot.connectionId = QString("c1");
  in.closing = true;
  in.onTap = [&taps] { ++taps; };
  TerminalTile tile(in);
  tile.resize(400, 200);
  // At 400 by 200, y 120 lands in the body under the cover and y 10 in the header.
  QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(200, 120));
  EXPECT_EQ(taps, 0);
  QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(100, 10));
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace wendrake

namespace wendrake {
namespace {

TEST(TerminalTileTest, HandedInControllersAreSwappedWithoutDisposingThem) {
  auto first = std::make_shared<DaemonTileController>("c1", std::nullopt, std::nullopt, "%1", std::nullopt, "s", 0);
  auto second = std::make_shared<DaemonTileController>("c1", std::nullopt, std::nullopt, "%2", std::nullopt, "s", 0);
  TerminalTileInputs in;
  in.slot.connectionId = QString("c1");
  in.slot.sessionName = QString("s");
  in.slot.paneId = QString("%1");
  in.controller = first;
  auto tile = std::make_unique<TerminalTile>(in);
  tile->resize(400, 200);
  EXPECT_EQ(tile->controller(), first.get());
  EXPECT_FALSE(tile->ownsController());
  in.controller = second;
  tile->setInputs(in);
  EXPECT_EQ(tile->controller(), second.get());
  EXPECT_FALSE(first->disposed());
  // The host's registry let go: the tile's share keeps the controller readable.
  std::weak_ptr<DaemonTileController> weak = second;
  second.reset();
  // The inputs struct still holds a share, so it has to go too before the tile's share is the last
  // one.
  in.controller.reset();
  EXPECT_FALSE(weak.expired());
  // A controller not yet asked to connect reads as disconnected.
  EXPECT_EQ(tile->status().text, "disconnected");
  tile.reset();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace wendrake
