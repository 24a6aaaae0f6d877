// The wall against the test hub and a tmux-backed test daemon on the fake clock:
// pushed panes become live tiles of the grid's sizes, the store shrinks only after a
// quiet 250 ms, the focused tile is announced to the hub once per change, back undoes,
// the history sheet reopens panes, vanished panes become tombstones after a second
// look while renamed sessions keep their tiles, and the pile sheet follows its pile.
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "app/components/pane_surface/masonry_stream_view.h"
#include "app/components/terminal_text/ansi_text_view.h"
#include "app/components/terminal_tile/terminal_tile.h"
#include "app/models/mesh_state.h"
#include "app/components/tessarch_launcher_placement.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/closing_panes_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/launcher_keepout_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_connection_registry_provider.h"
#include "app/providers/pane_guest_rows_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/pane_surface_profile_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/providers/wall_debug_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/screens/workspace/canvas_workspace_body.h"
#include "app/screens/workspace/pile_fanout_sheet.h"
#include "app/screens/terminal/session_readiness_overlay.h"
#include "app/screens/workspace/workspace_wall.h"
#include "app/services/canvas/canvas_stage_notifier.h"
#include "app/services/daemon/pane_connection_registry.h"
#include "app/services/terminal/font_calculator.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "app/services/workspace/wall_layout.h"
#include "runtime/async/microtask.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/window_metrics.h"
#include "tests/app/screens/workspace_wall/four_tile_wall_snapshot.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_fleet_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

constexpr QSize kWide{1440, 900};
// What the pane grid leaves the wall in a 1280 x 800 window: the full width, under
// the grid's title row and search field.
constexpr QSize kDefaultWindowWall{1280, 710};

// What the focused terminal of one pane shows in the first frame painted of it: the
// rows its terminal view draws, whether the readiness card is up and the view's
// picture, all taken in the first paint event that reaches the terminal or anything
// in it, before a later event can change them.
class FirstPaintProbe final : public QObject {
 public:
  explicit FirstPaintProbe(QString identityKey) : identityKey_(std::move(identityKey)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~FirstPaintProbe() override { QCoreApplication::instance()->removeEventFilter(this); }

  bool painted = false;
  QString rows;
  bool viewShown = false;
  bool cardShown = false;
  QImage viewPicture;

  bool eventFilter(QObject* object, QEvent* event) override {
    if (painted || grabbing_ || event->type() != QEvent::Paint || !object->isWidgetType()) return false;
    QWidget* screen = nullptr;
    for (QWidget* w = static_cast<QWidget*>(object); w && !screen; w = w->parentWidget()) {
      if (w->property("identityKey").toString() == identityKey_) screen = w;
    }
    if (!screen) return false;
    painted = true;
    auto* overlay = screen->findChild<SessionReadinessOverlay*>();
    cardShown = overlay && overlay->isVisibleTo(screen) && overlay->showsCard();
    for (QWidget* w : screen->findChildren<QWidget*>()) {
      auto* view = dynamic_cast<AnsiTextView*>(w);
      if (!view || !view->isVisibleTo(screen)) continue;
      viewShown = true;
      const QStringList lines = view->inputs().text.split(QLatin1Char('\n'));
      const auto [first, last] = view->visibleRowRange();
      rows = lines.mid(first, last - first).join(QLatin1Char('\n'));
      grabbing_ = true;
      viewPicture = view->grab().toImage();
      grabbing_ = false;
      break;
    }
    return false;
  }

  // The picture holds drawn glyphs: enough pixels differ from its background.
  static int inkPixels(const QImage& picture) {
    if (picture.isNull()) return 0;
    const QRgb background = picture.pixel(picture.width() - 1, picture.height() - 1);
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) ink += picture.pixel(x, y) != background;
    return ink;
  }

 private:
  QString identityKey_;
  bool grabbing_ = false;
};

class WallRoad : public testing::TmuxFleetTest {
 protected:
  void SetUp() override {
    TmuxFleetTest::SetUp();
    if (HasFatalFailure()) return;
    // The canvas's feed is the test's own: the home page can stage a pane.
    connectSignedInAs(QStringLiteral("ada"),
                      {overrideWithValue(directRouteAllowsLoopbackProvider, true),
                       std::make_shared<ValueOverride<CanvasFeed>>(&canvasFeedProvider, [this](Ref&) { return feed; })});
  }

  void TearDown() override {
    harness.reset();
    if (container) {
      // The canvas registry lets its tiles go; their dials give up on the fake clock.
      container->read(canvasPaneRegistryProvider)->declare({}, 1);
      (void)testing::runOutPendingTimers(clock, Millis(30000));
    }
    accountRecord = {};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runPendingMicrotasks();
    (void)testing::runOutPendingTimers(clock, Millis(30000));
    container.reset();
    TmuxFleetTest::TearDown();
  }

  void tmux(const QStringList& args) {
    const peers::TmuxCall call = daemon->tmux().run(args);
    ASSERT_TRUE(call.ok) << args.join(' ').toStdString() << ": " << call.err.toStdString();
  }

  // The demo session split into `count` panes, in tmux's order, each running the demo
  // pane's shell (the server's default one need not read commands).
  QStringList demoPanes(int count) {
    for (int i = 1; i < count; ++i) {
      tmux(QStringList{"split-window", "-t", daemon->sessionName(), "--"} + daemon->tmux().shellCommand());
      tmux({"select-layout", "-t", daemon->sessionName(), "tiled"});
    }
    const peers::TmuxCall call = daemon->tmux().run({"list-panes", "-t", daemon->sessionName(), "-F", "#{pane_id}"});
    return call.out.split('\n', Qt::SkipEmptyParts);
  }

  WorkspacePaneKey keyOf(const QString& paneId, const QString& session = {}) const {
    return {fleet->connectionId(), session.isEmpty() ? daemon->sessionName() : session, 0, paneId};
  }

  bool fleetHas(const QString& paneId) {
    const MachineState* machine = container->state(meshStateProvider).machine(fleet->connectionId());
    if (!machine || !machine->isOnline() || !machine->sessionTree) return false;
    for (const MeshPane& p : machine->allPanes()) {
      if (p.pane.id == paneId) return true;
    }
    return false;
  }

  // The machine known, online and with its tree; false (with a failure) otherwise.
  bool waitForFleet() {
    auto ready = [&] {
      const MachineState* m = container->state(meshStateProvider).machine(fleet->connectionId());
      return container->read(connectionsProvider).getById(fleet->connectionId()).has_value() && m && m->isOnline() &&
             m->sessionTree.has_value();
    };
    // The first snapshot may land before the account's machines are known; the grid
    // around the wall asks for the tree again, here the hub simply sends it again.
    for (int i = 0; i < 300 && !ready(); ++i) {
      if (i % 20 == 10 && container->read(connectionsProvider).getById(fleet->connectionId())) fleet->pushSnapshot();
      (void)settle(ready, 20);
    }
    if (!ready()) {
      const MachineState* m = container->state(meshStateProvider).machine(fleet->connectionId());
      ADD_FAILURE() << "connection " << container->read(connectionsProvider).getById(fleet->connectionId()).has_value()
                    << " machine " << (m != nullptr) << " liveness " << (m ? int(m->liveness) : -1) << " tree "
                    << (m && m->sessionTree.has_value());
      return false;
    }
    return true;
  }

