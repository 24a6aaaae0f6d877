// The command grid against the test hub and a tmux-backed test daemon: the demo
// machine's projects and panes are listed, each pane row is announced to the hub
// once, a pane row opens its terminal screen, and the status screens, the table and
// the grid with scripted machines are rendered for a look; the search box asks the
// hub's unified work search and shows live panes and resume results.
#include <QCoreApplication>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>

#include "app/components/terminal_pane_row.h"
#include "app/components/menu_button.h"
#include "app/components/terminal_session_tile.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/hub_provider.h"
#include "app/screens/command_grid/command_grid_screen.h"
#include "app/screens/work_launch/start_new_work_sheet.h"
#include "app/screens/command_grid/command_grid_state.h"
#include "app/screens/command_grid/grid_machine_list.h"
#include "app/screens/command_grid/grid_status_screens.h"
#include "app/screens/command_grid/quiet_panes_fold.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/workspace/workspace_wall.h"
#include "app/providers/current_pane_set_provider.h"
#include "app/services/session/current_pane_set.h"
#include "app/providers/pane_open_router_provider.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "app/components/pane_tile.h"
#include "app/components/resume_result_tile.h"
#include "tests/peers/hub_work_routes.h"
#include "tests/peers/tmux_work_index.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_fleet_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

class CommandGridRoad : public testing::TmuxFleetTest {
 protected:
  void SetUp() override {
    TmuxFleetTest::SetUp();
    if (HasFatalFailure()) return;
    std::vector<Override> overrides = moreOverrides();
    overrides.push_back(overrideWithValue(directRouteAllowsLoopbackProvider, true));
    connectSignedInAs(QStringLiteral("ada"), std::move(overrides));
  }
  virtual std::vector<Override> moreOverrides() { return {}; }

  void TearDown() override {
    harness.reset();
    accountRecord = {};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runPendingMicrotasks();
    container.reset();
    TmuxFleetTest::TearDown();
  }

  void tmux(const QStringList& args) {
    const peers::TmuxCall call = daemon->tmux().run(args);
    ASSERT_TRUE(call.ok) << args.join(' ').toStdString() << ": " << call.err.toStdString();
  }

  // A second project "work" with two windows: 6 panes and 5, so with the demo pane
  // the grid has 12 rows.
  void addWorkProject() {
    tmux({"new-session", "-d", "-s", "work", "-x", "200", "-y", "60"});
    tmux({"new-window", "-t", "work"});
    for (int i = 0; i < 5; ++i) {
      tmux({"split-window", "-t", "work:0"});
      tmux({"select-layout", "-t", "work:0", "tiled"});
    }
    for (int i = 0; i < 4; ++i) {
      tmux({"split-window", "-t", "work:1"});
      tmux({"select-layout", "-t", "work:1", "tiled"});
    }
  }

  CommandGridScreen* mountGrid() {
    accountRecord = container->listen(accountInfoProvider, [](const auto&) {});
    if (!fleetMachineListed())
      return nullptr;
    harness = std::make_unique<testing::WidgetHarness>(*container, QSize(900, 760));
    new OverlayHost(&harness->window());
    grid = new CommandGridScreen;
    navigator = harness->mount(new Navigator(grid, QStringLiteral("home")));
    return grid;
  }

  bool advanceUntil(const std::function<bool()>& done, int steps = 400) {
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      advance(Millis(50));
      harness->settle();
    }
    return done();
  }

  QList<TerminalPaneRow*> paneRows() const { return grid->findChildren<TerminalPaneRow*>(); }
  int focusCount() const { return static_cast<int>(hub.messagesOfType(QStringLiteral("focus")).size()); }

  ProviderSubscription accountRecord;
  std::unique_ptr<testing::WidgetHarness> harness;
  QPointer<Navigator> navigator;
  QPointer<CommandGridScreen> grid;
};

