/*
 * Checks how work rows become the cards and project order of the canvas, and how that feed is then
 * sorted for display. The adapter tests call reconcile on one adapter several times where closed
 * cards, the revision or the project order depend on earlier passes. Time comes from a fake clock
 * that the tests advance by hand between passes. The sorting tests need no adapter: they build a
 * CanvasFeed directly and check what sortCellAxis makes of it.
 */
#include <gtest/gtest.h>

#include "app/services/canvas/cell_axis_sort.h"
#include "app/services/canvas/work_feed_adapter.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

WorkListItem feedRow(const QString& id, const std::optional<QString>& session, const std::optional<QString>& machine = {},
                 const std::optional<QString>& paneId = {}) {
  WorkListItem r;
  r.id = id;
  r.title = QStringLiteral("title of ") + id;
  r.session = session;
  r.machine = machine;
  r.paneId = paneId;
  return WorkListItem::make(r);
}

QStringList feedIds(const CanvasFeed& feed) {
  QStringList out;
  for (const CanvasItem& item : feed.items) out.append(item.id);
  return out;
}

// Each test gets a new adapter, and every pass within it works on the state the passes before it
// left.
class WorkFeedAdapterTest : public ::testing::Test {
 protected:
  FakeClock clock;
  WorkFeedAdapter adapter;
  CanvasFeed pass(const QList<WorkListItem>& rows) { return adapter.reconcile(rows, {}); }
};

TEST_F(WorkFeedAdapterTest, ConvertsRowsToCards) {
  WorkListItem pane = feedRow(QStringLiteral("row-1"), QStringLiteral(" api "), QStringLiteral("m1"), QStringLiteral("%3"));
  pane.titleOriginal = QStringLiteral("Fix the login");
  pane.title = QStringLiteral("ログイン修正");
  pane.agent = QStringLiteral("claude");
  pane.attention = WorkAttention::running;
  pane.lastActivity = clock.wallMillis() - 5 * 60 * 1000;
  pane.summary = QStringLiteral("tests pass");
  pane.closeTarget = WorkCloseTarget{QStringLiteral("%3"), std::nullopt};
  // With no session and a blank repo there is nothing to name a project after, so the card lands
  // in Unsorted. It has a pane but no machine, so no machine/pane id can be formed.
  WorkListItem shell = feedRow(QStringLiteral("row-2"), std::nullopt, std::nullopt, QStringLiteral("%4"));
  shell.repo = QStringLiteral("  ");
  shell.lifecycle = WorkLifecycle::unreachable;

  // A text without a translation comes back unchanged, and the adapter has to tell that from a
  // real translation: "Fix the login" returns as it was, so the Japanese title of the row is kept.
  const CanvasFeed feed = adapter.reconcile({pane, shell}, [](const QString& text) {
    return text == QLatin1String("tests pass") ? QStringLiteral("テスト成功") : text;
  });
  ASSERT_EQ(feed.items.size(), 2);
  const CanvasItem& a = feed.items[0];
  EXPECT_EQ(a.id, QStringLiteral("m1/%3"));
  EXPECT_EQ(a.project, QStringLiteral("api"));
  EXPECT_EQ(a.englishTitle, QStringLiteral("Fix the login"));
  // No translation of the English text: the row's own title stays.
  EXPECT_EQ(a.title, QStringLiteral("ログイン修正"));
  EXPECT_EQ(a.summary, QStringLiteral("テスト成功"));
  EXPECT_EQ(a.status, CellStatus::running);
  EXPECT_EQ(a.agent, QStringLiteral("claude"));
  EXPECT_EQ(a.ageText, QStringLiteral("5m"));
  EXPECT_EQ(a.closeTarget, pane.closeTarget);
  EXPECT_TRUE(a.live);
  const CanvasItem& b = feed.items[1];
  EXPECT_EQ(b.id, QStringLiteral("row-2"));  // a pane without a machine keeps the row id
  EXPECT_EQ(b.project, QStringLiteral("Unsorted"));
  EXPECT_EQ(b.agent, QStringLiteral("SHELL"));
  EXPECT_EQ(b.status, CellStatus::unreachable);
  EXPECT_EQ(b.ageText, QString());
  EXPECT_EQ(feed.projects, (QStringList{"api", "Unsorted"}));
}

