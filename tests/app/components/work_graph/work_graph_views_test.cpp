// The three work graph views: the state words, the pane index, the table's sections,
// folds, notes and hero card, the map's cell geometry and zoom limits, and the
// radial view's geometry, goal and evidence.
#include <random>
#include <set>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QScrollBar>
#include <QTest>

#include "app/components/clamped_text.h"
#include "app/components/menu_button.h"
#include "app/components/work_graph/work_graph_canvas.h"
#include "app/components/work_graph/work_graph_radial.h"
#include "app/components/work_graph/work_graph_view.h"
#include "app/models/connection.h"
#include "tests/app/screens/work_graph/work_graph_fixture.h"

namespace wendrake {
namespace {

using testing::GraphRow;
using testing::WorkGraphFixture;
using testing::graphItem;

// Wraps a fixture row as a graph node and leaves the node's other two members empty, so the tests
// below vary the row alone.
WorkGraphNode node(const GraphRow& row) { return WorkGraphNode{graphItem(row), {}, {}}; }

// The id and the label stay separate: the id, such as "project:a" or "attention", is never
// compared with displayed text here, while the label is what the table and the radial goal chip
// show. Rows keep the order they are given in.
WorkGraphSection section(const QString& id, const QString& label, std::vector<GraphRow> rows) {
  WorkGraphSection s{{id, label}, {}};
  for (const GraphRow& r : rows) s.nodes.push_back(node(r));
  return s;
}

// Collects the text of the ClampedText widgets under root that carry this object name, in
// findChildren order. The callers compare whole lists, so a missing label, an extra one or a
// changed order fails alike. A plain QLabel with the same name would not be found.
QStringList texts(QWidget* root, const QString& name) {
  QStringList out;
  for (auto* t : root->findChildren<ClampedText*>(name)) out << t->text();
  return out;
}

TEST(WorkGraphStateLine, EachDisplayStatusHasItsWord) {
  // The closing flag is not part of GraphRow, so it is kept beside the row and set on the built
  // item. The last case pairs it with needsYou to fix the precedence: a closing row reads
  // "closing…" even while it waits for the user. A row with default state gets an empty line.
  struct Case {
    GraphRow row;
    bool closing;
    const char* word;
  };
  const Case cases[] = {
      {{.id = "a", .attention = WorkAttention::needsYou}, false, "needs you"},
      {{.id = "a", .attention = WorkAttention::running}, false, "active"},
      {{.id = "a"}, false, ""},
      {{.id = "a", .lifecycle = WorkLifecycle::closed}, false, "done"},
      {{.id = "a", .lifecycle = WorkLifecycle::unreachable}, false, "stale"},
      {{.id = "a", .lifecycle = WorkLifecycle::captured}, false, "captured"},
      {{.id = "a", .attention = WorkAttention::needsYou}, true, "closing…"},
  };
  for (const Case& c : cases) {
    WorkListItem item = graphItem(c.row);
    item.closing = c.closing;
    // The words are decoded as UTF-8 because "closing…" holds a non-ASCII ellipsis. Streaming the
    // word names the failing case, though for the empty one it prints nothing.
    EXPECT_EQ(nodeStateLine(item), QString::fromUtf8(c.word)) << c.word;
  }
}

// Builds a mesh with one online machine that has one session. The pane ids go into window 0, and
// further windows stay empty: they exist to raise the window count, which decides whether the mini
// map shows a window label.
MeshState meshWith(const QString& connectionId, QStringList paneIds, int windows = 1) {
  MachineState machine;
  machine.connectionId = connectionId;
  machine.liveness = MachineLiveness::online;
  TmuxSession session;
  session.name = QStringLiteral("s-") + connectionId;
  for (int w = 0; w < windows; ++w) {
    TmuxWindow window;
    window.index = w;
    if (w == 0) {
      int i = 0;
      for (const QString& id : paneIds) window.panes.push_back(TmuxPane{.index = i++, .id = id, .width = 80, .height = 24});
    }
    session.windows.push_back(window);
  }
  machine.sessionTree = QList<TmuxSession>{session};
  MeshState mesh;
  mesh.machines.insert(connectionId, machine);
  return mesh;
}

// The node name is set apart from the connection id because lookups go by node. Two connections
// can therefore name the same node, which is how the tests make several connections compete for
// one pane.
Connection connectionOn(const QString& id, const QString& node) {
  Connection c;
  c.id = id;
  c.name = node;
  c.hubNodeName = node;
  return c;
}

// c1 and c2 both name the node "box" and both have a pane %1, so list order decides: %1 resolves
// to c1. Only c2 has %2, so that lookup has to go past the first connection on the node. c3 is in
// the list but has no entry in the mesh.
TEST(WorkGraphPaneIndex, AnswersAsAWalkOfTheFleetWouldFirstConnectionFirst) {
  MeshState mesh = meshWith(QStringLiteral("c1"), {QStringLiteral("%1")});
  const MeshState other = meshWith(QStringLiteral("c2"), {QStringLiteral("%1"), QStringLiteral("%2")}, 2);
  mesh.machines.insert(QStringLiteral("c2"), *other.machine(QStringLiteral("c2")));
  const QList<Connection> connections = {connectionOn("c1", "box"), connectionOn("c2", "box"),
                                         connectionOn("c3", "elsewhere")};
  const MeshPaneIndex index(connections, mesh);
  ASSERT_NE(index.find(QStringLiteral("box"), QStringLiteral("%1")), nullptr);
  EXPECT_EQ(index.find(QStringLiteral("box"), QStringLiteral("%1"))->connectionId, QStringLiteral("c1"));
  ASSERT_NE(index.find(QStringLiteral("box"), QStringLiteral("%2")), nullptr);
  EXPECT_EQ(index.find(QStringLiteral("box"), QStringLiteral("%2"))->connectionId, QStringLiteral("c2"));
  EXPECT_EQ(index.find(QStringLiteral("box"), QStringLiteral("%9")), nullptr);
  EXPECT_EQ(index.find(QStringLiteral("elsewhere"), QStringLiteral("%1")), nullptr);  // no machine state
  EXPECT_EQ(index.find(std::nullopt, QStringLiteral("%1")), nullptr);
  EXPECT_EQ(index.find(QStringLiteral("box"), std::nullopt), nullptr);

  const ThemeData theme = AppTheme::dark();
  WorkGraphMiniMap single(index.find(QStringLiteral("box"), QStringLiteral("%1")), theme, 30, 22);
  EXPECT_FALSE(single.empty());
  EXPECT_EQ(single.windowLabel(), std::nullopt);  // one window: no label
  // Pane %2 belongs to c2, whose session was built with two windows. It sits in window 0, hence
  // the label "w0"; the %1 lookup above lands on c1, whose session has one window.
  WorkGraphMiniMap multi(index.find(QStringLiteral("box"), QStringLiteral("%2")), theme, 30, 22);
  EXPECT_EQ(multi.windowLabel(), QStringLiteral("w0"));
  // A null pane is accepted and gives an empty map that still takes the requested 30 by 22, so its
  // size does not depend on whether the pane was found.
  WorkGraphMiniMap none(nullptr, theme, 30, 22);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.size(), QSize(30, 22));
}

// A random machine: offline now and then, known only by its briefings now and then,
// with internal sessions, isolation windows and pane ids repeated across sessions.
MachineState randomMachine(std::mt19937& rng, const QString& connectionId) {
  // Gives 0 to n - 1. n must be above zero, since the modulo would otherwise divide by zero. The
  // generator is captured by reference, so the draws here advance the caller's sequence and one
  // seed determines the whole run.
  const auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
  // Twelve possible names against up to 18 panes (3 sessions of 2 windows of 3 panes) make
  // repeated ids common, which exercises the rule for which of several panes with one id wins.
  const auto paneName = [&pick] { return QStringLiteral("%") + QString::number(pick(12)); };
  const QStringList sessionNames = {QStringLiteral("build"), QStringLiteral("web"),
                                    QStringLiteral("__wendrake_internal_lease__x"), QStringLiteral("docs")};
  MachineState machine;
  machine.connectionId = connectionId;
  machine.liveness = pick(5) == 0 ? MachineLiveness::offline : MachineLiveness::online;
  // One machine in four gets briefings and returns before a session tree is set, so its panes can
  // be known from the briefings alone. The map is keyed by pane id: drawing %4 twice leaves one
  // entry, the later one.
  if (pick(4) == 0) {
    // The bound n is drawn once in the loop header. Drawing it in the condition would take a new
    // random number on each pass and change the sequence for a given seed.
    for (int b = 0, n = 1 + pick(5); b < n; ++b) {
      PaneStateProjection p;
      p.paneId = paneName();
      p.sessionName = sessionNames[pick(sessionNames.size())];
      p.windowIndex = pick(2);
      machine.hubData.briefings.insert(p.paneId, p);
    }
    return machine;
  }
  QList<TmuxSession> tree;
  for (int s = 0, sessions = 1 + pick(3); s < sessions; ++s) {
    TmuxSession session;
    session.name = sessionNames[pick(sessionNames.size())];
    for (int w = 0, windows = 1 + pick(2); w < windows; ++w) {
      TmuxWindow window;
      window.index = w;
      if (pick(5) == 0) window.name = QString::fromUtf16(kIsolationWindowName);
      // A window gets 0 to 3 panes, so empty windows occur too. The width follows the position
      // (40, 41, 42), which gives panes that share an id but sit at different positions different
      // data, so that picking the wrong one can show up in a comparison.
      for (int p = 0, panes = pick(4); p < panes; ++p)
        window.panes.push_back(TmuxPane{.index = p, .id = paneName(), .width = 40 + p, .height = 24});
      session.windows.push_back(window);
    }
    tree.push_back(session);
  }
  machine.sessionTree = tree;
  return machine;
}

// Random schedules of fleet changes (machines added, replaced, dropped, sessions
// renamed, node keys moved, connections added), copies that change nothing, equal
// fleets rebuilt from scratch, index updates and lookups. After each step the index
// answers as a walk of the fleet it last took would; it rebuilds exactly when the
// fleet is no longer the data it kept; a repeated lookup hands back the same record.
TEST(WorkGraphPaneIndex, SeededFleetChangesAnswerAsTheWalk) {
  const QStringList nodes = {QStringLiteral("box"), QStringLiteral("mini"), QStringLiteral("far")};
  // The seed in the trace is enough to replay a failure. The standard fixes the output of mt19937,
  // while the library's distributions may differ between implementations, so plain modulo draws
  // keep a seed's numbers the same across platforms.
  for (unsigned seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    QList<Connection> connections;
    MeshState mesh;
    // Connections are never removed in this test, so the list size makes a unique id. About one in
    // six loses its hub node name, and about one in six gets no machine state, so the index also
    // meets connections that it cannot resolve fully.
    const auto addConnection = [&] {
      const QString id = QStringLiteral("c") + QString::number(connections.size());
      Connection c = connectionOn(id, nodes[pick(nodes.size())]);
      if (pick(6) == 0) c.hubNodeName.reset();
      connections.push_back(c);
      if (pick(6) != 0) mesh.machines.insert(id, randomMachine(rng, id));
    };
    for (int i = 0, n = 1 + pick(4); i < n; ++i) addConnection();

    MeshPaneIndex index(connections, mesh);
    // These copies record what the index last took in. The expected answers are computed from them
    // and not from the live connections and mesh, because edits must stay invisible to the index
    // until update is called.
    QList<Connection> indexedConnections = connections;
    MeshState indexedMesh = mesh;
    // True once the live fleet has been touched since the last update. It is cleared only by an
    // update, so several edits in a row must lead to one rebuild.
    bool changed = false;
    // Remembers the address returned for each found key, so that a later lookup can be checked for
    // the same record and not merely an equal one.
    QHash<QString, const MeshPane*> handedOut;
    for (int step = 0; step < 80; ++step) {
      const int op = pick(12);
      if (op == 0) {
        addConnection();
        changed = true;
      } else if (op == 1 && !connections.isEmpty()) {
        const qsizetype at = pick(int(connections.size()));
        mesh.machines.insert(connections[at].id, randomMachine(rng, connections[at].id));
        changed = true;
      } else if (op == 2 && !mesh.machines.empty()) {
        mesh.machines.remove(mesh.machines.keys()[pick(int(mesh.machines.size()))]);
        changed = true;
      } else if (op == 3 && !mesh.machines.empty()) {
        // valueAt hands out a mutable reference, and changed is set even when the machine has no
        // session tree to rename. Write access alone is thus expected to count as a change, in
        // line with comparing shared data instead of values.
        MachineState& m = mesh.machines.valueAt(pick(int(mesh.machines.size())));
        if (m.sessionTree && !m.sessionTree->isEmpty()) (*m.sessionTree)[0].name += QStringLiteral("-2");
        changed = true;
      } else if (op == 4 && !connections.isEmpty()) {
        // The drawn name may equal the old one. It still counts as a change, because the non-const
        // operator[] of QList detaches a list whose data is shared with a copy.
        connections[pick(int(connections.size()))].hubNodeName = nodes[pick(nodes.size())];
        changed = true;
      } else if (op == 5) {
        // Copies share their data: nothing changed.
        const MeshState copy = mesh;
        mesh = copy;
        const QList<Connection> again = connections;
        connections = again;
      } else if (op == 6 && !mesh.machines.empty()) {
        // The same fleet built anew: equal, but not the data the index kept.
        MeshState rebuilt;
        for (const auto& [id, machine] : mesh.machines) rebuilt.machines.insert(id, machine);
        mesh = rebuilt;
        changed = true;
      } else if (op <= 8) {
        // Reached by draws 7 and 8, and also by 2, 3 and 6 when the mesh is empty and their own
        // branches are skipped. Draws 9 to 11 match no branch, so those steps only look things up.
        const bool rebuilt = index.update(connections, mesh);
        ASSERT_EQ(rebuilt, changed) << "step " << step;
        // A rebuild may replace the records, so the remembered addresses are dropped. Without a
        // rebuild they are kept, and the probes below require them to be unchanged.
        if (rebuilt) handedOut.clear();
        indexedConnections = connections;
        indexedMesh = mesh;
        changed = false;
      }
      // The set holds distinct pairs of node key and pane id, because that is what the index is
      // expected to count. If c0 and c2 both name "box" and both show %1, the pair counts once.
      // Connections without machine state or without a node key add nothing.
      std::set<std::pair<QString, QString>> reachable;
      for (const Connection& c : indexedConnections)
        if (const MachineState* m = indexedMesh.machine(c.id); m && c.nodeKey())
          m->forEachPane([&](const MeshPane& pane) {
            reachable.insert({*c.nodeKey(), pane.pane.id});
            // Returning true keeps the walk going; stopping early would leave later panes out of
            // the expected size.
            return true;
          });
      ASSERT_EQ(index.size(), qsizetype(reachable.size())) << "step " << step;
      for (int probe = 0; probe < 4; ++probe) {
        // One probe in ten has no machine. A quarter of the others ask for "gone", a node that no
        // connection names, so misses are tested along with hits.
        const std::optional<QString> machine =
            pick(10) == 0 ? std::nullopt : std::optional<QString>(pick(4) == 3 ? QStringLiteral("gone") : nodes[pick(3)]);
        const std::optional<QString> pane =
            pick(10) == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("%") + QString::number(pick(12)));
        const MeshPane* found = index.find(machine, pane);
        // The plain walk serves as the reference. It runs over the indexed copies, so after an
        // edit without an update both sides must still give the old answer.
        const std::optional<MeshPane> walked = walkMeshPanes(indexedConnections, indexedMesh, machine, pane);
        ASSERT_EQ(found != nullptr, walked.has_value()) << "step " << step;
        if (!found) continue;
        ASSERT_EQ(*found, *walked) << "step " << step;
        // Reading both optionals is valid here because a lookup without a machine or without a
        // pane finds nothing, and such probes have already left through the continue above.
        const QString key = *machine + QLatin1Char('/') + *pane;
        if (handedOut.contains(key)) {
          ASSERT_EQ(handedOut.value(key), found) << "step " << step;
        }
        handedOut.insert(key, found);
      }
    }
  }
}

