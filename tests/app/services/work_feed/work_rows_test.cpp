// The work rows: the three row builders and the strand rules, the rows store over a
// fleet, the work feed and the history, and the providers that follow them.
#include <random>

#include "app/models/mesh_state.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/work_feed_list_provider.h"
#include "app/providers/work_feed_provider.h"
#include "app/providers/work_list_source_provider.h"
#include "app/services/work/closing_panes.h"
#include "app/services/work_list/work_list_source.h"
#include "app/services/work_list/work_rows_store.h"
#include "runtime/providers/provider_container.h"
#include "tests/app/services/work_feed/work_feed_fixture.h"

namespace wendrake {
namespace {

constexpr auto kPane = WorkRowKind::pane;
constexpr auto kStrand = WorkRowKind::strand;
constexpr auto kVisit = WorkRowKind::visit;

// The default folder serves tests that look only at ids and claims, where the path plays no part.
TmuxPane rowsPane(const QString& id, const QString& cwd = QStringLiteral("/src/app")) {
  return TmuxPane{.id = id, .currentPath = cwd};
}

// Puts all the panes in one window of one session, "main". The connection id given here should
// also be the key under which the machine is inserted into the mesh, as the tests below do.
MachineState rowsMachine(const QString& connectionId, QList<TmuxPane> panes,
                         MachineLiveness liveness = MachineLiveness::online) {
  MachineState machine;
  machine.connectionId = connectionId;
  machine.liveness = liveness;
  TmuxWindow window{.index = 1, .name = QStringLiteral("w"), .paneCount = int(panes.size()), .panes = panes};
  machine.sessionTree = QList<TmuxSession>{TmuxSession{.name = QStringLiteral("main"), .windows = {window}}};
  return machine;
}

// The hub node name is a second name for the same machine; without one, a strand can match by
// connection name or id.
Connection rowsConnection(const QString& id, const QString& name, std::optional<QString> hubNode = std::nullopt) {
  return Connection{.id = id, .name = name, .hubNodeName = std::move(hubNode)};
}

// Builds a live strand. Its row id is the conversation id behind "cv:", so "s1" is listed as
// "cv:s1". Passing no pane gives a strand that claims none.
ResumeItem rowsStrand(const QString& id, const QString& machine, std::optional<QString> pane,
                      const QString& title = QStringLiteral("hub title")) {
  ResumeItem item;
  item.conversationId = id;
  item.rowId = QStringLiteral("cv:") + id;
  item.title = title;
  item.machine = machine;
  item.paneId = std::move(pane);
  item.liveness = QStringLiteral("live");
  return item;
}

// Starts from the empty view and sets the label together with its source, marking the label as a
// real pane title that a strand may take over.
PaneView rowsView(const QString& connection, const QString& pane, const QString& label) {
  PaneView view = PaneView::empty({connection, pane});
  view.primaryLabel = label;
  view.titleSource = PaneTitleSource::paneTitle;
  return view;
}

// Keeps the order of the rows, so comparing these lists checks the sorting as well as the
// membership.
QStringList rowIds(const WorkRows& rows) {
  QStringList out;
  for (const WorkListItem& row : rows.items) out << row.id;
  return out;
}

// Owns all the inputs of the row builder. A test fills the members and then builds, as often as it
// likes and with different kinds, from the same data.
struct RowsWorld {
  QList<Connection> connections;
  MeshState mesh;
  PaneTitleMap titles;
  std::vector<ResumeItem> feed;
  PaneClosingView closing;

