// The sectioned work list: bands, parent headers, colonies, quiet and whole-group
// folds, what stays open across new groups, and that only rows on screen get widgets.
#include "app/components/work_list/work_section_list.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include "app/canvas/core/project_accent_scope.h"
#include "app/components/work_list/work_row_components.h"
#include "app/components/work_list/work_section_components.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Drives a mounted section list with hand-made groups and reads the result back through
// `outline()`, which gives one prefixed string per line, such as "band:", "section:" or "row:".
// `row` and `group` build the input, and the fixture's builder creates the row widgets while
// counting them and noting taps. Tests call `mount` first and then `setGroups`; the harness is
// settled before checks that depend on which widgets exist. Folds keep their open state in the
// list, not in the groups passed in.
WorkListItem row(const QString& id, std::optional<QString> session = std::nullopt,
                 WorkQuietReason quiet = WorkQuietReason::none) {
  WorkListItem r;
  r.id = id;
  r.title = QStringLiteral("Row ") + id;
  r.session = std::move(session);
  r.machine = QStringLiteral("studio");
  r.quiet = quiet != WorkQuietReason::none;
  r.quietReason = quiet;
  return WorkListItem::make(std::move(r));
}

// Quiet rows travel apart from the ordinary rows, which is why section counts can leave them out.
WorkListGroup group(const QString& key, const QString& label, std::vector<WorkListItem> rows,
                    std::vector<WorkListItem> quietRows = {}) {
  WorkListGroup g;
  g.key = key;
  g.label = label;
  g.rows = std::move(rows);
  g.quietRows = std::move(quietRows);
  return g;
}

class WorkSectionListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed window size bounds how many rows fit on screen, and the widget limits in the last
    // test depend on it.
    harness_ = std::make_unique<testing::WidgetHarness>(std::vector<Override>{}, QSize(480, 640));
    // The scope hangs on the window and is made before any list, so lists mounted there can find
    // accents for the projects "api" and "web".
    scope_ = new ProjectAccentScope(&harness_->window(), {QStringLiteral("api"), QStringLiteral("web")});
  }

  // Without an argument the predicate is empty, and no group is folded as a whole.
  WorkSectionList* mount(std::function<bool(const WorkListGroup&)> folded = {}) {
    list_ = harness_->mount(new WorkSectionList(
        [this](const WorkListItem& r, bool quiet, const WorkListGroup&, QWidget* parent) -> QWidget* {
          // Counts builder calls, so a row built again after scrolling back is counted again.
          ++built_;
          // The id is copied into the callback, because `r` is a reference and the tap comes long
          // after this call has returned.
          auto* w = new AttentionRow(r, false, [this, id = r.id] { tapped_ << id; }, false, parent);
          // The name records the `quiet` argument the list passed, so a test can find a row by how
          // it was built.
          w->setObjectName((quiet ? QStringLiteral("quiet:") : QStringLiteral("row:")) + r.id);
          return w;
        },
        std::move(folded)));
    return list_;
  }

  // The harness owns the window. The two raw pointers below refer to widgets living in it and must
  // not be used once it is gone.
  std::unique_ptr<testing::WidgetHarness> harness_;
  ProjectAccentScope* scope_ = nullptr;
  WorkSectionList* list_ = nullptr;
  int built_ = 0;
  QStringList tapped_;
};

TEST_F(WorkSectionListTest, WholeGroupFoldsShowNothingWhenEmptyAndMoreWithoutLabel) {
  mount([](const WorkListGroup& g) { return g.key.startsWith(QStringLiteral("fold")); });
  // The empty group leaves no line at all, not even "0". The nameless one counts ordinary and
  // quiet rows together, 1 + 1 = 2, under the label "More". The plain one has no label and so
  // shows its row without a header.
  list_->setGroups({group(QStringLiteral("fold-empty"), QStringLiteral("Empty"), {}),
                    group(QStringLiteral("fold-nameless"), QString(), {row("a")}, {row("b", {}, WorkQuietReason::cleared)}),
                    group(QStringLiteral("plain"), QString(), {row("c")})});
  EXPECT_EQ(list_->outline(), (QStringList{QStringLiteral("fold:More \u00B7 2"), QStringLiteral("row:c")}));
  list_->toggleFold(QStringLiteral("fold-nameless"));
  // Opened: its rows, then its quiet rows, all built as plain rows.
  EXPECT_EQ(list_->outline(), (QStringList{QStringLiteral("fold:More \u00B7 2"), QStringLiteral("row:a"),
                                           QStringLiteral("row:b"), QStringLiteral("row:c")}));
}