// GoogleTest builds a new object for each test, so every test starts with its own harness and no
// folds, scroll position or reveal count carry over.
class WorkGraphTableTest : public ::testing::Test {
 protected:
  WorkGraphView* mount() { return fx.harness().mount(new WorkGraphView); }
  WorkGraphFixture fx;
};

TEST_F(WorkGraphTableTest, AnEmptyGraphSaysNoWorkYet) {
  WorkGraphView* view = mount();
  view->setGraph({}, std::nullopt, {}, {}, {});
  fx.harness().settle();
  auto* empty = fx.harness().find<QLabel>(QStringLiteral("work-graph-empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(), QStringLiteral("No work yet"));
}

// Section a has two quiet rows and section b has one of two, which covers the plural and the
// singular fold text. The counts stay at 2 in both sections because folded rows are included, and
// the labels "a" and "b" are shown in upper case.
TEST_F(WorkGraphTableTest, QuietRowsFoldUnderTheirSectionAndTheFoldOpens) {
  WorkGraph graph;
  graph.sections.push_back(section("project:a", "a",
                                   {{.id = "c1:%1", .title = "one", .quiet = true},
                                    {.id = "c1:%2", .title = "two", .quiet = true}}));
  graph.sections.push_back(section("project:b", "b", {{.id = "c1:%3", .title = "three"},
                                                       {.id = "c1:%4", .title = "four", .quiet = true}}));
  WorkGraphView* view = mount();
  view->setGraph(graph, std::nullopt, {}, {}, {});
  fx.harness().settle();
  EXPECT_EQ(texts(view, QStringLiteral("work-graph-section-label")), QStringList({"A", "B"}));
  EXPECT_EQ(texts(view, QStringLiteral("work-graph-section-count")), QStringList({" · 2", " · 2"}));
  EXPECT_EQ(texts(view, QStringLiteral("work-graph-fold-text")), QStringList({"+2 quiet panes", "+1 quiet pane"}));
  // A folded row has no card widget at all, rather than a hidden one, so code that looks up a card
  // must be ready to find none.
  EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("work-graph-card:c1:%1")).size(), 0);
  EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("work-graph-card:c1:%3")).size(), 1);

  // The fold is addressed by position, 0 being section a here. Section b's text must stay as it
  // was, which shows that folds open independently.
  view->setFoldExpanded(0, true);
  fx.harness().settle();
  EXPECT_EQ(texts(view, QStringLiteral("work-graph-fold-text")), QStringList({"hide quiet", "+1 quiet pane"}));
  EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("work-graph-card:c1:%1")).size(), 1);
  // A new graph of the same shape keeps the fold open.
  view->setGraph(graph, std::nullopt, {}, {}, {});
  fx.harness().settle();
  EXPECT_TRUE(view->foldExpanded(0));
  EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("work-graph-card:c1:%2")).size(), 1);
}