  // The window with a page stack whose root page is `home` (an empty page by default).
  void mountHome(QSize size, QWidget* home = nullptr) {
    harness = std::make_unique<testing::WidgetHarness>(*container, size);
    new OverlayHost(&harness->window());
    navigator = harness->mount(new Navigator(home ? home : new QWidget, QStringLiteral("home")));
    harness->settle();
  }

  WorkspaceWall* mountWall(QSize size = kWide, bool embeddedTerminal = false) {
    accountRecord = container->listen(accountInfoProvider, [](const auto&) {});
    if (!waitForFleet()) return nullptr;
    if (!harness) mountHome(size);
    page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    WorkspaceWallArgs args;
    args.connections = container->state(connectionsProvider).connections;
    args.pickPane = [this] {
      Completer<std::optional<WorkspacePaneKey>> done;
      done.complete(nextPick);
      return done.future();
    };
    args.openPane = [this](const WorkspacePaneKey& key) { opened.push_back(key); };
    args.buildFocusedTile = [embeddedTerminal](const WorkspacePaneKey& key,
                                               std::shared_ptr<const TerminalContent> last) -> QWidget* {
      if (embeddedTerminal) return embeddedWallTerminal(key, std::move(last));  // as the pane grid builds it
      auto* label = new QLabel(QStringLiteral("focused ") + key.canonical());
      label->setObjectName(QStringLiteral("focused-view"));
      return label;
    };
    wall = new WorkspaceWall(std::move(args));
    column->addWidget(wall);
    navigator->push(page, QStringLiteral("wall"));
    harness->settle();
    return wall;
  }

  // The rows of text the focused slot's terminal view has in view.
  QString focusedText() {
    return shownText(wall ? wall->findChild<QWidget*>(QStringLiteral("wall-focused-terminal")) : nullptr);
  }

  // The rows of text a terminal screen's view has in view.
  static QString shownText(QWidget* screen) {
    if (!screen) return {};
    // The view has no meta-object of its own.
    for (QWidget* w : screen->findChildren<QWidget*>()) {
      auto* view = dynamic_cast<AnsiTextView*>(w);
      if (!view || !view->isVisible()) continue;
      const QStringList rows = view->inputs().text.split(QLatin1Char('\n'));
      const auto [first, last] = view->visibleRowRange();
      return rows.mid(first, last - first).join(QLatin1Char('\n'));
    }
    return {};
  }

  // Fake time moves slowly against the loopback I/O, so that the tiles' 2 s direct
  // connect budget is not spent before a busy machine answers the handshake.
  bool advanceUntil(const std::function<bool()>& done, int steps = 1000) {
    const auto turn = [&] {
      if (done()) return true;
      advance(Millis(20), Millis(20));
      harness->settle();
      return done();
    };
    for (int i = 0; i < steps; ++i) {
      if (turn()) return true;
    }
    // What travels through tmux and the daemon takes real time, which the quick turns
    // of an optimised build on a loaded machine outran: the clock goes on moving while
    // the wait also lets real time pass.
    return settle(turn, 10000);
  }

  void push(const WorkspacePaneKey& key, int capacity = 6) {
    auto done = testing::start(container->read(workspaceProvider).pushPane(DeviceClass::desktop, key, capacity));
    ASSERT_TRUE(advanceUntil([&] { return *done; }));
  }

  WorkspaceState active() { return container->read(workspaceProvider).activeFor(); }
  std::optional<WallDebugSnapshot> snapshot() { return container->state(wallDebugProvider); }
  int focusCount() const { return static_cast<int>(hub.messagesOfType(QStringLiteral("focus")).size()); }

  int liveTiles() {
    const std::optional<WallDebugSnapshot> s = snapshot();
    if (!s) return 0;
    int attached = 0;
    for (const WallDebugTile& t : s->tiles) attached += t.tileState == QStringLiteral("DaemonTileState.attached");
    return attached;
  }

  // The last size each daemon connection asked for, by the pane it attached.
  struct SizeAsk {
    int cols = 0;
    int rows = 0;
    bool hot = false;
  };
  std::map<QString, SizeAsk> lastSizes() const {
    std::map<int, QString> paneOf;
    std::map<QString, SizeAsk> out;
    for (const peers::DaemonMessage& m : daemon->messages()) {
      const QString type = m.type();
      if (type == QLatin1String("Attach") || type == QLatin1String("SwitchAttach"))
        paneOf[m.connection] = QString::fromStdString(m.map.value("pane", std::string()));
      const auto pane = paneOf.find(m.connection);
      if (pane == paneOf.end()) continue;
      if ((type == QLatin1String("Attach") || type == QLatin1String("Resize")) && m.map.contains("cols") &&
          m.map["cols"].is_number()) {
        out[pane->second] = {m.map.value("cols", 0), m.map.value("rows", 0), m.map.value("hot", false)};
      }
    }
    return out;
  }

  // The home page as the program has it: the canvas with `paneId` staged, its
  // embedded terminal showing the pane. Returns that screen.
  QWidget* mountCanvasShowing(const QString& paneId, QSize size) {
    accountRecord = container->listen(accountInfoProvider, [](const auto&) {});
    if (!waitForFleet()) return nullptr;
    const Connection machine = *container->read(connectionsProvider).getById(fleet->connectionId());
    const QString node = machine.nodeKey().value_or(QString());
    CanvasItem item;
    item.id = node + u'/' + paneId;
    item.project = QStringLiteral("demo");
    item.title = QStringLiteral("demo work");
    item.status = CellStatus::running;
    item.machine = node;
    item.paneId = paneId;
    feed.items = {item};
    feed.projects = {item.project};
    ++feed.revision;
    container->invalidate(canvasFeedProvider);
    mountHome(size, new CanvasWorkspaceBody);
    // As the pane-open router does for a card.
    container->read(canvasStageProvider).eject(item.project, item.id, 6);
    QWidget* screen = nullptr;
    const bool shown = advanceUntil([&] {
      auto* pane = harness->find<QWidget>(QStringLiteral("canvas-pane-") + item.id);
      screen = pane ? pane->findChild<QWidget*>(QStringLiteral("terminal-screen")) : nullptr;
      return !shownText(screen).trimmed().isEmpty();
    });
    if (!shown) {
      ADD_FAILURE() << "the canvas's terminal shows nothing: " << shownText(screen).toStdString();
      return nullptr;
    }
    return screen;
  }