TEST_F(WorkSectionListTest, ColoniesTakeTheirBandAndHideTheirQuietRows) {
  mount();
  // Both rows and the quiet one carry the session "api", the same as the label. The heading counts
  // the two ordinary rows; the quiet "a3" appears nowhere, not even as a fold.
  WorkListGroup colony = group(QStringLiteral("c1"), QStringLiteral("api"), {row("a1", QStringLiteral("api")), row("a2", QStringLiteral("api"))},
                               {row("a3", QStringLiteral("api"), WorkQuietReason::cleared)});
  colony.band = QStringLiteral("Needs you");
  WorkListGroup plain = group(QStringLiteral("p1"), QStringLiteral("misc"), {row("m1"), row("m2", QStringLiteral("web"))});
  plain.band = QStringLiteral("Needs you");
  WorkListGroup later = group(QStringLiteral("p2"), QStringLiteral("idle"), {});
  later.band = QStringLiteral("Idle");
  later.quietRows = {row("i1", {}, WorkQuietReason::olderThanWindow)};
  // The band "Needs you" gets no line of its own here, since a colony opens it, and the plain
  // group after it gets none either. "Idle" has no colony, so its band line appears.
  list_->setGroups({colony, plain, later});
  EXPECT_EQ(list_->outline(),
            (QStringList{QStringLiteral("colony:API \u00B7 2"), QStringLiteral("colony-row:a1"),
                         QStringLiteral("colony-row:a2"), QStringLiteral("section:MISC \u00B7 2"),
                         QStringLiteral("row:m1"), QStringLiteral("row:m2"), QStringLiteral("band:IDLE"),
                         QStringLiteral("section:IDLE"), QStringLiteral("fold:Older \u00B7 1")}));
  EXPECT_TRUE(list_->groupAccent(colony).has_value());
  // One row of this group belongs to "web", but the other has no session, so the group gets no
  // accent.
  EXPECT_FALSE(list_->groupAccent(plain).has_value()) << "a row without a project";
}

TEST_F(WorkSectionListTest, MachineGroupsShareTheirParentHeaderAndBandsCountTheirRows) {
  mount();
  WorkListGroup a = group(QStringLiteral("g1"), QStringLiteral("studio"), {row("x1"), row("x2", QStringLiteral("web"))});
  WorkListGroup b = group(QStringLiteral("g2"), QStringLiteral("laptop"), {row("y1")}, {row("y2", {}, WorkQuietReason::cleared)});
  // Both groups get the same band and parent text, and neighbours that share them show each line
  // once.
  for (WorkListGroup* g : {&a, &b}) {
    g->band = QStringLiteral("Running");
    g->parentHeader = QStringLiteral("web \u00B7 2 machines");
  }
  WorkListGroup empty = group(QStringLiteral("g3"), QStringLiteral("none"), {});
  empty.band = QStringLiteral("Closed");
  // The fold's word follows the reason for being quiet: unopenable rows read "Closed", cleared
  // ones "Quiet".
  empty.quietRows = {row("z1", {}, WorkQuietReason::unopenable)};
  // The Running band counts 2 + 1 = 3 ordinary rows and leaves out the quiet "y2". "Closed" has no
  // ordinary rows, so its band and section show no number.
  list_->setGroups({a, b, empty});
  EXPECT_EQ(list_->outline(),
            (QStringList{QStringLiteral("band:RUNNING \u00B7 3"), QStringLiteral("parent:WEB \u00B7 2 MACHINES"),
                         QStringLiteral("section:STUDIO \u00B7 2"), QStringLiteral("row:x1"), QStringLiteral("row:x2"),
                         QStringLiteral("section:LAPTOP \u00B7 1"), QStringLiteral("row:y1"),
                         QStringLiteral("fold:Quiet \u00B7 1"), QStringLiteral("band:CLOSED"),
                         QStringLiteral("section:NONE"), QStringLiteral("fold:Closed \u00B7 1")}));
  // Groups under a parent header get indented section headers, which `nested()` reports.
  auto* nested = harness_->find<WorkSectionHeader>(QStringLiteral("work-section-header"));
  ASSERT_NE(nested, nullptr);
  EXPECT_TRUE(nested->nested());
}

