/*
 * Sends hub snapshots, daemon listings and presence records to one MeshStateNotifier and checks
 * the machine state they leave behind. A snapshot or a listing can replace the whole tree, while
 * the cursor and the quiet flags are carried over from the held tree by pane. Presence records set
 * liveness and heartbeat without bringing a tree. Several tests compare the harness counters
 * around a call, because an update that changes nothing must not publish or save.
 */
#include <gtest/gtest.h>

#include "tests/app/providers/mesh_state_test_support.h"

namespace wendrake {
namespace {

using namespace wendrake::testing;

// One machine whose three sessions cover the conversion cases: main is the one that enters the
// tree, %7 is its active pane, %1 is an idle shell that counts as quiet, and window 3 has an empty
// name. Tests edit copies by searching for exact text, so the spelling and spacing of the
// pane_left field and of the %1 object must stay as they are.
constexpr char kTwoSessions[] = R"({"generation":3,"machines":[{"node":"box","node_ip":"10.0.0.9","reachable":true,
  "daemon_up":true,"presence":"online","last_heartbeat_ms":1767225600000,"sessions":[
  {"name":"main","session_activity":1767225000,"windows":[
    {"index":0,"name":"code","panes":[{"pane_id":"%1","cmd":"zsh"},{"pane_id":"%7","active":true,"cmd":"vim",
      "title":"t","cwd":"/src","agent":"codex","pane_width":100,"pane_height":30,"pane_left":3,"pane_top":4}]},
    {"index":3,"name":"","panes":[{"pane_id":"%2"}]}]},
  {"name":"wendrake-mobile-1","windows":[{"index":0,"panes":[{"pane_id":"%9"}]}]},
  {"name":"__wendrake_internal_lease__x","windows":[]}]}]})";

class MeshStateTreeUpdates : public ::testing::Test {
 protected:
  MeshStateHarness h;
};

TEST_F(MeshStateTreeUpdates, OneHubMachineMatchedByTwoConnectionsGivesBothTheSameTree) {
  // c2 reaches box through its hub node name, while c3 matches nothing and must not get a machine.
  h.resolveWith({savedConnection("c1", "box"), savedConnection("c2", "laptop", "box"),
                 savedConnection("c3", "other")});
  h.mesh->updateTreeFromHub(hubSnapshot(kTwoSessions), h.resolver);

  const MachineState* a = h.machine("c1");
  const MachineState* b = h.machine("c2");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(h.machine("c3"), nullptr);
  EXPECT_EQ(a->sessionTree, b->sessionTree);
  EXPECT_EQ(a->liveness, MachineLiveness::online);
  EXPECT_EQ(b->liveness, MachineLiveness::online);
  EXPECT_EQ(a->lastHeartbeatMs, b->lastHeartbeatMs);
  EXPECT_EQ(a->cursor, b->cursor);
  EXPECT_EQ(h.mesh->state().machines.keys(), (QList<QString>{"c1", "c2"}));
  EXPECT_EQ(h.publishes, 1);
  EXPECT_EQ(h.saves, 1);

  // The same snapshot again, later, changes nothing: nothing is published or saved.
  h.clock.advance(Millis(1000));
  // The clock has moved by a second, so this also shows that a newer fetch time alone is not a
  // change.
  h.mesh->updateTreeFromHub(hubSnapshot(kTwoSessions), h.resolver);
  EXPECT_EQ(h.publishes, 1);
  EXPECT_EQ(h.saves, 1);
  // A pane that moved is news again.
  std::string moved = kTwoSessions;
  // The 13 is the length of the searched text, quotes and colon included; a longer value in the
  // fixture needs a new count.
  moved.replace(moved.find(R"("pane_left":3)"), 13, R"("pane_left":5)");
  h.mesh->updateTreeFromHub(hubSnapshot(moved.c_str()), h.resolver);
  EXPECT_EQ(h.publishes, 2);
  EXPECT_EQ(h.machine("c1")->lastTreeFetch, QDateTime::fromMSecsSinceEpoch(h.clock.wallMillis()));
}