TEST_F(CommandGridRoad, ListsTheDemoMachineAnnouncesEachRowOnceAndOpensAPane) {
  addWorkProject();
  ASSERT_NE(mountGrid(), nullptr);
  // Idle shells are quiet: each window's tmux-active pane has a row, the others wait
  // in their project's fold and are announced only once it opens.
  ASSERT_TRUE(advanceUntil([&] { return paneRows().size() == 3; })) << paneRows().size() << " rows";
  ASSERT_TRUE(advanceUntil([&] { return focusCount() == 3; })) << focusCount() << " focus messages";
  advance(Millis(2000));
  EXPECT_EQ(focusCount(), 3);
  auto* fold = grid->findChild<QuietPanesFold*>();
  ASSERT_NE(fold, nullptr);
  EXPECT_EQ(fold->label(), QStringLiteral("9 quiet panes"));
  fold->setOpen(true);
  ASSERT_TRUE(advanceUntil([&] { return paneRows().size() == 12; })) << paneRows().size() << " rows";
  ASSERT_TRUE(advanceUntil([&] { return focusCount() == 12; })) << focusCount() << " focus messages";
  QSet<QString> announced;
  for (const peers::HubWsMessage& message : hub.messagesOfType(QStringLiteral("focus")))
    announced.insert(QString::fromStdString(message.json->value("pane_id", std::string())));
  EXPECT_EQ(announced.size(), 12);
  harness->renderToPng(QStringLiteral("command-grid-demo"));

  // Rebuilds (the table and back, the refresh tick) announce nothing again.
  ASSERT_TRUE(harness->click(QStringLiteral("grid-toggle-table")));
  ASSERT_TRUE(advanceUntil([&] { return harness->find<QWidget>(QStringLiteral("grid-table")) != nullptr; }));
  harness->renderToPng(QStringLiteral("command-grid-table"));
  ASSERT_TRUE(harness->click(QStringLiteral("grid-toggle-table")));
  ASSERT_TRUE(advanceUntil([&] { return paneRows().size() == 12; }));
  advance(Millis(31000));
  harness->settle();
  EXPECT_EQ(focusCount(), 12);

  // Unfold the demo project and open its pane.
  auto* tile = grid->findChild<TerminalSessionTile*>(QStringLiteral("grid-project-") + fleet->connectionId() +
                                                     QStringLiteral("/demo"));
  ASSERT_NE(tile, nullptr);
  tile->setExpanded(true);
  // The pane group unfolds over 160 ms.
  advance(Millis(200));
  harness->settle();
  auto* row = grid->findChild<TerminalPaneRow*>(QStringLiteral("grid-pane-row-") + fleet->connectionId() +
                                                QLatin1Char(':') + daemon->demoPaneId());
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return dynamic_cast<TerminalScreen*>(navigator->currentPage()) != nullptr; }));
  const TerminalScreenParams& params = dynamic_cast<TerminalScreen*>(navigator->currentPage())->params();
  EXPECT_EQ(params.connectionId, fleet->connectionId());
  EXPECT_EQ(params.sessionName, std::optional<QString>(QStringLiteral("demo")));
  EXPECT_EQ(params.lastWindowIndex, std::optional<int>(0));
  EXPECT_EQ(params.lastPaneId, std::optional<QString>(daemon->demoPaneId()));

  // Every control of the opened pane's header and rail is what a pointer at its
  // centre reaches: nothing laid over them swallows the clicks.
  auto* screen = dynamic_cast<TerminalScreen*>(navigator->currentPage());
  ASSERT_TRUE(advanceUntil([&] { return screen->findChild<QWidget*>(QStringLiteral("rail-narration")) != nullptr; }));
  advance(Millis(500));
  harness->settle();
  QWidget& window = harness->window();
  int checked = 0;
  for (QWidget* control : screen->findChildren<QWidget*>()) {
    if (!control->objectName().startsWith(QStringLiteral("rail-")) || !control->isVisible()) continue;
    const QPoint centre = control->mapTo(&window, control->rect().center());
    QWidget* hit = window.childAt(centre);
    QString chain;
    for (QWidget* w = hit; w; w = w->parentWidget()) chain += QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('(') + w->objectName() + QStringLiteral(") < ");
    EXPECT_TRUE(hit == control || control->isAncestorOf(hit))
        << control->objectName().toStdString() << " is covered by " << chain.toStdString();
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(CommandGridRoad, ScriptedMachinesShowAsOfflineAndWithoutProjects) {
  testing::FixtureMachine offline{.node = "cobalt", .nodeIp = "10.0.0.3", .hostId = "cobalt", .presence = "offline",
                                  .reachable = false, .daemonUp = false};
  testing::FixtureMachine empty{.node = "dune", .nodeIp = "10.0.0.4", .hostId = "dune"};
  fleet->setExtraMachines({offline, empty});
  ASSERT_NE(mountGrid(), nullptr);
  ASSERT_TRUE(advanceUntil([&] { return paneRows().size() == 1; }));
  ASSERT_TRUE(advanceUntil([&] { return grid->findChild<QWidget*>(QStringLiteral("grid-empty-machine")) != nullptr; }));
  harness->renderToPng(QStringLiteral("command-grid-scripted-machines"));
}

// The grid's search box against the hub's unified work search over the tmux server:
// a burst of keystrokes asks the hub once, the local rank shows meanwhile, and the
// hub's answer lists a live pane as its tile and an ended one as a resume result.
TEST_F(CommandGridRoad, SearchAsksTheHubOnceAndShowsLiveAndResumeTiles) {
  auto work = peers::installTmuxWorkService(hub, *daemon, *fleet, {});
  const QString folder = appFolders.path() + QStringLiteral("/ledger");
  ASSERT_TRUE(QDir().mkpath(folder));
  tmux({"new-session", "-d", "-s", "ledger", "-c", folder});
  tmux({"new-session", "-d", "-s", "ledger-old", "-c", folder});
  ASSERT_NE(mountGrid(), nullptr);
  auto fleetHas = [&](const QString& name) {
    for (TerminalSessionTile* tile : grid->findChildren<TerminalSessionTile*>())
      if (tile->objectName().endsWith(QLatin1Char('/') + name)) return true;
    return false;
  };
  ASSERT_TRUE(advanceUntil([&] { return fleetHas(QStringLiteral("ledger-old")); }));
  // Seen once by the hub's index, so its conversation outlives the pane.
  ASSERT_NE(work->index(), nullptr);
  work->index()->refresh();
  tmux({"kill-session", "-t", "=ledger-old"});
  ASSERT_TRUE(advanceUntil([&] { return !fleetHas(QStringLiteral("ledger-old")); }));
  const QString livePane = daemon->tmux().run({"display-message", "-p", "-t", "=ledger:", "#{pane_id}"}).out.trimmed();
  ASSERT_FALSE(livePane.isEmpty());

  auto* field = grid->findChild<QLineEdit*>(QStringLiteral("pane-search-edit"));
  ASSERT_NE(field, nullptr);
  hub.clearRequests();
  QTest::keyClicks(field, QStringLiteral("ledger"));
  harness->settle();
  // Before the hub answers, the local rank shows the live project's pane.
  EXPECT_NE(grid->findChild<PaneTile*>(QStringLiteral("grid-search-pane-") + livePane), nullptr);
  EXPECT_TRUE(hub.requestsTo(QStringLiteral("/v1/work/resume")).empty());
  auto resumeTile = [&] {
    for (ResumeResultTile* tile : grid->findChildren<ResumeResultTile*>())
      if (tile->objectName().startsWith(QStringLiteral("resume-result:conv-ledger-old-"))) return tile;
    return static_cast<ResumeResultTile*>(nullptr);
  };
  ASSERT_TRUE(advanceUntil([&] { return resumeTile() != nullptr; })) << "no resume tile for the ended pane";
  const std::vector<peers::HubRequest> asked = hub.requestsTo(QStringLiteral("/v1/work/resume"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].queryItem(QStringLiteral("q")), QStringLiteral("ledger"));
  EXPECT_EQ(asked[0].queryItem(QStringLiteral("unified")), QStringLiteral("1"));
  EXPECT_EQ(asked[0].queryItem(QStringLiteral("limit")), QStringLiteral("24"));
  // The live strand leads to its pane: shown as the pane, not as a resume result.
  EXPECT_NE(grid->findChild<PaneTile*>(QStringLiteral("grid-search-pane-") + livePane), nullptr);
  for (ResumeResultTile* tile : grid->findChildren<ResumeResultTile*>())
    EXPECT_FALSE(tile->objectName().startsWith(QStringLiteral("resume-result:conv-ledger-") + livePane.mid(1)));
  EXPECT_EQ(grid->findChild<PaneTile*>(QStringLiteral("grid-search-pane-") + daemon->demoPaneId()), nullptr);
  harness->renderToPng(QStringLiteral("command-grid-search-results"));

  // The live tile opens its pane.
  auto* tile = grid->findChild<PaneTile*>(QStringLiteral("grid-search-pane-") + livePane);
  ASSERT_NE(tile, nullptr);
  QTest::mouseClick(tile, Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return dynamic_cast<TerminalScreen*>(navigator->currentPage()) != nullptr; }));
  const TerminalScreenParams& params = dynamic_cast<TerminalScreen*>(navigator->currentPage())->params();
  EXPECT_EQ(params.sessionName, std::optional<QString>(QStringLiteral("ledger")));
  EXPECT_EQ(params.lastPaneId, std::optional<QString>(livePane));
}

