// The wall commands over the wall model's store and debug bridge, offscreen on the
// fake clock. The mounted wall screen is not part of this tree yet, so a stand-in
// plays its part: while "mounted" it publishes a snapshot of the desktop store a
// moment after every change, as the wall does after laying out. The work feed screen
// is the real one, whose wall-mode hook answers false in this client.
#include <gtest/gtest.h>

#include "app/models/connection.h"
#include "app/providers/connections_provider.h"
#include "app/providers/device_control_holders.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/wall_debug_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/screens/work_feed/work_feed_screen.h"
#include "runtime/clock/timer.h"
#include "tests/app/screens/work_feed/work_feed_fixture.h"
#include "tests/app/services/device_checks/device_checks_support.h"

namespace wendrake {
namespace {

class StandInWall {
 public:
  explicit StandInWall(ProviderContainer& container) : container_(container) {
    sub_ = container.listen(workspaceProvider, [this](const WorkspaceStores&) { schedule(); });
  }
  ~StandInWall() { unmount(); }
  void mount() {
    appWallDebugBridge.mounted = true;
    schedule();
  }
  void unmount() {
    appWallDebugBridge.mounted = false;
    timer_.stop();
  }

 private:
  void schedule() {
    if (appWallDebugBridge.mounted) timer_.start(Millis(30), [this] { publish(); });
  }
  void publish() {
    WorkspaceNotifier& wall = container_.read(workspaceProvider);
    const WorkspaceState active = wall.storeFor(DeviceClass::desktop).active();
    WallDebugSnapshot s;
    s.deviceClass = QStringLiteral("desktop");
    s.wallWidth = 1280;
    s.wallHeight = 760;
    s.capacity = wallOpenCapacity(container_, DeviceClass::desktop);
    s.slotCount = static_cast<int>(active.slotList.size());
    s.archiveCount = static_cast<int>(active.archive.size());
    s.focusedSlotId = active.focusedSlotId;
    s.canUndo = wall.canUndo();
    s.workspaceId = active.workspaceId;
    s.workspaceName = active.displayName;
    for (int i = 0; i < active.slotList.size(); ++i) {
      const SlotState& slot = active.slotList[i];
      if (!slot.top()) continue;
      const WorkspacePaneKey& pane = slot.top()->pane;
      s.tiles.push_back(WallDebugTile{.slotId = slot.slotId,
                                      .index = i,
                                      .pinned = slot.pinned,
                                      .depth = slot.depth(),
                                      .paneCanonical = pane.canonical(),
                                      .connectionId = pane.connectionId,
                                      .sessionName = pane.sessionName,
                                      .windowIndex = pane.windowIndex,
                                      .paneId = pane.paneId,
                                      .left = 0.0,
                                      .top = 0.0,
                                      .width = 1.0,
                                      .height = 1.0});
    }
    s.n = static_cast<int>(s.tiles.size());
    container_.read(wallDebugProvider).publish(std::move(s));
  }

  ProviderContainer& container_;
  ProviderSubscription sub_;
  Timer timer_;
};

class WallCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    Connection c1;
    c1.id = QStringLiteral("c1");
    c1.name = QStringLiteral("studio");
    auto added = testing::start(container().read(connectionsProvider).add(c1));
    ASSERT_TRUE(testing::driveClock(clock(), [&] { return added->has_value(); }, Millis(2000)));
    DeviceControlUiPort ui;
    ui.navigatorReady = [this] { return navigatorReady; };
    ui.popToRoot = [this] {
      ++pops;
      if (feedOnPop) feed = f.harness().mount(new WorkFeedScreen);
    };
    runner = std::make_unique<DeviceCommandRunner>(deviceControlHolders(container()), ui, QStringLiteral("default"),
                                                   17654);
  }
  void TearDown() override {
    runner.reset();
    wall.reset();
    delete feed;
    appWallDebugBridge.mounted = false;
  }