TEST_F(MeshStateTreeUpdates, HubRecordsBecomeTmuxRecords) {
  h.resolveWith({savedConnection("c", "box")});
  h.mesh->updateTreeFromHub(hubSnapshot(kTwoSessions), h.resolver);
  const MachineState& m = *h.machine("c");
  ASSERT_TRUE(m.sessionTree);
  ASSERT_EQ(m.sessionTree->size(), 1);  // internal sessions never enter
  const TmuxSession& s = m.sessionTree->first();
  EXPECT_EQ(s.windowCount, 2);
  EXPECT_EQ(s.totalPaneCount, 3);
  EXPECT_EQ(s.lastActivity, QDateTime::fromSecsSinceEpoch(1767225000));
  EXPECT_FALSE(s.attached);
  // The snapshot has no active flag for windows: window 0, which holds the active %7, comes out
  // active, and window 3 does not.
  EXPECT_TRUE(s.windows[0].active);
  // An empty name is replaced by w and the window's own index, 3, not its list position, 1.
  EXPECT_EQ(s.windows[1].name, QStringLiteral("w3"));
  EXPECT_FALSE(s.windows[1].active);
  const TmuxPane& shell = s.windows[0].panes[0];
  const TmuxPane& vim = s.windows[0].panes[1];
  EXPECT_EQ(vim.index, 1);
  EXPECT_EQ(vim.id, QStringLiteral("%7"));
  EXPECT_EQ(vim.currentCommand, QStringLiteral("vim"));
  EXPECT_EQ(vim.currentPath, QStringLiteral("/src"));
  EXPECT_EQ(vim.agent, QStringLiteral("codex"));
  EXPECT_EQ(vim.width, 100);
  EXPECT_EQ(vim.left, 3);
  EXPECT_FALSE(vim.quiet);
  EXPECT_EQ(vim.sessionId, std::nullopt);
  // Quiet is judged per pane: the plain zsh in %1 is quiet, the active vim with an agent in %7 is
  // not.
  EXPECT_TRUE(shell.quiet);
  EXPECT_EQ(shell.title, std::nullopt);
  EXPECT_EQ(m.sessionMeta.keys(), QList<QString>{"main"});
  // No cursor before: the first active pane.
  EXPECT_EQ(m.cursor, cursorAt("main", 0, 1, "%7"));
}

// The hub's snapshot and the daemon's own listing take turns; only the hub knows which
// panes are quiet. A listing keeps the hub's flag on a pane still in its session and
// window, and the next snapshot decides again.
TEST_F(MeshStateTreeUpdates, TheDaemonsListingKeepsTheHubsQuietPanes) {
  h.resolveWith({savedConnection("c", "box")});
  h.mesh->updateTreeFromHub(hubSnapshot(kTwoSessions), h.resolver);
  // The daemon's listing is made from the hub's tree, with the quiet flags wiped and a session id
  // added, so those are the differences between the two.
  QList<TmuxSession> listing = *h.machine("c")->sessionTree;
  for (TmuxSession& session : listing) {
    for (TmuxWindow& window : session.windows) {
      for (TmuxPane& pane : window.panes) {
        pane.quiet = false;
        pane.sessionId = QStringLiteral("$1");
      }
    }
  }
  auto quiet = [&](int window, int pane) { return h.machine("c")->sessionTree->first().windows[window].panes[pane].quiet; };
  ASSERT_TRUE(quiet(0, 0));

  // The listing says false for each pane; %1 gets its true back from the held tree, where it sits
  // in the same session and window.
  h.mesh->updateTree(QStringLiteral("c"), listing, true);
  EXPECT_TRUE(quiet(0, 0)) << "the listing unfolded the hub's quiet shell";
  EXPECT_FALSE(quiet(0, 1));
  EXPECT_EQ(h.machine("c")->sessionTree->first().windows[0].panes[0].sessionId, QStringLiteral("$1"));
  // The same listing at the next poll is not news: nothing is published or saved.
  const int publishes = h.publishes;
  const int saves = h.saves;
  h.clock.advance(Millis(5000));
  // The raw listing still says %1 is not quiet while the state says it is. The comparison
  // therefore has to come after the flag is carried over, or each poll would publish and save.
  h.mesh->updateTree(QStringLiteral("c"), listing, true);
  EXPECT_EQ(h.publishes, publishes);
  EXPECT_EQ(h.saves, saves);

  // Moved to another window, the pane is no longer the one the hub judged.
  QList<TmuxSession> moved = listing;
  // Takes %1 from the front of window 0 and appends it to the window with index 3, so it is the
  // last pane there.
  moved.first().windows[1].panes.push_back(moved.first().windows[0].panes.takeFirst());
  h.mesh->updateTree(QStringLiteral("c"), moved, true);
  EXPECT_FALSE(h.machine("c")->sessionTree->first().windows[1].panes.last().quiet);

  // The hub says the shell is busy now: the next listing follows it.
  std::string busy = kTwoSessions;
  // The 28 is the length of the replaced %1 object. The snapshot also puts %1 back in window 0,
  // where the listing has it.
  busy.replace(busy.find(R"({"pane_id":"%1","cmd":"zsh"})"), 28, R"({"pane_id":"%1","cmd":"zsh","content_class":"active"})");
  h.mesh->updateTreeFromHub(hubSnapshot(busy.c_str()), h.resolver);
  ASSERT_FALSE(quiet(0, 0));
  h.mesh->updateTree(QStringLiteral("c"), listing, true);
  EXPECT_FALSE(quiet(0, 0));
}

