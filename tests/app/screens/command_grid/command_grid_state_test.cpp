/*
 * Checks the command grid's logic without drawing any UI: which body the screen shows, how view
 * flags persist, when timers ask for a tree refresh or age the cached entries, which pane set is
 * published, and which panes were focused. Tests of timers run on a fake clock installed by a
 * shared fixture, so time moves only when a test advances it. Fleet data comes from fixture
 * builders whose pane ages count back from one fixed moment. The last test drives the entry cache
 * with seeded random schedules and compares it with a fresh build.
 */
#include <gtest/gtest.h>

#include <random>

#include "app/screens/command_grid/command_grid_state.h"
#include "app/services/attention/queue_ranker.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/screens/command_grid/grid_fixtures.h"

namespace wendrake {
namespace {

using testing::gridConnection;
using testing::gridMachine;
using testing::kGridNowMs;

TEST(CommandGridStateTest, BodyTableTakesTheFirstRowThatApplies) {
  using S = AuthStatus;
  using R = AccountRecordPhase;
  // The baseline passes each gate and yields the plain grid. Every row alters a copy of it, so a
  // row's result comes from the fields that row names.
  GridBodyInputs ready{.status = S::authenticated, .record = R::available, .hasSavedConnections = true,
                       .hasEntries = true, .hasPanes = true};
  struct Row {
    const char* name;
    GridBodyInputs in;
    GridBody body;
  };
  // Copies the baseline before changing it, so no row can leak its edits into the next.
  auto with = [&](auto change) {
    GridBodyInputs in = ready;
    change(in);
    return in;
  };
  // Some rows set two conditions at once to pin down precedence. A revoked account with the query
  // "x" gives signedOut, so the account check comes before search. Loading connections gives
  // loadingServers only when none are saved; with some saved the grid stays up.
  const Row rows[] = {
      {"search", with([](auto& in) { in.searchQuery = " dev "; }), GridBody::search},
      {"blank search", with([](auto& in) { in.searchQuery = "   "; }), GridBody::grid},
      {"wall", with([](auto& in) { in.tilesView = in.supportsTiles = true; }), GridBody::wall},
      {"tiles stored but unsupported", with([](auto& in) { in.tilesView = true; }), GridBody::grid},
      {"restoring", with([](auto& in) { in.status = S::restoring; }), GridBody::checkingAccount},
      {"signing in", with([](auto& in) { in.status = S::signingIn; }), GridBody::checkingAccount},
      {"record loading", with([](auto& in) { in.record = R::loading; }), GridBody::checkingMachineAccess},
      {"record failed", with([](auto& in) { in.record = R::failed; }), GridBody::recordFailed},
      {"connections loading", with([](auto& in) { in.connectionsLoading = true, in.hasSavedConnections = false; }),
       GridBody::loadingServers},
      {"loading with some saved", with([](auto& in) { in.connectionsLoading = true; }), GridBody::grid},
      {"connections failed", with([](auto& in) { in.connectionsFailed = true; }), GridBody::serversFailed},
      {"no entries", with([](auto& in) { in.hasEntries = in.hasPanes = false; }), GridBody::empty},
      {"no panes", with([](auto& in) { in.hasPanes = false; }), GridBody::noPanes},
      {"table", with([](auto& in) { in.tableView = true; }), GridBody::table},
      {"grid", ready, GridBody::grid},
      {"signed out", with([](auto& in) { in.status = S::unauthenticated; }), GridBody::signedOut},
      {"revoked", with([](auto& in) { in.status = S::revoked; }), GridBody::signedOut},
      {"account required", with([](auto& in) { in.status = S::accountRequired; }), GridBody::signedOut},
      {"search signed out", with([](auto& in) { in.status = S::revoked, in.searchQuery = "x"; }), GridBody::signedOut},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row name tells
  // which one failed.
  for (const Row& row : rows) EXPECT_EQ(gridBodyFor(row.in), row.body) << row.name;
}

TEST(CommandGridStateTest, ViewFlagsSurviveARestart) {
  // The disk outlives both stores. It stands for what remains after a restart, while each store
  // opened on it is new.
  auto disk = std::make_shared<MemoryPreferenceBackend::Disk>();
  {
    // The inner scope destroys the state and then its store before the second open, so the later
    // reads can only come from the disk. The state takes a raw pointer, so the store must be
    // declared first and outlive it.
    auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk)).value());
    CommandGridState state(prefs.get());
    EXPECT_FALSE(state.tableView());
    EXPECT_FALSE(state.tilesView());
    state.toggleTableView();
    state.activateTilesView();
  }
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk)).value());
  CommandGridState again(prefs.get());
  EXPECT_TRUE(again.tableView());
  EXPECT_TRUE(again.tilesView());
  again.toggleTilesView();
  // Turning the view off stores an explicit false; a removed key would read back as an empty
  // optional and fail here.
  EXPECT_EQ(prefs->getBool(kCommandGridTilesViewKey), std::optional<bool>(false));
}

