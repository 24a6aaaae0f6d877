// Opening panes through the router against the real providers: the canvas stage,
// the pane focus, the fleet's session bookkeeping, the home tab and the navigator;
// the canvas feed is a fixture. A deep link pushes the real terminal page.
#include <gtest/gtest.h>

#include <QWidget>

#include "app/canvas/core/canvas_item.h"
#include "app/canvas/core/canvas_stage.h"
#include "app/providers/active_terminal_provider.h"
#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/pane_focus_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/shared_upload_intent_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/screens/terminal/terminal_page_open_router.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/services/canvas/canvas_stage_notifier.h"
#include "app/services/session/active_terminal.h"
#include "app/services/session/pane_focus.h"
#include "app/providers/pane_open_router_provider.h"

#include "app/providers/work_feed_provider.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/ui/navigator.h"
#include "tests/app/providers/mesh_state_test_support.h"
#include "tests/app/services/workspace/workspace_test_support.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

CanvasItem routedCard(const char* id, const char* project, const char* paneId, const char* machine) {
  CanvasItem item;
  item.id = QString::fromLatin1(id);
  item.project = QString::fromLatin1(project);
  item.paneId = QString::fromLatin1(paneId);
  item.machine = QString::fromLatin1(machine);
  return item;
}

class PaneOpenRouterTest : public ::testing::Test {
 protected:
  void SetUp() override { build(); }
  void build() {
    memory = testing::MemoryPrefs{};
    prefs = memory.open();
    CanvasFeed feed;
    feed.items = {routedCard("m1/%1", "api", "%1", "m1"), routedCard("m2/%5", "web", "%5", "m2"), routedCard("m1/%5", "api", "%5", "m1"),
                  routedCard("m3/%8", "docs", "%8", "m3")};
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(canvasFeedProvider, feed)});
    auto added = testing::start(container->read(connectionsProvider).add(testing::savedConnection("c1", "Laptop", "m1")));
    ASSERT_TRUE(testing::waitFor([&] { return added->has_value(); }));
    MachineState machine;
    machine.connectionId = QStringLiteral("c1");
    SessionMeta meta;
    meta.sessionName = QStringLiteral("main");
    meta.connectedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    machine.sessionMeta.insert(meta.sessionName, meta);
    InsertionMap<QString, MachineState> machines;
    machines.insert(machine.connectionId, machine);
    container->read(meshStateProvider).restoreMachines(std::move(machines));
    // The canvas is on screen to hold staged panes.
    if (canvasMounted) container->read(workFeedProvider).setScreenMounted(true);

    root = std::make_unique<QWidget>();
    navigator = new Navigator(new QWidget, QStringLiteral("home"), root.get());
    ProviderScope::attach(root.get(), container.get());
    container->read(currentTabProvider).setTab(2);
    page = new QWidget;
    (void)navigator->push(page, QStringLiteral("machines"));
    (void)navigator->push(new QWidget, QStringLiteral("sheet"));
    clock.flush();
  }
  void TearDown() override {
    root.reset();
    container.reset();
  }

  void open(const QString& connectionId, PaneOpenOptions options) {
    auto done = testing::start(router.openWithContainer(*navigator, *container, connectionId, std::move(options)));
    clock.flush();
    EXPECT_TRUE(*done);
  }
  const CanvasStageState& stage() { return container->state(canvasStageProvider); }
  std::optional<QString> focusedPane(const char* connection) {
    return focusedPaneOf(container->state(paneFocusProvider), QString::fromLatin1(connection));
  }
  bool touched() {
    const MachineState* m = container->state(meshStateProvider).machine(QStringLiteral("c1"));
    return m && m->sessionMeta.find(QStringLiteral("main"))->lastAccessedAt.has_value();
  }
  QStringList workspaceKeys() const {
    QStringList out;
    for (const QString& key : prefs->keys()) {
      if (key.startsWith(QStringLiteral("workspace_store_v1."))) out << key;
    }
    return out;
  }

  bool canvasMounted = true;
  FakeClock clock;
  testing::MemoryPrefs memory;
  std::unique_ptr<PreferenceStore> prefs;
  FakeSecureStore secure;
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<QWidget> root;
  Navigator* navigator = nullptr;
  QWidget* page = nullptr;
  TerminalPageOpenRouter pages;
  PaneOpenRouter router{&pages};
};