  ProviderContainer& container() { return f.container(); }
  FakeClock& clock() { return f.clock(); }
  Json run(const Json& args) { return testing::runCommand(clock(), *runner, args, Millis(60000)); }
  Json run(const char* args) { return run(testing::parseJson(args)); }
  Json timed(const char* args, qint64* spentMs) {
    const Millis began = clock().monotonic();
    Json answer = run(args);
    *spentMs = (clock().monotonic() - began).count();
    return answer;
  }
  std::optional<PaneLocation> inStore(const QString& pane) {
    return container().read(workspaceProvider).storeFor(DeviceClass::desktop).active().locate(
        WorkspacePaneKey{QStringLiteral("c1"), QStringLiteral("main"), 0, pane});
  }
  void mountWall() {
    wall->mount();
    ASSERT_TRUE(testing::driveClock(clock(), [&] { return container().state(wallDebugProvider).has_value(); }, Millis(1000)));
  }
  // The first `n` keys of an answer.
  static QString leadingKeys(const Json& map, int n) {
    return testing::keysOf(map).split(u',').mid(0, n).join(u',');
  }

  testing::WorkFeedFixture f{true, QSize(1280, 800)};
  std::unique_ptr<StandInWall> wall = std::make_unique<StandInWall>(container());
  bool navigatorReady = true;
  bool feedOnPop = false;
  int pops = 0;
  QPointer<WorkFeedScreen> feed;
  std::unique_ptr<DeviceCommandRunner> runner;
};

TEST_F(WallCommands, ShowingTheWallGoesThroughTheWorkFeed) {
  container().read(currentTabProvider).setTab(2);
  qint64 spent = 0;
  Json missing = timed(R"({"command":"wallShow"})", &spent);
  EXPECT_EQ(missing, testing::parseJson(R"({"ok":false,"error":"no_command_grid",
                                            "message":"command grid did not mount after popping to home"})"));
  EXPECT_EQ(pops, 1);
  EXPECT_EQ(container().state(currentTabProvider), 0) << "home's first tab, where the feed lives";
  EXPECT_GE(spent, 5000);
  EXPECT_LT(spent, 5200);

  // The feed appears once home is shown: found by the next poll.
  feedOnPop = true;
  Json found = timed(R"({"command":"wall-enter"})", &spent);
  EXPECT_EQ(found, testing::parseJson(R"({"ok":false,"error":"tiles_unsupported",
                                          "message":"tiles wall is desktop/tablet only on this device"})"));
  EXPECT_EQ(pops, 2);
  EXPECT_LE(spent, 200);

  // With the feed there, nothing is popped and the hook answers at once, either way.
  for (const char* args : {R"({"command":"wall-show","enabled":true})", R"({"command":"wallEnter","on":"no"})"}) {
    EXPECT_EQ(run(args)["error"], "tiles_unsupported") << args;
  }
  EXPECT_EQ(pops, 2);
}

TEST_F(WallCommands, AWallModeThatIsOfferedMountsOrLeaves) {
  // Not this client's feed: a hook that shows the wall, to see the rest of wallShow.
  int owner = 0;
  std::vector<bool> asked;
  bool mounts = true;
  appWallDebugBridge.installSetWallMode(&owner, [this, &asked, &mounts](bool on) {
    asked.push_back(on);
    if (on && mounts) wall->mount();
    Completer<bool> yes;
    yes.complete(true);
    return yes.future();
  });
  Json shown = run(R"({"command":"wallShow"})");
  ASSERT_EQ(shown["ok"], true) << shown.dump();
  EXPECT_EQ(leadingKeys(shown, 3), QStringLiteral("ok,mounted,deviceClass"));
  EXPECT_EQ(shown["deviceClass"], "desktop");
  EXPECT_EQ(run(R"({"command":"wallShow","enabled":false})"),
            testing::parseJson(R"({"ok":true,"mounted":false,"tilesView":false})"));
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));

  wall->unmount();
  mounts = false;
  qint64 spent = 0;
  Json late = timed(R"({"command":"wallShow","timeoutMs":700})", &spent);
  appWallDebugBridge.clearSetWallMode(&owner);
  EXPECT_EQ(late, testing::parseJson(
                      R"({"ok":false,"error":"wall_mount_timeout","message":"wall did not publish a snapshot"})"));
  EXPECT_GE(spent, 700);
  EXPECT_LT(spent, 900);
}