// Swaps the process-wide clock for a fake one during each test and puts the previous one back
// afterwards. States are created inside test bodies, so they are built after the swap and
// destroyed before the restore.
class GridStallTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = Clock::install(&clock_); }
  void TearDown() override { Clock::install(previous_); }
  FakeClock clock_;
  Clock* previous_ = nullptr;
};

TEST_F(GridStallTest, AStalledTreeRefreshesEveryFiveSecondsOnlyWhileAMachineIsNotOnline) {
  // A null preference store is accepted; this test needs only the timers.
  CommandGridState state(nullptr);
  int generation = 7;
  bool notOnline = true;
  std::vector<qint64> refreshes;
  int ticks = 0;
  state.startTimers({.generation = [&] { return generation; },
                     .fleetNotOnline = [&] { return notOnline; },
                     .refreshTree = [&] { refreshes.push_back(clock_.monotonic().count()); },
                     .refreshTick = [&] { ++ticks; }});
  // 5 s: the generation is new; 10 s: unchanged for 5 s; 15 s: 10 s unchanged.
  clock_.advance(Millis(14999));
  EXPECT_TRUE(refreshes.empty());
  clock_.advance(Millis(1));
  EXPECT_EQ(refreshes, (std::vector<qint64>{15000}));
  // A single advance runs each check that falls due on the way, with the clock reading that
  // check's own time. That is why one 10 s step records both 20000 and 25000.
  clock_.advance(Millis(10000));
  EXPECT_EQ(refreshes, (std::vector<qint64>{15000, 20000, 25000}));
  // A new snapshot starts the wait again.
  generation = 8;
  // The check at 30 s first sees generation 8 and the one at 35 s finds it unchanged for 5 s, so
  // there is still no request. The next comes at 40 s, after 10 s unchanged.
  clock_.advance(Millis(10000));
  EXPECT_EQ(refreshes.size(), 3u);
  clock_.advance(Millis(5000));
  EXPECT_EQ(refreshes.back(), 40000);
  // An online fleet never asks.
  notOnline = false;
  clock_.advance(Millis(30000));
  EXPECT_EQ(refreshes.back(), 40000);
  EXPECT_EQ(ticks, 2);  // 30 s and 60 s
  // After stopping, a further 60 s would have covered two more refresh ticks, so an unchanged
  // count shows the timer is really gone.
  state.stopTimers();
  clock_.advance(Millis(60000));
  EXPECT_EQ(ticks, 2);
}