  CanvasFeed feed;
  ProviderSubscription accountRecord;
  std::unique_ptr<testing::WidgetHarness> harness;
  QPointer<Navigator> navigator;
  QPointer<QWidget> page;
  QPointer<WorkspaceWall> wall;
  std::optional<WorkspacePaneKey> nextPick;
  std::vector<WorkspacePaneKey> opened;
};

TEST_F(WallRoad, FourPushedPanesBecomeLiveTilesOfTheGridsSizes) {
  const QStringList panes = demoPanes(4);
  ASSERT_EQ(panes.size(), 4);
  ASSERT_NE(mountWall(), nullptr);
  EXPECT_NE(harness->find<QWidget>(QStringLiteral("workspace-wall-empty")), nullptr);
  for (const QString& pane : panes) push(keyOf(pane));
  ASSERT_TRUE(advanceUntil([&] { return liveTiles() == 4; })) << liveTiles() << " live tiles; "
                                                              << wallStateJson(appWallDebugBridge, snapshot()).dump();
  const WallDebugSnapshot s = *snapshot();
  EXPECT_EQ(s.n, 4);
  EXPECT_GE(s.capacity, 4);
  ASSERT_EQ(s.tiles.size(), 4);
  // The last push is focused: its slot shows the host's view, the others live tiles.
  EXPECT_EQ(s.focusedSlotId, std::optional<QString>("s3"));
  EXPECT_EQ(wall->findChildren<TerminalTile*>().size(), 3);
  EXPECT_NE(harness->find<QLabel>(QStringLiteral("focused-view")), nullptr);

  const AppSettings& settings = container->state(settingsProvider);
  const TerminalCellMetrics metrics = TerminalCellMetrics::of(settings.fontFamily, settings.fontSize);
  const wall::TermCellMetrics cell{metrics.cellWidth, metrics.rowHeight};
  const QList<wall::TileGeometry> grid =
      wall::computeGridLayout(cell, container->state(splitViewSettingsProvider).fillOrder, {}, 4, s.wallWidth,
                              s.wallHeight);
  ASSERT_TRUE(advanceUntil([&] {
    const auto sizes = lastSizes();
    for (int i = 0; i < 4; ++i) {
      const wall::PaneGrid want = wall::paneGridFor(cell, grid[i], 3.5, s.wallWidth, s.wallHeight);
      const auto got = sizes.find(s.tiles[i].paneId);
      if (got == sizes.end() || got->second.cols != want.cols || got->second.rows != want.rows || !got->second.hot)
        return false;
    }
    return true;
  })) << "the daemon did not record the grid's sizes as viewport resizes";
  harness->renderToPng(QStringLiteral("workspace-wall-four-tiles"));

  // With the wall not driving the pane size, the tiles only watch.
  auto off = testing::start(container->read(settingsProvider).setWallDrivesPaneSize(false));
  ASSERT_TRUE(advanceUntil([&] { return off->has_value(); }));
  harness->resize(kWide.width() - 40, kWide.height());
  ASSERT_TRUE(advanceUntil([&] {
    const auto sizes = lastSizes();
    int cold = 0;
    for (const auto& [pane, ask] : sizes) cold += ask.hot ? 0 : 1;
    return cold == 4;
  })) << "plain resizes expected";
}

// The wall-state answer with the names that change from run to run replaced.
Json stableWallState(Json state, const QString& connectionId, const QString& session, const QStringList& panes) {
  auto stand = [&](Json& value) {
    if (!value.is_string()) return;
    std::string s = value.get<std::string>();
    auto replace = [&s](const std::string& from, const std::string& to) {
      for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    };
    replace(connectionId.toStdString(), "<connection>");
    replace("/" + session.toStdString() + "/", "/<session>/");
    if (s == session.toStdString()) s = "<session>";
    for (int i = 0; i < panes.size(); ++i) {
      const std::string id = panes[i].toStdString();
      if (s == id) s = "<pane" + std::to_string(i) + ">";
      if (s.size() > id.size() && s.compare(s.size() - id.size() - 1, id.size() + 1, "/" + id) == 0)
        s = s.substr(0, s.size() - id.size()) + "<pane" + std::to_string(i) + ">";
    }
    value = s;
  };
  if (state.contains("leaseHolderPane")) stand(state["leaseHolderPane"]);
  for (Json& tile : state["tiles"]) {
    for (const char* key : {"paneCanonical", "connectionId", "sessionName", "paneId"}) stand(tile[key]);
    if (tile["viewportId"].is_string()) tile["viewportId"] = "<viewport>";
  }
  return state;
}

// A tile carries the hub's description of its pane: its title, secondary label and
// emoji in the header, and "needs you" while the pane is actionable. While the pane's
// work item is being closed the tile shows its closing cover.
TEST_F(WallRoad, ATileShowsTheHubsProjectionAndItsClosingCover) {
  const QStringList panes = demoPanes(2);
  ASSERT_EQ(panes.size(), 2);
  ASSERT_NE(mountWall(), nullptr);
  for (const QString& pane : panes) push(keyOf(pane));
  // The first push is the unfocused one: a live tile.
  auto tileOf = [&]() -> TerminalTile* {
    for (TerminalTile* tile : wall->findChildren<TerminalTile*>())
      if (tile->inputs().slot.paneId == panes.front()) return tile;
    return nullptr;
  };
  ASSERT_TRUE(advanceUntil([&] { return tileOf() && tileOf()->status().text == QStringLiteral("live"); }));
  EXPECT_EQ(tileOf()->secondaryLabel(), std::nullopt);
  EXPECT_EQ(tileOf()->titleEmoji(), std::nullopt);

  const Connection machine = *container->read(connectionsProvider).getById(fleet->connectionId());
  PaneStateProjection projection;
  projection.id = QStringLiteral("ps-1");
  projection.node = machine.nodeKey().value_or(machine.name);
  projection.paneId = panes.front();
  projection.sessionName = daemon->sessionName();
  projection.title = QStringLiteral("Fix the flaky upload test");
  projection.titleEmoji = QStringLiteral("🧪");
  projection.summary = QStringLiteral("Waiting for approval to run the suite");
  projection.status = QStringLiteral("waiting");
  projection.actionable = true;
  InsertionMap<QString, PaneStateProjection> states;
  states.insert(projection.id, projection);
  container->read(meshStateProvider).updateHubPaneStates(states, container->read(paneKeyResolverProvider), false);
  ASSERT_TRUE(advanceUntil([&] { return tileOf() && tileOf()->title() == QStringLiteral("Fix the flaky upload test"); }))
      << (tileOf() ? tileOf()->title().toStdString() : std::string("no tile"));
  EXPECT_EQ(tileOf()->titleEmoji(), std::optional<QString>(QStringLiteral("🧪")));
  EXPECT_EQ(tileOf()->status().text, QStringLiteral("needs you"));
  EXPECT_EQ(tileOf()->status().colour, QColor::fromRgba(kTileAmber));
  EXPECT_FALSE(tileOf()->inputs().closing);

  container->read(closingPanesProvider).mark(panes.front(), {fleet->connectionId()});
  ASSERT_TRUE(advanceUntil([&] { return tileOf() && tileOf()->inputs().closing; }));
  harness->renderToPng(QStringLiteral("workspace-wall-projection-closing"));
  int taps = 0;
  TerminalTileInputs in = tileOf()->inputs();
  in.onTap = [&taps] { ++taps; };
  tileOf()->setInputs(in);
  QTest::mouseClick(tileOf(), Qt::LeftButton, {}, QPoint(tileOf()->width() / 2, tileOf()->height() / 2));
  EXPECT_EQ(taps, 0) << "the cover swallows taps on the body";
  container->read(closingPanesProvider).clear(panes.front(), {fleet->connectionId()});
  ASSERT_TRUE(advanceUntil([&] { return tileOf() && !tileOf()->inputs().closing; }));
}

