/*
 * Feeds hub pane projections, attention items and local read marks into one MeshStateNotifier and
 * checks what ends up in each machine's hubData. The harness resolver decides which connections a
 * node's data reaches, so the fixture's names matter as much as the calls. Tree listings come in
 * where a test needs live panes to hold the stored projections against, and the publish and save
 * counters show whether a call changed anything.
 */
#include <gtest/gtest.h>

#include "tests/app/providers/mesh_state_test_support.h"

namespace wendrake {
namespace {

using namespace wendrake::testing;

PaneStateProjection projectionOf(const char* node, const char* paneId, const char* id = nullptr) {
  return PaneStateProjection{.id = QString::fromLatin1(id ? id : paneId),
                             .node = QString::fromLatin1(node),
                             .paneId = QString::fromLatin1(paneId)};
}

InsertionMap<QString, PaneStateProjection> byId(std::initializer_list<PaneStateProjection> list) {
  InsertionMap<QString, PaneStateProjection> map;
  for (const auto& p : list) map.insert(p.id, p);
  return map;
}

class MeshStateHubData : public ::testing::Test {
 protected:
  // c1 matches node box by its name and c2 by its hub node name, so data for box has two takers; d
  // is the single taker for desk.
  void SetUp() override { h.resolveWith({savedConnection("c1", "box"), savedConnection("c2", "alias", "box"), savedConnection("d", "desk")}); }
  QList<QString> briefingKeys(const char* id) const {
    const MachineState* m = h.machine(id);
    return m ? m->hubData.briefings.keys() : QList<QString>{};
  }
  MeshStateHarness h;
};

TEST_F(MeshStateHubData, AProjectionGoesToEveryConnectionOfItsNode) {
  h.mesh->updateHubPaneStates(byId({projectionOf("box", "%1"), projectionOf("nowhere", "%2")}), h.resolver, false);
  EXPECT_EQ(briefingKeys("c1"), QList<QString>{"%1"});
  EXPECT_EQ(briefingKeys("c2"), QList<QString>{"%1"});
  EXPECT_EQ(h.machine("d"), nullptr);
  EXPECT_EQ(h.machine("c1")->liveness, MachineLiveness::unknown);
  // Two machines were created, yet the call asks for one save.
  EXPECT_EQ(h.saves, 1);

  const int publishes = h.publishes;
  h.mesh->updateHubPaneStates(byId({projectionOf("box", "%1")}), h.resolver, false);
  EXPECT_EQ(h.publishes, publishes);
  EXPECT_EQ(h.saves, 1);
}

TEST_F(MeshStateHubData, UpdatesKeepWhatStillDescribesALocalPane) {
  // c1 has no tree: a non-authoritative update keeps what it does not mention.
  h.mesh->updateHubPaneStates(byId({projectionOf("box", "%1"), projectionOf("box", "%2")}), h.resolver, false);
  h.mesh->updateHubPaneStates(byId({projectionOf("box", "%3")}), h.resolver, false);
  EXPECT_EQ(briefingKeys("c1"), (QList<QString>{"%1", "%2", "%3"}));

  // With a daemon tree, entries whose pane is gone or whose identity differs go.
  TmuxPane p1 = tmuxPane("%1");
  p1.pid = QStringLiteral("100");
  TmuxPane p2 = tmuxPane("%2");
  p2.pid = QStringLiteral("200");
  h.mesh->updateTree(QStringLiteral("c1"), {tmuxSession("s", {tmuxWindow(0, {p1, p2})})}, true);
  auto keep = projectionOf("box", "%1");
  keep.panePid = QStringLiteral("100");
  auto changedProcess = projectionOf("box", "%2");
  changedProcess.panePid = QStringLiteral("999");
  // Entries already held are checked against the tree, incoming ones are not: %3 goes because its
  // pane is missing, while %2 is stored although its pid 999 differs from the tree's 200.
  h.mesh->updateHubPaneStates(byId({keep, changedProcess}), h.resolver, false);
  EXPECT_EQ(briefingKeys("c1"), (QList<QString>{"%1", "%2"}));
  // Now %2 is an entry already held, so 999 against 200 removes it. %1 stays on its matching pid
  // 100, and %4 enters although the tree has no such pane.
  h.mesh->updateHubPaneStates(byId({projectionOf("box", "%4")}), h.resolver, false);
  EXPECT_EQ(briefingKeys("c1"), (QList<QString>{"%1", "%4"}));
}

TEST_F(MeshStateHubData, AnAuthoritativeUpdateEmptiesWhatItDoesNotMention) {
  h.mesh->updateHubPaneStates(byId({projectionOf("box", "%1"), projectionOf("desk", "%7"), projectionOf("desk", "%8")}),
                              h.resolver, false);
  h.mesh->updateTree(QStringLiteral("d"), {tmuxSession("s", {tmuxWindow(0, {tmuxPane("%7")})})}, true);
  // A tree listing alone does not prune here: %8 has no pane in it and stays until the next pane
  // update.
  EXPECT_EQ(briefingKeys("d"), (QList<QString>{"%7", "%8"}));

  // Node desk is not mentioned, but the authoritative flag reaches d as well, and %8 falls out
  // there.
  h.mesh->updateHubPaneStates(byId({projectionOf("box", "%2")}), h.resolver, true);
  EXPECT_EQ(briefingKeys("c1"), QList<QString>{"%2"});  // no tree: starts empty
  EXPECT_EQ(briefingKeys("d"), QList<QString>{"%7"});   // %7 is still a live local pane
}

TEST_F(MeshStateHubData, StoredProjectionsKeepTitlesAndShortCommands) {
  auto first = projectionOf("box", "%1");
  first.title = QStringLiteral("Deploying");
  first.panePid = QStringLiteral("5");
  h.mesh->updateHubPaneStates(byId({first}), h.resolver, false);

  auto untitled = projectionOf("box", "%1");
  // The later projection has the same pid and no title, so the stored title survives instead of
  // being blanked.
  untitled.panePid = QStringLiteral("5");
  untitled.command = QString(1500, QLatin1Char('x'));
  h.mesh->updateHubPaneStates(byId({untitled}), h.resolver, false);
  const PaneStateProjection& stored = *h.machine("c1")->hubData.briefings.find(QStringLiteral("%1"));
  EXPECT_EQ(stored.title, QStringLiteral("Deploying"));
  EXPECT_EQ(stored.command->size(), 1024);
}

TEST_F(MeshStateHubData, AttentionListsFollowTheHubsFullList) {
  auto item = [](const char* id, const char* node) {
    return AttentionItem{.id = QString::fromLatin1(id), .node = QString::fromLatin1(node)};
  };
  h.mesh->updateHubAttention({item("a", "box"), item("b", "desk"), item("c", "nowhere"), item("d", "box")},
                             h.resolver);
  // The first connection the node resolves to takes the item.
  ASSERT_NE(h.machine("c2"), nullptr);
  // Pane states go to both connections of box, but an attention item goes to one: c2 takes a and
  // d, and c1 does not even get a machine.
  EXPECT_EQ(h.machine("c2")->hubData.attentionItems.size(), 2);
  EXPECT_EQ(h.machine("d")->hubData.attentionItems.size(), 1);
  EXPECT_EQ(h.machine("c1"), nullptr);

  const int publishes = h.publishes;
  // Item c had no taker, so leaving it out gives the same lists and no publish.
  h.mesh->updateHubAttention({item("a", "box"), item("b", "desk"), item("d", "box")}, h.resolver);
  EXPECT_EQ(h.publishes, publishes);

  h.mesh->updateHubAttention({}, h.resolver);
  EXPECT_TRUE(h.mesh->state().allAttentionItems().isEmpty());
  const int cleared = h.publishes;
  h.mesh->updateHubAttention({}, h.resolver);
  EXPECT_EQ(h.publishes, cleared);
  EXPECT_EQ(h.saves, 0);
}

TEST_F(MeshStateHubData, MarkingAPaneReadLocally) {
  auto unread = projectionOf("box", "%1");
  unread.readState = PaneReadState{.paneKey = QStringLiteral("box:%1"), .latestSettledAt = 10.0, .unread = true,
                                   .unreadSettledCount = 3};
  auto noState = projectionOf("box", "%2");
  h.mesh->updateHubPaneStates(byId({unread, noState}), h.resolver, false);
  // c1 and c2 both hold %1, but it counts as one unread pane.
  EXPECT_EQ(h.mesh->state().unreadPaneCount(), 1);
  const int saves = h.saves;

  // The pane id alone is not enough: marking %1 under desk must leave box's pane unread.
  h.mesh->markPaneReadLocally(QStringLiteral("desk"), QStringLiteral("%1"));
  EXPECT_EQ(h.mesh->state().unreadPaneCount(), 1);

  h.mesh->markPaneReadLocally(QStringLiteral("box"), QStringLiteral("%1"));
  EXPECT_EQ(h.mesh->state().unreadPaneCount(), 0);
  // Read through c2 because the mark has to reach both connections that hold the pane.
  const PaneReadState& read = *h.machine("c2")->hubData.briefings.find(QStringLiteral("%1"))->readState;
  EXPECT_EQ(read.paneKey, QStringLiteral("box:%1"));
  EXPECT_EQ(read.latestSettledAt, 10.0);
  EXPECT_EQ(read.latestReadAt, double(h.clock.wallMillis()) / 1000.0);
  EXPECT_EQ(read.unreadSettledCount, 0);

  // %2 came without a read state, so marking it builds one, keyed by node, colon and pane id and
  // without a settled time.
  h.mesh->markPaneReadLocally(QStringLiteral("box"), QStringLiteral("%2"));
  const PaneReadState& fresh = *h.machine("c1")->hubData.briefings.find(QStringLiteral("%2"))->readState;
  EXPECT_EQ(fresh.paneKey, QStringLiteral("box:%2"));
  EXPECT_EQ(fresh.latestSettledAt, std::nullopt);

  const int publishes = h.publishes;
  // %1 is already read and the clock has not moved, so nothing is published. The save count is
  // still the one from before the first mark.
  h.mesh->markPaneReadLocally(QStringLiteral("box"), QStringLiteral("%1"));
  EXPECT_EQ(h.publishes, publishes);
  EXPECT_EQ(h.saves, saves);
}

}  // namespace
}  // namespace wendrake