TEST_F(WorkSectionListTest, OpenFoldsSurviveNewGroupsAndQuietRowsComeBuiltAsQuiet) {
  mount();
  // The two quiet rows have different reasons, cleared and older than the window, and the fold
  // then uses the general word "Quiet".
  const WorkListGroup g = group(QStringLiteral("g"), QStringLiteral("misc"), {row("a")},
                                {row("q1", {}, WorkQuietReason::cleared), row("q2", {}, WorkQuietReason::olderThanWindow)});
  list_->setGroups({g});
  auto* fold = harness_->find<WorkFoldedSummary>(QStringLiteral("work-quiet-fold"));
  ASSERT_NE(fold, nullptr);
  EXPECT_EQ(fold->text(), QStringLiteral("Quiet \u00B7 2"));
  QTest::mouseClick(fold, Qt::LeftButton);
  // Opening the fold adds rows, and their widgets are looked up just after, so the list must
  // finish its layout first.
  harness_->settle();
  // Rows under a quiet fold are written "row~:" in the outline, unlike quiet rows inside a group
  // folded as a whole, which appear as "row:".
  EXPECT_TRUE(list_->outline().contains(QStringLiteral("row~:q1")));
  EXPECT_NE(harness_->find<QWidget>(QStringLiteral("quiet:q2")), nullptr);
  // The group disappears completely for one update, so the open state must outlive the group it
  // belongs to.
  list_->setGroups({});
  list_->setGroups({g});
  EXPECT_TRUE(list_->outline().contains(QStringLiteral("row~:q2"))) << "the fold is still open";
}

TEST_F(WorkSectionListTest, OnlyRowsOnScreenHaveWidgetsAndUnchangedRowsAreKept) {
  mount();
  std::vector<WorkListItem> rows;
  for (int i = 0; i < 3000; ++i) rows.push_back(row(QString::number(i)));
  list_->setGroups({group(QStringLiteral("all"), QString(), rows)});
  harness_->settle();
  EXPECT_LT(list_->liveWidgetCount(), 40);
  // Looser than the live limit, because widgets built and then dropped during layout count here as
  // well.
  EXPECT_LT(built_, 60);
  QWidget* first = list_->rowWidget(QStringLiteral("0"));
  ASSERT_NE(first, nullptr);
  // A new list with the same first rows keeps their widgets.
  rows[2000].title = QStringLiteral("changed");
  // Row 2000 is far below the visible part, so its new title must not disturb the widgets on
  // screen. Comparing pointers proves that row 0 was kept and not rebuilt alike.
  list_->setGroups({group(QStringLiteral("all"), QString(), rows)});
  EXPECT_EQ(list_->rowWidget(QStringLiteral("0")), first);
  // Scrolling to the end takes row 0 off screen and its widget goes with it, so `first` must not
  // be used from here on.
  list_->verticalScrollBar()->setValue(list_->verticalScrollBar()->maximum());
  harness_->settle();
  EXPECT_EQ(list_->rowWidget(QStringLiteral("0")), nullptr);
  EXPECT_NE(list_->rowWidget(QStringLiteral("2999")), nullptr);
  EXPECT_LT(list_->liveWidgetCount(), 40);
  QWidget* last = list_->rowWidget(QStringLiteral("2999"));
  QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(20, 10));
  // The tap reports the id of the row now shown, so a widget built after scrolling carries its own
  // row's callback.
  EXPECT_EQ(tapped_, QStringList{QStringLiteral("2999")});
}

}  // namespace
}  // namespace wendrake