TEST_F(WorkFeedAdapterTest, AVanishedRowStaysClosedForItsGraceThenLeavesOnItsOwn) {
  const WorkListItem a = feedRow(QStringLiteral("a"), QStringLiteral("api"), QStringLiteral("m1"), QStringLiteral("%1"));
  const WorkListItem b = feedRow(QStringLiteral("b"), QStringLiteral("api"), QStringLiteral("m1"), QStringLiteral("%2"));
  EXPECT_EQ(feedIds(pass({a, b})), (QStringList{"m1/%1", "m1/%2"}));
  EXPECT_EQ(adapter.nextExpiryIn(), std::nullopt);
  const CanvasFeed gone = pass({b});
  EXPECT_EQ(feedIds(gone), (QStringList{"m1/%2", "m1/%1"}));
  EXPECT_EQ(gone.items[1].status, CellStatus::closed);
  EXPECT_EQ(adapter.nextExpiryIn(), Millis(8000));

  // One millisecond before the 8000 ms are over the card is still there, and at exactly 8000 it is
  // gone. The passes in between do not restart the grace, as the 1 ms left shows.
  clock.advance(Millis(7999));
  EXPECT_EQ(feedIds(pass({b})), (QStringList{"m1/%2", "m1/%1"}));
  EXPECT_EQ(adapter.nextExpiryIn(), Millis(1));
  clock.advance(Millis(1));
  EXPECT_EQ(feedIds(pass({b})), (QStringList{"m1/%2"}));
  EXPECT_EQ(adapter.nextExpiryIn(), std::nullopt);

  // Back within the grace: live again under the same id.
  pass({});
  const CanvasFeed back = pass({a});
  EXPECT_EQ(back.items.front().id, QStringLiteral("m1/%1"));
  EXPECT_EQ(back.items.front().status, CellStatus::idle);
}

TEST_F(WorkFeedAdapterTest, RevisionFollowsLayoutNotTitles) {
  WorkListItem a = feedRow(QStringLiteral("a"), QStringLiteral("api"), QStringLiteral("m1"), QStringLiteral("%1"));
  EXPECT_EQ(pass({}).revision, 0);
  a.lastActivity = clock.wallMillis();
  const qint64 first = pass({a}).revision;
  EXPECT_EQ(first, 1);
  a.title = QStringLiteral("renamed");
  EXPECT_EQ(pass({a}).revision, first);
  // The age goes from just now to 59 minutes, which counts as a layout change; the new title
  // before it did not.
  a.lastActivity = clock.wallMillis() - 59 * 60 * 1000;
  const qint64 minutes = pass({a}).revision;
  EXPECT_EQ(minutes, first + 1);
  clock.advance(Millis(60 * 1000));  // 59m -> 60m: minutes -> hours
  EXPECT_EQ(pass({a}).revision, minutes + 1);
  a.attention = WorkAttention::needsYou;
  EXPECT_EQ(pass({a}).revision, minutes + 2);
}

TEST_F(WorkFeedAdapterTest, DuplicatesMergeAndProjectsKeepTheirFirstPlace) {
  WorkListItem first = feedRow(QStringLiteral("x1"), QStringLiteral("api"), QStringLiteral("m1"), QStringLiteral("%1"));
  WorkListItem other = feedRow(QStringLiteral("x2"), QStringLiteral("web"), QStringLiteral("m1"), QStringLiteral("%2"));
  // Same machine and pane as x1, so both rows give the id m1/%1. The merged card keeps the place
  // of x1, before m1/%2, and takes the title of x3.
  WorkListItem last = feedRow(QStringLiteral("x3"), QStringLiteral("api"), QStringLiteral("m1"), QStringLiteral("%1"));
  last.title = QStringLiteral("the last one");
  const CanvasFeed merged = pass({first, other, last});
  EXPECT_EQ(feedIds(merged), (QStringList{"m1/%1", "m1/%2"}));
  EXPECT_EQ(merged.items[0].title, QStringLiteral("the last one"));

  WorkFeedAdapter fresh;
  // These rows have no machine or pane, so the row id is the card id. An empty project name makes
  // an empty session, which ends up under Unsorted.
  const auto inProject = [](const QString& project, int n) {
    return feedRow(QStringLiteral("%1-%2").arg(project).arg(n), project);
  };
  // Each step goes to the same adapter, which remembers the order. After four steps it has seen b,
  // a, A, B, C in that order; the rows C, D, A then give A and C in their remembered order and D,
  // new, after them.
  struct Step {
    QStringList rows;
    QStringList projects;
  };
  // Unsorted stays last; a project keeps where it was first seen.
  const std::vector<Step> steps{{{"b", "a"}, {"b", "a"}},
                                {{"a"}, {"a"}},
                                {{"", "b", "a"}, {"b", "a", "Unsorted"}},
                                {{"A", "B", "C"}, {"A", "B", "C"}},
                                {{"C", "D", "A"}, {"A", "C", "D"}}};
  // Runs on over the steps so that no row id comes twice and no card of an earlier step is taken
  // up again.
  int n = 0;
  for (const Step& step : steps) {
    clock.advance(WorkFeedAdapter::kGrace);  // past the grace of the last step's cards
    QList<WorkListItem> rows;
    for (const QString& p : step.rows) rows.append(inProject(p, ++n));
    EXPECT_EQ(fresh.reconcile(rows, {}).projects, step.projects) << step.rows.join(',').toStdString();
  }
  EXPECT_EQ(fresh.colourAxis().back(), QStringLiteral("Unsorted"));
}