TEST_F(WallCommands, StateOfAnUnmountedAndAMountedWall) {
  EXPECT_EQ(run(R"({"command":"wallState"})"), testing::parseJson(R"({"ok":true,"mounted":false})"));
  mountWall();
  Json state = run(R"({"command":"wall-state"})");
  EXPECT_EQ(testing::keysOf(state),
            QStringLiteral("ok,mounted,deviceClass,wallWidth,wallHeight,capacity,n,slotCount,archiveCount,focusedSlotId,"
                           "canUndo,workspaceId,workspaceName,leaseHolderPane,hotCount,tiles"));
  EXPECT_EQ(state["mounted"], true);
  wall->unmount();
  EXPECT_EQ(run(R"({"command":"wallState"})"), testing::parseJson(R"({"ok":true,"mounted":false})"))
      << "a snapshot left behind by a wall that went is not its state";
}

TEST_F(WallCommands, PushFocusAndUndoOnAMountedWall) {
  mountWall();
  Json pushed =
      run(R"({"command":"wallPush","connectionId":"c1","session":"main","window":0,"pane":"%1","timeoutMs":2000})");
  ASSERT_EQ(pushed["ok"], true) << pushed.dump();
  EXPECT_EQ(leadingKeys(pushed, 3), QStringLiteral("ok,pushed,mounted"));
  EXPECT_EQ(pushed["pushed"], "c1/main/0/%1");
  ASSERT_EQ(pushed["tiles"].size(), 1u);
  EXPECT_EQ(pushed["tiles"][0]["paneCanonical"], "c1/main/0/%1");
  EXPECT_EQ(pushed["canUndo"], true);
  EXPECT_EQ(pops, 0) << "a mounted wall is used as it is";

  Json second = run(R"({"command":"wall-push","connection":"studio","sessionName":"main","windowIndex":"0",
                              "paneId":"%2","timeoutMs":2000})");
  ASSERT_EQ(second["ok"], true) << second.dump();
  ASSERT_EQ(second["tiles"].size(), 2u);
  const std::string first = second["tiles"][0]["slotId"];
  const std::string other = second["tiles"][1]["slotId"];

  // "slotId" wins over "slot"; an index finds its tile's slot.
  Json focused = run(Json{{"command", "wallFocus"}, {"slotId", other}, {"slot", 0}});
  ASSERT_EQ(focused["ok"], true) << focused.dump();
  EXPECT_EQ(leadingKeys(focused, 3), QStringLiteral("ok,focusedSlotId,mounted"));
  EXPECT_EQ(focused["focusedSlotId"], other);
  focused = run(R"({"command":"wall-focus","index":0})");
  EXPECT_EQ(focused["focusedSlotId"], first) << focused.dump();
  EXPECT_EQ(run(R"({"command":"wallFocus","slot":3})"),
            testing::parseJson(R"({"ok":false,"error":"no_such_slot","message":"no slot at index 3"})"));
  EXPECT_EQ(run(R"({"command":"wallFocus"})"),
            testing::parseJson(R"({"ok":false,"error":"missing_slot","message":"wall-focus requires slot or slotId"})"));
  qint64 spent = 0;
  Json unknown = timed(R"({"command":"wallFocus","slotId":"s99","timeoutMs":600})", &spent);
  EXPECT_EQ(unknown, testing::parseJson(R"({"ok":false,"error":"focus_not_reflected","message":"focus did not update"})"));
  EXPECT_GE(spent, 600);
  EXPECT_LT(spent, 800);
  EXPECT_EQ(container().state(wallDebugProvider)->focusedSlotId, QString::fromStdString(first)) << "nothing changed";

  // Undo takes back the pushes (focus is not undoable), then has nothing left.
  Json undone = run(R"({"command":"wallUndo"})");
  EXPECT_EQ(undone["undone"], true) << undone.dump();
  EXPECT_EQ(undone["tiles"].size(), 1u) << undone.dump();
  undone = run(R"({"command":"wall-undo"})");
  EXPECT_EQ(undone["undone"], true);
  EXPECT_FALSE(inStore(QStringLiteral("%1")).has_value());
  undone = run(R"({"command":"wallUndo"})");
  EXPECT_EQ(leadingKeys(undone, 3), QStringLiteral("ok,undone,mounted"));
  EXPECT_EQ(undone["undone"], false);
  EXPECT_EQ(undone["tiles"], Json::array());
}

