// The work graph screen: its query, anchors and current row, the lens bar's two
// forms, facet chips, focus mode, the row actions offered, the rename dialog's
// refusals, opening rows, and pictures of each view.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

#include "app/components/work_graph/work_graph_canvas.h"
#include "app/components/work_graph/work_graph_radial.h"
#include "app/components/work_graph/work_graph_view.h"
#include "app/providers/connections_provider.h"
#include "app/providers/current_viewport_provider.h"
#include "app/providers/work_feed_provider.h"
#include "app/providers/work_nav_provider.h"
#include "app/screens/work_feed/work_item_detail_host.h"
#include "app/screens/work_graph/work_graph_screen.h"
#include "app/services/session/current_pane_set.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"
#include "tests/app/screens/work_graph/work_graph_fixture.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::GraphRow;
using testing::WorkGraphFixture;
using testing::graphItem;

// Checks the work graph first through its static query functions on hand-built rows, then through
// a mounted WorkGraphBody or WorkGraphScreen in an offscreen window. Rows come from the shared
// fixture, either its demo set or a WorkRows value that a test fills and hands over before
// mounting. The widget tests click and type, let the harness settle, and then read the body's own
// state, the fixture's router record, the clipboard or the current snack bar. Coroutine entry
// points such as _attach and _showRenameDialog are spawned and then settled, because their effects
// do not show until events have run.
QStringList ids(const std::vector<WorkListItem>& rows) {
  QStringList out;
  for (const WorkListItem& r : rows) out << r.id;
  return out;
}

// Adds an unreachable row on another machine to the demo rows. It gives the closed facet a second
// match beside cv:old.
std::vector<WorkListItem> demoItems() {
  std::vector<WorkListItem> out;
  for (const GraphRow& r : WorkGraphFixture::demoRows()) out.push_back(graphItem(r));
  WorkListItem stale = graphItem({.id = "c9:%7", .title = "far", .machine = "far", .lifecycle = WorkLifecycle::unreachable});
  out.push_back(stale);
  return out;
}

TEST(WorkGraphQuery, TextAndFacetsFilterInOrder) {
  const std::vector<WorkListItem> rows = demoItems();
  struct Case {
    const char* text;
    EnumSet<WorkListFacet> facets;
    WorkListMatch match;
    QStringList want;
  };
  // The needle is trimmed and compared without regard to case, so "  BUILD " finds both build
  // rows. needsYou with running finds nothing under all, since no row is both, but c1:%2 and c1:%3
  // under any. Results keep the order of the input rows.
  const Case cases[] = {
      {"", {}, WorkListMatch::all, {"c1:%1", "c1:%2", "c1:%3", "cv:old", "c9:%7"}},
      {"  BUILD ", {}, WorkListMatch::all, {"c1:%3", "cv:old"}},
      {"build loop", {}, WorkListMatch::all, {"c1:%3"}},  // the whole needle, not word by word
      {"log build", {}, WorkListMatch::all, {}},
      {"", {WorkListFacet::needsYou, WorkListFacet::running}, WorkListMatch::all, {}},
      {"", {WorkListFacet::needsYou, WorkListFacet::running}, WorkListMatch::any, {"c1:%2", "c1:%3"}},
      {"", {WorkListFacet::closed}, WorkListMatch::all, {"cv:old", "c9:%7"}},
      {"", {WorkListFacet::closed}, WorkListMatch::any, {"cv:old", "c9:%7"}},
      {"", {WorkListFacet::agents}, WorkListMatch::all, {"c1:%2", "cv:old"}},
  };
  // Each case starts from the initial query and changes three fields, so the other defaults of the
  // screen stay in force.
  for (const Case& c : cases) {
    WorkListQuery q = WorkGraphBody::initialQuery();
    q.query = QString::fromUtf8(c.text);
    q.facets = c.facets;
    q.match = c.match;
    EXPECT_EQ(ids(WorkGraphBody::_applyQuery(rows, q)), c.want) << c.text;
  }
}

