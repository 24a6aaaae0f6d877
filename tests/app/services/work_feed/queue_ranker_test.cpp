// The attention queue: one item per pane in the fleet's order, its ranks under the
// names a machine goes by, the best pane of a machine, session or window, and the
// preloader's list following it.
#include "app/models/mesh_state.h"
#include "app/providers/connection_preloader_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/queue_ranker_provider.h"
#include "app/services/attention/queue_ranker.h"
#include "tests/app/services/work_feed/work_feed_fixture.h"

namespace wendrake {
namespace {

AttentionItem rankItem(const QString& id, const QString& node, const QString& pane, const QString& session = "main",
                       qint64 window = 0) {
  AttentionItem item;
  item.id = id;
  item.node = node;
  item.paneId = pane;
  item.sessionName = session;
  item.windowIndex = window;
  return item;
}

QStringList idsOf(const QList<AttentionItem>& items) {
  QStringList out;
  for (const AttentionItem& item : items) out << item.id;
  return out;
}

// The first connection can be found under laptop or node-1, the second under desk only. No
// connection answers to stranger.
PaneKeyResolver rankResolver() {
  return PaneKeyResolver({Connection{.id = "c1", .name = "laptop", .hubNodeName = QStringLiteral("node-1")},
                          Connection{.id = "c2", .name = "desk"}});
}

TEST(AttentionQueueRankerTest, OneItemPerPaneRankedInFleetOrderAndLookedUpUnderEveryName) {
  // Items naming one pane under different machine names collapse into the first of them, so the
  // order given here decides which id stands for the pane.
  const AttentionQueueRanker ranker(
      {rankItem("a", "node-1", "%1"), rankItem("b", "laptop", "%1"), rankItem("c", "desk", "%1", "ops", 2),
       rankItem("d", "stranger", "%1"), rankItem("e", "stranger", "%1"), rankItem("f", "node-1", "%2", "main", 1)},
      rankResolver());
  // "b" is the same pane of c1 as "a" under another name; "e" repeats "d".
  EXPECT_EQ(idsOf(ranker.actionable()), (QStringList{"a", "c", "d", "f"}));
  struct Case {
    const char* connection;
    const char* pane;
    std::optional<int> rank;
  };
  // Ranks are positions in the list without repeats: a is 0, c is 1, d is 2 and f is 3. Item d
  // takes a place although its machine matches no connection, so f is not 2.
  const Case cases[] = {
      {"c1", "%1", 0}, {"c2", "%1", 1}, {"c1", "%2", 3}, {"c2", "%9", std::nullopt}, {"nope", "%1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ranker.rankOf(c.connection, c.pane), c.rank) << c.connection << c.pane;
    // The sort rank is the same number, with a fixed value in place of none, so panes outside the
    // queue can be sorted too.
    EXPECT_EQ(ranker.sortRank(c.connection, c.pane), c.rank.value_or(kUnrankedPane)) << c.connection << c.pane;
  }
  EXPECT_EQ(ranker.connectionForItem(rankItem("d", "stranger", "%1")), std::nullopt);
  // Resolved from the node name alone: the item with id x was never put in the queue.
  EXPECT_EQ(ranker.connectionForItem(rankItem("x", "laptop", "%1"))->id, QStringLiteral("c1"));

  EXPECT_EQ(idsOf(ranker.filter("c1")), (QStringList{"a", "f"}));
  EXPECT_EQ(idsOf(ranker.filter("c1", std::nullopt, 1)), (QStringList{"f"})) << "a window in any session";
  EXPECT_EQ(idsOf(ranker.filter("nope")), QStringList{});
  EXPECT_EQ(ranker.bestPaneForConnection("c2")->id, QStringLiteral("c"));
  EXPECT_EQ(ranker.bestPaneForSession("c2", "ops")->id, QStringLiteral("c"));
  // The only item of this connection is in session ops, so asking for another session finds
  // nothing instead of falling back to the machine's best pane.
  EXPECT_EQ(ranker.bestPaneForSession("c2", "main"), std::nullopt);
  EXPECT_EQ(ranker.bestPaneForWindow("c1", "main", 1)->id, QStringLiteral("f"));
  EXPECT_EQ(ranker.bestPaneForWindow("c1", "main", 5), std::nullopt);

  // An empty queue is valid: each pane is then unranked.
  const AttentionQueueRanker empty(QList<AttentionItem>{}, rankResolver());
  EXPECT_TRUE(empty.actionable().isEmpty());
  EXPECT_EQ(empty.sortRank("c1", "%1"), kUnrankedPane);
}

TEST(AttentionQueueRankerTest, TheFleetsOrderPutsUnseenItemsFirstOldestFirst) {
  MeshState fleet;
  MachineState machine;
  machine.connectionId = "c1";
  AttentionItem seen = rankItem("seen", "laptop", "%1");
  seen.timestamp = 10;
  // The time of seeing is what sends this item behind the unseen ones, although its timestamp of
  // 10 is the earliest.
  seen.seenAt = 11;
  AttentionItem newer = rankItem("newer", "laptop", "%2");
  newer.timestamp = 30;
  AttentionItem older = rankItem("older", "laptop", "%3");
  older.timestamp = 20;
  AttentionItem sameAsSeen = rankItem("again", "laptop", "%1");
  sameAsSeen.timestamp = 40;
  // The seen item comes first in the input, ahead of the unseen one for the same pane. Repeats
  // must therefore be dropped after sorting: the unseen items go 20, 30, 40, the seen one comes
  // last, and it is the one removed.
  machine.hubData.attentionItems = {seen, newer, older, sameAsSeen};
  fleet.machines.insert("c1", machine);
  const AttentionQueueRanker ranker(fleet, rankResolver());
  // Unseen "again" now leads the pane %1, so the seen item of that pane is dropped.
  EXPECT_EQ(idsOf(ranker.actionable()), (QStringList{"older", "newer", "again"}));
}

// Against the peers: the hub's pushed attention items reach the ranker and the
// connection preloader's list.
class AttentionRankerPeersTest : public testing::WorkFeedTmuxTest {};

TEST_F(AttentionRankerPeersTest, ThePushedItemsOfWaitingPanesAreQueuedForThePreloader) {
  const QString home = testing::freshFolder(QStringLiteral("rank-agent"));
  const QString first = newWindow(home, testing::standInAgentProgram() << QStringLiteral("demo-agent")
                                                                          << QStringLiteral("one"));
  const QString second = newWindow(home, testing::standInAgentProgram() << QStringLiteral("demo-agent")
                                                                           << QStringLiteral("two"));
  const std::optional<Connection> connection = fleetConnection();
  ASSERT_TRUE(connection);
  // The callback does nothing; holding the subscription keeps the list listened to until the test
  // ends.
  ProviderSubscription preloaded = container->listen(actionableAttentionItemsProvider, [](const QList<AttentionItem>&) {});
  // Each poll moves time by a second before it reads, so work that waits on timers gets to run. It
  // ends once both panes have an item.
  ASSERT_TRUE(settle(
      [&] {
        advance(Millis(1'000));
        return container->read(actionableAttentionItemsProvider).size() >= 2;
      },
      20000));
  const AttentionQueueRanker& ranker = container->read(queueRankerProvider);
  // The preloader's list must equal the ranker's queue in content and order, not just in size.
  EXPECT_EQ(ranker.actionable(), container->read(actionableAttentionItemsProvider));
  // Both ranks are asserted before they are dereferenced below. Which agent reports first is not
  // fixed, so the test asks only that the ranks differ.
  ASSERT_TRUE(ranker.rankOf(connection->id, first).has_value());
  ASSERT_TRUE(ranker.rankOf(connection->id, second).has_value());
  EXPECT_NE(*ranker.rankOf(connection->id, first), *ranker.rankOf(connection->id, second));
  // All queued items belong to the one machine here, so its best pane is the head of the whole
  // queue.
  EXPECT_EQ(ranker.bestPaneForConnection(connection->id)->paneId, ranker.actionable().first().paneId);
  for (const AttentionItem& item : ranker.actionable()) EXPECT_EQ(item.event, QStringLiteral("notify"));
}

}  // namespace
}  // namespace wendrake