  // The builder gets pointers to the members, so the world must stay in place during the call; the
  // rows come back by value.
  WorkRows build(WorkRowKinds kinds) const {
    return buildWorkRows({.kinds = kinds,
                          .connections = &connections,
                          .mesh = &mesh,
                          .titles = &titles,
                          .closing = &closing,
                          .feed = &feed});
  }
};

TEST(WorkRowsStoreTest, AStrandStandsForItsPaneUnderEveryNameTheMachineGoesBy) {
  // The feed names the machine by its hub node; the connection was renamed.
  struct Case {
    const char* what;
    Connection connection;
    QString feedMachine;
    bool claimed;
  };
  // Pane %1 is claimed when the feed's machine name equals the connection's name, its hub node or,
  // ignoring case, its id. In the last case "node-8" fits none of these, so %1 keeps its own row.
  const Case cases[] = {
      {"by name", rowsConnection("c1", "laptop"), "laptop", true},
      {"renamed, by hub node", rowsConnection("c1", "my box", "node-7"), "node-7", true},
      {"by id, any case", rowsConnection("C1", "x"), "c1", true},
      {"another machine", rowsConnection("c1", "laptop", "node-7"), "node-8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RowsWorld world;
    world.connections = {c.connection};
    world.mesh.machines.insert(c.connection.id, rowsMachine(c.connection.id, {rowsPane("%1"), rowsPane("%2")}));
    world.feed = {rowsStrand("s1", c.feedMachine, QStringLiteral("%1"))};
    const WorkRows both = world.build({kPane, kStrand});
    QStringList expected;
    if (!c.claimed) expected << c.connection.id + ":%1";
    expected << c.connection.id + ":%2" << "cv:s1";
    EXPECT_EQ(rowIds(both), expected);
    // Each pane row has a target and the strand row has none. When the claim holds, the rows are
    // %2 and cv:s1 with one target; when it fails there are three rows and two targets.
    EXPECT_EQ(both.targets.size(), expected.size() - 1);
    EXPECT_EQ(both.resumeItems.value("cv:s1").conversationId, QStringLiteral("s1"));
    // Without strands nothing is claimed.
    EXPECT_EQ(rowIds(world.build({kPane})), (QStringList{c.connection.id + ":%1", c.connection.id + ":%2"}));
  }
}

// The pane rows leave out exactly the panes paneIsClaimed names, asked afresh for each
// pane, over random fleets whose names differ in case and blanks and random strands.
TEST(WorkRowsStoreTest, ClaimedPanesAreLeftOutAsPaneIsClaimedSays) {
  // Several entries become equal once trimmed and lowercased, and one is blank throughout.
  // Connections draw both their name and their hub node from this list, so one machine name can
  // fit several connections.
  const QStringList names{"alpha", " Alpha ", "BETA", "beta", "gamma", "  ", "node-1", "Node-1"};
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const auto pick = [&](const QStringList& from) { return from[int(rng() % from.size())]; };
    RowsWorld w;
    const int machines = 1 + int(rng() % 4);
    for (int m = 0; m < machines; ++m) {
      const QString id = QStringLiteral("c%1").arg(m);
      std::optional<QString> hub;
      if (rng() % 2) hub = pick(names);
      w.connections.push_back(rowsConnection(id, pick(names), hub));
      QList<TmuxPane> panes;
      // In "%%1" the first percent sign stays and "%1" is replaced, so 3 gives the tmux id "%3".
      for (int p = 0; p < 6; ++p) panes.push_back(rowsPane(QStringLiteral("%%1").arg(p)));
      w.mesh.machines.insert(id, rowsMachine(id, panes));
    }
    // From none to seven strands over six panes per machine, so schedules without a claim and
    // several claims on one pane both occur.
    const int strands = int(rng() % 8);
    for (int i = 0; i < strands; ++i) {
      // About one strand in four names its machine by connection id. The others use a trimmed
      // name, while the connections keep their blanks, so matching has to trim the connection's
      // side.
      const QString machine = rng() % 4 == 0 ? QStringLiteral("c%1").arg(rng() % machines) : pick(names).trimmed();
      w.feed.push_back(rowsStrand(QStringLiteral("s%1").arg(i), machine, QStringLiteral("%%1").arg(rng() % 6)));
    }
    // The expected list asks paneIsClaimed about each pane in turn, in the order of the
    // connections and then of the panes. The builder must reach the same answer and the same
    // order.
    const QSet<QString> claimed = claimedPanes(w.feed);
    QStringList expected;
    for (const Connection& c : w.connections) {
      for (int p = 0; p < 6; ++p) {
        const QString pane = QStringLiteral("%%1").arg(p);
        if (!paneIsClaimed(claimed, c, pane)) expected << c.id + u':' + pane;
      }
    }
    QStringList got;
    for (const WorkListItem& row : w.build({kPane, kStrand}).items) {
      // The strand kind has to be requested for claims to count at all, so the strand rows are
      // filtered out here instead.
      if (row.kind == kPane) got << row.id;
    }
    EXPECT_EQ(got, expected);
  }
}

// The presented sessions group a machine's panes by session name in the order the
// names first appear, panes in tree order, as a plain grouping does; trees where a
// name comes back after another session included.
TEST(WorkRowsStoreTest, PresentedSessionsGroupPanesAsAPlainGroupingDoes) {
  // Up to six sessions share four names, which makes a repeated name likely, also with another
  // session between the two.
  const QStringList names{"main", "build", "api", "docs"};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    MachineState machine;
    machine.connectionId = "c0";
    machine.liveness = MachineLiveness::online;
    QList<TmuxSession> tree;
    // Runs on across the whole tree, so no two panes share an id and a misplaced pane shows up in
    // the comparison.
    int next = 0;
    // The loops count down, so indexes fall while ids rise: a window of three panes starting at %0
    // holds %0, %1 and %2 with indexes 3, 2 and 1. Sorting by index would therefore give a
    // different order from the tree's. Zero sessions and windows without panes also occur.
    for (int s = int(rng() % 7); s > 0; --s) {
      TmuxSession session{.name = names[int(rng() % names.size())]};
      for (int w = 1 + int(rng() % 2); w > 0; --w) {
        TmuxWindow window{.index = w, .name = "shell"};
        for (int p = int(rng() % 4); p > 0; --p) window.panes.append(TmuxPane{.index = p, .id = QStringLiteral("%%1").arg(next++)});
        session.windows.append(window);
      }
      tree.append(session);
    }
    machine.sessionTree = tree;
    // A vector of pairs and not a map, because a map would sort the names and lose the order in
    // which they first appear.
    std::vector<std::pair<QString, QStringList>> expected;
    for (const TmuxSession& session : tree) {
      for (const TmuxWindow& window : session.windows) {
        for (const TmuxPane& pane : window.panes) {
          // A group is made when its first pane is met, so a session whose windows are all empty
          // must not be presented at all.
          auto group = std::find_if(expected.begin(), expected.end(), [&](const auto& g) { return g.first == session.name; });
          if (group == expected.end()) group = expected.insert(expected.end(), {session.name, {}});
          group->second << pane.id;
        }
      }
    }
    std::vector<std::pair<QString, QStringList>> got;
    for (const PresentedSession& session : machine.presentedSessions()) {
      QStringList panes;
      for (const MeshPane& pane : session.panes) {
        // A pane carries its session along, and after grouping that name must still agree with the
        // group it landed in.
        EXPECT_EQ(pane.session.name, session.name);
        EXPECT_EQ(pane.connectionId, "c0");
        panes << pane.pane.id;
      }
      got.emplace_back(session.name, panes);
    }
    EXPECT_EQ(got, expected);
  }
}

// Strands a and b both claim %1, so neither takes its title and each keeps its own. Only c claims
// %2, so it takes that pane's title, trimmed.
TEST(WorkRowsStoreTest, StrandsTakeTheirPaneTitleUnlessTwoClaimTheSamePane) {
  RowsWorld world;
  world.connections = {rowsConnection("c1", "laptop", "node")};
  world.mesh.machines.insert("c1", rowsMachine("c1", {rowsPane("%1"), rowsPane("%2")}));
  // Titles are looked up by machine name and pane. The key uses the hub node "node", as the
  // strands do, and not the connection's name "laptop".
  world.titles.byConnName.insert("node:%1", rowsView("c1", "%1", "pane one"));
  world.titles.byConnName.insert("node:%2", rowsView("c1", "%2", "  pane two  "));
  world.feed = {rowsStrand("a", "node", QStringLiteral("%1"), "first claim"),
                rowsStrand("b", "node", QStringLiteral("%1"), "second claim"),
                rowsStrand("c", "node", QStringLiteral("%2"), "alone")};
  const WorkRows rows = world.build({kPane, kStrand});
  // Pane rows are requested too, but both panes are claimed, so only strands remain, in feed
  // order.
  ASSERT_EQ(rowIds(rows), (QStringList{"cv:a", "cv:b", "cv:c"}));
  EXPECT_EQ(rows.items[0].title, QStringLiteral("first claim"));
  EXPECT_EQ(rows.items[1].title, QStringLiteral("second claim"));
  EXPECT_EQ(rows.items[2].title, QStringLiteral("pane two"));
}

TEST(WorkRowsStoreTest, PaneRowsComeOncePerConnectionAndNotFromAnOfflineMachine) {
  RowsWorld world;
  // The id c1 occurs twice and must give its pane once. c1 and c2 are different machines that both
  // have a %1, and tmux ids are unique only within a server, so both panes are listed.
  world.connections = {rowsConnection("c1", "one"), rowsConnection("c1", "one again"), rowsConnection("c2", "twin"),
                       rowsConnection("c3", "asleep")};
  world.mesh.machines.insert("c1", rowsMachine("c1", {rowsPane("%1")}));
  world.mesh.machines.insert("c2", rowsMachine("c2", {rowsPane("%1")}));
  world.mesh.machines.insert("c3", rowsMachine("c3", {rowsPane("%9")}, MachineLiveness::offline));
  ResumeItem offline = rowsStrand("s9", "asleep", QStringLiteral("%9"));
  offline.liveness = QStringLiteral("offline");
  world.feed = {offline};
  // The kinds are given with strands first, yet the pane rows still lead the result.
  const WorkRows rows = world.build({kStrand, kPane});
  EXPECT_EQ(rowIds(rows), (QStringList{"c1:%1", "c2:%1", "cv:s9"}));
  // Of the two connections with the id c1, the first one supplies the machine name.
  EXPECT_EQ(rows.items[0].machine, QStringLiteral("one"));
  // The sleeping machine has no pane row, but its strand stays listed and is marked unreachable
  // instead of disappearing.
  EXPECT_EQ(rows.items[2].lifecycle, WorkLifecycle::unreachable);
  EXPECT_EQ(rows.items[2].attention, WorkAttention::idle);
  EXPECT_FALSE(rows.items[2].machineReachable);
}

TEST(WorkRowsStoreTest, AStrandReadsItsLivenessSectionAndFields) {
  struct Case {
    const char* liveness;
    bool unread;
    const char* runState;
    WorkLifecycle lifecycle;
    WorkAttention attention;
    bool reachable;
  };
  // Unread beats a running state, as in the first case. An unreachable machine beats both:
  // "live_unreachable" is unread and running and still reads as idle. A closed strand can still
  // need the user, as the unread archived one shows.
  const Case cases[] = {
      {"live", true, "running", WorkLifecycle::live, WorkAttention::needsYou, true},
      {"dormant", false, "running", WorkLifecycle::live, WorkAttention::running, true},
      {"dead", false, "none", WorkLifecycle::closed, WorkAttention::idle, true},
      {"live_unreachable", true, "running", WorkLifecycle::unreachable, WorkAttention::idle, false},
      {"offline", false, "running", WorkLifecycle::unreachable, WorkAttention::idle, false},
      {"archived", true, "none", WorkLifecycle::closed, WorkAttention::needsYou, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.liveness);
    ResumeItem item = rowsStrand("s", "m", std::nullopt);
    item.liveness = QString::fromLatin1(c.liveness);
    item.unread = c.unread;
    item.runState = QString::fromLatin1(c.runState);
    EXPECT_EQ(lifecycleOfStrand(item), c.lifecycle);
    EXPECT_EQ(attentionOfStrand(item), c.attention);
    EXPECT_EQ(machineReachableOfStrand(item), c.reachable);
  }

  // A strand with as little as possible, to show the fallbacks: the row id is made from the
  // conversation id, the session shows a dash, and the repo is the last folder of the path despite
  // its trailing slash.
  ResumeItem bare = rowsStrand("c9", "m", std::nullopt, QStringLiteral("Fix it"));
  bare.rowId.clear();
  bare.cwd = QStringLiteral("/home/u/proj/");
  bare.summary = QStringLiteral("  Fix it ");
  bare.kind = QStringLiteral("suggestion");
  bare.agent = QStringLiteral("   ");
  const WorkListItem row = workItemFromResumeItem(bare, WorkAttention::idle, false, WorkLifecycle::live, true);
  EXPECT_EQ(row.id, QStringLiteral("cv:c9"));
  EXPECT_EQ(row.session, QStringLiteral("\u2014"));
  EXPECT_EQ(row.repo, QStringLiteral("proj"));
  // The summary equals the title once trimmed, so it would say the same thing twice and is
  // dropped. An agent name of blanks counts as no agent.
  EXPECT_EQ(row.summary, std::nullopt);
  EXPECT_EQ(row.agent, std::nullopt);
  EXPECT_FALSE(row.matched);
  // Without a pane there is nothing to close. With a pane id and a confirmed binding, the target
  // holds both the pane and the conversation.
  EXPECT_EQ(row.closeTarget, std::nullopt);
  bare.paneId = QStringLiteral("%4");
  bare.paneBinding = QStringLiteral("confirmed");
  EXPECT_EQ(workItemFromResumeItem(bare, WorkAttention::idle, false, WorkLifecycle::live, true).closeTarget,
            (WorkCloseTarget{QStringLiteral("%4"), QStringLiteral("c9")}));
}

TEST(WorkRowsStoreTest, APaneRowReadsItsProjectionReadStateAndQuietness) {
  // Both unread and ongoing, so the case shows which of the two wins. The next projection has only
  // the ongoing activity.
  PaneStateProjection unread;
  unread.node = QStringLiteral("node");
  unread.readState = PaneReadState{.latestReadAt = 1700000000.1234, .unread = true};
  unread.agentActivity = PaneAgentActivity{.state = QStringLiteral("ongoing")};
  unread.summary = QStringLiteral("  done  ");
  PaneStateProjection ongoing;
  ongoing.agentActivity = PaneAgentActivity{.state = QStringLiteral("ongoing")};
  struct Case {
    const char* what;
    std::optional<PaneStateProjection> projection;
    std::optional<QString> agent;
    bool quiet;
    WorkAttention attention;
    WorkQuietReason reason;
  };
  // The reason for being quiet depends on the agent: a quiet pane with a named agent is cleared,
  // while one with no agent, or a blank name, is sleeping. A pane that is not quiet has no reason.
  const Case cases[] = {
      {"unread wins over ongoing", unread, QStringLiteral("claude"), false, WorkAttention::needsYou,
       WorkQuietReason::none},
      {"ongoing", ongoing, std::nullopt, true, WorkAttention::running, WorkQuietReason::sleeping},
      {"no projection, blank agent", std::nullopt, QStringLiteral("  "), true, WorkAttention::idle,
       WorkQuietReason::sleeping},
      {"quiet agent", std::nullopt, QStringLiteral("codex"), true, WorkAttention::idle, WorkQuietReason::cleared},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MeshPane pane{.connectionId = "c1",
                  .session = TmuxSession{.name = "main"},
                  .pane = TmuxPane{.id = "%3", .currentPath = "/a/b", .agent = c.agent, .quiet = c.quiet},
                  .projection = c.projection};
    const WorkListItem row = workItemFromMeshPane(pane, {.connectionId = "c1", .focused = true, .machine = "m"});
    // The row id is built from the connection id, whereas the pane key checked below uses the node
    // named by the projection.
    EXPECT_EQ(row.id, QStringLiteral("c1:%3"));
    EXPECT_EQ(row.attention, c.attention);
    EXPECT_EQ(row.quietReason, c.reason);
    EXPECT_EQ(row.presence, WorkPresence::focused);
    EXPECT_EQ(row.repo, QStringLiteral("b"));
    if (c.projection && c.projection->readState) {
      // The read time comes as seconds with a fraction and is kept in whole milliseconds:
      // 1700000000.1234 becomes 1700000000123.
      EXPECT_EQ(row.lastReadAt, 1700000000123);
      EXPECT_EQ(row.summary, QStringLiteral("done"));
      EXPECT_EQ(row.paneKey, QStringLiteral("node:%3"));
    }
  }
  // The repo is the last part of the path that is not empty. "/a//b//" gives "b", a bare "x" gives
  // itself, and a path of slashes alone gives none.
  for (const auto& [path, repo] : std::vector<std::pair<std::optional<QString>, std::optional<QString>>>{
           {std::nullopt, std::nullopt}, {QString(), std::nullopt}, {"///", std::nullopt}, {"/a//b//", "b"}, {"x", "x"}, {"/home/u/src/proj", "proj"}, {"a/b/", "b"}, {"/", std::nullopt}}) {
    EXPECT_EQ(repoFromPath(path), repo) << path.value_or("none").toStdString();
  }
}

TEST(WorkRowsStoreTest, EqualSetsOfKindsShareOneProviderAndOnlyStrandsAndPanesWatchTheFeed) {
  // Compares addresses, not contents: the same kinds in another order must lead to the same
  // provider object, or the rows would be built and watched twice.
  EXPECT_EQ(&workRowsProvider({kStrand, kPane}), &workRowsProvider({kPane, kStrand}));
  EXPECT_NE(&workRowsProvider({kPane}), &workRowsProvider({kPane, kStrand}));
  EXPECT_EQ(WorkRowsFamily::keyOf({kVisit, kPane, kStrand}), WorkRowsFamily::keyOf({kStrand, kVisit, kPane}));

  // The store and the secure store are declared before the container, so they are destroyed after
  // it; the container is handed plain pointers to them.
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  FakeSecureStore secure;
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, prefs.get()),
                               overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
                               overrideWithValue(hubUrlProvider, QString())});
  EXPECT_TRUE(container.read(workRowsProvider({kPane})).items.empty());
  // The order of the reads matters. This has to be checked before strands are requested below,
  // because that read brings the feed provider into being.
  EXPECT_FALSE(container.exists(workFeedProvider)) << "pane rows alone must not watch the feed";
  EXPECT_TRUE(container.read(workRowsProvider({kVisit})).items.empty());
  (void)container.read(workRowsProvider({kPane, kStrand}));
  EXPECT_TRUE(container.exists(workFeedProvider));
}