// Three rows are unreachable but they name two machines, so the bar says 2: it counts machines,
// not rows. Machine b comes first in the graph and a only in the loose rows, yet the text reads
// "a, b", so the names are sorted and loose rows are included.
TEST_F(WorkGraphTableTest, UnreachableMachinesAreNamedOnceInOrderAndLooseRowsGoToTheTray) {
  WorkGraph graph;
  graph.sections.push_back(section("project:a", "a",
                                   {{.id = "b:%1", .machine = "b", .lifecycle = WorkLifecycle::unreachable},
                                    {.id = "b:%2", .machine = "b", .lifecycle = WorkLifecycle::unreachable}}));
  graph.looseNodes.push_back(node({.id = "a:%3", .title = "loose", .machine = "a", .lifecycle = WorkLifecycle::unreachable}));
  QStringList attached;
  WorkGraphView* view = mount();
  view->setGraph(graph, std::nullopt, {}, [&](const WorkListItem& i) { attached << i.id; }, {});
  fx.harness().settle();
  EXPECT_EQ(texts(view, QStringLiteral("work-graph-offline-text")), QStringList({"2 offline · a, b"}));
  EXPECT_EQ(texts(view, QStringLiteral("work-graph-unsorted-title")), QStringList({"Unsorted · 1"}));
  auto* chip = fx.harness().find<QAbstractButton>(QStringLiteral("work-graph-unsorted-chip:a:%3"));
  ASSERT_NE(chip, nullptr);
  // The chip reports its row to the attach callback even though the row's machine is unreachable.
  chip->click();
  EXPECT_EQ(attached, QStringList({"a:%3"}));
}