// A machine granted to the account whose daemon has not reported yet is an ordinary
// state: the grid asks for its tree once and then holds still. Its widgets live on,
// so a project unfolds within its 160 ms and an open menu stays open.
TEST_F(CommandGridRoad, AMachineNotYetReportingLeavesTheGridStill) {
  accounts.addMachine(accountId, QStringLiteral("quartz"));
  ASSERT_NE(mountGrid(), nullptr);
  ASSERT_TRUE(advanceUntil([&] {
    return container->read(connectionsProvider).getById(QStringLiteral("account-machine-quartz")).has_value();
  }));
  const QString demoKey = QStringLiteral("grid-project-") + fleet->connectionId() + QStringLiteral("/demo");
  ASSERT_TRUE(advanceUntil([&] { return grid->findChild<TerminalSessionTile*>(demoKey) != nullptr; }));
  // The start settles: the account, the hub's snapshot, the first frames.
  advance(Millis(2000));
  harness->settle();

  const int builds = grid->bodyBuilds();
  QPointer<TerminalSessionTile> tile = grid->findChild<TerminalSessionTile*>(demoKey);
  ASSERT_NE(tile, nullptr);
  for (int i = 0; i < 200; ++i) {
    advance(Millis(50));
    harness->settle();
  }
  EXPECT_EQ(grid->bodyBuilds(), builds) << "10 s with nothing changing built the grid again";
  ASSERT_FALSE(tile.isNull()) << "the project's tile was rebuilt";

  // A tap on the project shows its rows in full within half a second.
  QTest::mouseClick(tile->row(), Qt::LeftButton, {}, QPoint(40, tile->row()->height() / 2));
  for (int i = 0; i < 10; ++i) {
    advance(Millis(50));
    harness->settle();
  }
  ASSERT_FALSE(tile.isNull());
  EXPECT_TRUE(tile->expanded());
  auto* group = tile->findChild<QWidget*>(QStringLiteral("project-pane-group"));
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->isVisible());
  EXPECT_EQ(group->maximumHeight(), QWIDGETSIZE_MAX) << "the unfold did not finish";
  EXPECT_FALSE(tile->findChildren<TerminalPaneRow*>().isEmpty());

  // The project's menu, opened, is still open 10 s later.
  auto* menu = tile->findChild<MenuButton*>(QStringLiteral("project-actions"));
  ASSERT_NE(menu, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton);
  harness->settle();
  QPointer<QMenu> open = menu->openMenu();
  ASSERT_FALSE(open.isNull());
  for (int i = 0; i < 200; ++i) {
    advance(Millis(50));
    QCoreApplication::processEvents();
  }
  ASSERT_FALSE(open.isNull()) << "the menu was taken down with its tile";
  EXPECT_TRUE(open->isVisible());
  open->close();
  EXPECT_EQ(grid->bodyBuilds(), builds);
}