TEST_F(GridStallTest, TheRefreshTickMovesAProjectToTheNextTier) {
  CommandGridState state(nullptr);
  MeshState mesh;
  mesh.machines.insert("m", gridMachine("m", {{"dev", {{"%1", 0, 0, 0}}}}));
  const QList<Connection> connections{gridConnection("m", "m")};
  // The callback does nothing, so the rebuild seen after the tick is the state's own doing and
  // doesn't depend on the caller.
  state.startTimers({.refreshTick = [] {}});
  auto tier = [&](qint64 now) { return state.entriesFor(connections, mesh, "k", {}, now)[0].sessions[0].tier; };
  // The pane was last active at kGridNowMs; each build names its own now.
  EXPECT_EQ(tier(kGridNowMs + 50'000), ActivityTier::activeNow);
  // Same inputs: the cache holds the old tier.
  EXPECT_EQ(tier(kGridNowMs + 70'000), ActivityTier::activeNow);
  EXPECT_EQ(state.entryBuilds(), 1);
  // The passing of time alone doesn't invalidate the cache, since now isn't one of the compared
  // inputs. The tick does, and the next entriesFor call rebuilds with the now it is given: 80 s of
  // inactivity falls in the recent tier.
  clock_.advance(kGridRefreshInterval);
  EXPECT_EQ(tier(kGridNowMs + 80'000), ActivityTier::recent);
  EXPECT_EQ(state.entryBuilds(), 2);
  // A new access key rebuilds at once, with the same connections and fleet.
  EXPECT_EQ(state.entriesFor(connections, mesh, "k2", {}, kGridNowMs).size(), 1);
  EXPECT_EQ(state.entryBuilds(), 3);
}

TEST(CommandGridStateTest, PaneSetFollowsTheGridUnlessTheTilesChoseIt) {
  MeshState mesh;
  mesh.machines.insert("m", gridMachine("m", {{"dev", {{"%1", 0, 0, 5}, {"%2", 1, 0, 5}}}}));
  const auto entries = buildMachineEntries({gridConnection("m", "m")}, mesh, {}, kGridNowMs);
  CurrentPaneSet current;
  // With no current panes the grid's two are published. The last flag only selects the source
  // label, table or commandGrid.
  auto sync = gridPaneSetSync(entries, current, false, false);
  ASSERT_TRUE(sync);
  ASSERT_EQ(sync->panes.size(), 2u);
  EXPECT_TRUE(sync->panes[1].sameLocation({{"m", "%2"}, "dev", 1}));
  EXPECT_EQ(sync->source, CurrentPaneSetSource::commandGrid);
  EXPECT_EQ(gridPaneSetSync(entries, current, false, true)->source, CurrentPaneSetSource::table);
  // The current set holds one pane and the grid two, so the contents differ. The empty result
  // below therefore comes from the third flag combined with the queue source; clearing the flag,
  // or changing the source to table, brings the sync back.
  current.panes = {{{"m", "%1"}, "dev", 0}};
  current.source = CurrentPaneSetSource::queue;
  EXPECT_FALSE(gridPaneSetSync(entries, current, true, false));
  EXPECT_TRUE(gridPaneSetSync(entries, current, false, false));
  current.source = CurrentPaneSetSource::table;
  EXPECT_TRUE(gridPaneSetSync(entries, current, true, false));
}

TEST(CommandGridStateTest, EachPaneIsFocusedOncePerScreen) {
  CommandGridState state(nullptr);
  EXPECT_TRUE(state.markFocused("m", "%1"));
  EXPECT_FALSE(state.markFocused("m", "%1"));
  // Pane ids repeat across machines, so the key joins machine and pane, as in "m:%1" and "n:%1".
  EXPECT_TRUE(state.markFocused("n", "%1"));
  EXPECT_EQ(state.focusedProjectionKeys(), (QSet<QString>{"m:%1", "n:%1"}));
}

// Random schedules of fleet changes, clock moves, key and connection changes: the
// cached entries always equal a build of the current inputs at the time of the last
// rebuild (no input change is missed), that time is never more than one refresh
// interval old, and nothing is rebuilt while no input changed and no tick ran.
TEST_F(GridStallTest, CachedEntriesFollowTheInputsUnderRandomSchedules) {
  // Fixed seeds make each schedule repeatable, and the seed and step in a failure message are
  // enough to find it again. The fake clock runs on from seed to seed, while the state and its
  // inputs start afresh.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    CommandGridState state(nullptr);
    int ticks = 0;
    state.startTimers({.refreshTick = [&] { ++ticks; }});
    const qint64 base = kGridNowMs + clock_.monotonic().count();
    MeshState mesh;
    QList<Connection> connections{gridConnection("a", "a"), gridConnection("b", "b")};
    QString key = "k0";
    qint64 builtAt = 0;
    for (int step = 0; step < 60; ++step) {
      // Set when a step writes an input, even if the new value happens to equal the old one. A
      // rebuild is then permitted but not demanded.
      bool changed = false;
      const int ticksBefore = ticks;
      switch (rng() % 5) {
        case 0: {
          const QString id = rng() % 2 ? "a" : "b";
          const qint64 age = static_cast<qint64>(rng() % 100'000);
          mesh.machines.insert(id, gridMachine(id, {{QString("s%1").arg(rng() % 3), {{"%1", 0, 0, age}}}}));
          changed = true;
          break;
        }
        case 1:
          // Moves of up to 39,999 ms land on either side of a refresh tick, so both reuse and
          // expiry get exercised.
          clock_.advance(Millis(static_cast<int>(rng() % 40'000)));
          break;
        case 2:
          key = QString("k%1").arg(rng() % 2);
          changed = true;
          break;
        case 3:
          // Machine b may leave the connections while its data stays in the mesh, so the entries
          // must follow the connection list too.
          connections = rng() % 2 ? QList<Connection>{gridConnection("a", "a")}
                                  : QList<Connection>{gridConnection("a", "a"), gridConnection("b", "b")};
          changed = true;
          break;
        default:
          break;
      }
      const qint64 now = base + clock_.monotonic().count();
      const int before = state.entryBuilds();
      const QList<MachineEntry> cached = state.entriesFor(connections, mesh, key, {}, now);
      // The build counter reveals whether this call rebuilt. If it didn't, builtAt keeps the
      // earlier time, and the comparison below uses current inputs with that older time, which
      // exposes any input change the cache missed.
      if (state.entryBuilds() != before) builtAt = now;
      ASSERT_EQ(cached, buildMachineEntries(connections, mesh, {}, builtAt)) << "seed " << seed << " step " << step;
      ASSERT_LE(now - builtAt, kGridRefreshInterval.count()) << "seed " << seed << " step " << step;
      // Step 0 is exempt because the first call has nothing cached and must build.
      if (!changed && ticks == ticksBefore && step > 0) {
        ASSERT_EQ(state.entryBuilds(), before) << "seed " << seed << " step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace wendrake