TEST_F(WallRoad, TheWallStateOfFourTilesMatchesItsFixtureAndTurnsUnmountedWithTheWall) {
  const QStringList panes = demoPanes(4);
  ASSERT_NE(mountWall(), nullptr);
  for (const QString& pane : panes) push(keyOf(pane));
  ASSERT_TRUE(advanceUntil([&] {
    const std::optional<WallDebugSnapshot> s = snapshot();
    if (liveTiles() != 4 || !s) return false;
    for (const WallDebugTile& t : s->tiles) {
      if (!t.hot) return false;
    }
    return true;
  }));
  // Let the sizes the tiles asked for settle before reading the answer.
  advance(Millis(500));
  const Json got = stableWallState(wallStateJson(appWallDebugBridge, snapshot()), fleet->connectionId(),
                                   daemon->sessionName(), panes);
  const Json want = Json::parse(kFourTileWallSnapshot);
  ASSERT_TRUE(got.is_object());
  for (auto it = want.begin(); it != want.end(); ++it) {
    ASSERT_TRUE(got.contains(it.key())) << it.key();
    if (it.key() != "tiles") {
      EXPECT_EQ(got[it.key()], it.value()) << it.key();
    }
  }
  EXPECT_EQ(got.size(), want.size());
  ASSERT_EQ(got["tiles"].size(), want["tiles"].size());
  for (size_t i = 0; i < want["tiles"].size(); ++i) {
    const Json& w = want["tiles"][i];
    const Json& g = got["tiles"][i];
    EXPECT_EQ(g.size(), w.size()) << "tile " << i;
    for (auto it = w.begin(); it != w.end(); ++it) EXPECT_EQ(g.value(it.key(), Json()), it.value()) << "tile " << i << " " << it.key();
  }

  harness.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(wallStateJson(appWallDebugBridge, snapshot()), Json::parse(R"({"mounted": false})"));
}