// A busy pane: the hub reports a new state of it every 100 ms, its title changing
// each time. Only its own row follows, in place; the body, the projects and every
// other row stay the widgets they were, so what the user holds open stays open.
TEST_F(CommandGridRoad, ABusyPaneChangesOnlyItsOwnRow) {
  addWorkProject();
  ASSERT_NE(mountGrid(), nullptr);
  ASSERT_TRUE(advanceUntil([&] { return paneRows().size() == 3; })) << paneRows().size() << " rows";
  advance(Millis(2000));
  harness->settle();
  GridMachineList* list = nullptr;
  for (QScrollArea* area : grid->findChildren<QScrollArea*>())
    if (auto* found = dynamic_cast<GridMachineList*>(area)) list = found;
  ASSERT_NE(list, nullptr);
  const QString demoKey = QStringLiteral("grid-pane-row-") + fleet->connectionId() + QLatin1Char(':') + daemon->demoPaneId();
  QPointer<TerminalPaneRow> demoRow = grid->findChild<TerminalPaneRow*>(demoKey);
  QPointer<TerminalPaneRow> busyRow;
  for (TerminalPaneRow* row : paneRows())
    if (row != demoRow && row->objectName().contains(QStringLiteral("%"))) busyRow = row;
  ASSERT_FALSE(demoRow.isNull());
  ASSERT_FALSE(busyRow.isNull());
  const QString busyPane = busyRow->objectName().section(QLatin1Char(':'), -1);
  QPointer<TerminalSessionTile> demoTile =
      grid->findChild<TerminalSessionTile*>(QStringLiteral("grid-project-") + fleet->connectionId() + QStringLiteral("/demo"));
  QPointer<TerminalSessionTile> workTile =
      grid->findChild<TerminalSessionTile*>(QStringLiteral("grid-project-") + fleet->connectionId() + QStringLiteral("/work"));
  ASSERT_FALSE(demoTile.isNull());
  ASSERT_FALSE(workTile.isNull());
  workTile->setExpanded(true);
  const std::optional<QString> node = container->read(connectionsProvider).getById(fleet->connectionId())->nodeKey();
  ASSERT_TRUE(node.has_value());

  const int bodyBuilds = grid->bodyBuilds();
  const GridMachineList::Builds before = list->builds();
  const TerminalPaneRowData demoData = demoRow->data();
  constexpr int kSteps = 100;
  for (int step = 1; step <= kSteps; ++step) {
    const double now = double(Clock::current().wallMillis()) / 1000.0;
    Json state{{"id", json::toStd(*node + u':' + busyPane)},
               {"node", json::toStd(*node)},
               {"pane_id", json::toStd(busyPane)},
               {"session_name", "work"},
               {"title", json::toStd(QStringLiteral("build step %1").arg(step))},
               {"adapter", "pane_state"},
               {"status", "working"},
               {"updated_at", now}};
    hub.push(Json{{"type", "pane_state"}, {"pane_states", Json::array({state})}});
    advance(Millis(100));
    harness->settle();
  }
  ASSERT_TRUE(advanceUntil([&] { return busyRow && busyRow->data().title.contains(QStringLiteral("build step 100")); }))
      << (busyRow ? busyRow->data().title.toStdString() : "the busy row was taken down");
  // The row drawn anew in place shows its content: title and meta are on screen.
  for (const char* part : {"pane-row-title", "pane-row-meta"}) {
    auto* shown = busyRow->findChild<QWidget*>(QString::fromLatin1(part));
    ASSERT_NE(shown, nullptr) << part;
    EXPECT_TRUE(shown->isVisible()) << part << " is not drawn";
  }
  EXPECT_EQ(grid->bodyBuilds(), bodyBuilds) << "the grid built its body again";
  EXPECT_EQ(list->builds().lists, before.lists) << "the machine list was built again";
  EXPECT_EQ(list->builds().projects, before.projects) << "a project was built again";
  // The busy pane's row changed; the others did not follow it. Each may still change
  // for itself, when its daemon's own listing of it lands (once or twice on a loaded
  // machine), but not at the pace of the busy pane's hundred reports.
  const GridMachineList::Builds& after = list->builds();
  EXPECT_GE(after.rowsByPane.value(busyPane) - before.rowsByPane.value(busyPane), 1);
  for (auto it = after.rowsByPane.cbegin(); it != after.rowsByPane.cend(); ++it) {
    if (it.key() == busyPane) continue;
    EXPECT_LE(it.value() - before.rowsByPane.value(it.key()), 2)
        << "the row of " << it.key().toStdString() << " changed with the busy pane";
  }
  EXPECT_FALSE(demoTile.isNull());
  EXPECT_FALSE(workTile.isNull());
  EXPECT_TRUE(workTile && workTile->expanded()) << "the unfolded project folded up";
  ASSERT_FALSE(demoRow.isNull());
  EXPECT_EQ(demoRow->data().title, demoData.title);
  EXPECT_EQ(demoRow->data().meta, demoData.meta);
}