TEST_F(WallCommands, APushTheWallDoesNotShowStaysInTheStore) {
  navigatorReady = false;
  EXPECT_EQ(run(R"({"command":"wallPush","connectionId":"c1","session":"main","window":0,"pane":"%1"})"),
            testing::parseJson(R"({"ok":false,"error":"no_context","message":"app has no navigator context yet"})"));
  EXPECT_FALSE(inStore(QStringLiteral("%1")).has_value());

  navigatorReady = true;
  qint64 spent = 0;
  Json missed =
      timed(R"({"command":"wallPush","connectionId":"c1","session":"main","window":0,"pane":"%1","timeoutMs":1000})",
            &spent);
  EXPECT_EQ(missed, testing::parseJson(
                        R"({"ok":false,"error":"push_not_reflected","message":"pane did not appear in wall state"})"));
  EXPECT_EQ(pops, 1);
  EXPECT_GE(spent, 1100) << "a 100 ms pause after popping, then the wait";
  EXPECT_LT(spent, 1300);
  EXPECT_TRUE(inStore(QStringLiteral("%1")).has_value()) << "the push is kept";
  EXPECT_EQ(container().read(workspaceProvider).undoDepth(DeviceClass::desktop), 1) << "as an undoable change";

  EXPECT_EQ(run(R"({"command":"wallPush","connectionId":"c1","session":"main","pane":"%1"})"),
            testing::parseJson(R"({"ok":false,"error":"missing_address","message":"wall-push requires session/window/pane"})"));
  EXPECT_EQ(run(R"({"command":"wallPush","connectionId":"nowhere","session":"main","window":0,"pane":"%1"})"),
            testing::parseJson(R"({"thrown":"connection not found: nowhere"})"));
  for (const char* args : {R"({"command":"wallFocus","slot":0})", R"({"command":"wallUndo"})"}) {
    EXPECT_EQ(run(args), testing::parseJson(
                             R"({"ok":false,"error":"wall_not_mounted","message":"wall is not mounted; call wall-show"})"))
        << args;
  }
}

TEST_F(WallCommands, ACapacityBelowOneIsOne) {
  mountWall();
  for (const char* pane : {"%1", "%2", "%3"}) {
    Json pushed = run(Json{{"command", "wallPush"}, {"connectionId", "c1"}, {"session", "main"}, {"window", 0},
                                 {"pane", pane}, {"capacity", std::string(pane) == "%2" ? -3 : 0}, {"timeoutMs", 2000}});
    ASSERT_EQ(pushed["ok"], true) << pushed.dump();
    EXPECT_EQ(pushed["tiles"].size(), 1u) << "one slot only: " << pushed.dump();
    EXPECT_EQ(pushed["tiles"][0]["paneCanonical"], "c1/main/0/" + std::string(pane));
  }
  Json wide = run(R"({"command":"wallPush","connectionId":"c1","session":"main","window":0,"pane":"%4","capacity":4})");
  ASSERT_EQ(wide["ok"], true) << wide.dump();
  EXPECT_EQ(wide["tiles"].size(), 2u) << "a capacity of four opens a second slot";
}

}  // namespace
}  // namespace wendrake
