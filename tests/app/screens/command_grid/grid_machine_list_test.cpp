// The grid's machine list given one record after another: a project whose own line
// changes (its index, meta, signal, current mark, picture) or whose rows change or
// swap places keeps its tile, so a menu open on it and its fold stay; only other
// pane rows or quiet panes build the tile anew.
#include "app/screens/command_grid/grid_machine_list.h"

#include <gtest/gtest.h>

#include <functional>

#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include "app/components/flowing_state_layer.h"
#include "app/components/menu_button.h"
#include "app/screens/command_grid/quiet_panes_fold.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// The connection and session match apiProject(), and the pane id ends up in the row's object name:
// "%1" is found as "grid-pane-row-c1:%1".
GridPaneRowRecord paneRow(const QString& id, const QString& title) {
  GridPaneRowRecord r;
  r.connectionId = QStringLiteral("c1");
  r.session = QStringLiteral("api");
  r.paneId = id;
  r.ordinal = QStringLiteral("01");
  r.title = title;
  r.meta = QStringLiteral("now");
  r.thumbnailLabel = QStringLiteral("w0.p0 ") + id;
  r.accent = QColor::fromRgba(0xFF06B6D4);
  return r;
}

// The starting point of the tests here: two shown rows, %1 and %2, and one quiet row, %3. The key
// "c1/api" is what the lookups of "grid-project-c1/api" depend on, so the two must change
// together.
GridProjectRecord apiProject() {
  GridProjectRecord p;
  p.key = QStringLiteral("c1/api");
  p.connectionId = QStringLiteral("c1");
  p.session = QStringLiteral("api");
  p.index = QStringLiteral("01");
  p.meta = QStringLiteral("1w · 2p · now");
  p.machineName = QStringLiteral("studio");
  p.accent = QColor::fromRgba(0xFF06B6D4);
  p.tint = QColor(255, 255, 255, 8);
  p.thumbnailUrl = QUrl(QStringLiteral("https://hub/a.png"));
  p.rows = {paneRow(QStringLiteral("%1"), QStringLiteral("shell")), paneRow(QStringLiteral("%2"), QStringLiteral("tests"))};
  p.quietRows = {paneRow(QStringLiteral("%3"), QStringLiteral("logs"))};
  return p;
}

// Wraps the project in the same single machine and "active now" heading each time, so two inputs
// differ only in what the test changed in the project.
GridListInput listOf(const GridProjectRecord& project) {
  GridMachineRecord machine;
  machine.connectionId = QStringLiteral("c1");
  machine.name = QStringLiteral("studio");
  machine.nodeKey = QStringLiteral("studio");
  machine.age = QStringLiteral("now");
  machine.hasPanes = true;
  machine.items = {GridListItem{.heading = ActivityTier::activeNow}, GridListItem{.project = project}};
  GridListInput input;
  input.machines = {machine};
  return input;
}

// The QPointers turn null once their widget is destroyed, which is how a test tells a kept tile or
// menu from one that was replaced. The list is a plain pointer that the looping tests delete
// themselves.
struct Shown {
  GridMachineList* list = nullptr;
  QPointer<TerminalSessionTile> tile;
  QPointer<QMenu> menu;
};

class GridMachineListTest : public ::testing::Test {
 protected:
  // The list showing `project`, the project unfolded, its quiet fold open and its
  // menu open.
  Shown show(const GridProjectRecord& project) {
    GridListCallbacks callbacks;
    // Takes the request and never answers, so no picture arrives during a test and only the
    // records drive the tile.
    callbacks.fetchThumbnail = [](const QUrl&, std::function<void(std::optional<QImage>)>) {};
    auto* list = harness.mount(new GridMachineList(callbacks));
    list->setInput(listOf(project), AppTheme::dark());
    harness.settle();
    Shown s{list, list->findChild<TerminalSessionTile*>(QStringLiteral("grid-project-c1/api")), nullptr};
    // A missing tile or button returns early with the later pointers null; the callers' ASSERTs on
    // them then stop the test instead of a crash here.
    if (!s.tile) return s;
    s.tile->setExpanded(true);
    if (auto* fold = s.tile->findChild<QuietPanesFold*>()) fold->setOpen(true);
    auto* button = s.tile->findChild<MenuButton*>(QStringLiteral("project-actions"));
    if (!button) return s;
    // A real click opens the menu the way a user would, and the button is asked for the menu only
    // after the events have settled.
    QTest::mouseClick(button, Qt::LeftButton);
    harness.settle();
    s.menu = button->openMenu();
    return s;
  }

  static QStringList rowOrder(TerminalSessionTile* tile) {
    QStringList ids;
    auto* group = tile->findChild<QWidget*>(QStringLiteral("project-pane-group"));
    // Reads the layout, not findChildren, because the order on screen is what counts. Items that
    // aren't pane rows are skipped, and a tile without the group gives an empty list.
    for (int i = 0; group && i < group->layout()->count(); ++i) {
      if (auto* row = qobject_cast<TerminalPaneRow*>(group->layout()->itemAt(i)->widget()))
        ids << row->data().activePaneId;
    }
    return ids;
  }