TEST(WorkGraphQuery, AnchorsByGrouping) {
  const WorkListItem agent = graphItem({.id = "a", .session = "demo", .agent = "claude"});
  // With neither a machine nor an agent, this row shows that the groupings treat a gap
  // differently: by machine it gets no anchor at all, by agent it falls under shell.
  const WorkListItem shell = graphItem({.id = "b", .session = "demo", .machine = std::nullopt});
  // _anchorForGroupBy returns a function, which is applied here to a single row. No value means
  // the row has no anchor under that grouping.
  auto anchor = [](WorkListGroupBy g, const WorkListItem& i) { return WorkGraphBody::_anchorForGroupBy(g)(i); };
  EXPECT_EQ(anchor(WorkListGroupBy::flat, shell), (WorkGraphAnchor{"all", "All work"}));
  EXPECT_EQ(anchor(WorkListGroupBy::machine, agent), (WorkGraphAnchor{"machine:demo", "demo"}));
  EXPECT_EQ(anchor(WorkListGroupBy::machine, shell), std::nullopt);
  EXPECT_EQ(anchor(WorkListGroupBy::agent, agent), (WorkGraphAnchor{"agent:claude", "claude"}));
  EXPECT_EQ(anchor(WorkListGroupBy::agent, shell), (WorkGraphAnchor{"agent:shell", "shell"}));
  EXPECT_EQ(anchor(WorkListGroupBy::repo, agent), (WorkGraphAnchor{"project:demo", "demo"}));
  EXPECT_EQ(anchor(WorkListGroupBy::status, graphItem({.id = "c"})), std::nullopt);

  // Flat: one section, with the waiting row also in front.
  const WorkGraph graph = buildWorkGraph(demoItems(), WorkGraphBody::_anchorForGroupBy(WorkListGroupBy::flat),
                                         WorkListSort::creationOrder);
  // Only the last label is checked, since the section for the waiting row comes ahead of the one
  // that holds all work.
  QStringList labels;
  for (const WorkGraphSection& s : graph.sections) labels << s.anchor.label;
  EXPECT_EQ(labels.last(), QStringLiteral("All work"));
}

TEST(WorkGraphQuery, TheCurrentRowComesFromTheViewportThenThePaneSetThenTheSelectionThenFocus) {
  WorkRows rows;
  // Each source can name a different row: the viewport c1:%1, the pane set c2:%2, and the selected
  // conversation or the focused presence cv:z.
  rows.items = {graphItem({.id = "c1:%1"}), graphItem({.id = "c2:%2"}), graphItem({.id = "cv:z", .kind = WorkRowKind::strand})};
  rows.items[2].presence = WorkPresence::focused;
  ResumeItem strand;
  strand.conversationId = QStringLiteral("conv-z");
  rows.resumeItems.insert(QStringLiteral("cv:z"), strand);
  ViewportFocus viewport;
  viewport.connectionId = QStringLiteral("c1");
  viewport.paneId = QStringLiteral("%1");
  // The connection here is cX while the row belongs to c2, yet c2:%2 is the expected answer: the
  // pane id alone decides this step.
  const PaneAddress address{{QStringLiteral("cX"), QStringLiteral("%2")}, QStringLiteral("s"), 0};
  EXPECT_EQ(WorkGraphBody::_currentItemIdFrom(rows, viewport, address, QStringLiteral("conv-z")), QStringLiteral("c1:%1"));
  viewport.paneId = QString();  // an empty pane id is no answer
  EXPECT_EQ(WorkGraphBody::_currentItemIdFrom(rows, viewport, address, QStringLiteral("conv-z")), QStringLiteral("c2:%2"));
  EXPECT_EQ(WorkGraphBody::_currentItemIdFrom(rows, {}, std::nullopt, QStringLiteral("conv-z")), QStringLiteral("cv:z"));
  // No row has the conversation "other", so the answer now comes from the focused presence. Once
  // that is taken away below, nothing is current.
  EXPECT_EQ(WorkGraphBody::_currentItemIdFrom(rows, {}, std::nullopt, QStringLiteral("other")), QStringLiteral("cv:z"));
  rows.items[2].presence = WorkPresence::offScreen;
  EXPECT_EQ(WorkGraphBody::_currentItemIdFrom(rows, {}, std::nullopt, std::nullopt), std::nullopt);
}