// The waiting row is listed under "attention" and again under its project, so two cards share one
// object name. Both must be heroes, with their actions as buttons and no "more" button, while the
// closed row keeps its actions behind "more".
TEST_F(WorkGraphTableTest, TheHeroShowsItsActionsAsButtonsOthersAMenuAndBothCopiesOfANeedsYouRowAreHeroes) {
  WorkGraph graph;
  const GraphRow waiting{.id = "c1:%2", .title = "waiting", .attention = WorkAttention::needsYou};
  graph.sections.push_back(section("attention", "Needs you", {waiting}));
  graph.sections.push_back(section("project:demo", "demo",
                                   {waiting, {.id = "c1:%5", .title = "done", .lifecycle = WorkLifecycle::closed}}));
  int ran = 0;
  // Called with a row and returns that row's extra actions. The label ends up in the button's
  // object name, which is how the rename button is found below. The callback writes to the local
  // counter by reference, so the counter must outlive the clicks.
  WorkGraphRowActions actions = [&](const WorkListItem&) {
    return std::vector<WorkGraphRowAction>{{Glyph::edit, QStringLiteral("Rename project…"), std::nullopt, [&] { ++ran; }}};
  };
  WorkGraphView* view = mount();
  view->setGraph(graph, QStringLiteral("c1:%2"), actions, {}, {});
  fx.harness().settle();
  const QList<QWidget*> cards = view->findChildren<QWidget*>(QStringLiteral("work-graph-card:c1:%2"));
  ASSERT_EQ(cards.size(), 2);
  for (QWidget* card : cards) {
    EXPECT_TRUE(card->property("hero").toBool());
    EXPECT_EQ(card->findChildren<QWidget*>(QStringLiteral("work-graph-more")).size(), 0);
    EXPECT_NE(card->findChild<QWidget*>(QStringLiteral("work-graph-hero-action:Open")), nullptr);
    EXPECT_NE(card->findChild<QWidget*>(QStringLiteral("work-graph-hero-action:Focus")), nullptr);
  }
  // With two hero cards, heroCard gives the first in child order.
  EXPECT_EQ(view->heroCard(), cards.first());
  auto* rename = cards.first()->findChild<QAbstractButton*>(QStringLiteral("work-graph-hero-action:Rename project…"));
  ASSERT_NE(rename, nullptr);
  rename->click();
  EXPECT_EQ(ran, 1);
  QWidget* other = view->findChild<QWidget*>(QStringLiteral("work-graph-card:c1:%5"));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->findChildren<QWidget*>(QStringLiteral("work-graph-more")).size(), 1);
  EXPECT_NE(other->graphicsEffect(), nullptr);  // a closed non-hero steps back

  // A closed row that is the hero stays at full strength.
  view->setGraph(graph, QStringLiteral("c1:%5"), actions, {}, {});
  fx.harness().settle();
  // The card is looked up afresh, so the check does not depend on the earlier pointer surviving
  // the second setGraph.
  EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("work-graph-card:c1:%5"))->graphicsEffect(), nullptr);
}

