/*
 * Checks the path from raw fleet state to what the grid shows. buildMachineEntries joins saved
 * connections, the mesh and the attention ranking into ordered machines, projects and panes;
 * further functions flatten and sort those panes for the table, hand on addresses and folders, and
 * pick thumbnails. The tests feed it fixtures dated against kGridNowMs and pass the same value as
 * now, so tiers depend only on the ages given.
 */
#include <gtest/gtest.h>

#include <random>

#include "app/screens/command_grid/grid_navigation.h"
#include "app/screens/command_grid/machine_entries.h"
#include "app/services/attention/queue_ranker.h"
#include "tests/app/screens/command_grid/grid_fixtures.h"

namespace wendrake {
namespace {

using testing::GridPaneSpec;
using testing::GridSessionSpec;
using testing::gridConnection;
using testing::gridMachine;
using testing::kGridNowMs;

QStringList names(const QList<MachineEntry>& entries) {
  QStringList out;
  for (const MachineEntry& e : entries) out << e.connection.name;
  return out;
}

TEST(MachineEntriesTest, TierBoundariesCountWholeUnits) {
  struct Row {
    qint64 ageSeconds;
    ActivityTier tier;
  };
  // Each boundary belongs to the later tier: 59 s is active now and 60 s recent, 3,599 s recent
  // and 3,600 s today, 86,340 s today and 86,400 s earlier. A negative age, a time slightly ahead
  // of now, counts as active now.
  const Row rows[] = {
      {-30, ActivityTier::activeNow},           {0, ActivityTier::activeNow},
      {59, ActivityTier::activeNow},            {60, ActivityTier::recent},
      {59 * 60 + 59, ActivityTier::recent},     {60 * 60, ActivityTier::today},
      {23 * 3600 + 59 * 60, ActivityTier::today}, {24 * 3600, ActivityTier::earlier},
  };
  for (const Row& row : rows) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(kGridNowMs - row.ageSeconds * 1000);
    EXPECT_EQ(activityTierFor(at, kGridNowMs), row.tier) << row.ageSeconds;
    // Part of a second short of the boundary still counts as the tier before.
    const QDateTime justUnder = at.addMSecs(1);
    if (row.ageSeconds == 60) {
      EXPECT_EQ(activityTierFor(justUnder, kGridNowMs), ActivityTier::activeNow);
    }
  }
}

TEST(MachineEntriesTest, BusyAttentionMakesAPaneLiveForUnder1800Seconds) {
  struct Row {
    std::optional<double> agentAgo;
    QString state;
    bool live;
  };
  // 1,799 s is the last second that counts and 1,800 s is already too old. A busy state without a
  // time is not live, nor is a fresh state other than busy.
  const Row rows[] = {{1799, "busy", true}, {1800, "busy", false}, {std::nullopt, "busy", false}, {10, "idle", false}};
  for (const Row& row : rows) {
    // The pane's own activity is 7,200 s old, which is "today" by itself, so only the attention
    // item can lift the project to active now.
    MachineState m = gridMachine("c1", {{"dev", {{"%1", 0, 0, 7200}}}});
    AttentionItem item;
    item.paneId = "%1";
    item.agentState = row.state;
    // Kept in seconds as a double, unlike the milliseconds of kGridNowMs, hence the division by
    // 1000.0.
    if (row.agentAgo) item.agentStateAt = kGridNowMs / 1000.0 - *row.agentAgo;
    m.hubData.attentionItems.push_back(item);
    MeshState mesh;
    mesh.machines.insert("c1", m);
    const auto entries = buildMachineEntries({gridConnection("c1", "one")}, mesh, {}, kGridNowMs);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].livePaneIds.contains("%1"), row.live) << row.agentAgo.value_or(-1);
    // A live pane lifts its project to "Active now", whatever its age.
    EXPECT_EQ(entries[0].sessions[0].tier, row.live ? ActivityTier::activeNow : ActivityTier::today);
  }
}