TEST_F(WallRoad, AtTheDefaultWindowFourPanesPileInOneTileWhoseTerminalShowsWhatIsTyped) {
  const QStringList panes = demoPanes(4);
  // The terminal font a 1280 x 800 window starts with.
  auto font = testing::start(container->read(settingsProvider).setFontSize(FontCalculator::defaultFontSizeFor(800, 1)));
  ASSERT_TRUE(settle([&] { return font->has_value(); }));
  auto drives = testing::start(container->read(settingsProvider).setWallDrivesPaneSize(true));
  ASSERT_TRUE(settle([&] { return drives->has_value(); }));
  ASSERT_TRUE(container->state(settingsProvider).wallDrivesPaneSize);
  ASSERT_NE(mountWall(kDefaultWindowWall, true), nullptr);
  for (const QString& pane : panes) push(keyOf(pane), container->state(workspaceWallCapacityProvider));
  ASSERT_TRUE(advanceUntil([&] { return snapshot() && snapshot()->slotCount == 1; }));
  const WallDebugSnapshot s = *snapshot();
  // Two 80-column tiles side by side need 1,632 pixels at this font.
  EXPECT_EQ(s.capacity, 1);
  EXPECT_EQ(s.wallWidth, kDefaultWindowWall.width());
  ASSERT_EQ(s.tiles.size(), 1);
  EXPECT_EQ(s.tiles[0].depth, 4);
  EXPECT_EQ(s.tiles[0].paneId, panes[3]);
  // The only slot is focused, so its pile shows on the focused terminal.
  auto* badge = harness->find<QWidget>(QStringLiteral("wall-focused-pile-badge"));
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(badge->isVisible());

  tmux({"send-keys", "-t", panes[3], "-l", "typed-on-the-wall"});
  ASSERT_TRUE(advanceUntil([&] { return focusedText().contains(QStringLiteral("typed-on-the-wall")); }))
      << "the focused terminal shows: " << focusedText().toStdString() << "\ntmux has: "
      << daemon->tmux().run({"capture-pane", "-p", "-t", panes[3]}).out.toStdString();
  harness->renderToPng(QStringLiteral("workspace-wall-default-window"));

  QTest::mouseClick(badge, Qt::LeftButton);
  harness->settle();
  auto* sheet = harness->find<PileFanoutSheet>(QStringLiteral("pile-fanout-sheet"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->rowCount(), 4);
}

// As in the program: the canvas on the home page shows the pane in its own embedded
// terminal, and stays alive under the grid page that shows the wall. The wall's
// focused terminal shows the pane on mount, after the masonry stream and back, and
// what the user types into it.
TEST_F(WallRoad, TheFocusedTerminalShowsThePaneWhileTheCanvasScreenOfThatPaneLivesBelow) {
  const QString pane = demoPanes(1).value(0);
  ASSERT_FALSE(pane.isEmpty());
  auto font = testing::start(container->read(settingsProvider).setFontSize(FontCalculator::defaultFontSizeFor(800, 1)));
  ASSERT_TRUE(settle([&] { return font->has_value(); }));
  tmux({"send-keys", "-t", pane, "echo before-the-wall", "Enter"});
  QPointer<QWidget> canvasScreen = mountCanvasShowing(pane, kDefaultWindowWall);
  ASSERT_NE(canvasScreen, nullptr);
  ASSERT_TRUE(advanceUntil([&] { return shownText(canvasScreen).contains(QStringLiteral("before-the-wall")); }, 200))
      << "the canvas's terminal shows: " << shownText(canvasScreen).toStdString();

  ASSERT_NE(mountWall(kDefaultWindowWall, true), nullptr);
  push(keyOf(pane), container->state(workspaceWallCapacityProvider));
  const auto shows = [&](const QString& text) {
    return advanceUntil([&] { return focusedText().contains(text); });
  };
  EXPECT_TRUE(shows(QStringLiteral("before-the-wall")))
      << "on mount the focused terminal shows: " << focusedText().toStdString();
  ASSERT_FALSE(canvasScreen.isNull());
  // The pane has the rows the wall's terminal shows, not the slot's full height.
  const int shownRows = container->state(paneGuestRowsProvider).value(PaneGuestRows::paneKey(fleet->connectionId(), pane));
  EXPECT_GT(shownRows, 0);
  EXPECT_TRUE(advanceUntil([&] { return lastSizes()[pane].rows == shownRows; }, 200))
      << "reported " << shownRows << ", asked " << lastSizes()[pane].rows;

  ASSERT_TRUE(harness->click(QStringLiteral("profile-masonry-stream")));
  ASSERT_TRUE(advanceUntil([&] { return wall->findChild<QWidget*>(QStringLiteral("masonry-stream")) != nullptr; }));
  ASSERT_TRUE(harness->click(QStringLiteral("profile-sticky-workspace")));
  ASSERT_TRUE(advanceUntil([&] { return wall->findChild<QWidget*>(QStringLiteral("masonry-stream")) == nullptr; }));
  EXPECT_TRUE(shows(QStringLiteral("before-the-wall")))
      << "after the stream the focused terminal shows: " << focusedText().toStdString();

  // Typed into the focused terminal's view, which takes the keys; only the shell's
  // answer has the product.
  auto* screen = wall->findChild<QWidget*>(QStringLiteral("wall-focused-terminal"));
  ASSERT_NE(screen, nullptr);
  AnsiTextView* view = nullptr;
  for (QWidget* w : screen->findChildren<QWidget*>()) {
    if (auto* v = dynamic_cast<AnsiTextView*>(w); v && v->isVisible()) view = v;
  }
  ASSERT_NE(view, nullptr);
  harness->type(QStringLiteral("echo typed-$((6*7))"), view);
  harness->key(Qt::Key_Return, Qt::NoModifier, view);
  EXPECT_TRUE(shows(QStringLiteral("typed-42")))
      << "after typing the focused terminal shows: " << focusedText().toStdString() << "\ntmux has: "
      << daemon->tmux().run({"capture-pane", "-p", "-t", pane}).out.toStdString();
  harness->renderToPng(QStringLiteral("workspace-wall-over-the-canvas"));

  // Back on the canvas, its screen takes the pane again at its own size.
  navigator->pop();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(advanceUntil([&] { return shownText(canvasScreen).contains(QStringLiteral("typed-42")); }, 300))
      << "back on the canvas its terminal shows: " << shownText(canvasScreen).toStdString();
}

// Two panes of one machine: the canvas below shows the first, the wall shows both.
// The focused terminal shows its own pane, and what is typed into it runs there and
// nowhere else; focusing the other tile moves both the picture and the keys.
TEST_F(WallRoad, EachFocusedTerminalOfOneMachineShowsAndTypesIntoItsOwnPane) {
  const QStringList panes = demoPanes(2);
  ASSERT_EQ(panes.size(), 2);
  QPointer<QWidget> canvasScreen = mountCanvasShowing(panes[0], kWide);
  ASSERT_NE(canvasScreen, nullptr);
  ASSERT_NE(mountWall(kWide, true), nullptr);
  push(keyOf(panes[0]));
  push(keyOf(panes[1]));
  ASSERT_EQ(active().focusedSlotId, std::optional<QString>("s1"));
  ASSERT_TRUE(advanceUntil([&] { return snapshot() && snapshot()->n == 2; })) << "two tiles side by side";
  const auto capture = [&](const QString& pane) {
    return daemon->tmux().run({"capture-pane", "-p", "-t", pane}).out;
  };
  const auto typeIntoFocused = [&](const QString& line) {
    auto* screen = wall->findChild<QWidget*>(QStringLiteral("wall-focused-terminal"));
    ASSERT_NE(screen, nullptr);
    AnsiTextView* view = nullptr;
    for (QWidget* w : screen->findChildren<QWidget*>()) {
      if (auto* v = dynamic_cast<AnsiTextView*>(w); v && v->isVisible()) view = v;
    }
    ASSERT_NE(view, nullptr);
    harness->type(line, view);
    harness->key(Qt::Key_Return, Qt::NoModifier, view);
  };

  for (int round = 0; round < 2; ++round) {
    const QString mine = panes[1 - round];
    const QString other = panes[round];
    const QString live = QStringLiteral("tile-is-live-%1").arg(round);
    tmux({"send-keys", "-t", mine, "-l", live});
    ASSERT_TRUE(advanceUntil([&] { return focusedText().contains(live); }))
        << "round " << round << ": the focused terminal of " << mine.toStdString()
        << " shows: " << focusedText().toStdString();
    tmux({"send-keys", "-t", mine, "C-u"});
    typeIntoFocused(QStringLiteral("echo which-pane-%1-$((6*7))").arg(round));
    const QString product = QStringLiteral("which-pane-%1-42").arg(round);
    ASSERT_TRUE(advanceUntil([&] { return capture(mine).contains(product); }))
        << "round " << round << ": " << mine.toStdString() << " has: " << capture(mine).toStdString();
    EXPECT_FALSE(capture(other).contains(QStringLiteral("which-pane-%1").arg(round)))
        << "round " << round << ": typed into " << other.toStdString() << " too";
    EXPECT_TRUE(advanceUntil([&] { return focusedText().contains(product); }))
        << "round " << round << ": the focused terminal shows: " << focusedText().toStdString();
    if (round == 0) {
      // The other pane's tile takes the focus.
      auto tiles = wall->findChildren<TerminalTile*>();
      ASSERT_EQ(tiles.size(), 1);
      QTest::mouseClick(tiles.front(), Qt::LeftButton, {}, QPoint(40, 10));
      ASSERT_TRUE(advanceUntil([&] { return active().focusedSlotId == std::optional<QString>("s0"); }));
    }
  }
  harness->renderToPng(QStringLiteral("workspace-wall-two-panes-of-one-machine"));
}

// A tile that takes the focus hands its picture to the focused terminal: the first
// frame painted of that terminal already draws the tile's rows, with no readiness
// card over them.
TEST_F(WallRoad, AFocusedTilesFirstFrameIsThePictureTheTileShowed) {
  const QStringList panes = demoPanes(2);
  ASSERT_EQ(panes.size(), 2);
  ASSERT_NE(mountWall(kWide, true), nullptr);
  push(keyOf(panes[0]));
  push(keyOf(panes[1]));
  ASSERT_TRUE(advanceUntil([&] { return snapshot() && snapshot()->n == 2; })) << "two tiles side by side";
  // A full screen, the marker on its last rows, as a pane at work has it.
  tmux({"send-keys", "-t", panes[0], "seq 1 60; echo picture-of-the-tile", "Enter"});
  auto tiles = wall->findChildren<TerminalTile*>();
  ASSERT_EQ(tiles.size(), 1);
  ASSERT_TRUE(advanceUntil([&] { return shownText(tiles.front()).contains(QStringLiteral("picture-of-the-tile")); }))
      << "the tile shows: " << shownText(tiles.front()).toStdString();

  const QString tileRows = shownText(tiles.front());

  FirstPaintProbe probe(QStringLiteral("tiled-focus-") + keyOf(panes[0]).canonical());
  QTest::mouseClick(tiles.front(), Qt::LeftButton, {}, QPoint(40, 10));
  ASSERT_TRUE(advanceUntil([&] { return probe.painted; }, 200)) << "the focused terminal was never painted";
  EXPECT_TRUE(probe.viewShown);
  // The terminal's box is a few rows shorter than the tile's: its first frame draws
  // the tile's rows, as many as fit.
  const QString firstRows = probe.rows.trimmed().section(QLatin1Char('\n'), 0, 9);
  EXPECT_FALSE(firstRows.isEmpty()) << "the first frame is blank";
  EXPECT_TRUE(tileRows.contains(firstRows)) << "the first frame draws:\n"
                                            << firstRows.toStdString() << "\nthe tile showed:\n"
                                            << tileRows.toStdString();
  EXPECT_FALSE(probe.cardShown) << "a readiness card over the picture";
  EXPECT_GT(FirstPaintProbe::inkPixels(probe.viewPicture), 200) << "the first frame's picture is blank";
  // And the terminal goes on with the pane itself.
  tmux({"send-keys", "-t", panes[0], "echo and-live", "Enter"});
  EXPECT_TRUE(advanceUntil([&] { return focusedText().contains(QStringLiteral("and-live")); }))
      << "the focused terminal shows: " << focusedText().toStdString();
}

// The wall's buttons along the bottom edge are the launcher's bottom keep-out: the
// launcher, wherever the user left it, sits clear of Undo, History and Add, and
// the keep-out goes with the wall.
TEST_F(WallRoad, TheLauncherSitsClearOfTheWallsButtonsAndTheKeepOutGoesWithTheWall) {
  using P = TessarchButtonPosition;
  // The placement rule: the floor rises to a margin above a bottom keep-out.
  const LauncherWindowMetrics window800{800, 0, 0, 0};
  EXPECT_EQ(launcherFloorBottom(window800, LauncherKeepout{0, 200}, P::right), 208);
  EXPECT_EQ(launcherFloorBottom(window800, LauncherKeepout{0, 200}, P::left), 208);
  EXPECT_EQ(launcherFloorBottom(window800, LauncherKeepout{0, 30}, P::right), 68) << "a low keep-out keeps the lift";
  EXPECT_EQ(resolveLauncherBottom(100, window800, LauncherKeepout{120, 200}, P::right), 208);

  const QStringList panes = demoPanes(1);
  ASSERT_NE(mountWall(), nullptr);
  push(keyOf(panes[0]));
  ASSERT_TRUE(advanceUntil([&] { return harness->find<QWidget>(QStringLiteral("workspace-wall-undo")) != nullptr; }, 100));
  harness->settle();
  const LauncherKeepout keepout = container->state(launcherKeepoutProvider);
  QWidget& window = harness->window();
  auto* actions = harness->find<QWidget>(QStringLiteral("workspace-wall-actions"));
  ASSERT_NE(actions, nullptr);
  const QRect buttons(actions->mapTo(&window, QPoint(0, 0)), actions->size());
  EXPECT_EQ(keepout.bottom, window.height() - buttons.top());
  const LauncherWindowMetrics metrics{double(window.height()), 0, 0, 0};
  for (const P side : {P::right, P::left}) {
    for (const std::optional<double> saved : {std::optional<double>(), std::optional<double>(0)}) {
      const double bottom = resolveLauncherBottom(saved, metrics, keepout, side);
      const int left = side == P::right ? window.width() - int(kLauncherMargin + kLauncherSize) : int(kLauncherMargin);
      const QRect launcher(left, window.height() - int(bottom + kLauncherSize), int(kLauncherSize), int(kLauncherSize));
      EXPECT_FALSE(launcher.intersects(buttons)) << "side " << int(side);
    }
  }

  // Covered by another page, and gone with its page: no keep-out is left behind.
  auto* cover = new QWidget;
  navigator->push(cover, QStringLiteral("cover"));
  harness->settle();
  EXPECT_EQ(container->state(launcherKeepoutProvider).bottom, 0);
  navigator->pop();
  ASSERT_TRUE(advanceUntil([&] { return container->state(launcherKeepoutProvider).bottom > 0; }, 50));
  navigator->pop();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  harness->settle();
  EXPECT_EQ(container->state(launcherKeepoutProvider).bottom, 0);
}

TEST_F(WallRoad, ASlotTakingAnotherPaneCrossFadesOnTheClockAndAtOnceWithReducedMotion) {
  const QStringList panes = demoPanes(2);
  ASSERT_NE(mountWall(), nullptr);
  auto slotView = [&](const QString& pane) {
    return wall->findChild<QWidget*>(QStringLiteral("slot-s0-") + keyOf(pane).canonical());
  };
  auto opacity = [](QWidget* w) {
    auto* effect = w ? qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect()) : nullptr;
    return effect ? effect->opacity() : -1.0;
  };
  push(keyOf(panes[0]), 1);
  ASSERT_TRUE(advanceUntil([&] { return slotView(panes[0]) != nullptr; }));
  harness->settle();
  QPointer<QWidget> old = slotView(panes[0]);
  const QRect place = old->geometry();

  // Without moving the clock: the new pane's view starts transparent and lower.
  auto second = testing::start(container->read(workspaceProvider).pushPane(DeviceClass::desktop, keyOf(panes[1]), 1));
  for (int i = 0; i < 200 && !slotView(panes[1]); ++i) harness->settle();
  QPointer<QWidget> fresh = slotView(panes[1]);
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(old);
  EXPECT_DOUBLE_EQ(opacity(fresh), 0.0);
  EXPECT_DOUBLE_EQ(opacity(old), 1.0);
  const int lift = qRound(place.height() * 0.06);
  EXPECT_EQ(fresh->pos(), place.topLeft() + QPoint(0, lift));
  EXPECT_TRUE(old->testAttribute(Qt::WA_TransparentForMouseEvents));

  clock.advance(Millis(90));
  harness->settle();
  ASSERT_TRUE(old);
  EXPECT_GT(opacity(fresh), 0.5);  // ease-out: well past half at half time
  EXPECT_LT(opacity(fresh), 1.0);
  EXPECT_GT(opacity(old), 0.3);  // linear, give or take a frame
  EXPECT_LT(opacity(old), 0.7);
  EXPECT_GT(opacity(fresh), 1.0 - opacity(old));
  EXPECT_GT(fresh->y(), place.y());
  EXPECT_GT(old->y(), place.y());

  clock.advance(Millis(110));
  harness->settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(old);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->graphicsEffect(), nullptr);
  EXPECT_EQ(fresh->geometry(), place);
  ASSERT_TRUE(advanceUntil([&] { return *second; }));

  // Reduced motion: the switch lands at once.
  const bool reduced = WindowMetrics::instance().reducedMotion();
  WindowMetrics::instance().setReducedMotion(true);
  auto third = testing::start(container->read(workspaceProvider).pushPane(DeviceClass::desktop, keyOf(panes[0]), 1));
  for (int i = 0; i < 200 && !slotView(panes[0]); ++i) harness->settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  WindowMetrics::instance().setReducedMotion(reduced);
  ASSERT_NE(slotView(panes[0]), nullptr);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(slotView(panes[0])->graphicsEffect(), nullptr);
  EXPECT_EQ(slotView(panes[0])->geometry(), place);
  ASSERT_TRUE(advanceUntil([&] { return *third; }));
}

