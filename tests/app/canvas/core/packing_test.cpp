/*
 * Pins the geometry of the canvas from the inside out. packColumn turns weighted items into rows
 * of cells, buildAtlas sets those cells under project bands and adds the stage panes and queue
 * chips, and layoutWorld turns an atlas into placements with scrolling, culling and mirroring
 * applied. The golden items are shared by the column and atlas tests, so a change in the row
 * arithmetic shows up in both. Several cases sit exactly on a limit and one unit past it, to fix
 * which side is included.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/canvas/core/layout_world.h"
#include "app/canvas/core/pack_atlas.h"
#include "app/canvas/core/pack_rows.h"

namespace wendrake {
namespace {

// Expected values are written with two decimals. Rounding the result the same way gives the very
// double of the literal, so EXPECT_DOUBLE_EQ can compare them.
double packRound2(double v) { return std::round(v * 100.0) / 100.0; }

PackParams packCompactParams() { return PackParams{118, 2, 4.2, 3, 1.2}; }

struct PackExpectedCell {
  const char* id;
  double x, y, width, height;
};

// Compares cells in packing order. The size check comes first because the loop indexes
// column.cells by the expected count; a mismatch returns from this helper only, not from the
// calling test.
void packExpectCells(const PackedColumn& column, const std::vector<PackExpectedCell>& expected, double height) {
  ASSERT_EQ(column.cells.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const PackedCell& cell = column.cells[static_cast<qsizetype>(i)];
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(cell.id, QString::fromLatin1(expected[i].id));
    EXPECT_DOUBLE_EQ(packRound2(cell.rect.x), expected[i].x);
    EXPECT_DOUBLE_EQ(packRound2(cell.rect.y), expected[i].y);
    EXPECT_DOUBLE_EQ(packRound2(cell.rect.width), expected[i].width);
    EXPECT_DOUBLE_EQ(packRound2(cell.rect.height), expected[i].height);
  }
  EXPECT_DOUBLE_EQ(packRound2(column.height), height);
}

// An item is an id, a weight and a fold group, empty here. The weights sum to 11.1, so their mean
// is 2.22.
QList<PackItem> packGoldenItems() {
  return {{"a", 5.75, {}}, {"b", 1, {}}, {"c", 1, {}}, {"d", 0.75, {}}, {"e", 2.6, {}}};
}

TEST(PackColumnTest, WeightedRowsMatchTheWorkedNumbers) {
  // The expected heights follow unit x sqrt(weight / mean weight): a gets 135.7 x sqrt(5.75 /
  // 2.22) = 218.39 and e gets 135.7 x sqrt(2.6 / 2.22) = 146.86. The limits described below then
  // override the lighter rows, where b and c would get 91.08.
  const double unit = 118 * 1.15;
  // b and c share a row clamped up to 0.82 x 118; d stays alone (beside e it would
  // be 114.18 wide) and is raised to its aspect floor 510 / 4.2.
  packExpectCells(packColumn(packGoldenItems(), packCompactParams(), {}, std::nullopt, {}, 510, unit, 0.5),
              {{"a", 0, 0, 510, 218.39},
               {"b", 0, 218.39, 255, 96.76},
               {"c", 255, 218.39, 255, 96.76},
               {"d", 0, 315.15, 510, 121.43},
               {"e", 0, 436.58, 510, 146.86}},
              583.44);
  // b as hero: its row with c is a hero row of 232, both half the width.
  packExpectCells(packColumn(packGoldenItems(), packCompactParams(), {}, QStringLiteral("b"), {}, 510, unit, 0.5),
              {{"a", 0, 0, 510, 218.39},
               {"b", 0, 218.39, 255, 232},
               {"c", 255, 218.39, 255, 232},
               {"d", 0, 450.39, 510, 121.43},
               {"e", 0, 571.82, 510, 146.86}},
              718.68);
}

TEST(PackColumnTest, AFoldGroupAggregatesBesideALightItem) {
  const QString group = QStringLiteral("unreachable:m1");
  const QList<PackItem> items{{"a", 5.75, {}}, {"u1", 0.8, group}, {"u2", 0.8, group}, {"u3", 0.8, group},
                              {"x", 0.45, {}}};
  const PackedColumn column = packColumn(items, packCompactParams(), {}, std::nullopt, {}, 510, 118 * 1.15, 0.5);
  packExpectCells(column, {{"a", 0, 0, 510, 207.19}, {"agg:u1", 0, 207.19, 370.91, 123.64},
                       {"x", 370.91, 207.19, 139.09, 123.64}},
              330.82);
  // An aggregate lists the ids it stands for in input order, while a plain cell has no members.
  EXPECT_EQ(column.cells[1].members, (QStringList{"u1", "u2", "u3"}));
  EXPECT_TRUE(column.cells[0].members.isEmpty());

  // A plain item between two grouped runs ends the first run: no aggregate of one.
  const QList<PackItem> split{{"u1", 0.8, group}, {"p", 0.1, {}}, {"u2", 0.8, group}, {"u3", 0.8, group}};
  // The group name alone does not join items: u1 is cut off by p and keeps its own id, and the run
  // u2, u3 becomes "agg:u2".
  const PackedColumn cut = packColumn(split, packCompactParams(), {}, std::nullopt, {}, 510, 118 * 1.15, 0.5);
  QStringList ids;
  for (const PackedCell& cell : cut.cells) ids.append(cell.id);
  EXPECT_EQ(ids.front(), QStringLiteral("u1"));
  EXPECT_TRUE(ids.contains(QStringLiteral("agg:u2")));
}

TEST(PackColumnTest, HeroRowsTakeTheFitAndTheFloor) {
  const double unit = 118 * 1.15;
  const QList<PackItem> items{{"h", 1, {}}, {"n", 1, {}}};
  struct Case {
    const char* name;
    RowHeightFor fit;
    MinHeightFor floor;
    double heroShare;
    double height;
    double heroWidth;
  };
  // A hero row is 232 high unless the hooks say otherwise; an empty function means no hook. A fit
  // of 180 for both cells lowers the row, but with 150 for h and 0 for n it stays at 232. A floor
  // of 260 raises it. The share sets the hero's width: 0.5 x 510 = 255, and 1.0 leaves no room for
  // a neighbour.
  const std::vector<Case> cases{
      {"plain half", {}, {}, 0.5, 232, 255},
      {"fit lower for both", [](const QString&, double) { return 180.0; }, {}, 0.5, 180, 255},
      {"fit lower for one only", [](const QString& id, double) { return id == "h" ? 150.0 : 0.0; }, {}, 0.5, 232, 255},
      {"floor raises", {}, [](const QString&) { return 260.0; }, 0.5, 260, 255},
      {"whole row", {}, {}, 1.0, 232, 510},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PackedColumn column = packColumn(items, packCompactParams(), c.fit, QStringLiteral("h"), c.floor, 510, unit,
                                           c.heroShare);
    // Stops before cells[0] is read from an empty list.
    ASSERT_FALSE(column.cells.isEmpty());
    EXPECT_DOUBLE_EQ(column.cells[0].rect.height, c.height);
    EXPECT_DOUBLE_EQ(column.cells[0].rect.width, c.heroWidth);
  }
}

TEST(PackColumnTest, DegenerateInputsGiveAnEmptyOrFiniteColumn) {
  // No items, no width and a negative width all give a column without cells.
  EXPECT_TRUE(packColumn({}, packCompactParams(), {}, std::nullopt, {}, 510, 135.7, 0.5).cells.isEmpty());
  EXPECT_TRUE(packColumn(packGoldenItems(), packCompactParams(), {}, std::nullopt, {}, 0, 135.7, 0.5).cells.isEmpty());
  EXPECT_TRUE(packColumn(packGoldenItems(), packCompactParams(), {}, std::nullopt, {}, -5, 135.7, 0.5).cells.isEmpty());
  // Zero weights share the width instead of dividing by zero.
  const PackedColumn zero =
      packColumn({{"a", 0, {}}, {"b", 0, {}}}, packCompactParams(), {}, std::nullopt, {}, 300, 135.7, 0.5);
  for (const PackedCell& cell : zero.cells) {
    EXPECT_TRUE(std::isfinite(cell.rect.width) && std::isfinite(cell.rect.height)) << cell.id.toStdString();
    EXPECT_GT(cell.rect.width, 0);
  }
}

CanvasItem packCard(const QString& id, const QString& project, CellStatus status = CellStatus::idle,
                const QString& age = QStringLiteral("5m")) {
  CanvasItem out;
  out.id = id;
  out.project = project;
  out.status = status;
  out.ageText = age;
  return out;
}

// Feeds the golden column through the atlas. Of the 540 wide column, 30 is not available for
// packing, which leaves the same 510 as in the column tests.
AtlasInputs goldenAtlasInputs() {
  AtlasInputs in;
  in.projects = {"api"};
  const std::vector<std::pair<const char*, double>> weights{{"a", 5.75}, {"b", 1}, {"c", 1}, {"d", 0.75}, {"e", 2.6}};
  QHash<QString, double> byId;
  for (const auto& [id, w] : weights) {
    in.items.append(packCard(QString::fromLatin1(id), QStringLiteral("api")));
    byId.insert(QString::fromLatin1(id), w);
  }
  // The map is captured by value because the function outlives this scope inside the returned
  // inputs. An id that is not in it weighs 0.
  in.weightOf = [byId](const CanvasItem& i) { return byId.value(i.id); };
  in.params = packCompactParams();
  in.maxWidth = 2000;  // column 540, packing width 510
  in.maxHeight = 900;
  return in;
}

TEST(BuildAtlasTest, TheColumnCarriesTheBandsAndOffsetsTheCells) {
  const CanvasAtlas atlas = buildAtlas(goldenAtlasInputs());
  EXPECT_DOUBLE_EQ(atlas.columnWidth, 540);
  const PackRect* band = atlas.bands.find(QStringLiteral("api"));
  ASSERT_NE(band, nullptr);
  // The band is the packed height plus 48 above the cells, and the column adds 14 after the band.
  EXPECT_DOUBLE_EQ(packRound2(band->height), 583.44 + 48);
  EXPECT_DOUBLE_EQ(packRound2(atlas.columnHeight), packRound2(583.44 + 48 + 14));
  // The height is taken from the atlas itself, so this line checks position and width: x is
  // shifted by 6 and y by 48. In the same way c moves from 255 to 6 + 255 = 261.
  EXPECT_EQ(atlas.cellRects.value(QStringLiteral("a")), (PackRect{6, 48, 510, atlas.cellRects.value("a").height}));
  EXPECT_DOUBLE_EQ(packRound2(atlas.cellRects.value(QStringLiteral("c")).x), 261);
  // The same feed packs to the same atlas.
  EXPECT_EQ(buildAtlas(goldenAtlasInputs()), atlas);
}

// A view without usable width or height must give an empty atlas with column width 0, not negative
// or infinite sizes. At 740 the column is held at its minimum of 200, and at 30 the 30 lost to the
// margins leaves a packing width of 0.
TEST(BuildAtlasTest, NarrowAndEmptyViewsNeverBreak) {
  struct Case {
    double width;
    double height;
    bool empty;
    double columnWidth;
  };
  // Below 200 the column takes the whole view; at 30 nothing is left to pack in.
  const std::vector<Case> cases{{740, 900, false, 200}, {200, 900, false, 200}, {199, 900, false, 199},
                                {30, 900, true, 0},     {0, 900, true, 0},      {-1, 900, true, 0},
                                {800, 0, true, 0},      {800, -1, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    AtlasInputs in = goldenAtlasInputs();
    in.maxWidth = c.width;
    in.maxHeight = c.height;
    const CanvasAtlas atlas = buildAtlas(in);
    EXPECT_EQ(atlas.isEmpty(), c.empty);
    EXPECT_DOUBLE_EQ(atlas.columnWidth, c.columnWidth);
    for (auto it = atlas.cellRects.constBegin(); it != atlas.cellRects.constEnd(); ++it) {
      EXPECT_TRUE(std::isfinite(it->width) && it->width > 0 && std::isfinite(it->height)) << it.key().toStdString();
    }
  }
}

// Combines three kinds of project: open with a stage and a queue, folded with one staged pane, and
// one without items. "gone" and "gone-too" are ids that no item has, one staged and one queued.
TEST(BuildAtlasTest, FoldedProjectsSpacesChipsAndPanes) {
  AtlasInputs in;
  in.projects = {"api", "web", "empty"};
  for (int i = 1; i <= 6; ++i) in.items.append(packCard(QStringLiteral("api/%1").arg(i), QStringLiteral("api")));
  in.items.append(packCard(QStringLiteral("web/1"), QStringLiteral("web")));
  in.folded = {QStringLiteral("web")};
  in.params = packCompactParams();
  in.maxWidth = 2000;
  in.maxHeight = 800;
  in.spaceProjects = {"api", "web", "empty"};
  in.stages.insert(QStringLiteral("api"), {"api/1", "api/2", "api/3", "api/4", "api/5", "gone"});
  in.stages.insert(QStringLiteral("web"), {"web/1"});
  in.queues.insert(QStringLiteral("api"), {"api/6", "gone-too"});
  in.paneColumns = 2;
  const CanvasAtlas atlas = buildAtlas(in);

  const PackRect* webBand = atlas.bands.find(QStringLiteral("web"));
  ASSERT_NE(webBand, nullptr);
  // A folded project keeps its 48 high band and an entry in cells, but the entry is empty.
  EXPECT_DOUBLE_EQ(webBand->height, 48);
  EXPECT_TRUE(atlas.cells.find(QStringLiteral("web"))->isEmpty());
  // The folded band adds 48 and its gap of 14, together 62, after the api band and its own gap.
  EXPECT_DOUBLE_EQ(atlas.columnHeight, atlas.bands.find(QStringLiteral("api"))->height + 14 + 62);
  EXPECT_EQ(atlas.bands.find(QStringLiteral("empty")), nullptr);

  // Two spaces: the project without items gets none.
  EXPECT_EQ(atlas.spaces.keys(), (QList<QString>{"api", "web"}));
  // Each space is as high as the view, so two of them make 2 x 800.
  EXPECT_DOUBLE_EQ(atlas.spacesHeight, 1600);
  const double spaceWidth = 2000 - 540;
  EXPECT_EQ(*atlas.chipStrips.find(QStringLiteral("api")), (PackRect{0, 0, spaceWidth, 58}));
  // A chip is centred in the 58 high strip, (58 - 44) / 2 = 7, and the next one starts at 92 + 76
  // + 6 = 174. A queued id keeps its chip even without an item.
  EXPECT_EQ(atlas.chips.value(QStringLiteral("api/6")), (PackRect{92, 7, 76, 44}));
  EXPECT_EQ(atlas.chips.value(QStringLiteral("gone-too")), (PackRect{174, 7, 76, 44}));
  // Five staged panes in two columns: three rows, the fifth alone in the first column.
  const double paneHeight = (800 - 58) / 3.0;
  EXPECT_EQ(atlas.panes.value(QStringLiteral("api/5")), (PackRect{0, 58 + 2 * paneHeight, spaceWidth / 2, paneHeight}));
  EXPECT_EQ(atlas.panes.value(QStringLiteral("api/2")), (PackRect{spaceWidth / 2, 58, spaceWidth / 2, paneHeight}));
  // Unlike a queued id, a staged id without an item gets no pane and takes no place in the grid,
  // so the row count comes from five ids and not six.
  EXPECT_FALSE(atlas.panes.contains(QStringLiteral("gone")));
  // A folded project still shows its staged pane, under an empty strip.
  EXPECT_EQ(atlas.panes.value(QStringLiteral("web/1")), (PackRect{0, 800, spaceWidth, 800}));
  // api/6 has no pane, so the lookup falls back to its chip.
  EXPECT_EQ(atlas.paneOrChip(QStringLiteral("api/6")), atlas.chips.value(QStringLiteral("api/6")));
  // Scrolling to a project means the top of its space, 800 for the second one; without a project
  // it is 0.
  EXPECT_DOUBLE_EQ(atlas.paneScrollFor(QStringLiteral("web")), 800);
  EXPECT_DOUBLE_EQ(atlas.paneScrollFor(std::nullopt), 0);
}

// A card stays visible up to 500 outside the view, limit included. Below, that is a top edge at
// 800 + 500 = 1300; above, a bottom edge at -600 + 100 = -500.
TEST(LayoutWorldTest, CullsFarCardsAndMirrorsForRightToLeft) {
  CanvasAtlas atlas;
  atlas.cells.insert(QStringLiteral("p"),
                     {{"at1300", {6, 1300, 150, 100}, {}},
                      {"at1301", {6, 1301, 150, 100}, {}},
                      {"atMinus600", {6, -600, 150, 100}, {}},
                      {"atMinus601", {6, -601, 150, 100}, {}}});
  atlas.panes.insert(QStringLiteral("at1300"), {0, 0, 400, 300});
  atlas.chips.insert(QStringLiteral("q1"), {92, 7, 76, 44});
  WorldInputs in;
  in.atlas = &atlas;
  in.projects = {"p"};
  in.stages.insert(QStringLiteral("p"), {"at1300"});
  in.queues.insert(QStringLiteral("p"), {"q1"});
  in.viewHeight = 800;
  in.spaceOriginX = 300;
  in.spaceOffset = 10;

  const QList<Placement> placed = layoutWorld(in);
  // Four cards, one pane and one chip. Culled cards are still placed with visible set to false, so
  // the indexes below hold: cards first, then the pane, then the chip.
  ASSERT_EQ(placed.size(), 6);
  const std::vector<std::pair<const char*, bool>> visible{
      {"at1300", true}, {"at1301", false}, {"atMinus600", true}, {"atMinus601", false}};
  for (std::size_t i = 0; i < visible.size(); ++i) {
    EXPECT_EQ(placed[static_cast<qsizetype>(i)].id, QString::fromLatin1(visible[i].first));
    EXPECT_EQ(placed[static_cast<qsizetype>(i)].visible, visible[i].second) << visible[i].first;
  }
  // The item at1300 has both a card and a pane, so the key carries a prefix to tell them apart
  // while anchorId keeps the plain id. The pane moves right by the space origin and up by the
  // scroll offset.
  EXPECT_EQ(placed[4].key, QStringLiteral("pane:at1300"));
  EXPECT_EQ(placed[4].rect, (PackRect{300, -10, 400, 300}));
  EXPECT_EQ(placed[4].anchorId, QStringLiteral("at1300"));
  EXPECT_EQ(placed[5].rung, Rung::chip);

  // Focused elsewhere: panes hide unless the project is in grace; chips stay.
  in.focusProject = QStringLiteral("other");
  // Only the pane is dropped, 6 - 1 = 5. A project in graceProjects keeps its panes although the
  // focus is elsewhere.
  EXPECT_EQ(layoutWorld(in).size(), 5);
  in.graceProjects = {QStringLiteral("p")};
  EXPECT_EQ(layoutWorld(in).size(), 6);

  // Mirroring measures from the right edge of the surface and subtracts the width too: the card at
  // x 6, 150 wide, lands at 1000 - 6 - 150 = 844.
  in.rtl = true;
  in.surfaceWidth = 1000;
  const QList<Placement> mirrored = layoutWorld(in);
  EXPECT_DOUBLE_EQ(mirrored[0].rect.x, 844);
  EXPECT_DOUBLE_EQ(mirrored[4].rect.x, 1000 - 300 - 400);
}

// Bands have a margin of 400, less than the 500 of the cards, again with the limit included: a top
// edge at 800 + 400 = 1200 is in, and so is a bottom edge at -450 + 50 = -400.
TEST(LayoutWorldTest, BandsFarOutsideTheViewAreNotBuilt) {
  struct Case {
    double y, height;
    bool inView;
  };
  const std::vector<Case> cases{{1200, 50, true}, {1201, 50, false}, {-450, 50, true}, {-451, 50, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(bandInView({0, c.y, 200, c.height}, 0, 800), c.inView) << c.y;
  }
  // The margin moves with the scroll offset: 1000 + 800 + 400 = 2200 is the last top edge still in
  // view.
  EXPECT_TRUE(bandInView({0, 2200, 200, 50}, 1000, 800));
}

}  // namespace
}  // namespace wendrake
