/*
 * Checks three pieces of the canvas: the project flag with its menu, the cell that stands for
 * several items, and the rail of project segments. Menu entries, labels and rail rectangles come
 * from plain functions, so they are tested without a window. The flag and the cell are also
 * mounted as widgets; the flag gets its changes through setInput() or setGeometry(), and settle()
 * runs before its parts are read.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app/canvas/ports/strings_port.h"
#include "app/canvas/ui/colony_pieces.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

const QColor kHueA = QColor::fromRgb(0x3D, 0x9B, 0xE9);
const QColor kHueB = QColor::fromRgb(0xE9, 0x6B, 0x3D);

// Writes a divider as "-" and a header as "#" plus its label, so one comparison covers the
// sections as well as the commands.
QStringList flagValuesOf(const QList<CanvasMenuEntry>& entries) {
  QStringList out;
  for (const CanvasMenuEntry& e : entries) {
    out << (e.kind == CanvasMenuEntry::Kind::divider ? QStringLiteral("-")
            : e.kind == CanvasMenuEntry::Kind::header ? QStringLiteral("#") + e.label
                                                       : e.value);
  }
  return out;
}

TEST(ColonyFlagTest, MenuEntriesAndChoices) {
  ColonyFlagInput in;
  in.project = QStringLiteral("A");
  in.count = 4;
  in.hue = kHueA;
  // The only destination is the flag's own project, which does not count as somewhere to go.
  in.destinations = {FlagDestination{4, kHueA, QStringLiteral("A")}};
  EXPECT_FALSE(colonyFlagHasMenu(in)) << "no commands and no other project: the label alone";
  EXPECT_TRUE(colonyFlagMenuEntries(nullptr, in).isEmpty());

  QStringList log;
  in.onClose = [&log] { log << "close"; };
  EXPECT_EQ(flagValuesOf(colonyFlagMenuEntries(nullptr, in)), QStringList({"close"})) << "no divider before close alone";

  in.onNew = [&log] { log << "new"; };
  in.onRename = [&log] { log << "rename"; };
  in.onGo = [&log](const QString& p) { log << "go " + p; };
  in.destinations.append(FlagDestination{2, kHueB, QStringLiteral("B")});
  const QList<CanvasMenuEntry> entries = colonyFlagMenuEntries(nullptr, in);
  EXPECT_EQ(flagValuesOf(entries), QStringList({"new", "rename", "-", "close", "-", "#GO TO PROJECT", "go:A", "go:B"}));
  // Index 6 is go:A, the flag's own project: it cannot be chosen and carries the location mark,
  // while B at 7 can be chosen and shows its count of 2.
  EXPECT_FALSE(entries[6].enabled);
  EXPECT_TRUE(entries[6].trailingLocation);
  EXPECT_EQ(entries[6].label, QStringLiteral("A"));
  EXPECT_TRUE(entries[7].enabled);
  EXPECT_EQ(entries[7].trailing, QStringLiteral("2"));
  EXPECT_EQ(entries[3].colour, QColor::fromRgba(kCanvasRed));

  // What follows "go:" is passed on as the project, even when it is empty: "go:" alone logs "go "
  // with nothing after it. "other" matches no command and does nothing.
  for (const char* v : {"new", "rename", "close", "go:B", "go:", "other"}) colonyFlagMenuSelect(QString::fromLatin1(v), in);
  colonyFlagMenuSelect(std::nullopt, in);
  EXPECT_EQ(log, QStringList({"new", "rename", "close", "go B", "go "}));

  // Commands alone, other projects alone.
  ColonyFlagInput goOnly = in;
  // With the commands gone, the divider before the destinations must go too.
  goOnly.onNew = goOnly.onRename = goOnly.onClose = nullptr;
  EXPECT_EQ(flagValuesOf(colonyFlagMenuEntries(nullptr, goOnly)), QStringList({"#GO TO PROJECT", "go:A", "go:B"}));
}

TEST(ColonyFlagTest, FoldAttentionAndIdentifiers) {
  testing::WidgetHarness harness;
  QWidget* host = harness.mount(new QWidget);
  int toggles = 0;
  ColonyFlagInput in;
  in.project = QStringLiteral("api");
  in.count = 7;
  in.hue = kHueA;
  in.folded = true;
  in.needsYou = 3;
  in.onToggleFold = [&toggles] { ++toggles; };
  // A command that does nothing is still a command: it gives the flag a menu, and with it the menu
  // button looked up below.
  in.onNew = [] {};
  auto* flag = new ColonyFlag(host);
  flag->setGeometry(0, 0, 480, 40);
  flag->setInput(in);
  flag->show();
  harness.settle();
  ASSERT_NE(harness.find(QStringLiteral("canvas-project-fold-api")), nullptr);
  ASSERT_NE(harness.find(QStringLiteral("canvas-project-menu-api")), nullptr);
  EXPECT_EQ(flag->disclosure()->accessibleName(), QStringLiteral("Expand project"));
  ASSERT_NE(flag->attentionPill(), nullptr);
  EXPECT_EQ(flag->attentionPill()->accessibleName(), QStringLiteral("3 need you"));
  EXPECT_TRUE(flag->labelIsWide());
  ASSERT_TRUE(harness.click(QStringLiteral("canvas-project-fold-api")));
  EXPECT_EQ(toggles, 1);
  const CanvasStrings& strings = EnglishCanvasStrings::instance();
  EXPECT_EQ(attentionPillText(strings, 3, false), QStringLiteral("3 need you"));
  EXPECT_EQ(attentionPillText(strings, 1, false), QStringLiteral("1 needs you"));
  EXPECT_EQ(attentionPillText(strings, 3, true), QStringLiteral("3"));
  in.compact = true;
  flag->setInput(in);
  harness.settle();
  EXPECT_EQ(flag->attentionPill()->toolTip(), QStringLiteral("3 need you")) << "the full text stays as tooltip";
  // needsYou is still 3, so folding alone decides on the pill here.
  in.folded = false;
  flag->setInput(in);
  harness.settle();
  EXPECT_EQ(flag->attentionPill(), nullptr) << "no pill while unfolded";
  EXPECT_EQ(flag->disclosure()->accessibleName(), QStringLiteral("Collapse project"));
  // The menu button opens the project menu.
  ASSERT_TRUE(harness.click(QStringLiteral("canvas-project-menu-api")));
  ASSERT_NE(flag->openMenu(), nullptr);
  flag->openMenu()->close();
  harness.settle();
  // Narrow: the label drops its dot and wide padding.
  flag->setGeometry(0, 0, 120, 40);
  harness.settle();
  EXPECT_FALSE(flag->labelIsWide());
}

CanvasItem member(CellStatus status, std::optional<QString> machine) {
  CanvasItem item;
  item.id = QStringLiteral("x");
  item.status = status;
  item.machine = std::move(machine);
  return item;
}

TEST(AggregateCellTest, LabelBarsAndSize) {
  const CanvasStrings& strings = EnglishCanvasStrings::instance();
  const QString mac = QStringLiteral("mac");
  EXPECT_EQ(aggregateLabel(strings, {}), QStringLiteral("idle"));
  // A machine is named only if every member is unreachable and all share one known machine. One
  // idle member, a second machine or a missing machine falls back to "idle", as does an empty
  // list.
  EXPECT_EQ(aggregateLabel(strings, {member(CellStatus::unreachable, mac), member(CellStatus::unreachable, mac)}),
            QStringLiteral("mac unreachable"));
  EXPECT_EQ(aggregateLabel(strings, {member(CellStatus::unreachable, mac), member(CellStatus::idle, mac)}),
            QStringLiteral("idle"));
  EXPECT_EQ(aggregateLabel(strings, {member(CellStatus::unreachable, mac), member(CellStatus::unreachable, QStringLiteral("pi"))}),
            QStringLiteral("idle"));
  EXPECT_EQ(aggregateLabel(strings, {member(CellStatus::unreachable, std::nullopt)}), QStringLiteral("idle"));

  testing::WidgetHarness harness;
  QWidget* host = harness.mount(new QWidget);
  QList<CanvasItem> members;
  for (int i = 0; i < 12; ++i) members.append(member(CellStatus::idle, mac));
  int taps = 0;
  auto* cell = new AggregateCell(12, kHueA, members, [&taps] { ++taps; }, host);
  cell->setGeometry(0, 0, 200, 80);
  cell->show();
  // Of 80 high, 59 is left inside, too little for bars, and the count is 15 in size. At 120 the
  // bars appear and the count grows to 20.
  EXPECT_DOUBLE_EQ(cell->innerHeight(), 59);
  EXPECT_FALSE(cell->showsBars());
  EXPECT_DOUBLE_EQ(cell->countSize(), 15);
  cell->resize(200, 120);
  EXPECT_TRUE(cell->showsBars());
  // Twelve members, but the bars stop at 8.
  EXPECT_EQ(cell->barCount(), 8);
  EXPECT_DOUBLE_EQ(cell->countSize(), 20);
  QTest::mouseClick(cell, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
}

TEST(SpaceRailTest, SegmentsAndFrameKeepTheirMinimums) {
  SpaceRailInput in;
  in.projects = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
  in.paletteAxis = in.projects;
  in.bands.insert(QStringLiteral("a"), PackRect{0, 0, 100, 1000});
  in.bands.insert(QStringLiteral("c"), PackRect{0, 1000, 100, 10});  // b has no band
  // The rail is 400 high for a column of 2000, a factor of 0.2. Band a becomes 1000 × 0.2 = 200; c
  // starts at 200 and would be 10 × 0.2 = 2 high, raised to 6.
  in.columnHeight = 2000;
  in.viewTop = 500;
  in.viewHeight = 10;
  const QList<RailSegment> segments = spaceRailSegments(in, 400, true);
  ASSERT_EQ(segments.size(), 2);
  EXPECT_EQ(segments[0].project, QStringLiteral("a"));
  EXPECT_EQ(segments[0].rect, QRectF(4, 0, 5, 200));
  EXPECT_EQ(segments[1].rect, QRectF(4, 200, 5, 6)) << "at least 6 high";
  EXPECT_NEAR(segments[0].colour.alphaF(), 0.55, 0.005);
  // Top 500 × 0.2 = 100; height 10 × 0.2 = 2, raised to 8.
  EXPECT_EQ(spaceRailFrame(in, 400), QRectF(0, 100, 13, 8)) << "at least 8 high";
  // Never taller than the rail.
  in.bands.insert(QStringLiteral("a"), PackRect{0, 0, 100, 5000});
  in.viewHeight = 9000;
  // Without the limit the segment would be 5000 × 0.2 = 1000 high and the frame 9000 × 0.2 = 1800.
  EXPECT_DOUBLE_EQ(spaceRailSegments(in, 400, true)[0].rect.height(), 400);
  EXPECT_DOUBLE_EQ(spaceRailFrame(in, 400).height(), 400);
  // No column height: everything at the top, at the minimums.
  in.columnHeight = 0;
  // A height of 0 gives no factor to scale by, so it must not be divided by; viewTop is still 500,
  // yet the frame starts at 0.
  EXPECT_EQ(spaceRailFrame(in, 400), QRectF(0, 0, 13, 8));
}

}  // namespace
}  // namespace wendrake
