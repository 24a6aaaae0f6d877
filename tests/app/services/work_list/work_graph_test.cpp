/*
 * Checks the two steps from work rows to a grid: buildWorkGraph sorts rows into anchored sections
 * and loose nodes, and layoutWorkGraph then gives the node ids a column and a row. A row that
 * needs the user stands in the attention section as well as in its own, and the layout, keyed by
 * id, has to settle that double. Sections made by hand let the layout be tested apart from the
 * builder.
 */
#include "app/services/work_list/work_graph.h"

#include <gtest/gtest.h>

#include "app/services/work_list/work_graph_layout.h"
#include "tests/app/services/work_list/work_list_fixture.h"

namespace wendrake {
namespace {

using namespace wendrake::testing;
using A = WorkAttention;

QStringList nodeIds(const std::vector<WorkGraphNode>& nodes) {
  QStringList ids;
  for (const WorkGraphNode& n : nodes) ids << n.item.id;
  return ids;
}

// Node ids are the section id plus an index, so id s3_ with size 4 holds s3_0 to s3_3. The
// anchor's label repeats its id.
WorkGraphSection sectionOf(const QString& id, int size) {
  WorkGraphSection s{{id, id}, {}};
  for (int i = 0; i < size; ++i) {
    s.nodes.push_back({WorkListItem::make({.id = id + QString::number(i)}), {}, {}});
  }
  return s;
}

TEST(WorkGraphTest, SectionsAttentionLifecycleAndCreationOrder) {
  EXPECT_TRUE(buildWorkGraph({}, defaultProjectAnchor, WorkListSort::recent).isEmpty());

  // Pane 10 arrives before pane 4 and sorts before pane 2 as text, so the expected order comes out
  // only if pane numbers are compared as numbers.
  std::vector<WorkListItem> rows = {paneRow("m", "api", 2, A::idle, 5), paneRow("m", "api", 10, A::needsYou, 1),
                                    paneRow("m", "api", 4, A::running, 9)};
  WorkListItem closed = paneRow("m", "api", 1, A::idle, 0);
  closed.lifecycle = WorkLifecycle::closed;
  WorkListItem unreachable = paneRow("m", "api", 0, A::idle, 0);
  unreachable.lifecycle = WorkLifecycle::unreachable;
  // These two go in at the front with the freshest times and the lowest pane numbers, so nothing
  // but their lifecycle can send them to the end.
  rows.insert(rows.begin(), {unreachable, closed});
  // The path ends in api, which puts the strand in the same section as the panes of that session.
  rows.push_back(strandRow("cv:9", "strand", "/home/u/api", A::idle, 2));
  // With no session or repo there is no project to anchor to, so this row must end up loose.
  rows.push_back(WorkListItem::make({.id = QStringLiteral("loose"), .lastActivity = kNow}));

  const WorkGraph graph = buildWorkGraph(rows, defaultProjectAnchor, WorkListSort::creationOrder);
  ASSERT_EQ(graph.sections.size(), 2u);
  EXPECT_EQ(graph.sections[0].anchor, (WorkGraphAnchor{"attention", "Needs you"}));
  EXPECT_EQ(nodeIds(graph.sections[0].nodes), QStringList{"m:%10"});
  EXPECT_EQ(graph.sections[1].anchor, (WorkGraphAnchor{"project:api", "api"}));
  // Creation order by pane number, the strand without a pane after them, then closed, then unreachable.
  EXPECT_EQ(nodeIds(graph.sections[1].nodes), (QStringList{"m:%2", "m:%4", "m:%10", "cv:9", "m:%1", "m:%0"}));
  EXPECT_EQ(nodeIds(graph.looseNodes), QStringList{"loose"});
  // Sharing a section does not make rows neighbours, and an unknown id gives an empty result
  // rather than an error.
  EXPECT_TRUE(radialNeighbours(graph, QStringLiteral("m:%10")).empty());
  EXPECT_TRUE(radialNeighbours(graph, QStringLiteral("nowhere")).empty());

  // Sections follow the freshest row; a later row with the same anchor id joins the first label.
  const auto anchorBySession = [](const WorkListItem& r) -> std::optional<WorkGraphAnchor> {
    // Using the title as label makes rows of one session offer different labels, so the test can
    // tell which one was kept.
    return WorkGraphAnchor{r.session.value_or(QString()), r.title};
  };
  // The new session has age 1 against 50 and 60, so its section leads although it arrives second.
  const WorkGraph fresh = buildWorkGraph({paneRow("m", "old", 1, A::idle, 50), paneRow("m", "new", 2, A::idle, 1),
                                          paneRow("m", "old", 3, A::idle, 60)},
                                         anchorBySession, WorkListSort::recent);
  ASSERT_EQ(fresh.sections.size(), 2u);
  EXPECT_EQ(fresh.sections[0].anchor.id, QStringLiteral("new"));
  EXPECT_EQ(fresh.sections[1].anchor.label, QStringLiteral("old pane 1"));
}

TEST(WorkGraphTest, LayoutPlacesBlocksOnTheGrid) {
  EXPECT_EQ(layoutWorkGraph(WorkGraph{}), WorkGraphLayout{});

  WorkGraph five;
  int n = 0;
  for (int size : {3, 1, 2, 4, 1}) five.sections.push_back(sectionOf(QStringLiteral("s%1_").arg(n++), size));
  // Sections go into two columns, with a blank row under the taller of each pair. The first pair
  // has heights 3 and 1, so the second starts at row 3 + 1 = 4. Its taller section has 4 rows, so
  // the last section starts at 4 + 4 + 1 = 9 and the grid has 10 rows.
  const WorkGraphLayout layout = layoutWorkGraph(five);
  EXPECT_EQ(layout.columns, 2);
  EXPECT_EQ(layout.rows, 10);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(layout.cells.value(QStringLiteral("s3_%1").arg(i)), (WorkNodeCell{1, 4 + i}));
  EXPECT_EQ(layout.cells.value(QStringLiteral("s4_0")), (WorkNodeCell{0, 9}));

  WorkGraph loose;
  loose.looseNodes = sectionOf(QStringLiteral("l"), 2).nodes;
  const WorkGraphLayout looseLayout = layoutWorkGraph(loose);
  EXPECT_EQ(looseLayout.columns, 1);
  EXPECT_EQ(looseLayout.rows, 2);

  // A row in the attention section and its own: both reserve a row, the later cell is kept.
  const WorkGraph twice = buildWorkGraph({paneRow("m", "api", 1, A::needsYou, 1), paneRow("m", "api", 2, A::idle, 2)},
                                         defaultProjectAnchor, WorkListSort::recent);
  const WorkGraphLayout twiceLayout = layoutWorkGraph(twice);
  // Three nodes share two ids. The attention section places m:%1 in column 0 first, then its
  // project places it at {1, 0}, and that cell replaces the other. Column 0 still counts towards
  // the width.
  EXPECT_EQ(twiceLayout.cells.size(), 2);
  EXPECT_EQ(twiceLayout.cells.value(QStringLiteral("m:%1")), (WorkNodeCell{1, 0}));
  EXPECT_EQ(twiceLayout.columns, 2);
  EXPECT_EQ(twiceLayout.rows, 2);
}

}  // namespace
}  // namespace wendrake