// A project that comes (or moves to another tier) lays the list out again; the other
// projects keep their tiles, so a menu open on one of them stays open.
TEST_F(CommandGridRoad, ANewProjectLeavesTheOthersTilesAndTheirMenus) {
  ASSERT_NE(mountGrid(), nullptr);
  const QString demoKey = QStringLiteral("grid-project-") + fleet->connectionId() + QStringLiteral("/demo");
  ASSERT_TRUE(advanceUntil([&] { return grid->findChild<TerminalSessionTile*>(demoKey) != nullptr; }));
  advance(Millis(2000));
  harness->settle();
  QPointer<TerminalSessionTile> demo = grid->findChild<TerminalSessionTile*>(demoKey);
  auto* menu = demo->findChild<MenuButton*>(QStringLiteral("project-actions"));
  ASSERT_NE(menu, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton);
  harness->settle();
  QPointer<QMenu> open = menu->openMenu();
  ASSERT_FALSE(open.isNull());

  tmux({"new-session", "-d", "-s", "extra"});
  const QString extraKey = QStringLiteral("grid-project-") + fleet->connectionId() + QStringLiteral("/extra");
  ASSERT_TRUE(advanceUntil([&] { return grid->findChild<TerminalSessionTile*>(extraKey) != nullptr; }));
  EXPECT_FALSE(demo.isNull()) << "the demo project's tile was built again";
  ASSERT_FALSE(open.isNull()) << "the menu was taken down with its tile";
  EXPECT_TRUE(open->isVisible());
  EXPECT_TRUE(demo && demo->isVisible());
  open->close();
}