TEST(MachineEntriesTest, OrdersMachinesProjectsAndPanes) {
  MeshState mesh;
  // Gamma and beta are both active now, so their lower-cased names decide and beta comes first
  // although Gamma is more recent. At 90,000 s, 25 hours, "old" falls into the earliest tier and
  // goes last.
  mesh.machines.insert("b", gridMachine("b", {{"Gamma", {{"%1", 0, 0, 10}}}, {"beta", {{"%2", 0, 0, 20}}},
                                              {"old", {{"%3", 0, 0, 90'000}}}}));
  mesh.machines.insert("a", gridMachine("a", {{"x", {{"%1", 0, 0, 10}}}}));
  // This machine has a session in its tree, but being offline it must end up with no projects and
  // no last activity. Its name would otherwise put it first.
  mesh.machines.insert("off", gridMachine("off", {{"y", {{"%1", 0, 0, 10}}}}, MachineLiveness::offline));
  // Panes: an unranked active pane, an unranked pane in window 1, two in window 0, one ranked.
  mesh.machines.insert("p", gridMachine("p", {{"work",
                                               {{"%10", 1, 0, 5}, {"%11", 0, 1, 5}, {"%12", 0, 0, 5},
                                                {"%13", 2, 0, 5, true}, {"%14", 3, 0, 5}}}}));
  const QList<Connection> connections{gridConnection("off", "Aardvark"), gridConnection("b", "Beta"),
                                      gridConnection("a", "alpha"), gridConnection("p", "panes")};
  AttentionItem ranked;
  ranked.node = "panes";
  ranked.paneId = "%14";
  // The item names its machine by hub node, "panes", and the resolver turns that into connection
  // "p". That works because gridConnection uses the name as hub node name.
  const AttentionQueueRanker ranker({ranked}, PaneKeyResolver(connections));
  EXPECT_EQ(ranker.sortRank("p", "%14"), 0);
  EXPECT_EQ(ranker.sortRank("p", "%10"), kUnrankedPane);

  const auto entries = buildMachineEntries(connections, mesh, ranker, kGridNowMs);
  // With projects first (names lower-cased), the offline machine without projects last.
  EXPECT_EQ(names(entries), (QStringList{"alpha", "Beta", "panes", "Aardvark"}));
  EXPECT_FALSE(entries[3].lastActivity.has_value());
  EXPECT_TRUE(entries[3].sessions.isEmpty());
  QStringList projects;
  for (const SessionGroup& s : entries[1].sessions) projects << s.name;
  EXPECT_EQ(projects, (QStringList{"beta", "Gamma", "old"}));
  EXPECT_EQ(entries[1].sessions[2].tier, ActivityTier::earlier);
  QStringList panes;
  for (const MeshPane& p : entries[2].sessions[0].panes) panes << p.pane.id;
  // Rank comes first (%14), then the active pane (%13), then window and index: %12 at 0/0, %11 at
  // 0/1, %10 at 1/0. The specs list them in another order, so an unsorted result would fail.
  EXPECT_EQ(panes, (QStringList{"%14", "%13", "%12", "%11", "%10"}));
}

TEST(MachineEntriesTest, EqualKeysKeepTheirInputOrderAcrossRebuilds) {
  // Same names up to case, same tiers: only the input order tells them apart.
  MeshState mesh;
  mesh.machines.insert("m1", gridMachine("m1", {{"Dev", {{"%1", 0, 0, 5}}}, {"dev", {{"%2", 0, 0, 5}}},
                                                {"DEV", {{"%3", 0, 0, 5}}}}));
  mesh.machines.insert("m2", gridMachine("m2", {{"a", {{"%1", 0, 0, 5}}}}));
  mesh.machines.insert("m3", gridMachine("m3", {{"a", {{"%1", 0, 0, 5}}}}));
  // m2 stands before m1 on purpose: machines taken in the order of the mesh's keys would give m1
  // first and fail.
  const QList<Connection> connections{gridConnection("m2", "Twin"), gridConnection("m1", "twin"),
                                      gridConnection("m3", "TWIN")};
  // Repeated because the grid is rebuilt with each update, and tied entries that changed places
  // between rebuilds would make tiles jump.
  for (int i = 0; i < 10; ++i) {
    const auto entries = buildMachineEntries(connections, mesh, {}, kGridNowMs);
    EXPECT_EQ(names(entries), (QStringList{"Twin", "twin", "TWIN"}));
    QStringList projects;
    for (const SessionGroup& s : entries[1].sessions) projects << s.name;
    EXPECT_EQ(projects, (QStringList{"Dev", "dev", "DEV"}));
  }
}

TEST(MachineEntriesTest, AccessKeyNamesTheRecordStateOrTheSortedIds) {
  using Account = AsyncValue<std::optional<AccountInfo>>;
  // While the record is loading or has failed, the key spells out that state and holds no ids.
  EXPECT_EQ(accountAccessKey(AuthStatus::authenticated, Account::loading()),
            "authenticated:loading=true:error=false");
  EXPECT_EQ(accountAccessKey(AuthStatus::authenticated, Account::error("boom")),
            "authenticated:loading=false:error=true");
  AccountInfo info;
  auto machine = [](const char* id, std::optional<qint64> revoked) {
    AccountMachineInfo m;
    m.machineId = id;
    m.revokedAt = revoked;
    return m;
  };
  // " alpha " is trimmed, the ids are sorted and joined with "|", and "gone" is left out because
  // it has a revocation time. The result is "alpha|zeta" whatever order the machines came in.
  info.machines = {machine("zeta", std::nullopt), machine(" alpha ", std::nullopt), machine("gone", 5)};
  EXPECT_EQ(accountAccessKey(AuthStatus::authenticated, Account::data(info)), "authenticated:alpha|zeta");
  // Without active ids nothing is in scope.
  AccountInfo none;
  EXPECT_TRUE(accountScopedConnections({gridConnection("c", "c")}, Account::data(none)).isEmpty());
  // Only "zeta" is both saved and active in the account; "c" is saved but unknown to it.
  EXPECT_EQ(accountScopedConnections({gridConnection("zeta", "z"), gridConnection("c", "c")}, Account::data(info)).size(),
            1);
}

TEST(MachineEntriesTest, TableSortsEachColumnBothWaysStably) {
  MeshState mesh;
  // The commands cover the awkward values: two equal ones, an empty one, and one with a capital
  // letter.
  mesh.machines.insert("m", gridMachine("m", {{"s2", {{"%1", 0, 0, 50, false, false, "vim"},
                                                      {"%2", 1, 0, 10, false, false, ""},
                                                      {"%3", 0, 1, 30, false, false, "Zsh"}}},
                                             {"s1", {{"%4", 0, 0, 20, false, false, "vim"}}}}));
  const auto entries = buildMachineEntries({gridConnection("m", "m")}, mesh, {}, kGridNowMs);
  // Flattens anew for each call, so no sort starts from the result of the one before.
  auto order = [&](SortColumn column, bool ascending) {
    QStringList out;
    for (const FlatPane& p : sortPanes(flattenPanes(entries), column, ascending)) out << p.pane->pane.id;
    return out;
  };
  // Flattened order: s1 (%4), then s2's panes by window and index (%1, %3, %2).
  EXPECT_EQ(order(SortColumn::command, true), (QStringList{"%2", "%3", "%4", "%1"}));
  // Descending isn't the ascending list reversed. The two vim panes keep their flattened order, %4
  // before %1, in both directions. Case counts, so "Zsh" sorts below "vim", and the empty command
  // is lowest.
  EXPECT_EQ(order(SortColumn::command, false), (QStringList{"%4", "%1", "%3", "%2"}));
  EXPECT_EQ(order(SortColumn::session, true), (QStringList{"%4", "%1", "%3", "%2"}));
  EXPECT_EQ(order(SortColumn::session, false), (QStringList{"%1", "%3", "%2", "%4"}));
  EXPECT_EQ(order(SortColumn::window, true), (QStringList{"%4", "%1", "%3", "%2"}));
  // Only the window number is compared: %4, %1 and %3 all sit in window 0 and stay in flattened
  // order, even though %3 has a higher pane index than %1.
  EXPECT_EQ(order(SortColumn::window, false), (QStringList{"%2", "%4", "%1", "%3"}));
  // Descending means newest first: ages of 10, 20, 30 and 50 seconds.
  EXPECT_EQ(order(SortColumn::lastActive, false), (QStringList{"%2", "%4", "%3", "%1"}));
  EXPECT_EQ(order(SortColumn::lastActive, true), (QStringList{"%1", "%3", "%4", "%2"}));

  SortColumn column = SortColumn::lastActive;
  bool ascending = false;
  // Choosing another column sets that column's own starting direction, ascending for command and
  // descending for last activity. Choosing the same column again flips it.
  selectSortColumn(SortColumn::command, column, ascending);
  EXPECT_EQ(column, SortColumn::command);
  EXPECT_TRUE(ascending);
  selectSortColumn(SortColumn::lastActive, column, ascending);
  EXPECT_FALSE(ascending);  // newest first
  selectSortColumn(SortColumn::lastActive, column, ascending);
  EXPECT_TRUE(ascending);
}

}  // namespace
}  // namespace wendrake

namespace wendrake {
namespace {

// What a project and a machine hand on when they are opened: their panes' addresses
// in pane order, the machine's tmux-active pane, and the project's folder for new work.
TEST(MachineEntriesTest, ProjectsAndMachinesHandOnTheirAddressesActivePaneAndFolder) {
  // Both projects are equally recent, so they stand by name, api before web. In api the active
  // pane %2 comes ahead of %1, although its window number is higher.
  MeshState mesh;
  mesh.machines.insert("c1", gridMachine("c1", {{"api", {{"%1", 0, 0, 5}, {"%2", 1, 0, 5, true}}},
                                                {"web", {{"%3", 0, 0, 5}}}}));
  QList<MachineEntry> entries = buildMachineEntries({gridConnection("c1", "box")}, mesh,
                                                    AttentionQueueRanker(QList<AttentionItem>{}, PaneKeyResolver()),
                                                    kGridNowMs);
  ASSERT_EQ(entries.size(), 1);
  // Taken by reference, as is the project below, so that the folders set further down change the
  // entry itself.
  MachineEntry& entry = entries.front();
  ASSERT_EQ(entry.sessions.size(), 2);
  SessionGroup& api = entry.sessions[0];
  ASSERT_EQ(api.name, QStringLiteral("api"));
  auto refs = [](const std::vector<PaneAddress>& addresses) {
    QStringList out;
    for (const PaneAddress& a : addresses) out << a.session + '/' + QString::number(a.window) + '/' + a.paneId();
    return out;
  };
  EXPECT_EQ(refs(gridSessionPaneAddresses("c1", api)), (QStringList{"api/1/%2", "api/0/%1"}));
  // The machine's addresses are its projects' lists one after the other, each in its own pane
  // order.
  EXPECT_EQ(refs(gridMachinePaneAddresses(entry)), (QStringList{"api/1/%2", "api/0/%1", "web/0/%3"}));
  EXPECT_EQ(gridActivePaneForMachine(entry), std::optional<PaneRef>(PaneRef{"c1", "%2"}));

  // The folder: the tmux-active pane's when it has one, else the first pane's that has one.
  EXPECT_EQ(gridSessionCwd(api), std::nullopt);
  // panes[1] is %1, the pane that isn't active. Its folder is used for as long as the active pane,
  // panes[0], has none.
  api.panes[1].pane.currentPath = QStringLiteral("/src/api");
  EXPECT_EQ(gridSessionCwd(api), std::optional<QString>("/src/api"));
  api.panes[0].pane.currentPath = QStringLiteral("/src/api/active");
  EXPECT_EQ(gridSessionCwd(api), std::optional<QString>("/src/api/active"));
  // An emptied path counts as no folder, so the choice goes back to %1's.
  api.panes[0].pane.currentPath = QString();
  EXPECT_EQ(gridSessionCwd(api), std::optional<QString>("/src/api"));
}

TEST(MachineEntriesTest, ThumbnailUrlsAreMadeAbsoluteAgainstTheHubBase) {
  const QString base = "https://h";
  // With or without a leading slash or spaces around it, a relative path is joined by exactly one
  // slash. An address that is already complete is left alone.
  EXPECT_EQ(gridAbsoluteHubUrl(base, "/thumbs/a.png"), "https://h/thumbs/a.png");
  EXPECT_EQ(gridAbsoluteHubUrl(base, " thumbs/a.png "), "https://h/thumbs/a.png");
  EXPECT_EQ(gridAbsoluteHubUrl(base, "https://cdn/a.png"), "https://cdn/a.png");

  MeshState mesh;
  // Takes the machine by value and returns the changed copy, so calls can be chained. The
  // thumbnail hangs on a pane's briefing, and the briefing's session name is what ties it to a
  // project.
  auto withThumb = [](MachineState m, const QString& pane, const QString& session, const QString& url, double at) {
    PaneStateProjection p;
    p.sessionName = session;
    SessionThumbnailProjection t;
    t.url = url;
    t.updatedAt = at;
    p.sessionThumbnail = t;
    m.hubData.briefings.insert(pane, p);
    return m;
  };
  // The machines have no sessions in their trees, so the lookup can succeed only through the
  // briefings.
  MachineState own = testing::gridMachine("a", {});
  own = withThumb(own, "%1", "dev", "/old.png", 1);
  own = withThumb(own, "%2", "dev", "/new.png", 2);
  // The blank address has the latest time, 9, yet must be passed over; among the usable ones
  // /new.png at 2 beats /old.png at 1.
  own = withThumb(own, "%3", "dev", "  ", 9);
  mesh.machines.insert("a", own);
  mesh.machines.insert("b", withThumb(testing::gridMachine("b", {}), "%1", "ops", "/ops.png", 1));
  EXPECT_EQ(gridThumbnailForSession("a", mesh, "dev")->url, "/new.png");
  // A machine without one borrows another machine's thumbnail of the same session.
  EXPECT_EQ(gridThumbnailForSession("a", mesh, "ops")->url, "/ops.png");
  EXPECT_FALSE(gridThumbnailForSession("a", mesh, "none"));
}

}  // namespace
}  // namespace wendrake