TEST_F(PaneOpenRouterTest, APaneWithACardIsStagedUnderItsProjectAndTheRootIsShown) {
  auto done = testing::start(router.open(page, QStringLiteral("c1"),
                                         PaneOpenOptions{.sessionName = QStringLiteral("main"),
                                                         .paneId = QStringLiteral("%1"),
                                                         .machine = QStringLiteral("m1"),
                                                         .reason = QStringLiteral("address-bar")}));
  clock.flush();
  EXPECT_TRUE(*done);
  EXPECT_EQ(stage().stageOf(QStringLiteral("api")), QStringList{"m1/%1"});
  EXPECT_EQ(stage().currentId, QStringLiteral("m1/%1"));
  EXPECT_EQ(container->read(canvasStageProvider).deviceClass(), canvas::CanvasDeviceClass::desktop);
  const PaneFocusEntry& focus = container->state(paneFocusProvider).at(QStringLiteral("c1"));
  EXPECT_EQ(focus.paneId, QStringLiteral("%1"));
  EXPECT_EQ(focus.cause, QStringLiteral("address-bar"));
  EXPECT_TRUE(touched());
  EXPECT_EQ(container->state(currentTabProvider), 0);
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_TRUE(workspaceKeys().isEmpty()) << "the router never writes the wall";
}

TEST_F(PaneOpenRouterTest, TheMachineComesFromTheSavedConnectionAndOnlyRealPanesAreStaged) {
  struct Case {
    const char* name;
    const char* connection;
    PaneOpenOptions options;
    std::optional<std::pair<const char*, const char*>> staged;  // project, id
    const char* focused;  // on the connection, or null
  };
  const std::vector<Case> cases{
      {"the node key finds the card on that machine", "c1", {.paneId = QStringLiteral("%5")},
       std::pair{"api", "m1/%5"}, "%5"},
      {"no card: the node key and the pane under Unsorted", "c1", {.paneId = QStringLiteral("%77")},
       std::pair{"Unsorted", "m1/%77"}, "%77"},
      {"an unknown connection: the only card of the pane", "cx", {.paneId = QStringLiteral("%8")},
       std::pair{"docs", "m3/%8"}, "%8"},
      {"an unknown connection and two cards of the pane: nothing staged", "cx", {.paneId = QStringLiteral("%5")},
       std::nullopt, "%5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    build();
    if (HasFatalFailure()) return;
    open(QString::fromLatin1(c.connection), c.options);
    QStringList stagedIds;
    for (const auto& [project, ids] : stage().stages) {
      for (const QString& id : ids) stagedIds << project + QLatin1Char(':') + id;
    }
    if (c.staged) {
      EXPECT_EQ(stagedIds, QStringList{QString::fromLatin1(c.staged->first) + ':' + QString::fromLatin1(c.staged->second)});
    } else {
      EXPECT_TRUE(stagedIds.isEmpty()) << stagedIds.join(',').toStdString();
    }
    EXPECT_EQ(focusedPane(c.connection), c.focused ? std::optional<QString>(QString::fromLatin1(c.focused)) : std::nullopt);
    EXPECT_EQ(container->state(currentTabProvider), 0);
    EXPECT_EQ(navigator->depth(), 1);
  }
}

TEST_F(PaneOpenRouterTest, IntentsArePostedBeforeOpening) {
  PendingHandoffIntent handoff{.connectionId = QStringLiteral("c1"), .paneId = QStringLiteral("%1"),
                               .handoff = QStringLiteral("continue"), .sourceLabel = QStringLiteral("laptop")};
  open(QStringLiteral("c1"), PaneOpenOptions{.paneId = QStringLiteral("%1"),
                                             .replace = true,
                                             .reason = QStringLiteral("work-launch"),
                                             .sharedUpload = SharedUploadIntent{},
                                             .pendingHandoff = handoff});
  EXPECT_EQ(container->read(sharedUploadIntentProvider).sequence(), 1);
  const auto& posted = container->state(pendingHandoffIntentProvider);
  ASSERT_TRUE(posted.has_value());
  EXPECT_EQ(posted->pendingHandoff, handoff);
  EXPECT_EQ(stage().stageOf(QStringLiteral("api")), QStringList{"m1/%1"}) << "replace does not matter when staging";
}

TEST_F(PaneOpenRouterTest, ADeepLinkPushesTheTerminalAndTouchesNothingElse) {
  auto done = testing::start(router.openWithContainer(
      *navigator, *container, QStringLiteral("c1"),
      PaneOpenOptions{.sessionName = QStringLiteral("main"),
                      .windowIndex = 2,
                      .paneId = QStringLiteral("%1"),
                      .reason = QStringLiteral("deep-link"),
                      .deepLinkWindowName = QStringLiteral("logs")}));
  clock.flush();
  EXPECT_FALSE(*done) << "it completes when the terminal page is closed";
  ASSERT_EQ(navigator->depth(), 4);
  auto* terminal = dynamic_cast<TerminalScreen*>(navigator->currentPage());
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->params().connectionId, QStringLiteral("c1"));
  EXPECT_EQ(terminal->params().deepLinkWindowName, QStringLiteral("logs"));
  EXPECT_EQ(terminal->params().lastWindowIndex, 2);
  EXPECT_FALSE(terminal->params().embedded);
  EXPECT_EQ(focusedPane("c1"), QStringLiteral("%1"));
  EXPECT_FALSE(touched());
  EXPECT_EQ(container->state(currentTabProvider), 2);
  EXPECT_TRUE(stage().stages.empty());
  navigator->pop();
  clock.flush();
  EXPECT_TRUE(*done);

  // With `replace` the terminal takes the top page's place.
  auto replaced = testing::start(router.openWithContainer(
      *navigator, *container, QStringLiteral("c1"),
      PaneOpenOptions{.paneId = QStringLiteral("%1"), .replace = true, .deepLinkPaneIndex = 1}));
  clock.flush();
  EXPECT_EQ(navigator->depth(), 3);
  EXPECT_NE(dynamic_cast<TerminalScreen*>(navigator->currentPage()), nullptr);
  EXPECT_EQ(navigator->names().at(1), QStringLiteral("machines"));
  navigator->popUntilFirst();
  clock.flush();
  EXPECT_TRUE(*replaced);
  EXPECT_TRUE(workspaceKeys().isEmpty());
}

