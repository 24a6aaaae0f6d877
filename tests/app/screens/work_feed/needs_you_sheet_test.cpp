// The needs-you sheet over a scripted source: its title and count, the empty state
// with the folded handled group, colonies, and what a tap on a row does.
#include "app/screens/work_feed/needs_you_sheet.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include "app/canvas/core/project_accent_scope.h"
#include "app/components/work_list/work_section_list.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/screens/work_feed/work_feed_fixture.h"

namespace wendrake {
namespace {

using testing::FeedRow;

// From a bell on a page of the window's navigator, as the work feed opens it.
NeedsYouView* openSheet(testing::WorkFeedFixture& f) {
  // The host goes on the window before anything asks for the sheet, and the page is mounted in a
  // Navigator for the same reason: the sheet is asked for from a widget inside that page.
  new OverlayHost(&f.harness().window());
  auto* page = new QWidget;
  // The anchor is a child of the page, so once the page is mounted the anchor has both the
  // navigator and the window above it.
  auto* anchor = new QWidget(page);
  f.harness().mount(new Navigator(page, QStringLiteral("home")));
  (void)showNeedsYouSheet(anchor);
  f.harness().settle();
  // The view is looked up in the window's object tree, so a sheet that did not open gives null;
  // each caller asserts on that before using the pointer.
  return f.harness().window().findChild<NeedsYouView*>();
}

// A row that needs the user. The number makes the id, title and age distinct: waiting(5) is
// "c1:%w5", "agent 5", 300,000 ms ago.
FeedRow waiting(int n, const QString& session = QStringLiteral("build"), const QString& machine = QStringLiteral("demo")) {
  // QString::arg replaces only a percent sign followed by a digit (or L and a digit), so "%w"
  // stays in the id as plain text and only "%1" becomes the number.
  return {.id = QStringLiteral("c1:%w%1").arg(n), .title = QStringLiteral("agent %1").arg(n), .session = session,
          .machine = machine, .attention = WorkAttention::needsYou, .agoMs = 60'000 * n};
}

TEST(NeedsYouSheetTest, NothingWaitingShowsTheEmptyStateThenTheFoldedHandledRows) {
  testing::WorkFeedFixture f;
  // Neither row sets an attention, only a read age: one hour and three days. The ids are used
  // without arg(), so "%1" and "%2" stay literal.
  f.setRows({{.id = QStringLiteral("c1:%1"), .title = QStringLiteral("shell"), .session = QStringLiteral("main"),
              .machine = QStringLiteral("demo"), .readAgoMs = 3'600'000},
             {.id = QStringLiteral("c1:%2"), .title = QStringLiteral("old"), .session = QStringLiteral("main"),
              .machine = QStringLiteral("demo"), .readAgoMs = 3 * 86'400'000LL}});
  NeedsYouView* view = openSheet(f);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->titleText(), QStringLiteral("Nothing needs you"));
  EXPECT_FALSE(view->somethingToActOn());
  // The whole outline is compared, so a folded row that showed up as its own entry would fail
  // here; both rows appear only in the fold's count of 2.
  EXPECT_EQ(view->list()->outline(),
            (QStringList{QStringLiteral("lead"), QStringLiteral("fold:Recently handled \u00B7 2")}))
      << "the fold counts its rows and its quiet rows";
  EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("needs-you-empty")), nullptr);
}

TEST(NeedsYouSheetTest, TitleCountsWaitingPanesAndAGroupingCountsItsMemberOnce) {
  const struct {
    int waiting;
    const char* title;
  } table[] = {{1, "1 needs you"}, {5, "5 need you"}};
  // Each case builds its own fixture, so the five rows of the second never mix with the window or
  // sheet of the first.
  for (const auto& r : table) {
    testing::WorkFeedFixture f;
    std::vector<FeedRow> rows;
    for (int i = 1; i <= r.waiting; ++i) rows.push_back(waiting(i));
    f.setRows(rows);
    NeedsYouView* view = openSheet(f);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->titleText(), QString::fromLatin1(r.title));
    EXPECT_TRUE(view->somethingToActOn());
    EXPECT_FALSE(view->list()->outline().contains(QStringLiteral("lead")));
  }
  testing::WorkFeedFixture f;
  FeedRow container{.id = QStringLiteral("grp:1"), .title = QStringLiteral("My group"), .session = QStringLiteral("build"),
                    .machine = QStringLiteral("demo"), .attention = WorkAttention::needsYou, .container = true};
  FeedRow member = waiting(1);
  // The parent id ties the member to the container. Both are marked as needing the user, yet the
  // expected count is 1, not 2.
  member.parentId = container.id;
  f.setRows({container, member});
  NeedsYouView* view = openSheet(f);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->count(), 1);
  EXPECT_EQ(view->titleText(), QStringLiteral("1 needs you"));
  // The free function gets the same two items without a sheet and must agree with the view's
  // count.
  EXPECT_EQ(needsYouCount({f.item(container), f.item(member)}), 1);
}