TEST_F(WallRoad, FocusIsAnnouncedOncePerChangeAndBackUndoesBeforeLeaving) {
  const QStringList panes = demoPanes(2);
  ASSERT_NE(mountWall(), nullptr);
  push(keyOf(panes[0]));
  push(keyOf(panes[1]));
  ASSERT_TRUE(advanceUntil([&] { return liveTiles() == 2; }));
  const int before = focusCount();
  // Tap the unfocused tile (slot s0): one focus, however often the wall rebuilds.
  auto tiles = wall->findChildren<TerminalTile*>();
  ASSERT_EQ(tiles.size(), 1);
  QTest::mouseClick(tiles.front(), Qt::LeftButton, {}, QPoint(40, 10));
  ASSERT_TRUE(advanceUntil([&] { return active().focusedSlotId == std::optional<QString>("s0"); }));
  ASSERT_TRUE(advanceUntil([&] { return focusCount() == before + 1; }));
  harness->resize(kWide.width() - 20, kWide.height());
  advance(Millis(2000));
  EXPECT_EQ(focusCount(), before + 1);

  // Two pushes to undo: back undoes each and stays; then it leaves.
  ASSERT_EQ(container->read(workspaceProvider).undoDepth(DeviceClass::desktop), 2);
  navigator->back();
  ASSERT_TRUE(advanceUntil([&] { return active().slotList.size() == 1; }));
  EXPECT_EQ(navigator->currentName(), "wall");
  navigator->back();
  ASSERT_TRUE(advanceUntil([&] { return active().slotList.isEmpty(); }));
  EXPECT_EQ(navigator->currentName(), "wall");
  navigator->back();
  ASSERT_TRUE(advanceUntil([&] { return navigator->currentName() == QStringLiteral("home"); }));
}