TEST_F(MeshStateTreeUpdates, PresenceOfUnreachableMachinesLeavesTheirTrees) {
  h.resolveWith({savedConnection("c", "box")});
  h.mesh->updateTreeFromHub(hubSnapshot(kTwoSessions), h.resolver);
  const auto tree = h.machine("c")->sessionTree;
  // While the machine is unreachable, a known presence word decides, so stale wins over daemon_up.
  // With the word missing or unknown, like sleepy, daemon_up decides between online and offline. A
  // reachable machine is online even when its presence says offline.
  const struct {
    const char* machine;
    MachineLiveness liveness;
  } cases[] = {
      {R"({"node":"box","reachable":false,"presence":"stale","daemon_up":true})", MachineLiveness::stale},
      {R"({"node":"box","reachable":false,"daemon_up":false})", MachineLiveness::offline},
      {R"({"node":"box","reachable":false,"daemon_up":true})", MachineLiveness::online},
      {R"({"node":"box","reachable":false,"presence":"sleepy","daemon_up":false})", MachineLiveness::offline},
      {R"({"node":"box","reachable":true,"presence":"offline","daemon_up":true,"sessions":[]})",
       MachineLiveness::online},
  };
  // The cases share one machine, so their order counts: the reachable one has to be last because
  // its empty session list clears the tree.
  for (const auto& c : cases) {
    const std::string snapshot = std::string(R"({"machines":[)") + c.machine + "]}";
    h.mesh->updateTreeFromHub(hubSnapshot(snapshot.c_str()), h.resolver);
    EXPECT_EQ(h.machine("c")->liveness, c.liveness) << c.machine;
  }
  // The unreachable ones left the tree alone; the last, reachable and up, emptied it.
  EXPECT_TRUE(h.machine("c")->sessionTree->isEmpty());
  EXPECT_FALSE(tree->isEmpty());
}