// A waiting pane back at its prompt is folded among its project's quiet rows: the
// title counts it and the sheet lists it there, so no empty state says that nothing
// needs the user; the bell's count is the same.
TEST(NeedsYouSheetTest, AWaitingRowFoldedAsQuietIsListedAndCounted) {
  testing::WorkFeedFixture f;
  FeedRow folded = waiting(1);
  // Only the quiet flag changes; the attention stays needsYou, which is the combination under
  // test.
  folded.quiet = true;
  f.setRows({folded});
  NeedsYouView* view = openSheet(f);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->titleText(), QStringLiteral("1 needs you"));
  EXPECT_EQ(needsYouCount({f.item(folded)}), 1);
  EXPECT_TRUE(view->somethingToActOn());
  EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("needs-you-empty")), nullptr);
  // On a QStringList, contains() matches a whole entry while filter() matches a substring, so
  // "lead" must be an exact entry but "Quiet · 1" may sit inside a longer one.
  const QStringList outline = view->list()->outline();
  EXPECT_FALSE(outline.contains(QStringLiteral("lead"))) << outline.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(outline.filter(QStringLiteral("Quiet \u00B7 1")).isEmpty()) << outline.join(QLatin1Char('\n')).toStdString();
}

TEST(NeedsYouSheetTest, AProjectOnTwoMachinesIsOneColony) {
  testing::WorkFeedFixture f;
  new ProjectAccentScope(&f.harness().window(), {QStringLiteral("build")});
  // Two rows share the session "build" on different machines; the third has a session of blanks
  // only and must not form or join a colony.
  f.setRows({waiting(1, QStringLiteral("build"), QStringLiteral("demo")),
             waiting(2, QStringLiteral("build"), QStringLiteral("laptop")),
             waiting(3, QStringLiteral("  "), QStringLiteral("laptop"))});
  NeedsYouView* view = openSheet(f);
  ASSERT_NE(view, nullptr);
  const QStringList outline = view->list()->outline();
  // The two filters do not overlap: "colony-row:" does not contain "colony:". One colony with two
  // rows therefore leaves the blank session outside.
  EXPECT_EQ(outline.filter(QStringLiteral("colony:")).size(), 1) << outline.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(outline.filter(QStringLiteral("colony-row:")).size(), 2);
  // Under another grouping nothing folds as handled.
  WorkListGroup read;
  read.key = QStringLiteral("read");
  // The same group key is tried against two queries that differ only in groupBy, so the key "read"
  // alone does not make a group the handled one.
  EXPECT_TRUE(NeedsYouView::_isHandledGroup(NeedsYouView::startingQuery(), read));
  EXPECT_FALSE(NeedsYouView::_isHandledGroup(
      NeedsYouView::startingQuery().copyWith({.groupBy = WorkListGroupBy::machine}), read));
}

TEST(NeedsYouSheetTest, ARowWithATargetClosesTheSheetAndOpensItsPane) {
  testing::WorkFeedFixture f;
  FeedRow container{.id = QStringLiteral("grp:1"), .title = QStringLiteral("My group"), .session = QStringLiteral("build"),
                    .machine = QStringLiteral("demo"), .attention = WorkAttention::needsYou, .container = true};
  // Unlike in the counting test, no parent id is set, so this row stands apart from the container.
  FeedRow member = waiting(7);
  f.setRows({container, member});
  NeedsYouView* view = openSheet(f);
  ASSERT_NE(view, nullptr);
  // The container is opened by a direct call, and the router must record nothing. The sheet has to
  // survive this step, because the click below uses the same view.
  view->_open(f.item(container));
  f.harness().settle();
  EXPECT_TRUE(f.router().opened.isEmpty());
  ASSERT_NE(f.harness().window().findChild<NeedsYouView*>(), nullptr) << "a container row leaves the sheet open";
  QWidget* row = view->list()->rowWidget(member.id);
  ASSERT_NE(row, nullptr);
  // The point is in the row widget's own coordinates.
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, 12));
  f.harness().settle();
  // The expected path carries "c1" and "%w7" from the row's id "c1:%w7" and "build" from its
  // session.
  EXPECT_EQ(f.router().opened, QStringList{QStringLiteral("c1/build/0/%w7")});
  EXPECT_EQ(f.router().onNavigator, QList<bool>{true}) << "the pane opens on the navigator below the sheet";
  // Deferred deletes are not run by an ordinary processEvents() call, so they are flushed here;
  // otherwise a view awaiting deletion could still be found. The view pointer must not be used
  // after this, hence the new lookup.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(f.harness().window().findChild<NeedsYouView*>(), nullptr) << "the sheet closed";
}

}  // namespace
}  // namespace wendrake