// An empty string means the name is accepted, other text is the refusal to show. In a tmux target
// a colon and a dot separate session, window and pane, so a name holding either could not be
// addressed reliably.
TEST(WorkGraphQuery, RenameRefusesEmptyNamesAndTargetSyntax) {
  EXPECT_FALSE(workGraphRenameRefusal(QString()).isEmpty());
  EXPECT_FALSE(workGraphRenameRefusal(QStringLiteral("  ")).isEmpty());
  EXPECT_FALSE(workGraphRenameRefusal(QStringLiteral("a:b")).isEmpty());
  EXPECT_FALSE(workGraphRenameRefusal(QStringLiteral("a.b")).isEmpty());
  EXPECT_TRUE(workGraphRenameRefusal(QStringLiteral("build-2")).isEmpty());
}

class WorkGraphBodyTest : public ::testing::Test {
 protected:
  // The body is not mounted here, so that a test can replace the demo rows or choose a width
  // first. The overlay host is there beforehand because dialogs and snack bars need one.
  void SetUp() override {
    host = new OverlayHost(&fx.harness().window());
    fx.setRows(WorkGraphFixture::demoRows());
  }
  WorkGraphBody* mount(int width = 900) {
    // The window gets its size before the body is mounted, so the body is first laid out at the
    // width under test.
    fx.harness().resize(width, 700);
    auto* body = fx.harness().mount(new WorkGraphBody);
    fx.harness().settle();
    return body;
  }
  QAbstractButton* button(const QString& name) { return fx.harness().find<QAbstractButton>(name); }
  WorkGraphFixture fx;
  OverlayHost* host = nullptr;
};

TEST_F(WorkGraphBodyTest, ChipsTypingLensAndFocusEachKeepTheirOwnState) {
  WorkGraphBody* body = mount();
  EXPECT_EQ(body->query(), WorkGraphBody::initialQuery());
  body->facetChip(WorkListFacet::running)->click();
  body->facetChip(WorkListFacet::needsYou)->click();
  EXPECT_TRUE(body->query().facets.contains(WorkListFacet::running));
  EXPECT_TRUE(body->query().facets.contains(WorkListFacet::needsYou));
  EXPECT_TRUE(body->graph().isEmpty());  // all: one attention per row
  // A second click on a chip takes out that facet alone, so running has to remain.
  body->facetChip(WorkListFacet::needsYou)->click();
  EXPECT_EQ(body->query().facets, EnumSet<WorkListFacet>({WorkListFacet::running}));
  body->facetChip(WorkListFacet::running)->click();
  QTest::keyClicks(body->searchField(), QStringLiteral("build"));
  EXPECT_EQ(body->query().query, QStringLiteral("build"));
  // Kept for comparison after the lens switch and again after focus mode: neither may change what
  // was typed.
  const WorkListQuery typed = body->query();

  button(QStringLiteral("work-graph-lens-map"))->click();
  EXPECT_EQ(body->lens(), WorkGraphLens::canvas);
  EXPECT_EQ(body->query(), typed);
  EXPECT_FALSE(body->canvas()->isHidden());

  body->setFocusedNodeId(QStringLiteral("c1:%3"));
  fx.harness().settle();
  // Either the field itself or a parent of it may be hidden. isVisibleTo(body) covers both without
  // depending on whether the body is on screen.
  EXPECT_TRUE(body->searchField()->isHidden() || !body->searchField()->isVisibleTo(body));
  EXPECT_TRUE(body->radial()->isVisibleTo(body));
  button(QStringLiteral("work-graph-focus-back"))->click();
  fx.harness().settle();
  EXPECT_EQ(body->focusedNodeId(), std::nullopt);
  EXPECT_EQ(body->query(), typed);
  // Leaving focus mode returns to the map, the lens in use when it was entered, not to the lens
  // the screen started with.
  EXPECT_EQ(body->lens(), WorkGraphLens::canvas);
  EXPECT_TRUE(body->searchField()->isVisibleTo(body));
}

