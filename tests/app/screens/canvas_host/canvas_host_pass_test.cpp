/*
 * Checks the helpers behind the canvas host against small hand-built feeds: which cards a search
 * keeps, how project order is held, when the first run shows, the stage arithmetic, pane geometry
 * and session names. The stateless rules are checked with input tables or single calls. The
 * geometry tests build a MeshState and pass one CanvasGeometryMemo through successive calls, so
 * what a later call returns depends on the earlier ones. HeldProjectOrder carries state between
 * calls in the same way.
 */
#include <gtest/gtest.h>

#include "app/models/mesh_state.h"
#include "app/screens/workspace/canvas_host_pass.h"
#include "app/screens/workspace/canvas_workspace_body.h"

namespace wendrake {
namespace {

// Machine and pane stay unset unless given, so the search tests get cards that point at no
// terminal, while the geometry tests pass both to tie a card to a pane in the mesh.
CanvasItem item(const QString& id, const QString& project, CellStatus status = CellStatus::idle,
                const QString& agent = QStringLiteral("SHELL"), std::optional<QString> machine = std::nullopt,
                std::optional<QString> pane = std::nullopt) {
  CanvasItem it;
  it.id = id;
  it.project = project;
  it.title = QStringLiteral("title ") + id;
  it.status = status;
  it.agent = agent;
  it.machine = machine;
  it.paneId = pane;
  return it;
}

Connection connection(const QString& id, const QString& node) {
  Connection c;
  c.id = id;
  c.name = node;
  c.hubNodeName = node;
  return c;
}

TEST(CanvasHostPassTest, SearchAndFacetsNarrowTheCards) {
  const QList<CanvasItem> items{item("a", "Build-tools", CellStatus::running),
                                item("b", "web", CellStatus::needsYou, "claude"),
                                item("c", "web", CellStatus::closed), item("d", "web", CellStatus::unreachable)};
  struct Row {
    QSet<QString> facets;
    QString query;
    QStringList ids;
  };
  // An empty facet set lets everything through, and several facets widen the result: "Needs you"
  // with "Closed" keeps b, c and d. Facets and query must both match, so "Needs you" with "build"
  // keeps nothing: a has the text but is running, b has the status but not the text. Matching
  // ignores case.
  const Row rows[] = {
      {{}, "", {"a", "b", "c", "d"}},
      {{}, "build", {"a"}},  // the project matches, not the title
      {{}, "TITLE B", {"b"}},
      {{"Needs you", "Closed"}, "", {"b", "c", "d"}},
      {{"Agents"}, "", {"b"}},
      {{"Running"}, "title", {"a"}},
      {{"Needs you"}, "build", {}},
  };
  for (const Row& row : rows) {
    QStringList got;
    for (const CanvasItem& it : items) {
      if (matchesSearch(it, row.facets, row.query)) got.append(it.id);
    }
    EXPECT_EQ(got, row.ids) << row.query.toStdString();
  }
}

TEST(CanvasHostPassTest, HeldOrderKeepsKnownProjectsWhileTheCurrentItemStays) {
  // One object serves all the calls below, and each expectation depends on the order held by the
  // calls before it.
  HeldProjectOrder held;
  EXPECT_EQ(held.hold({"A", "B", "C"}, QString("x")), QStringList({"A", "B", "C"}));
  // B has left and is dropped, A and C return to their held relative order, and D, being new,
  // keeps the middle place it has in the fresh sort.
  EXPECT_EQ(held.hold({"C", "D", "A"}, QString("x")), QStringList({"A", "D", "C"}));
  // Another current item shows the fresh sort.
  EXPECT_EQ(held.hold({"C", "D", "A"}, QString("y")), QStringList({"C", "D", "A"}));
  held.clear();
  EXPECT_EQ(held.hold({"B", "A"}, QString("y")), QStringList({"B", "A"}));
}

TEST(CanvasHostPassTest, FirstRunShowsOnlyForAQuietEmptyFeed) {
  struct Row {
    FirstRunInputs in;
    bool shown;
  };
  // Fields left out keep their defaults. Filtering or loading hides the first run even when the
  // feed is empty. An error hides it too, unless the account has loaded and is known to have no
  // machines; without an error, having machines makes no difference.
  const Row rows[] = {
      {{.feedEmpty = true}, true},
      {{.feedEmpty = true, .accountLoaded = true, .accountHasMachines = true}, true},
      {{.feedEmpty = false}, false},
      {{.feedEmpty = true, .filtered = true}, false},
      {{.feedEmpty = true, .loading = true}, false},
      {{.feedEmpty = true, .error = true}, false},
      {{.feedEmpty = true, .error = true, .accountLoaded = true, .accountHasMachines = true}, false},
      {{.feedEmpty = true, .error = true, .accountLoaded = true, .accountHasMachines = false}, true},
  };
  for (const Row& row : rows) EXPECT_EQ(showsFirstRun(row.in), row.shown);
}

TEST(CanvasHostPassTest, StageArithmeticFollowsTheWindow) {
  // In both window sizes the capacity is twice the column count: 1 column holds 2 panes, 3 columns
  // hold 6.
  EXPECT_EQ(canvasCapacityFor({1600, 1000}), 2);
  EXPECT_EQ(canvasPaneColumns({1600, 1000}), 1);
  EXPECT_EQ(canvasCapacityFor({2600, 1400}), 6);
  EXPECT_EQ(canvasPaneColumns({2600, 1400}), 3);
  EXPECT_EQ(canvasColumnsFor(100, 9), 20);
  // 5000 / 9 is 555 columns, cut to the upper bound of 400.
  EXPECT_EQ(canvasColumnsFor(5000, 9), 400);
}

TEST(CanvasHostPassTest, GeometryAndAddressesComeFromTheFleetAndOutliveAMissingMachine) {
  const QList<Connection> connections{connection("c1", "box")};
  MeshState mesh;
  MachineState machine;
  machine.connectionId = "c1";
  machine.liveness = MachineLiveness::online;
  TmuxSession linked;
  linked.name = "b-session";
  TmuxWindow w;
  w.index = 1;
  TmuxPane p0;
  p0.id = "%1";
  p0.width = 40;
  p0.height = 20;
  TmuxPane p1 = p0;
  p1.id = "%2";
  // The first pane covers columns 0 to 39 and column 40 is the divider, so its neighbour starts at
  // 41.
  p1.left = 41;
  w.panes = {p0, p1};
  linked.windows = {w};
  // The copy has the same window and pane ids under another session name, as when tmux links one
  // window into two sessions. Pane %2 can therefore be found through either.
  TmuxSession early = linked;
  early.name = "a-session";
  // The later name is listed first, so expecting "a-session" below shows that the list order does
  // not decide.
  machine.sessionTree = QList<TmuxSession>{linked, early};
  mesh.machines.insert("c1", machine);
  const QList<CanvasItem> items{item("x", "p", CellStatus::idle, "SHELL", QString("box"), QString("%2"))};
  CanvasGeometryMemo memo;
  // This call and the next fill the memo while the machine is present. The later calls with an
  // empty mesh rely on that.
  const QList<CanvasItem> enriched = withPaneGeometry(items, connections, mesh, memo);
  ASSERT_EQ(enriched.first().panes.size(), 2);
  EXPECT_EQ(enriched.first().activePaneId, QString("%2"));
  const auto addresses = cellAddresses(items, connections, mesh, memo);
  // Linked windows: the session earlier in reading order supplies the address.
  EXPECT_EQ(addresses.value("x").session, "a-session");
  EXPECT_EQ(addresses.value("x").left, 41);
  // The machine leaves the fleet: the memo keeps the layout and the address.
  const MeshState gone;
  EXPECT_EQ(withPaneGeometry(items, connections, gone, memo).first().panes.size(), 2);
  EXPECT_EQ(cellAddresses(items, connections, gone, memo).value("x").session, "a-session");
  // The item leaves the feed: both are forgotten.
  (void)withPaneGeometry({item("y", "p", CellStatus::idle, "SHELL", QString("box"), QString("%9"))}, connections, gone,
                         memo);
  EXPECT_FALSE(memo.geometry.contains("x"));
}

TEST(CanvasHostPassTest, EachPaneGetsTheBoxesOfItsOwnWindowSharedWithItsNeighbours) {
  const QList<Connection> connections{connection("c1", "box")};
  MachineState machine;
  machine.connectionId = "c1";
  machine.liveness = MachineLiveness::online;
  // Two sessions with a window 0 each, and a second window in the first session.
  const auto window = [](int index, QStringList ids) {
    TmuxWindow w;
    w.index = index;
    int left = 0;
    for (const QString& id : ids) {
      TmuxPane p;
      p.id = id;
      p.left = left;
      p.width = 10;
      p.height = 5;
      // Ten columns of pane and one of divider put the panes of a window at 0, 11, 22 and so on.
      left += 11;
      w.panes.append(p);
    }
    return w;
  };
  TmuxSession first;
  first.name = "first";
  // Both sessions have a window with index 0, so a lookup by index alone would mix %1 to %3 with
  // %5 and %6.
  first.windows = {window(0, {"%1", "%2", "%3"}), window(1, {"%4"})};
  TmuxSession second;
  second.name = "second";
  second.windows = {window(0, {"%5", "%6"})};
  machine.sessionTree = QList<TmuxSession>{first, second};
  MeshState mesh;
  mesh.machines.insert("c1", machine);
  QList<CanvasItem> items;
  for (const char* id : {"%1", "%2", "%3", "%4", "%5", "%6"})
    items.append(item(QString("item") + id, "p", CellStatus::idle, "SHELL", QString("box"), QString(id)));
  CanvasGeometryMemo memo;
  const QList<CanvasItem> enriched = withPaneGeometry(items, connections, mesh, memo);
  // Stops the test here on a mismatch, because the loop below indexes expected by position in
  // enriched.
  ASSERT_EQ(enriched.size(), items.size());
  const auto ids = [](const CanvasItem& i) {
    QStringList out;
    for (const PaneBox& b : i.panes) out.append(b.paneId);
    return out;
  };
  const QStringList expected[] = {{"%1", "%2", "%3"}, {"%1", "%2", "%3"}, {"%1", "%2", "%3"},
                                  {"%4"},             {"%5", "%6"},       {"%5", "%6"}};
  for (int i = 0; i < enriched.size(); ++i) EXPECT_EQ(ids(enriched[i]), expected[i]) << enriched[i].id.toStdString();
  // One list for the window, not one a pane: a window of n panes otherwise holds n * n boxes.
  EXPECT_TRUE(enriched[0].panes.isSharedWith(enriched[2].panes));
  // isSharedWith asks whether two lists use the same storage, so equal but separately built lists
  // would fail here.
  EXPECT_TRUE(enriched[4].panes.isSharedWith(enriched[5].panes));
}

TEST(CanvasHostPassTest, SessionNamesRefuseTmuxSeparatorsAndControlCharacters) {
  struct Row {
    QString name;
    bool ok;
  };
  // Colon and dot are refused because tmux targets use them to separate session, window and pane.
  // Length is allowed from 1 to 64, with 65 as the first refusal, and letters outside ASCII are
  // accepted.
  const Row rows[] = {{"api2", true},         {"", false},          {"a:b", false},
                      {"a.b", false},         {"a\nb", false},      {QString(64, 'x'), true},
                      {QString(65, 'x'), false}, {QString("tab\tin"), false}, {"naïve-name", true}};
  for (const Row& row : rows) EXPECT_EQ(isValidSessionName(row.name), row.ok) << row.name.toStdString();
}

}  // namespace
}  // namespace wendrake