// The current row is quiet and its fold is closed, so there is no card to scroll to and the reveal
// can never succeed. It has to stop by itself instead of retrying for ever.
TEST_F(WorkGraphTableTest, TheRevealGivesUpAfterThirtyRetriesWhenTheCurrentRowHasNoCard) {
  WorkGraph graph;
  graph.sections.push_back(section("project:a", "a", {{.id = "c1:%1", .title = "one", .quiet = true}}));
  WorkGraphView* view = mount();
  view->setGraph(graph, QStringLiteral("c1:%1"), {}, {}, {});
  fx.frames(2000);
  EXPECT_FALSE(view->revealed());
  // The count includes the first try, hence the limit plus one: 30 retries make 31 attempts.
  EXPECT_EQ(view->revealAttempts(), kWorkGraphRevealRetries + 1);
  // A new graph with the same current row does not try again.
  view->setGraph(graph, QStringLiteral("c1:%1"), {}, {}, {});
  fx.frames(200);
  EXPECT_EQ(view->revealAttempts(), kWorkGraphRevealRetries + 1);
}

TEST_F(WorkGraphTableTest, TheHeroIsScrolledIntoViewOnce) {
  WorkGraph graph;
  std::vector<GraphRow> rows;
  for (int i = 0; i < 30; ++i) rows.push_back({.id = QStringLiteral("c1:%") + QString::number(i), .title = "row"});
  graph.sections.push_back(section("project:a", "a", rows));
  // Thirty rows do not fit in this height, so row 25 starts out below the visible part. In a
  // window tall enough for the whole list the scroll bar would stay at 0 and the check below would
  // fail.
  fx.harness().resize(400, 400);
  WorkGraphView* view = mount();
  view->setGraph(graph, QStringLiteral("c1:%25"), {}, {}, {});
  fx.frames(1000);
  EXPECT_TRUE(view->revealed());
  EXPECT_GT(view->verticalScrollBar()->value(), 0);
  // mapTo gives the card's position within the scrolled content; subtracting the scroll value
  // turns it into a position in the viewport. For example, a card at 1500 with the bar at 1300 is
  // 200 below the top edge. Only the card's top edge is checked against the viewport.
  const int top = view->heroCard()->mapTo(view->widget(), QPoint(0, 0)).y() - view->verticalScrollBar()->value();
  EXPECT_GE(top, 0);
  EXPECT_LT(top, view->viewport()->height());
}