TEST_F(MeshStateTreeUpdates, AnEmptyTreeClearsOnlyWhenTheDaemonIsUp) {
  h.resolveWith({savedConnection("c", "box")});
  h.mesh->updateTreeFromHub(hubSnapshot(kTwoSessions), h.resolver);
  auto briefing = PaneStateProjection{.node = QStringLiteral("box"), .paneId = QStringLiteral("%1")};
  InsertionMap<QString, PaneStateProjection> states;
  states.insert(QStringLiteral("p1"), briefing);
  h.mesh->updateHubPaneStates(states, h.resolver, false);
  h.mesh->updateHubAttention({AttentionItem{.id = QStringLiteral("a1"), .node = QStringLiteral("box")}}, h.resolver);
  // Copied out of the state, so that the comparison below is with the tree as it was before the
  // update.
  const auto tree = *h.machine("c")->sessionTree;
  const std::optional<QDateTime> fetched = h.machine("c")->lastTreeFetch;

  // Reachable, empty, daemon down: the known tree stays, the metadata is rebuilt from
  // it; as that changes nothing, the machine keeps its fetch time.
  h.clock.advance(Millis(1000));
  h.mesh->updateTreeFromHub(
      hubSnapshot(R"({"machines":[{"node":"box","reachable":true,"daemon_up":false,"sessions":[]}]})"), h.resolver);
  const MachineState* kept = h.machine("c");
  EXPECT_EQ(*kept->sessionTree, tree);
  EXPECT_EQ(kept->sessionMeta.keys(), QList<QString>{"main"});
  EXPECT_TRUE(kept->cursor.has_value());
  EXPECT_EQ(kept->lastTreeFetch, fetched);
  // Being reachable is enough for online, although the daemon is down.
  EXPECT_EQ(kept->liveness, MachineLiveness::online);
  EXPECT_EQ(kept->hubData.briefings.size(), 1);

  // The daemon's own empty listing clears tree, cursor, metadata and briefings.
  h.mesh->updateTree(QStringLiteral("c"), {}, true);
  const MachineState* cleared = h.machine("c");
  // The tree is present but empty, which is not the same as the unset tree of a machine that has
  // received none.
  ASSERT_TRUE(cleared->sessionTree.has_value());
  EXPECT_TRUE(cleared->sessionTree->isEmpty());
  EXPECT_EQ(cleared->cursor, std::nullopt);
  EXPECT_TRUE(cleared->sessionMeta.empty());
  EXPECT_TRUE(cleared->hubData.briefings.empty());
  // Attention items are not tied to panes of the tree, so they outlast the clearing.
  EXPECT_EQ(cleared->hubData.attentionItems.size(), 1);
}

TEST_F(MeshStateTreeUpdates, TheCursorFollowsItsPaneThroughNewTrees) {
  const QString id = QStringLiteral("c");
  h.mesh->updateTree(id, {}, true);  // no machine yet: nothing happens
  EXPECT_EQ(h.machine("c"), nullptr);
  // A listing does not create a machine, unlike a hub snapshot, so it has to exist before the next
  // update.
  h.mesh->initMachine(id);
  h.mesh->updateTree(id, {tmuxSession("s", {tmuxWindow(0, {tmuxPane("%1"), tmuxPane("%2")}), tmuxWindow(1, {tmuxPane("%3", true)})})},
                     true);
  // With no cursor held, the active %3 in the second window wins over the first pane of the tree.
  EXPECT_EQ(h.machine("c")->cursor, cursorAt("s", 1, 0, "%3"));
  h.mesh->setActive(id, QStringLiteral("%2"), QStringLiteral("s"), 0, 1);

  // %2 moved to window 5.
  h.mesh->updateTree(id, {tmuxSession("s", {tmuxWindow(0, {tmuxPane("%1")}), tmuxWindow(5, {tmuxPane("%4"), tmuxPane("%2")})})},
                     true);
  // The cursor is found again by pane id; its old position 0.1 no longer exists in this tree.
  EXPECT_EQ(h.machine("c")->cursor, cursorAt("s", 5, 1, "%2"));

  // %2 is gone, its window remains: the window's active pane.
  h.lines.clear();
  // %6 happens to sit where the cursor already pointed, so the log line shows 5.1 on both sides
  // and just the pane id tells that the cursor changed.
  h.mesh->updateTree(id, {tmuxSession("s", {tmuxWindow(5, {tmuxPane("%4"), tmuxPane("%6", true)})})}, true);
  EXPECT_EQ(h.machine("c")->cursor, cursorAt("s", 5, 1, "%6"));
  EXPECT_EQ(h.lines, QStringList{"[MeshState] replaced missing active cursor %2: s/5.1 -> s/5.1 (%6)"});

  // Sessions without any pane: the cursor goes.
  h.lines.clear();
  // The tree is not empty here, it has a session and a window, but nothing a cursor could point
  // to.
  h.mesh->updateTree(id, {tmuxSession("s", {tmuxWindow(5, {})})}, true);
  EXPECT_EQ(h.machine("c")->cursor, std::nullopt);
  EXPECT_EQ(h.lines, QStringList{"[MeshState] clearing missing active cursor %6; tree has no selectable panes"});
}