CanvasItem axisCard(const QString& id, const QString& project, qint64 lastSeen, const std::optional<QString>& pane = {}) {
  CanvasItem item;
  item.id = id;
  item.project = project;
  item.lastSeen = lastSeen;
  item.paneId = pane;
  return item;
}

TEST(SortCellAxisTest, ProjectOrderStableAndRecent) {
  struct Case {
    const char* name;
    QStringList projects;
    QList<CanvasItem> items;
    CanvasSort sort;
    QStringList expected;
  };
  // For the recent order a project counts by the lastSeen of its card: 30, 20 and 10 give b, c, a.
  // The stable cases need no cards.
  const std::vector<Case> cases{
      {"stable moves Unsorted last", {"Unsorted", "a", "b"}, {}, CanvasSort::stable, {"a", "b", "Unsorted"}},
      {"stable alone", {"Unsorted"}, {}, CanvasSort::stable, {"Unsorted"}},
      {"recent newest first", {"a", "b", "c"},
       {axisCard("1", "a", 10), axisCard("2", "b", 30), axisCard("3", "c", 20)}, CanvasSort::recent, {"b", "c", "a"}},
      {"recent ties keep feed order", {"a", "b"}, {axisCard("1", "a", 10), axisCard("2", "b", 10)}, CanvasSort::recent,
       {"a", "b"}},
      {"recent Unsorted last though newest", {"Unsorted", "a"}, {axisCard("1", "Unsorted", 99), axisCard("2", "a", 1)},
       CanvasSort::recent, {"a", "Unsorted"}},
      {"recent without items last", {"empty", "a"}, {axisCard("1", "a", 1)}, CanvasSort::recent, {"a", "empty"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sortCellAxis(CanvasFeed{c.items, c.projects, 0}, c.sort, {}).projects, c.expected) << c.name;
  }
}

TEST(SortCellAxisTest, CardsWithinAProjectFollowTheirPanes) {
  const QList<CanvasItem> items{axisCard("m/%10", "p", 0, QStringLiteral("%10")), axisCard("z", "p", 0),
                                axisCard("m/%2", "p", 0, QStringLiteral("%2")),  axisCard("b", "p", 0),
                                axisCard("lower", "p", 0, QStringLiteral("%7")), axisCard("q1", "q", 0),
                                axisCard("orphan", "gone", 0)};
  const QHash<QString, CellAddress> addresses{{"m/%10", {"m", "s", 0, 0, 0}},
                                              {"m/%2", {"m", "s", 0, 0, 0}},
                                              {"lower", {"m", "s", 0, 5, 0}}};
  // %2 and %10 share an address, so the pane number decides; compared as text, %10 would come
  // first. The card lower has pane %7 but sits further down at 5, so its address puts it after
  // both. b and z have no address and swap to id order, and orphan belongs to neither p nor q.
  const SortedCellAxis sorted = sortCellAxis(CanvasFeed{items, {"p", "q"}, 3}, CanvasSort::stable, addresses);
  QStringList ids;
  for (const CanvasItem& item : sorted.items) ids.append(item.id);
  // Same spot: %2 before %10; then by rows; then unaddressed by id; projects missing
  // from the order come last.
  EXPECT_EQ(ids, (QStringList{"m/%2", "m/%10", "lower", "b", "z", "q1", "orphan"}));
}

}  // namespace
}  // namespace wendrake