// The expected values follow from a cell pitch of 150 by 116 with a card of 132 by 84 centred in
// it, leaving 9 at the sides and 16 above and below. Cell {2, 1} gives x = 2 * 150 + 9 = 309 and y
// = 116 + 16 = 132.
TEST(WorkGraphCanvasGeometry, CellsPitchesAndLimits) {
  EXPECT_EQ(workCanvasCardRect({0, 0}), QRectF(9, 16, 132, 84));
  EXPECT_EQ(workCanvasCardRect({2, 1}), QRectF(309, 132, 132, 84));
  WorkGraphLayout one;
  one.columns = 1;
  one.rows = 1;
  EXPECT_EQ(workCanvasSize(one), QSizeF(150, 116));
  EXPECT_EQ(workCanvasSize(WorkGraphLayout{}), QSizeF(150, 116));  // at least one of each
  // The scene adds 120 on every side of the canvas: 150 + 240 = 390 wide and 116 + 240 = 356 high.
  EXPECT_EQ(workCanvasSceneRect(one), QRectF(-120, -120, 390, 356));
  EXPECT_EQ(clampWorkCanvasScale(0.1), 0.4);
  EXPECT_EQ(clampWorkCanvasScale(9), 2.5);
  EXPECT_EQ(clampWorkCanvasScale(1.3), 1.3);
}

