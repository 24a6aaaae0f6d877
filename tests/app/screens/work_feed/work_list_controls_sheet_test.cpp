// The view controls: every change reaches the caller at once, the last kind stays,
// the match switch shows with two facets, Reset keeps the search text.
#include "app/components/work_list_controls_sheet.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/components/app_switch.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Mounts the sheet alone, with no provider overrides, and keeps each query it reports in order.
// The size of reported_ therefore counts the changes, and its last entry is the current state as
// the caller knows it.
class ControlsSheetTest : public ::testing::Test {
 protected:
  WorkListControlsSheet* open(WorkListQuery query, WorkListPreset preset = WorkListPreset::needsYou) {
    sheet_ = harness_.mount(new WorkListControlsSheet(preset, std::move(query),
                                                      [this](const WorkListQuery& q) { reported_.push_back(q); }));
    return sheet_;
  }
  template <class T = QToolButton>
  T* control(const QString& name) {
    // findChild() gives null when either the name or the type does not match, so controls that are
    // not tool buttons need their type named, as with control<AppSwitch>.
    return sheet_->findChild<T*>(name);
  }

  testing::WidgetHarness harness_{std::vector<Override>{}, QSize(480, 900)};
  WorkListControlsSheet* sheet_ = nullptr;
  std::vector<WorkListQuery> reported_;
};

TEST_F(ControlsSheetTest, EachChangeIsReportedAtOnce) {
  const WorkListQuery start = WorkListQuery::presetDefault(WorkListPreset::needsYou);
  open(start);
  ASSERT_NE(control(QStringLiteral("facet-running")), nullptr);
  // A real mouse click, so a disabled control would not react, as for a user.
  QTest::mouseClick(control(QStringLiteral("facet-running")), Qt::LeftButton);
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_TRUE(reported_.back().facets.contains(WorkListFacet::running));
  QMenu* groups = control(QStringLiteral("controls-group"))->menu();
  ASSERT_NE(groups, nullptr);
  // Pins the size of the menu because the next step picks an action by position.
  ASSERT_EQ(groups->actions().size(), 9);
  // Triggering the action directly avoids opening the menu, whose popup would need its own event
  // handling.
  groups->actions()[1]->trigger();  // "Machine"
  ASSERT_EQ(reported_.size(), 2u);
  EXPECT_EQ(reported_.back().groupBy, WorkListGroupBy::machine);
  // The facet from the first click is still there after the grouping changed, so the sheet edits
  // its current query and not the one it was opened with.
  EXPECT_TRUE(reported_.back().facets.contains(WorkListFacet::running)) << "changes build on each other";
  ASSERT_TRUE(harness_.click(QStringLiteral("read-window-All")));
  ASSERT_EQ(reported_.size(), 3u);
  EXPECT_FALSE(reported_.back().readWindow.has_value()) << "All removes the window";
  // The sheet's own copy and the last one handed to the caller must be equal.
  EXPECT_EQ(sheet_->query(), reported_.back());
}

TEST_F(ControlsSheetTest, TheLastKindStaysAndTheMatchSwitchNeedsTwoFacets) {
  WorkListQuery q = WorkListQuery::presetDefault(WorkListPreset::needsYou);
  // One kind and one facet are the smallest selection, which puts both limits under test. The
  // match starts at "all" so that the later switch to "any" is a real change.
  q.kinds = {WorkRowKind::pane};
  q.facets = {WorkListFacet::needsYou};
  q.match = WorkListMatch::all;
  open(q);
  QTest::mouseClick(control(QStringLiteral("kind-pane")), Qt::LeftButton);
  // Refusing to drop the last kind must be silent: no report is sent, and the button goes back to
  // checked even though the click would toggle it.
  EXPECT_TRUE(reported_.empty());
  EXPECT_TRUE(control(QStringLiteral("kind-pane"))->isChecked());
  EXPECT_FALSE(sheet_->findChild<QWidget*>(QStringLiteral("controls-match-any-row"))->isVisibleTo(sheet_));
  // The second facet brings the switch into view, with one report for the facet and none for the
  // switch appearing.
  QTest::mouseClick(control(QStringLiteral("facet-read")), Qt::LeftButton);
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_EQ(reported_.back().match, WorkListMatch::all) << "the match stays as it was";
  EXPECT_TRUE(sheet_->findChild<QWidget*>(QStringLiteral("controls-match-any-row"))->isVisibleTo(sheet_));
  control<AppSwitch>(QStringLiteral("controls-match-any"))->click();
  EXPECT_EQ(reported_.back().match, WorkListMatch::any);
}

TEST_F(ControlsSheetTest, ResetIsOffAtTheDefaultsAndKeepsTheSearchText) {
  // The search text is the one difference from the preset, so this covers the case where a query
  // is not equal to the default yet has nothing to reset.
  WorkListQuery q = WorkListQuery::presetDefault(WorkListPreset::panes).copyWith({.query = QStringLiteral("api")});
  open(q, WorkListPreset::panes);
  auto* reset = control<QPushButton>(QStringLiteral("controls-reset"));
  ASSERT_NE(reset, nullptr);
  EXPECT_FALSE(reset->isEnabled()) << "only the search text differs";
  // Picked by position: index 3 is the fourth sort entry, so a reordered menu changes what this
  // triggers.
  control(QStringLiteral("controls-sort"))->menu()->actions()[3]->trigger();  // "Name"
  EXPECT_TRUE(reset->isEnabled());
  reset->click();
  EXPECT_EQ(reported_.back().query, QStringLiteral("api"));
  // Holds although the text is still "api", so isPresetDefault() leaves the search text out of its
  // comparison.
  EXPECT_TRUE(reported_.back().isPresetDefault(WorkListPreset::panes));
  EXPECT_FALSE(reset->isEnabled());
}

}  // namespace
}  // namespace wendrake