TEST_F(WallRoad, ShrinkingWaitsForAQuietQuarterSecondAndGrowingKeepsTheStore) {
  const QStringList panes = demoPanes(3);
  ASSERT_NE(mountWall(), nullptr);
  for (const QString& pane : panes) push(keyOf(pane));
  ASSERT_TRUE(advanceUntil([&] { return snapshot() && snapshot()->n == 3; }));
  // Room for one tile only: drawn at once, the store told only after 250 ms.
  harness->resize(700, 420);
  harness->settle();
  ASSERT_TRUE(advanceUntil([&] { return snapshot()->capacity == 1; }, 8));
  EXPECT_EQ(snapshot()->n, 1);
  EXPECT_EQ(active().slotList.size(), 3);
  // Widened again before the timer: the shrink is cancelled.
  clock.advance(Millis(100));
  harness->resize(kWide.width(), kWide.height());
  harness->settle();
  advance(Millis(600));
  EXPECT_EQ(active().slotList.size(), 3);
  // A shrink that stays applies once.
  harness->resize(700, 420);
  harness->settle();
  clock.advance(Millis(200));
  harness->settle();
  EXPECT_EQ(active().slotList.size(), 3);
  ASSERT_TRUE(advanceUntil([&] { return active().slotList.size() == 1; }, 50));
  EXPECT_EQ(wall->appliedCapacity(), 1);
  // Growing never changes the store.
  harness->resize(kWide.width(), kWide.height());
  advance(Millis(600));
  EXPECT_EQ(active().slotList.size(), 1);
}

TEST_F(WallRoad, KilledPanesTombstoneAfterASecondLookRenamedSessionsStayLive) {
  const QStringList panes = demoPanes(2);
  ASSERT_NE(mountWall(), nullptr);
  push(keyOf(panes[0]));
  push(keyOf(panes[1]));
  ASSERT_TRUE(advanceUntil([&] { return liveTiles() == 2; }));

  // A renamed session: the tiles stay live, re-keyed, in one non-undoable change.
  const int undo = container->read(workspaceProvider).undoDepth(DeviceClass::desktop);
  tmux({"rename-session", "-t", daemon->sessionName(), "renamed"});
  ASSERT_TRUE(advanceUntil([&] {
    const WorkspaceState ws = active();
    return ws.slotList.size() == 2 && ws.slotList[0].top()->pane.sessionName == QStringLiteral("renamed") &&
           ws.slotList[1].top()->pane.sessionName == QStringLiteral("renamed");
  })) << "the tiles were not re-keyed";
  for (const SlotState& slot : active().slotList) EXPECT_FALSE(slot.top()->tombstoned);
  EXPECT_EQ(container->read(workspaceProvider).undoDepth(DeviceClass::desktop), undo);
  EXPECT_TRUE(active().archive.isEmpty());

  // A killed pane: a tombstone, and Dismiss archives it.
  tmux({"kill-pane", "-t", panes[0]});
  ASSERT_TRUE(advanceUntil([&] { return !fleetHas(panes[0]); }));
  ASSERT_TRUE(advanceUntil([&] { return active().slotList[0].top()->tombstoned; }));
  EXPECT_FALSE(active().slotList[1].top()->tombstoned);
  ASSERT_TRUE(advanceUntil([&] { return harness->find<QWidget>(QStringLiteral("wall-tombstone")) != nullptr; }));
  harness->renderToPng(QStringLiteral("workspace-wall-tombstone"));
  ASSERT_TRUE(harness->click(QStringLiteral("wall-tombstone-dismiss")));
  ASSERT_TRUE(advanceUntil([&] { return active().slotList.size() == 1; }));
  ASSERT_EQ(active().archive.size(), 1);
  EXPECT_EQ(active().archive.front().pane.paneId, panes[0]);
}