TEST(WorkGraphCanvasTest, ZoomStopsAtItsLimitsAndOnlyLiveRowsWithAPaneOpenOnATap) {
  WorkGraphFixture fx;
  auto* canvas = fx.harness().mount(new WorkGraphCanvas);
  canvas->setGraph({}, {}, {});
  fx.harness().settle();
  EXPECT_TRUE(canvas->showsEmpty());

  WorkGraph graph;
  // One row for each outcome of a tap: a live row with a pane, a closed row that has a pane id,
  // and a strand without a pane.
  graph.sections.push_back(section("project:a", "a",
                                   {{.id = "c1:%1", .title = "live"},
                                    {.id = "c1:%2", .title = "closed", .lifecycle = WorkLifecycle::closed},
                                    {.id = "cv:x", .title = "no pane", .kind = WorkRowKind::strand}}));
  QStringList attached, focused;
  canvas->setGraph(graph, [&](const WorkListItem& i) { attached << i.id; },
                   [&](const WorkListItem& i) { focused << i.id; });
  fx.harness().settle();
  EXPECT_FALSE(canvas->showsEmpty());
  // Forty steps are far more than needed: even from 0.4, five steps of 1.5 pass 2.5. On the way
  // back 2.5 becomes 1.25, then 0.625, and the third halving would give 0.3125, so it is held at
  // 0.4.
  for (int i = 0; i < 40; ++i) canvas->zoomBy(1.5);
  EXPECT_DOUBLE_EQ(canvas->scale(), 2.5);
  for (int i = 0; i < 40; ++i) canvas->zoomBy(0.5);
  EXPECT_DOUBLE_EQ(canvas->scale(), 0.4);
  // Checked while fully zoomed out: the scene rectangle depends on the layout and not on the
  // scale.
  EXPECT_EQ(canvas->sceneRect(), workCanvasSceneRect(canvas->layoutOfGraph()));

  for (const QString& id : {QStringLiteral("c1:%1"), QStringLiteral("c1:%2"), QStringLiteral("cv:x")}) {
    QWidget* card = canvas->cardOf(id);
    ASSERT_NE(card, nullptr) << id.toStdString();
    // The events go straight to the card, without passing through the view's scaling, so (10, 10)
    // is a point on the card whatever the zoom. Press and release share that point, which makes
    // them a tap and not a drag.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(card, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(card, &release);
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::RightButton, Qt::RightButton, {});
    QCoreApplication::sendEvent(card, &right);
  }
  // The tap attaches the live row alone, whereas the focus callback runs once for each card,
  // whether or not the row can be opened.
  EXPECT_EQ(attached, QStringList({"c1:%1"}));
  EXPECT_EQ(focused, QStringList({"c1:%1", "c1:%2", "cv:x"}));
}