// With the tiles setting (the desktop split view above one pane), a machine header
// opens the tiles view with all of the machine's panes, its tmux-active pane in front;
// a pane tapped meanwhile opens through the router and leaves that set alone.
TEST_F(CommandGridRoad, AMachineHeaderOpensTheTilesViewWithItsPanes) {
  addWorkProject();
  ASSERT_NE(mountGrid(), nullptr);
  ASSERT_TRUE(advanceUntil([&] { return paneRows().size() == 3; })) << paneRows().size() << " rows";
  ASSERT_TRUE(PaneOpenRouter::tiledActive(*container));
  EXPECT_FALSE(grid->state().tilesView());

  auto* header = grid->findChild<QWidget*>(QStringLiteral("grid-machine-") + fleet->connectionId());
  ASSERT_NE(header, nullptr);
  QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(40, header->height() / 2));
  ASSERT_TRUE(advanceUntil([&] { return grid->findChild<QWidget*>(QStringLiteral("workspace-wall")) != nullptr; }))
      << "no tiles view";
  EXPECT_TRUE(grid->state().tilesView());
  EXPECT_EQ(grid->findChild<QWidget*>(QStringLiteral("grid-list")), nullptr);
  const CurrentPaneSet& set = container->state(currentPaneSetProvider);
  EXPECT_EQ(set.source, CurrentPaneSetSource::machine);
  EXPECT_EQ(set.panes.size(), 12u);
  ASSERT_TRUE(set.focusedPane.has_value());
  // No pane wants attention: the first tmux-active pane in project order is in front.
  const QString activeIds = daemon->tmux().run({"list-panes", "-a", "-f", "#{pane_active}", "-F", "#{pane_id}"}).out;
  EXPECT_TRUE(activeIds.split('\n').contains(set.focusedPane->pane)) << activeIds.toStdString();
  // The set the machine chose stays while the wall shows it: the grid does not put
  // its own back, and "All work" offers it.
  advance(Millis(1000));
  harness->settle();
  EXPECT_EQ(container->state(currentPaneSetProvider).source, CurrentPaneSetSource::machine);
  EXPECT_NE(grid->findChild<QToolButton*>(QStringLiteral("grid-all-work")), nullptr);
  harness->renderToPng(QStringLiteral("command-grid-machine-tiles"));
}

// The wall in the tiles view follows the fleet itself: a hub that drops and comes
// back leaves it the widget it was (a rebuilt wall loses the pick in flight).
TEST_F(CommandGridRoad, TheTilesViewKeepsItsWallWhileTheHubReconnects) {
  ASSERT_NE(mountGrid(), nullptr);
  ASSERT_TRUE(advanceUntil([&] { return !paneRows().isEmpty(); }));
  auto* tiles = grid->findChild<QToolButton*>(QStringLiteral("grid-toggle-tiles"));
  ASSERT_NE(tiles, nullptr);
  QTest::mouseClick(tiles, Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return grid->findChild<QWidget*>(QStringLiteral("workspace-wall")) != nullptr; }));
  QPointer<QWidget> wall = grid->findChild<QWidget*>(QStringLiteral("workspace-wall"));
  const int builds = grid->bodyBuilds();

  container->read(hubProvider).reconnect();
  ASSERT_TRUE(advanceUntil([&] { return container->state(hubProvider).phase != HubPhase::protocolHealthy; }, 100));
  ASSERT_TRUE(advanceUntil([&] { return container->state(hubProvider).phase == HubPhase::protocolHealthy; }));
  advance(Millis(1000));
  harness->settle();
  EXPECT_FALSE(wall.isNull()) << "the wall was built anew";
  EXPECT_EQ(grid->bodyBuilds(), builds);
}

// On a desktop a right-click opens a pane row's menu; the long press (press and
// hold) still asks to close the pane, and only a pane that is not its project's
// only one offers closing at all.
TEST_F(CommandGridRoad, ARightClickOpensAPaneRowsMenuAndAHeldPressAsksToClose) {
  addWorkProject();
  ASSERT_NE(mountGrid(), nullptr);
  ASSERT_TRUE(advanceUntil([&] { return paneRows().size() == 3; })) << paneRows().size() << " rows";
  auto dialogShown = [&] { return harness->window().findChild<QWidget*>(QStringLiteral("grid-dialog-body")) != nullptr; };
  auto entryValues = [](TerminalPaneRow* row) {
    QStringList out;
    for (const MenuEntry& entry : row->menuEntries) out << entry.value;
    return out;
  };
  TerminalPaneRow* demoRow = grid->findChild<TerminalPaneRow*>(QStringLiteral("grid-pane-row-") + fleet->connectionId() +
                                                               QLatin1Char(':') + daemon->demoPaneId());
  ASSERT_NE(demoRow, nullptr);
  TerminalPaneRow* workRow = nullptr;
  for (TerminalPaneRow* row : paneRows())
    if (row != demoRow) workRow = row;
  ASSERT_NE(workRow, nullptr);
  EXPECT_EQ(entryValues(demoRow), QStringList{"open"}) << "the project's only pane cannot be closed from here";
  EXPECT_EQ(entryValues(workRow), (QStringList{"open", "close"}));

  const QPoint at(60, workRow->height() / 2);
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, workRow->mapToGlobal(at));
  QCoreApplication::sendEvent(workRow, &rightClick);
  harness->settle();
  ASSERT_NE(workRow->openMenu(), nullptr);
  EXPECT_TRUE(workRow->openMenu()->isVisible());
  EXPECT_FALSE(dialogShown()) << "a right-click must not ask to close at once";
  QStringList labels;
  for (QAction* action : workRow->openMenu()->actions()) labels << action->text();
  EXPECT_EQ(labels, (QStringList{"Open", "Close work item"}));
  workRow->openMenu()->close();

  QTest::mousePress(workRow, Qt::LeftButton, {}, at);
  advance(Millis(700));
  QTest::mouseRelease(workRow, Qt::LeftButton, {}, at);
  ASSERT_TRUE(advanceUntil(dialogShown)) << "a held press asks to close the pane";
}