TEST_F(WallRoad, HistoryListsFiftyAtMostAndReopensATappedEntry) {
  const QStringList panes = demoPanes(1);
  ASSERT_NE(mountWall(), nullptr);
  // Sixty panes of a machine the account no longer has: history entries all the same.
  for (int i = 0; i < 60; ++i) push({QStringLiteral("gone"), QStringLiteral("old"), 0, QStringLiteral("%") + QString::number(100 + i)}, 1);
  push(keyOf(panes[0]), 1);
  harness->settle();
  ASSERT_NE(harness->find<QWidget>(QStringLiteral("workspace-wall-history")), nullptr);
  ASSERT_TRUE(harness->click(QStringLiteral("workspace-wall-history")));
  harness->settle();
  auto* sheet = harness->find<QWidget>(QStringLiteral("workspace-wall-history-sheet"));
  ASSERT_NE(sheet, nullptr);
  int rows = 0;
  for (int i = 0; i < 70; ++i) rows += sheet->findChild<QWidget*>(QStringLiteral("workspace-wall-history-row-") + QString::number(i)) ? 1 : 0;
  EXPECT_EQ(rows, 50);
  auto* subtitle = sheet->findChild<QLabel*>(QStringLiteral("workspace-wall-history-subtitle"));
  ASSERT_NE(subtitle, nullptr);
  EXPECT_TRUE(subtitle->text().endsWith(QStringLiteral("just now"))) << subtitle->text().toStdString();
  // The second entry is an archived pane: tapping it brings it back to the wall.
  const WorkspacePaneKey second = active().deriveHistory()[1].pane;
  QWidget* row = sheet->findChild<QWidget*>(QStringLiteral("workspace-wall-history-row-1"));
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return active().slotList.front().top()->pane == second; }));
  harness->settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(harness->find<QWidget>(QStringLiteral("workspace-wall-history-sheet")), nullptr);
}

TEST_F(WallRoad, PileSheetListsSurfacesAndFollowsItsPileThroughCompaction) {
  const QStringList panes = demoPanes(3);
  ASSERT_NE(mountWall(), nullptr);
  for (const QString& pane : panes) push(keyOf(pane), 1);
  ASSERT_EQ(active().slotList.size(), 1);
  ASSERT_EQ(active().slotList[0].depth(), 3);
  clock.advance(Millis(5 * 60 * 1000));
  (void)showPileFanout(wall, QStringLiteral("s0"));
  harness->settle();
  auto* sheet = harness->find<PileFanoutSheet>(QStringLiteral("pile-fanout-sheet"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->rowCount(), 3);
  auto* subtitle = sheet->findChild<QLabel*>(QStringLiteral("pile-row-subtitle"));
  ASSERT_NE(subtitle, nullptr);
  EXPECT_TRUE(subtitle->text().endsWith(QStringLiteral("5m ago"))) << subtitle->text().toStdString();
  harness->renderToPng(QStringLiteral("workspace-wall-pile-sheet"));
  const WorkspacePaneKey bottom = active().slotList[0].pile[2].pane;
  QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("pile-row-2")), Qt::LeftButton);
  ASSERT_TRUE(advanceUntil([&] { return active().slotList[0].top()->pane == bottom; }));
  harness->settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(harness->find<QWidget>(QStringLiteral("pile-fanout-sheet")), nullptr);

  // Three slots; a sheet on "s2" while "s1" loses its only pane: the slots renumber
  // and the sheet moves with its pile; one on "s1" closes.
  auto clear = testing::start(container->read(workspaceProvider).capacityChanged(3));
  ASSERT_TRUE(advanceUntil([&] { return *clear; }));
  ASSERT_EQ(active().slotList.size(), 3);
  const WorkspacePaneKey middle = active().slotList[1].top()->pane;
  const WorkspacePaneKey last = active().slotList[2].top()->pane;
  (void)showPileFanout(wall, QStringLiteral("s2"));
  harness->settle();
  sheet = harness->find<PileFanoutSheet>(QStringLiteral("pile-fanout-sheet"));
  ASSERT_NE(sheet, nullptr);
  QPointer<PileFanoutSheet> watched(sheet);
  auto dismissed = testing::start(container->read(workspaceProvider).dismissTombstone(middle));
  ASSERT_TRUE(advanceUntil([&] { return *dismissed; }));
  harness->settle();
  ASSERT_EQ(active().slotList.size(), 2);
  ASSERT_TRUE(watched);
  EXPECT_EQ(watched->slotId(), QStringLiteral("s1")) << watched->slotId().toStdString() << " rows " << watched->rowCount()
                                                     << " last " << last.canonical().toStdString() << " s0 "
                                                     << active().slotList[0].top()->pane.canonical().toStdString();
  EXPECT_EQ(active().slotById(QStringLiteral("s1"))->top()->pane, last);
  OverlayHost::close(watched);
  harness->settle();

  (void)showPileFanout(wall, QStringLiteral("s1"));
  harness->settle();
  watched = harness->find<PileFanoutSheet>(QStringLiteral("pile-fanout-sheet"));
  ASSERT_TRUE(watched);
  auto gone = testing::start(container->read(workspaceProvider).dismissTombstone(last));
  ASSERT_TRUE(advanceUntil([&] { return *gone; }));
  ASSERT_TRUE(advanceUntil([&] { return !watched || !watched->isVisible(); }));
}

TEST_F(WallRoad, TheProfileSwitcherTurnsTheWallIntoTheMasonryStream) {
  const QStringList panes = demoPanes(2);
  ASSERT_NE(mountWall(), nullptr);
  push(keyOf(panes[0]));
  push(keyOf(panes[1]));
  ASSERT_TRUE(advanceUntil([&] { return liveTiles() == 2; }));
  ASSERT_TRUE(harness->click(QStringLiteral("profile-masonry-stream")));
  // The stream view has no meta-object of its own: found by name.
  auto streamView = [&] {
    return dynamic_cast<MasonryStreamView*>(wall->findChild<QWidget*>(QStringLiteral("masonry-stream")));
  };
  ASSERT_TRUE(advanceUntil([&] { return streamView() != nullptr; }));
  auto* stream = streamView();
  ASSERT_TRUE(advanceUntil([&] { return stream->cardCount() == 2; }));
  harness->renderToPng(QStringLiteral("workspace-wall-masonry"));
  // The stream replaces the wall: the slots and the focused terminal go, and come
  // back new with the wall.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("focused-view")), nullptr);
  EXPECT_EQ(wall->tileCount(), 0);
  ASSERT_TRUE(harness->click(QStringLiteral("profile-sticky-workspace")));
  ASSERT_TRUE(advanceUntil([&] { return streamView() == nullptr; }));
  ASSERT_TRUE(advanceUntil([&] { return wall->findChildren<TerminalTile*>().size() == 1; }));
  EXPECT_NE(harness->find<QLabel>(QStringLiteral("focused-view")), nullptr);
}

}  // namespace
}  // namespace wendrake