  static QString paneRowMeta(TerminalSessionTile* tile, const QString& paneId) {
    auto* row = tile->findChild<TerminalPaneRow*>(QStringLiteral("grid-pane-row-c1:") + paneId);
    // The marker keeps a missing row apart from a row whose meta is empty.
    return row ? row->data().meta : QStringLiteral("<no row>");
  }

  FakeClock clock;
  testing::WidgetHarness harness;
};

TEST_F(GridMachineListTest, AProjectWhoseLineOrRowsChangeKeepsItsTileMenuAndFold) {
  // One case: a label for the trace, the change made to the record, and a check that the tile's
  // widgets or data took it over. Without that last check, a list that ignored its new input would
  // pass as having kept its tile.
  struct Change {
    const char* what;
    std::function<void(GridProjectRecord&)> apply;
    std::function<bool(TerminalSessionTile*)> shows;
  };
  auto detail = [](TerminalSessionTile* tile) {
    auto* label = tile->findChild<QLabel*>(QStringLiteral("picker-detail"));
    return label ? label->text() : QString();
  };
  // The unread case sets live as well, and expects the count "2" with no live rail: unread takes
  // the rail's place. The live case alone expects active stripes and the rail. The swap case
  // expects %2 before %1, while the two meta cases look up a row by pane id, one among the shown
  // rows and one inside the open fold.
  const Change changes[] = {
      {"index", [](GridProjectRecord& p) { p.index = QStringLiteral("02"); },
       [](TerminalSessionTile* t) { return t->data().index == QStringLiteral("02"); }},
      {"meta line", [](GridProjectRecord& p) { p.meta = QStringLiteral("1w · 2p · 1m ago"); },
       [&](TerminalSessionTile* t) { return detail(t) == QStringLiteral("1w · 2p · 1m ago"); }},
      {"live", [](GridProjectRecord& p) { p.live = true; },
       [](TerminalSessionTile* t) {
         return t->stripes()->active() && t->findChild<QWidget*>(QStringLiteral("project-live-rail-layer"));
       }},
      {"unread", [](GridProjectRecord& p) { p.live = true; p.unreadCount = 2; },
       [](TerminalSessionTile* t) {
         auto* count = t->findChild<QLabel*>(QStringLiteral("project-unread-count"));
         return count && count->text() == QStringLiteral("2") &&
                !t->findChild<QWidget*>(QStringLiteral("project-live-rail-layer"));
       }},
      {"current", [](GridProjectRecord& p) { p.current = true; },
       [](TerminalSessionTile* t) {
         return t->data().current && t->findChild<QWidget*>(QStringLiteral("project-pane-group"))->autoFillBackground();
       }},
      {"picture", [](GridProjectRecord& p) { p.thumbnailUrl = QUrl(QStringLiteral("https://hub/b.png")); },
       [](TerminalSessionTile* t) { return t->data().thumbnailUrl == QUrl(QStringLiteral("https://hub/b.png")); }},
      {"rows swap places", [](GridProjectRecord& p) { std::swap(p.rows[0], p.rows[1]); },
       [](TerminalSessionTile* t) { return rowOrder(t) == QStringList{"%2", "%1"}; }},
      {"a row's meta", [](GridProjectRecord& p) { p.rows[1].meta = QStringLiteral("working · now"); },
       [](TerminalSessionTile* t) { return paneRowMeta(t, QStringLiteral("%2")) == QStringLiteral("working · now"); }},
      {"a quiet row's meta", [](GridProjectRecord& p) { p.quietRows[0].meta = QStringLiteral("3m ago"); },
       [](TerminalSessionTile* t) { return paneRowMeta(t, QStringLiteral("%3")) == QStringLiteral("3m ago"); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    Shown s = show(apiProject());
    ASSERT_FALSE(s.tile.isNull());
    ASSERT_FALSE(s.menu.isNull());
    ASSERT_TRUE(s.menu->isVisible());
    // Taken after the first build, so the comparison below sees only what the second input causes.
    const int projects = s.list->builds().projects;
    // Starts again from apiProject(), so the record differs from the shown one by this one change.
    GridProjectRecord next = apiProject();
    change.apply(next);
    s.list->setInput(listOf(next), AppTheme::dark());
    harness.settle();
    // Checked before the tile is used below; a null QPointer here means the list destroyed the
    // tile.
    ASSERT_FALSE(s.tile.isNull()) << "the tile was built anew";
    EXPECT_EQ(s.list->builds().projects, projects);
    EXPECT_TRUE(change.shows(s.tile)) << "the kept tile does not show the change";
    ASSERT_FALSE(s.menu.isNull()) << "the menu went with its tile";
    EXPECT_TRUE(s.menu->isVisible());
    EXPECT_TRUE(s.tile->expanded());
    // The fold is sought again instead of remembered, so the check holds for whichever fold the
    // tile now has.
    auto* fold = s.tile->findChild<QuietPanesFold*>();
    EXPECT_TRUE(fold && fold->isOpen());
    s.menu->close();
    // Each case mounts its own list. Deleting this one keeps its tile and menu from being around
    // in the next round.
    delete s.list;
  }
}

// A quiet fold opened after its rows changed builds them as they are now.
TEST_F(GridMachineListTest, AFoldOpenedLaterShowsItsRowsAsTheyAreNow) {
  GridListCallbacks callbacks;
  auto* list = harness.mount(new GridMachineList(callbacks));
  GridProjectRecord project = apiProject();
  // No fetchThumbnail is set in the callbacks of this test, so the project carries no picture
  // address to fetch.
  project.thumbnailUrl.reset();
  list->setInput(listOf(project), AppTheme::dark());
  // The second input arrives while the fold is still closed and its rows have not been asked for.
  // A fold that held on to the first record would later show "now" instead of "5m ago".
  project.quietRows[0].meta = QStringLiteral("5m ago");
  list->setInput(listOf(project), AppTheme::dark());
  auto* tile = list->findChild<TerminalSessionTile*>(QStringLiteral("grid-project-c1/api"));
  ASSERT_NE(tile, nullptr);
  auto* fold = tile->findChild<QuietPanesFold*>();
  ASSERT_NE(fold, nullptr);
  fold->setOpen(true);
  EXPECT_EQ(paneRowMeta(tile, QStringLiteral("%3")), QStringLiteral("5m ago"));
}

// Other pane rows or quiet panes build the tile anew; while its menu is open the tile
// goes on as it is (building it would take the menu down under the user's hand) and
// is built anew, from the record shown then, as the menu closes.
TEST_F(GridMachineListTest, OtherPaneRowsOrQuietPanesBuildTheTileAnewOnceItsMenuCloses) {
  struct Change {
    const char* what;
    std::function<void(GridProjectRecord&)> apply;
  };
  // The waking pane moves %3 from the quiet rows to the end of the shown ones, so the new tile
  // must list %1, %2, %3. Losing the picture altogether also counts as a rebuild, whereas swapping
  // one address for another, in the test above, does not.
  const Change changes[] = {
      {"a pane comes", [](GridProjectRecord& p) { p.rows.push_back(paneRow(QStringLiteral("%4"), QStringLiteral("new"))); }},
      {"a pane goes", [](GridProjectRecord& p) { p.rows.removeLast(); }},
      {"a quiet pane wakes", [](GridProjectRecord& p) { p.rows.push_back(p.quietRows.takeFirst()); }},
      {"the picture goes", [](GridProjectRecord& p) { p.thumbnailUrl.reset(); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    Shown s = show(apiProject());
    ASSERT_FALSE(s.tile.isNull());
    ASSERT_FALSE(s.menu.isNull());
    const int projects = s.list->builds().projects;
    GridProjectRecord next = apiProject();
    change.apply(next);
    s.list->setInput(listOf(next), AppTheme::dark());
    harness.settle();
    ASSERT_FALSE(s.menu.isNull()) << "the menu went with its tile";
    EXPECT_TRUE(s.menu->isVisible());
    // The count stays put although the record already differs: the rebuild is waiting for the
    // menu.
    EXPECT_EQ(s.list->builds().projects, projects);
    // Another change of the same project, while the menu stays, holds the tile too.
    next.index = QStringLiteral("02");
    s.list->setInput(listOf(next), AppTheme::dark());
    harness.settle();
    ASSERT_FALSE(s.menu.isNull());
    EXPECT_EQ(s.list->builds().projects, projects);
    // Closing the menu is the only thing done between the two counts, so the one extra build below
    // comes from it. Two inputs were held back, yet they lead to a single build, from the later
    // one.
    s.menu->close();
    harness.settle();
    EXPECT_EQ(s.list->builds().projects, projects + 1);
    TerminalSessionTile* now = nullptr;
    // The old tile has the same object name and may still be waiting for its deletion, so it is
    // passed over. If it is already gone, its pointer is null and the tiles found are all new.
    for (TerminalSessionTile* tile : s.list->findChildren<TerminalSessionTile*>(QStringLiteral("grid-project-c1/api")))
      if (tile != s.tile.data()) now = tile;
    ASSERT_NE(now, nullptr) << "no new tile";
    QStringList expected;
    for (const GridPaneRowRecord& row : next.rows) expected << row.paneId;
    EXPECT_EQ(rowOrder(now), expected);
    EXPECT_TRUE(now->expanded()) << "the unfolded project folded up";
    // "02" came with the second held input; "01" here would mean the tile was built from a record
    // older than the last.
    EXPECT_EQ(now->data().index, QStringLiteral("02")) << "the new tile shows an older record";
    delete s.list;
  }
}

}  // namespace
}  // namespace wendrake