// The account record fetched again, as after a machine is paired (the record thrown
// away and built anew) or on a refresh: the grid goes on with the record it had
// meanwhile, so its body, its tiles and a menu open on one stay.
TEST_F(CommandGridRoad, TheAccountRecordFetchedAgainLeavesTheGridAsItWas) {
  ASSERT_NE(mountGrid(), nullptr);
  const QString demoKey = QStringLiteral("grid-project-") + fleet->connectionId() + QStringLiteral("/demo");
  ASSERT_TRUE(advanceUntil([&] { return grid->findChild<TerminalSessionTile*>(demoKey) != nullptr; }));
  advance(Millis(2000));
  harness->settle();
  const std::pair<const char*, std::function<void()>> fetches[] = {
      {"built anew", [&] { container->invalidate(accountInfoProvider); }},
      {"refreshed", [&] { spawn(container->read(accountInfoProvider).refresh(), "test.account_refresh"); }},
  };
  for (const auto& [how, fetch] : fetches) {
    SCOPED_TRACE(how);
    QPointer<TerminalSessionTile> tile = grid->findChild<TerminalSessionTile*>(demoKey);
    ASSERT_FALSE(tile.isNull());
    auto* button = tile->findChild<MenuButton*>(QStringLiteral("project-actions"));
    QTest::mouseClick(button, Qt::LeftButton);
    harness->settle();
    QPointer<QMenu> open = button->openMenu();
    ASSERT_FALSE(open.isNull());
    const int builds = grid->bodyBuilds();
    fetch();
    bool sawLoading = false;
    ASSERT_TRUE(advanceUntil([&] {
      sawLoading = sawLoading || container->state(accountInfoProvider).isLoading();
      return sawLoading && container->state(accountInfoProvider).hasData();
    })) << "the record was not fetched again";
    EXPECT_EQ(grid->bodyBuilds(), builds) << "the grid built its body again";
    EXPECT_FALSE(tile.isNull()) << "the project's tile was built again";
    ASSERT_FALSE(open.isNull());
    EXPECT_TRUE(open->isVisible());
    open->close();
  }
}

// The start-new-work sheet as the grid asks for it, recorded instead of shown.
class CommandGridStartSheet : public CommandGridRoad {
 protected:
  std::vector<Override> moreOverrides() override {
    return {overrideWithValue(startNewWorkSheetProvider,
                              StartNewWorkSheet([this](QWidget*, ProviderContainer&, StartNewWorkRequest r) {
                                sheets.push_back(std::move(r));
                              }))};
  }
  std::vector<StartNewWorkRequest> sheets;
};

// "Add work item" in a project's menu starts the new work on the project's machine in
// the project's folder; the machine header's "+" on the machine, in no folder.
TEST_F(CommandGridStartSheet, AddWorkItemOpensTheSheetInTheProjectsFolder) {
  ASSERT_NE(mountGrid(), nullptr);
  const QString demoKey = QStringLiteral("grid-project-") + fleet->connectionId() + QStringLiteral("/demo");
  ASSERT_TRUE(advanceUntil([&] { return grid->findChild<TerminalSessionTile*>(demoKey) != nullptr; }));
  const QString folder =
      daemon->tmux().run({"display-message", "-p", "-t", "=demo:", "#{pane_current_path}"}).out.trimmed();
  ASSERT_FALSE(folder.isEmpty());
  auto* button = grid->findChild<TerminalSessionTile*>(demoKey)->findChild<MenuButton*>(QStringLiteral("project-actions"));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  harness->settle();
  ASSERT_NE(button->openMenu(), nullptr);
  QAction* add = nullptr;
  for (QAction* action : button->openMenu()->actions())
    if (action->text() == QStringLiteral("Add work item")) add = action;
  ASSERT_NE(add, nullptr);
  add->trigger();
  harness->settle();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].connectionId, fleet->connectionId());
  EXPECT_EQ(sheets[0].cwd, std::optional<QString>(folder));

  auto* plus = grid->findChild<QToolButton*>(QStringLiteral("grid-machine-new-work"));
  ASSERT_NE(plus, nullptr);
  QTest::mouseClick(plus, Qt::LeftButton);
  harness->settle();
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[1].connectionId, fleet->connectionId());
  EXPECT_EQ(sheets[1].cwd, std::nullopt);
}