// The card's corner lies 110 left of and 52 above the centre. A single neighbour sits straight
// below at the radius, 264 + 198 = 462, and its chip's corner is 74 left and 30 above that point.
// Neighbour positions are compared with a small tolerance for floating-point rounding.
TEST(WorkGraphRadialGeometry, EightHundredBySixHundred) {
  const WorkRadialGeometry g = workRadialGeometry(QSizeF(800, 600), 1, true);
  EXPECT_EQ(g.centre, QPointF(400, 264));
  EXPECT_DOUBLE_EQ(g.radius, 198);
  ASSERT_TRUE(g.goal.has_value());
  EXPECT_EQ(*g.goal, QPointF(400, 60));
  EXPECT_EQ(g.cardTopLeft, QPointF(290, 212));
  ASSERT_EQ(g.neighbours.size(), 1u);
  EXPECT_NEAR(g.neighbours[0].x(), 400, 1e-9);
  EXPECT_NEAR(g.neighbours[0].y(), 462, 1e-9);
  EXPECT_NEAR(g.chipTopLefts[0].x(), 326, 1e-9);
  EXPECT_NEAR(g.chipTopLefts[0].y(), 432, 1e-9);
  // Three neighbours sit right, below and left.
  const WorkRadialGeometry three = workRadialGeometry(QSizeF(800, 600), 3, false);
  // Right and left are one radius from the centre: 400 + 198 = 598 and 400 - 198 = 202.
  EXPECT_NEAR(three.neighbours[0].x(), 598, 1e-9);
  EXPECT_NEAR(three.neighbours[1].y(), 462, 1e-9);
  EXPECT_NEAR(three.neighbours[2].x(), 202, 1e-9);
  EXPECT_FALSE(three.goal.has_value());
}

TEST(WorkGraphRadialTest, FocusGoalEvidenceAndTaps) {
  WorkGraphFixture fx;
  auto* radial = fx.harness().mount(new WorkGraphRadial);
  WorkGraph graph;
  graph.sections.push_back(section("project:build", "build",
                                   {{.id = "c1:%3", .title = "build loop", .attention = WorkAttention::running},
                                    {.id = "c1:%4", .title = "gone", .lifecycle = WorkLifecycle::closed}}));
  // The machine is cleared explicitly because a row that does not set one gets the fixture's
  // default, which would then show up in the evidence text.
  graph.looseNodes.push_back(node({.id = "x:%9", .title = "loose", .machine = std::nullopt}));
  QStringList opened;
  auto open = [&](const WorkListItem& i) { opened << i.id; };

  // A focus id that matches no row gives the empty state even though the graph has rows, and there
  // is no focus card to use.
  radial->setGraph(graph, QStringLiteral("nothing"), open, {});
  fx.harness().settle();
  EXPECT_TRUE(radial->showsEmpty());
  EXPECT_EQ(radial->focusCard(), nullptr);

  radial->setGraph(graph, QStringLiteral("c1:%3"), open, {});
  fx.harness().resize(800, 600);
  fx.harness().settle();
  ASSERT_NE(radial->focusCard(), nullptr);
  ASSERT_NE(radial->goalChip(), nullptr);
  ASSERT_NE(radial->evidenceChip(), nullptr);
  EXPECT_EQ(radial->findChild<ClampedText*>(QStringLiteral("work-radial-title"))->text(), QStringLiteral("build loop"));
  EXPECT_EQ(radial->findChild<QLabel*>(QStringLiteral("work-radial-goal-text"))->text(), QStringLiteral("build"));
  // The evidence is the machine followed by the pane id. The loose row further down has no machine
  // and shows just "%9".
  EXPECT_EQ(radial->findChild<QLabel*>(QStringLiteral("work-radial-evidence-text"))->text(), QStringLiteral("demo %3"));
  // The card is centred across the view: 110 is the same half width as in the geometry test, so a
  // view 800 wide puts it at x = 290.
  EXPECT_EQ(radial->focusCard()->x(), radial->width() / 2 - 110);
  QTest::mouseClick(radial->focusCard(), Qt::LeftButton);
  EXPECT_EQ(opened, QStringList({"c1:%3"}));

  radial->setGraph(graph, QStringLiteral("c1:%4"), open, {});
  fx.harness().settle();
  QTest::mouseClick(radial->focusCard(), Qt::LeftButton);
  EXPECT_EQ(opened, QStringList({"c1:%3"}));  // a closed row does not open

  radial->setGraph(graph, QStringLiteral("x:%9"), open, {});
  fx.harness().settle();
  EXPECT_EQ(radial->goalChip(), nullptr);  // a loose node has no goal
  EXPECT_EQ(radial->findChild<QLabel*>(QStringLiteral("work-radial-evidence-text"))->text(), QStringLiteral("%9"));
  // With neither a live pane nor a closed one to point at, a strand yields no evidence at all, not
  // an empty string.
  EXPECT_EQ(workRadialEvidence(graphItem({.id = "cv:y", .kind = WorkRowKind::strand})), std::nullopt);
}

}  // namespace
}  // namespace wendrake
