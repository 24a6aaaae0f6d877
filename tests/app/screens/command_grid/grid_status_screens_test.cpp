/*
 * Checks the small status pieces of the grid: the cleaned status text, the label chosen for a
 * machine without panes to show, the capped list of such machines, and the fold of quiet panes.
 * Widgets are built directly and read through their accessors, with no list or hub around them.
 */
#include <gtest/gtest.h>

#include "app/screens/command_grid/grid_status_screens.h"
#include "app/screens/command_grid/machine_entries.h"
#include "app/screens/command_grid/quiet_panes_fold.h"
#include "tests/app/screens/command_grid/grid_fixtures.h"

namespace wendrake {
namespace {

TEST(GridStatusScreensTest, StatusTextIsOneLineOfAtMost180) {
  struct Row {
    QString in;
    QString out;
  };
  const QString a179(179, 'a');
  const QString a180(180, 'b');
  const QString a181(181, 'c');
  // The dots count towards the limit: 181 characters become 177 plus "...", 180 in all. In the
  // joined case, 150 + 1 space + 26 + 3 dots is again 180. A "\r\n" pair becomes one space, not
  // two.
  const Row rows[] = {
      {a179, a179},
      {a180, a180},
      {a181, QString(177, 'c') + "..."},
      {"  first line\nsecond\r\nthird  ", "first line second third"},
      {QString(150, 'x') + "\n" + QString(149, 'y'), QString(150, 'x') + " " + QString(26, 'y') + "..."},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(cleanStatusText(row.in), row.out) << row.in.left(20).toStdString();
}

TEST(GridStatusScreensTest, MachineStatusListShowsFiveAndCountsTheRest) {
  auto entry = [](const QString& name, bool tree, bool projects) {
    MachineEntry e;
    e.connection = testing::gridConnection(name, name);
    e.hasTree = tree;
    if (projects) e.sessions.push_back(SessionGroup{.name = "metadata-only"});
    return e;
  };
  // A tree with a session group that holds no panes differs from a tree without sessions, and both
  // differ from a machine whose tree hasn't come yet.
  EXPECT_EQ(machineStatusForEntry(entry("a", true, true)).label, "No work items yet");
  EXPECT_EQ(machineStatusForEntry(entry("a", true, false)).label, "No projects");
  EXPECT_EQ(machineStatusForEntry(entry("a", false, false)).label, "Discovering");
  EXPECT_FALSE(machineStatusForEntry(entry("a", false, false)).colour.has_value());

  QList<MachineEntry> seven;
  for (int i = 0; i < 7; ++i) seven.push_back(entry(QString::number(i), i % 2 == 0, false));
  MachineStatusList list(seven);
  EXPECT_EQ(list.rowCount(), 5);
  EXPECT_EQ(list.moreText(), "+2 more servers waiting");
  // Exactly five is the edge: all are shown and no "+0 more" appears.
  MachineStatusList five(seven.mid(0, 5));
  EXPECT_EQ(five.rowCount(), 5);
  EXPECT_TRUE(five.moreText().isEmpty());
}

TEST(GridStatusScreensTest, QuietFoldBuildsItsRowsOnlyOnceOpened) {
  int builds = 0;
  // The builder counts its calls: none after construction, one after opening, closing and opening
  // again, so the rows are kept while the fold is closed.
  QuietPanesFold fold(2, [&] {
    ++builds;
    return QList<QWidget*>{new QWidget, new QWidget};
  });
  EXPECT_EQ(fold.label(), "2 quiet panes");
  EXPECT_EQ(QuietPanesFold(1, {}).label(), "1 quiet pane");
  EXPECT_EQ(builds, 0);
  fold.setOpen(true);
  fold.setOpen(false);
  fold.setOpen(true);
  EXPECT_EQ(builds, 1);
  EXPECT_TRUE(fold.isOpen());
}

}  // namespace
}  // namespace wendrake