// The rows against the tmux-backed peers: the panes, their strands from the hub's
// index, and the hub's pushes about them.
class WorkRowsPeersTest : public testing::WorkFeedTmuxTest {
 protected:
  // Reads afresh on each call, so a condition polled in settle sees the latest rows and not an
  // earlier copy.
  const WorkRows& rows(WorkRowKinds kinds) { return container->read(workRowsProvider(kinds)); }

  // The pointer leads into the rows the container holds, so look the row up again after anything
  // that may rebuild them. Null means no such row, which is also the normal answer while the first
  // data is on its way.
  const WorkListItem* row(WorkRowKinds kinds, const QString& id) {
    for (const WorkListItem& r : rows(kinds).items) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }

  // Every tmux pane id of the server.
  QStringList tmuxPanes() const {
    // Asks tmux itself, across all sessions, so the expected panes do not depend on the code under
    // test. The output has one id per line, and skipping empty parts drops the piece after the
    // last newline.
    return daemon->tmux()
        .run({QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"), QStringLiteral("#{pane_id}")})
        .out.split(u'\n', Qt::SkipEmptyParts);
  }

  // Each tmux pane appears exactly once, as a pane row or a strand row.
  void expectEachPaneOnce(WorkRowKinds kinds) {
    QMap<QString, int> seen;
    for (const WorkListItem& r : rows(kinds).items) {
      // A strand that is no longer live may still name a pane, so only live strands count as
      // standing for one.
      if (r.paneId && (r.kind == kPane || r.lifecycle == WorkLifecycle::live)) ++seen[*r.paneId];
    }
    // A pane that was not seen reads as 0 and one listed twice as 2, so both a gap and a duplicate
    // fail here.
    for (const QString& pane : tmuxPanes()) EXPECT_EQ(seen.value(pane), 1) << pane.toStdString();
  }
};

TEST_F(WorkRowsPeersTest, EachTmuxPaneIsListedOnceAsItsStrandAlsoAfterTheConnectionIsRenamed) {
  const QString shellFolder = testing::freshFolder(QStringLiteral("rows-shell"));
  const QString shell = newWindow(shellFolder);
  const std::optional<Connection> connection = fleetConnection();
  ASSERT_TRUE(connection);
  (void)container->read(workRowsProvider({kPane, kStrand}));
  // Waits for the strand first: until it arrives, the pane would be listed by its own row and the
  // checks on claims would say nothing.
  ASSERT_TRUE(settle([&] { return row({kPane, kStrand}, conversationOf(shell).prepend("cv:")) != nullptr; }, 20000))
      << container->state(workFeedProvider).items.size() << " strands, error "
      << container->state(workFeedProvider).error.value_or(QString()).toStdString();
  // Two panes are expected: the shell opened above and the one the session already had.
  ASSERT_TRUE(settle([&] { return rows({kPane}).items.size() == 2; }, 20000))
      << rows({kPane}).items.size() << " pane rows; machine "
      << (container->state(meshStateProvider).machine(connection->id)
              ? machineLivenessName(container->state(meshStateProvider).machine(connection->id)->liveness).toStdString()
              : std::string("missing"));
  expectEachPaneOnce({kPane, kStrand});
  EXPECT_EQ(row({kPane, kStrand}, connection->id + u':' + shell), nullptr) << "claimed by its strand";
  // The same pane is there when strands are not requested, so its absence above comes from the
  // claim and not from missing data.
  EXPECT_NE(row({kPane}, connection->id + u':' + shell), nullptr);
  // The grouped source lists the same pane rows, each with its target.
  const WorkListSourceData& source = container->read(workListSourceProvider);
  ASSERT_EQ(source.items.size(), rows({kPane}).items.size());
  EXPECT_EQ(source.targets.value(connection->id + u':' + shell).paneId, shell);
  EXPECT_EQ(source.targets.value(connection->id + u':' + shell).sessionName, daemon->sessionName());

  Connection renamed = *connection;
  // Only the connection's display name changes. The strands must go on claiming their panes
  // through the machine's other names, or the shell would be listed twice.
  renamed.name = QStringLiteral("Renamed box");
  auto updated = testing::start(container->read(connectionsProvider).update(renamed));
  ASSERT_TRUE(settle([&] { return updated->has_value(); }));
  // A finished update is not enough; the checks wait until the connections provider shows the new
  // name as well.
  ASSERT_TRUE(settle([&] { return container->read(connectionsProvider).getById(renamed.id)->name == renamed.name; }));
  expectEachPaneOnce({kPane, kStrand});
  EXPECT_EQ(row({kPane}, connection->id + u':' + shell)->machine, renamed.name);
}

TEST_F(WorkRowsPeersTest, TheWaitingAgentNeedsTheUserUntilViewedAndTheBuildRuns) {
  const std::optional<Connection> connection = fleetConnection();
  ASSERT_TRUE(connection);
  const QString home = testing::freshFolder(QStringLiteral("rows-agent"));
  const QString agent = newWindow(home, testing::standInAgentProgram() << QStringLiteral("demo-agent")
                                                                          << QStringLiteral("Read the log"));
  const QString project = testing::freshFolder(QStringLiteral("rows-build"));
  // Prints far faster than the fake clock's pushes, so it is always working.
  const QString build =
      newWindow(project, {QStringLiteral(WENDRAKE_TESTPEERS_BIN), QStringLiteral("--demo-build"), QStringLiteral("20")});
  // Row ids are fixed by connection and pane, so they can be worked out before the rows exist.
  const QString agentRow = connection->id + u':' + agent;
  const QString buildRow = connection->id + u':' + build;
  (void)rows({kPane});
  // The agent prints its prompt and waits: once settled, unread.
  ASSERT_TRUE(settle(
      [&] {
        // Each poll moves the fake clock on by half a second, since the pushes follow that clock
        // and would not come from waiting alone.
        advance(Millis(500));
        const WorkListItem* a = row({kPane}, agentRow);
        // The row may not be there yet, so a null result simply means another poll.
        return a && a->attention == WorkAttention::needsYou;
      },
      20000));
  const WorkListItem* b = row({kPane}, buildRow);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->attention, WorkAttention::running);
  // Nobody has opened the pane yet, so it has no read time. This is the state that the view below
  // must change.
  EXPECT_EQ(row({kPane}, agentRow)->lastReadAt, std::nullopt);
  const QList<AttentionItem> attention = container->state(meshStateProvider).allAttentionItems();
  ASSERT_FALSE(attention.isEmpty());

  // Opening the pane records its view; the next push clears it.
  container->read(hubProvider).markPaneView(daemon->daemonId(), agent, PaneViewPhase::open);
  ASSERT_TRUE(settle(
      [&] {
        // The push that clears the mark also depends on the fake clock, so it has to be advanced
        // here too.
        advance(Millis(500));
        const WorkListItem* a = row({kPane}, agentRow);
        return a && a->attention != WorkAttention::needsYou;
      },
      10000));
  // The view must show in both places: as a read time on the row, and as a viewing time in the
  // pane states it was recorded in.
  EXPECT_TRUE(row({kPane}, agentRow)->lastReadAt.has_value());
  EXPECT_TRUE(work->paneStates()->viewedAt(agent).has_value());
}

}  // namespace
}  // namespace wendrake