TEST_F(PaneOpenRouterTest, WithNowhereToStageThePaneOpensFullScreen) {
  struct Case {
    const char* name;
    bool mounted;
    PaneOpenOptions options;
  };
  const std::vector<Case> cases{
      {"no pane", true, {.sessionName = QStringLiteral("main")}},
      {"an empty pane id", true, {.paneId = QString()}},
      {"no canvas on screen", false, {.paneId = QStringLiteral("%1"), .machine = QStringLiteral("m1")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    canvasMounted = c.mounted;
    build();
    if (HasFatalFailure()) return;
    auto done = testing::start(router.openWithContainer(*navigator, *container, QStringLiteral("c1"), c.options));
    clock.flush();
    EXPECT_FALSE(*done) << "it completes when the terminal page is closed";
    ASSERT_EQ(navigator->depth(), 4);
    auto* terminal = dynamic_cast<TerminalScreen*>(navigator->currentPage());
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->params().connectionId, QStringLiteral("c1"));
    EXPECT_TRUE(stage().stages.empty());
    navigator->pop();
    clock.flush();
    EXPECT_TRUE(*done);
  }
}

TEST_F(PaneOpenRouterTest, TiledIsActiveUnlessTheDesktopShowsOnePane) {
  clock.flush();
  EXPECT_TRUE(PaneOpenRouter::tiledActive(*container)) << "automatic: 4 on the desktop";
  auto set = testing::start(container->read(splitViewSettingsProvider).setMaxPanes(1));
  clock.flush();
  EXPECT_FALSE(PaneOpenRouter::tiledActive(*container));
}

TEST(ResolvePaneItemTest, MachineFirstElseTheOnlyCard) {
  const QList<CanvasItem> items{routedCard("m1/%1", "a", "%1", "m1"), routedCard("m2/%1", "b", "%1", "m2"),
                                routedCard("m2/%2", "b", "%2", "m2")};
  auto id = [&](std::optional<QString> machine, std::optional<QString> pane) -> QString {
    const CanvasItem* item = resolvePaneItem(items, machine, pane);
    return item ? item->id : QStringLiteral("-");
  };
  EXPECT_EQ(id(QStringLiteral("m2"), QStringLiteral("%1")), "m2/%1");
  EXPECT_EQ(id(QStringLiteral("m3"), QStringLiteral("%1")), "-");
  EXPECT_EQ(id(std::nullopt, QStringLiteral("%2")), "m2/%2");
  EXPECT_EQ(id(std::nullopt, QStringLiteral("%1")), "-") << "two machines hold %1";
  EXPECT_EQ(id(QStringLiteral("m1"), std::nullopt), "-");
}

}  // namespace
}  // namespace wendrake