// As the home's root the grid has no back button; pushed over a page (the work tab's
// grid button) it has one, and it leads back.
TEST_F(CommandGridRoad, APushedGridHasItsWayBack) {
  ASSERT_NE(mountGrid(), nullptr);
  ASSERT_TRUE(advanceUntil([&] { return !paneRows().isEmpty(); }));
  auto* rootBack = grid->findChild<QToolButton*>(QStringLiteral("command-grid-back"));
  ASSERT_NE(rootBack, nullptr);
  EXPECT_FALSE(rootBack->isVisible());

  auto* pushed = new CommandGridScreen;
  (void)navigator->push(pushed, QStringLiteral("power-surface"));
  ASSERT_TRUE(advanceUntil([&] { return pushed->findChild<QToolButton*>(QStringLiteral("command-grid-back")) != nullptr; }));
  auto* back = pushed->findChild<QToolButton*>(QStringLiteral("command-grid-back"));
  ASSERT_TRUE(advanceUntil([&] { return back->isVisible(); }));
  QTest::mouseClick(back, Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return navigator->depth() == 1; }));
  EXPECT_EQ(navigator->currentPage(), grid.data());
}

// 500 panes on one machine: every row announced once, and the hub records all.
TEST_F(CommandGridRoad, FiveHundredPanesSendFiveHundredFocusMessages) {
  testing::FixtureMachine big{.node = "big", .nodeIp = "10.0.0.9", .hostId = "big"};
  for (int s = 0; s < 10; ++s) {
    testing::FixtureSession session{.name = QStringLiteral("s%1").arg(s)};
    for (int w = 0; w < 5; ++w) {
      testing::FixtureWindow window{.index = w, .name = QStringLiteral("w%1").arg(w)};
      // Editors, not idle shells, so every pane has a row of its own.
      for (int p = 0; p < 10; ++p)
        window.panes.push_back({.id = QStringLiteral("%%1").arg(s * 50 + w * 10 + p), .cmd = QStringLiteral("vim")});
      session.windows.push_back(window);
    }
    big.sessions.push_back(session);
  }
  fleet->setExtraMachines({big});
  ASSERT_NE(mountGrid(), nullptr);
  ASSERT_TRUE(advanceUntil([&] { return paneRows().size() == 501; }, 800)) << paneRows().size();
  ASSERT_TRUE(advanceUntil([&] { return focusCount() == 501; })) << focusCount();
  advance(Millis(2000));
  harness->settle();
  EXPECT_EQ(focusCount(), 501);
}

}  // namespace
}  // namespace wendrake

namespace wendrake {
namespace {

// The account record as the hub answers it, with the given machine ids.
peers::HubResponse accountRecordWith(const QStringList& machineIds) {
  Json machines = Json::array();
  for (const QString& id : machineIds) machines.push_back({{"machine_id", json::toStd(id)}, {"created_at", 1767225600}, {"revoked_at", nullptr}});
  const Json me{{"account_id", "acct-ada"}, {"username", "ada"}, {"role", "member"}, {"devices", Json::array()},
                {"machines", machines}};
  return peers::HubResponse::json(me);
}

TEST_F(CommandGridRoad, EmptyAndNoPanesStatesSayWhyAndWhatNext) {
  accounts.scriptAlways(QStringLiteral("/v1/auth/me"), accountRecordWith({}));
  accountRecord = container->listen(accountInfoProvider, [](const auto&) {});
  harness = std::make_unique<testing::WidgetHarness>(*container, QSize(900, 760));
  new OverlayHost(&harness->window());
  grid = new CommandGridScreen;
  navigator = harness->mount(new Navigator(grid, QStringLiteral("home")));
  auto title = [&] {
    auto* label = grid->findChild<QLabel*>(QStringLiteral("grid-status-title"));
    return label ? label->text() : QString();
  };
  ASSERT_TRUE(advanceUntil([&] { return title() == QStringLiteral("No computers yet"); })) << title().toStdString();
  harness->renderToPng(QStringLiteral("command-grid-empty"));

  // A machine without projects: its tree has arrived, so the grid waits for work.
  testing::FixtureMachine dune{.node = "dune", .nodeIp = "10.0.0.4", .hostId = "dune"};
  fleet->setExtraMachines({dune});
  accounts.scriptAlways(QStringLiteral("/v1/auth/me"), accountRecordWith({"dune"}));
  spawn(container->read(accountInfoProvider).refresh(), "test.refresh");
  ASSERT_TRUE(advanceUntil([&] { return title() == QStringLiteral("Looking for projects"); }))
      << title().toStdString() << " " << container->state(accountInfoProvider).errorText().toStdString();
  auto* list = grid->findChild<MachineStatusList*>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rowCount(), 1);
  harness->renderToPng(QStringLiteral("command-grid-no-panes"));
}

}  // namespace
}  // namespace wendrake