TEST_F(MeshStateTreeUpdates, MachineCreationAndLivenessSetter) {
  h.resolveWith({savedConnection("up", "up-box"), savedConnection("down", "down-box")});
  h.mesh->initMachine(QStringLiteral("x"));
  const int after = h.publishes;
  h.mesh->initMachine(QStringLiteral("x"));
  EXPECT_EQ(h.publishes, after);
  EXPECT_EQ(h.machine("x")->liveness, MachineLiveness::unknown);

  // Neither connection has a machine yet. Stale is worth creating one for, so down appears and
  // takes heartbeat 5.
  h.mesh->applyPresenceUpdate({PresenceRecord{.node = QStringLiteral("up-box"), .presence = QStringLiteral("online")},
                               PresenceRecord{.lastHeartbeatMs = 5, .node = QStringLiteral("down-box"),
                                              .presence = QStringLiteral("stale")}},
                              h.resolver);
  EXPECT_EQ(h.machine("up"), nullptr);  // online creates nothing
  ASSERT_NE(h.machine("down"), nullptr);
  EXPECT_EQ(h.machine("down")->liveness, MachineLiveness::stale);
  EXPECT_EQ(h.machine("down")->lastHeartbeatMs, 5);
  EXPECT_EQ(h.machine("down")->sessionTree, std::nullopt);

  // Same liveness: the new heartbeat is not taken.
  h.mesh->applyPresenceUpdate({PresenceRecord{.lastHeartbeatMs = 9, .node = QStringLiteral("down-box"),
                                              .presence = QStringLiteral("stale")}},
                              h.resolver);
  EXPECT_EQ(h.machine("down")->lastHeartbeatMs, 5);
  // Neither creating machines nor changing their liveness asks for a save.
  EXPECT_EQ(h.saves, 0);
}

TEST_F(MeshStateTreeUpdates, PresenceRecordsWithoutAKnownPresence) {
  h.resolveWith({savedConnection("c", "box")});
  h.mesh->initMachine(QStringLiteral("c"));
  // The presence word is one the holder does not know, so the two flags decide: either reachable
  // or daemonUp is enough for online, and offline needs both to be false.
  auto record = [](bool reachable, bool up) {
    return PresenceRecord{.daemonUp = up, .node = QStringLiteral("box"), .presence = QStringLiteral("?"),
                          .reachable = reachable};
  };
  h.mesh->applyPresenceUpdate({record(false, true)}, h.resolver);
  EXPECT_EQ(h.machine("c")->liveness, MachineLiveness::online);
  h.mesh->applyPresenceUpdate({record(false, false)}, h.resolver);
  EXPECT_EQ(h.machine("c")->liveness, MachineLiveness::offline);
  h.mesh->applyPresenceUpdate({record(true, false)}, h.resolver);
  EXPECT_EQ(h.machine("c")->liveness, MachineLiveness::online);
}

TEST_F(MeshStateTreeUpdates, QuickReturnsOnlineCountAsPresenceFlaps) {
  h.resolveWith({savedConnection("c", "box")});
  auto presence = [&](const char* p) {
    h.mesh->applyPresenceUpdate({PresenceRecord{.node = QStringLiteral("box"), .presence = QString::fromLatin1(p)}},
                                h.resolver);
  };
  h.mesh->initMachine(QStringLiteral("c"));
  presence("online");
  presence("offline");
  // An online that follows an offline by 599 seconds counts as a flap; the later one, after
  // exactly 600 seconds, does not. The first online, coming from unknown, is not counted either,
  // so the total stays at 1.
  h.clock.advance(Millis(599'000));
  presence("online");
  EXPECT_EQ(h.mesh->presenceFlapCount(), 1);
  // A single flap is counted but must not be logged.
  for (const QString& line : h.lines) EXPECT_FALSE(line.contains(QStringLiteral("flap"))) << line.toStdString();
  presence("offline");
  h.clock.advance(Millis(600'000));
  presence("online");
  EXPECT_EQ(h.mesh->presenceFlapCount(), 1);
}

}  // namespace
}  // namespace wendrake