TEST_F(WorkGraphBodyTest, TheLensBarIsNarrowUnder340AndInTheSidebar) {
  struct Case {
    int width;
    bool narrow;
  };
  // 339 and 340 sit on both sides of the limit: 340 is already the wide form.
  for (const Case c : {Case{280, true}, Case{339, true}, Case{340, false}, Case{900, false}}) {
    WorkGraphBody* body = mount(c.width);
    // The body decides by its own width, so it is given the exact value as well as the window.
    body->resize(c.width, 600);
    fx.harness().settle();
    EXPECT_EQ(body->narrow(), c.narrow) << c.width;
    auto* graph = button(QStringLiteral("work-graph-lens-graph"));
    EXPECT_EQ(graph->text().isEmpty(), c.narrow) << c.width;
    // The narrow form drops the button's text and moves it to the tool tip, while the wide form
    // has no tip. The Table button differs and keeps its tip in both.
    EXPECT_EQ(graph->toolTip(), c.narrow ? QStringLiteral("Graph") : QString()) << c.width;
    auto* table = fx.harness().find<QToolButton>(QStringLiteral("work-graph-table"));
    EXPECT_EQ(table->toolButtonStyle(), c.narrow ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(table->toolTip(), QStringLiteral("Table"));
    // Removed before the next round, because buttons are looked up by name in the window and the
    // old body's would match too.
    delete body;
  }
}

TEST_F(WorkGraphBodyTest, RowActionsFollowTheTargetTheCloseTargetAndTheClosingFlag) {
  WorkRows rows;
  WorkListItem pane = graphItem({.id = "c1:%1", .session = "demo"});
  WorkListItem closing = pane;
  closing.id = QStringLiteral("c1:%2");
  closing.closing = true;
  // A strand with a target but no close target: it can be renamed, yet Close is not offered.
  WorkListItem unconfirmed = graphItem({.id = "cv:u", .kind = WorkRowKind::strand});
  WorkListItem bare = graphItem({.id = "c1:%9", .target = false});
  rows.items = {pane, closing, unconfirmed, bare};
  rows.targets.insert(pane.id, WorkListTarget{"c1", "demo", 0, "%1"});
  rows.targets.insert(closing.id, WorkListTarget{"c1", "demo", 0, "%2"});
  rows.targets.insert(unconfirmed.id, WorkListTarget{"c1", "demo", 0, "%4"});
  ResumeItem strand;
  strand.conversationId = QStringLiteral("conv-u");
  strand.resumeCommand = QString();  // empty, but set
  rows.resumeItems.insert(unconfirmed.id, strand);
  fx.setRows(rows);
  WorkGraphBody* body = mount();
  auto labels = [&](const WorkListItem& row) {
    QStringList out;
    for (const WorkGraphRowAction& a : body->_rowActions(rows, row)) out << a.label;
    return out;
  };
  EXPECT_EQ(labels(pane), QStringList({"Rename project…", "Close"}));
  // Closing takes away Close only. The row still has its target, so renaming stays.
  EXPECT_EQ(labels(closing), QStringList({"Rename project…"}));
  EXPECT_EQ(labels(unconfirmed), QStringList({"Rename project…", "Copy resume command"}));
  EXPECT_EQ(labels(bare), QStringList());

  // The clipboard starts with other text, so that finding it empty afterwards proves the empty
  // command was copied and not that the action did nothing.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  for (const WorkGraphRowAction& a : body->_rowActions(rows, unconfirmed))
    if (a.label == QStringLiteral("Copy resume command")) a.run();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

TEST_F(WorkGraphBodyTest, RowsOpenTheirPaneOrSayTheyCannotBeOpened) {
  WorkGraphBody* body = mount();
  spawn(body->_attach(graphItem({.id = "c1:%3", .session = "build"})), "test.attach");
  fx.harness().settle();
  // The router records connection, session, window and pane, so row c1:%3 in session build reads
  // c1/build/0/%3.
  EXPECT_EQ(fx.router().opened, QStringList({"c1/build/0/%3"}));

  spawn(body->_attach(graphItem({.id = "nowhere"})), "test.attach");
  fx.harness().settle();
  // The count is still 1 from the row before: a row that cannot be opened never reaches the router
  // and gets a message instead.
  EXPECT_EQ(fx.router().opened.size(), 1);
  ASSERT_NE(host->snackBars().current(), nullptr);
  EXPECT_EQ(host->snackBars().current()->text, QStringLiteral("That work can't be opened from here"));
}

// While the graph is up the feed follows tree changes, so a renamed project shows on
// its strands without a restart; a graph that is gone stops counting.
TEST_F(WorkGraphBodyTest, TheGraphCountsAsAFeedScreenWhileItLives) {
  WorkFeedNotifier& feed = fx.container().read(workFeedProvider);
  EXPECT_FALSE(feed.screenMounted());
  WorkGraphBody* body = mount();
  fx.frames(100);
  EXPECT_TRUE(feed.screenMounted());
  delete body;
  // No frames run between the deletion and this check, so the count has to drop as part of
  // destroying the body.
  EXPECT_FALSE(feed.screenMounted());
}

TEST_F(WorkGraphBodyTest, ADeadStrandOpensItsWorkItemPageAndSelectsItsConversation) {
  WorkRows rows;
  WorkListItem row = graphItem({.id = "cv:gone", .title = "Fix the parser", .kind = WorkRowKind::strand});
  rows.items = {row};
  ResumeItem strand;
  strand.conversationId = QStringLiteral("conv-gone");
  strand.rowId = row.id;
  strand.title = row.title;
  strand.machine = QStringLiteral("demo");
  // The strand still carries a pane id, but it is dead, so the router must stay unused and the
  // work item page open instead.
  strand.paneId = QStringLiteral("%7");
  strand.liveness = QStringLiteral("dead");
  rows.resumeItems.insert(row.id, strand);
  fx.setRows(rows);
  fx.harness().resize(900, 700);
  auto* body = new WorkGraphBody;
  // The page is pushed onto a navigator, so the body is mounted inside one here and not through
  // the mount helper.
  auto* nav = fx.harness().mount(new Navigator(body, QStringLiteral("home")));
  fx.harness().settle();

  spawn(body->_attach(row), "test.attach");
  fx.harness().settle();
  EXPECT_TRUE(fx.router().opened.isEmpty());
  EXPECT_EQ(fx.container().read(workNavProvider).state().selectedItemId, QStringLiteral("conv-gone"));
  ASSERT_NE(nav->currentPage(), body);
  auto* page = dynamic_cast<WorkItemDetailHost*>(nav->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectName(), QStringLiteral("work-item-detail"));
  // The page is opened by the conversation id conv-gone, not by the row id cv:gone, and the
  // selection above uses the same id.
  EXPECT_EQ(page->itemId(), QStringLiteral("conv-gone"));
}

TEST_F(WorkGraphBodyTest, ThePushedPageLeavesByItsBackControlOrByEscape) {
  fx.harness().resize(900, 700);
  auto* home = new QLabel(QStringLiteral("pane"));
  auto* nav = fx.harness().mount(new Navigator(home, QStringLiteral("home")));
  fx.harness().settle();
  // Both ways out run on one navigator. Each round has to end on the same home page at depth 1, or
  // the next would start from a wrong stack.
  for (const bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "back control");
    openWorkGraphScreen(home);
    fx.frames(50);
    auto* page = dynamic_cast<WorkGraphScreen*>(nav->currentPage());
    ASSERT_TRUE(page);
    auto* back = page->findChild<QToolButton*>(QString::fromLatin1(kWorkGraphBackName));
    ASSERT_TRUE(back) << "a pushed page has a way back";
    EXPECT_TRUE(back->isVisibleTo(page));
    EXPECT_EQ(back->accessibleName(), QStringLiteral("Back"));
    if (byEscape) {
      // From wherever the focus is on the page, as long as nothing there takes Escape.
      page->body()->setFocus();
      QTest::keyClick(page->body(), Qt::Key_Escape);
    } else {
      QTest::mouseClick(back, Qt::LeftButton);
    }
    fx.frames(50);
    EXPECT_EQ(nav->currentPage(), home);
    EXPECT_EQ(nav->depth(), 1);
  }
}

TEST_F(WorkGraphBodyTest, PicturesOfEachViewTheSidebarAndTheRenameDialog) {
  WorkGraphBody* body = mount(900);
  fx.frames(400);
  // The pictures are only checked for having been produced; their content is not compared with
  // anything.
  EXPECT_FALSE(fx.harness().renderToPng(QStringLiteral("work_graph_table")).isEmpty());
  button(QStringLiteral("work-graph-lens-map"))->click();
  fx.frames(100);
  EXPECT_FALSE(fx.harness().renderToPng(QStringLiteral("work_graph_map")).isEmpty());
  body->setFocusedNodeId(QStringLiteral("c1:%2"));
  fx.frames(100);
  EXPECT_FALSE(fx.harness().renderToPng(QStringLiteral("work_graph_radial")).isEmpty());
  // The wide body goes first, so the sidebar picture shows a single body. 280 is below the limit
  // of 340 and gives the narrow form.
  delete body;

  WorkGraphBody* sidebar = mount(280);
  fx.frames(200);
  EXPECT_TRUE(sidebar->narrow());
  EXPECT_FALSE(fx.harness().renderToPng(QStringLiteral("work_graph_sidebar")).isEmpty());
}

TEST_F(WorkGraphBodyTest, TheRenameDialogRefusesTargetSyntaxAndAFailedRenameSaysWhy) {
  Connection c1;
  c1.id = QStringLiteral("c1");
  c1.name = QStringLiteral("demo");
  c1.createdAt = QDateTime::currentDateTimeUtc();
  auto added = testing::start(fx.container().read(connectionsProvider).add(c1));
  fx.harness().settle();
  // Saving runs as a task that needs both the fixture's clock and the event loop, so the two take
  // turns until it has finished, for at most 20 rounds.
  for (int i = 0; i < 20 && !added->has_value(); ++i) fx.clock().flush(), fx.harness().settle();
  ASSERT_TRUE(fx.container().read(connectionsProvider).getById(QStringLiteral("c1")).has_value());
  WorkGraphBody* body = mount(900);
  const WorkListTarget target{QStringLiteral("c1"), QStringLiteral("build"), 0, QStringLiteral("%3")};

  spawn(body->_showRenameDialog(target), "test.rename");
  fx.harness().settle();
  auto* field = fx.harness().find<QLineEdit>(QStringLiteral("work-graph-rename-field"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), QStringLiteral("build"));
  // The old name is selected as a whole, so typing replaces it.
  EXPECT_EQ(field->selectedText(), QStringLiteral("build"));
  field->setText(QStringLiteral("build:2"));
  button(QStringLiteral("work-graph-rename-confirm"))->click();
  fx.harness().settle();
  ASSERT_NE(fx.harness().find<QLineEdit>(QStringLiteral("work-graph-rename-field")), nullptr);  // still open
  EXPECT_TRUE(fx.harness().find<QLabel>(QStringLiteral("work-graph-rename-error"))->isVisible());
  EXPECT_FALSE(fx.harness().renderToPng(QStringLiteral("work_graph_rename_dialog")).isEmpty());
  // The same name closes the dialog and sends nothing.
  field->setText(QStringLiteral(" build "));
  // The name is compared after trimming, so " build " equals build. The field pointer is still
  // good because the refusal left the same dialog open.
  button(QStringLiteral("work-graph-rename-confirm"))->click();
  fx.harness().settle();
  // Closing retires the dialog with a deferred delete, which runs only when such events are sent.
  // Without this the lookup could still find the old field.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(fx.harness().find<QLineEdit>(QStringLiteral("work-graph-rename-field")), nullptr);

  // No hub to answer: after the routine's time-out one message says why.
  spawn(body->_showRenameDialog(target), "test.rename");
  fx.harness().settle();
  fx.harness().find<QLineEdit>(QStringLiteral("work-graph-rename-field"))->setText(QStringLiteral("build-2"));
  button(QStringLiteral("work-graph-rename-confirm"))->click();
  // The time-out runs on the fixture's clock, so it is moved by hand: 40 steps of 500 ms allow up
  // to 20 seconds, and the loop stops at the first message.
  for (int i = 0; i < 40 && !host->snackBars().current(); ++i) {
    fx.clock().advance(Millis(500));
    fx.harness().settle();
  }
  ASSERT_NE(host->snackBars().current(), nullptr);
  EXPECT_TRUE(host->snackBars().current()->text.startsWith(QStringLiteral("Bad state: ")))
      << host->snackBars().current()->text.toStdString();
  // An empty queue behind the current snack bar shows that the failure was reported once.
  EXPECT_EQ(host->snackBars().queued(), 0);
}

}  // namespace
}  // namespace wendrake
