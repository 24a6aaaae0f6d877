// The wall debug bridge: the snapshot's JSON key for key, the answer without a wall,
// callbacks that belong to the screen that installed them, and typing into the
// focused tile only once its connection is attached (against the test daemon).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/providers/wall_debug_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/pane_connection_registry.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/platform/app_folders.h"
#include "runtime/providers/provider_container.h"
#include "tests/peers/test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

WallDebugSnapshot fixtureWall() {
  WallDebugSnapshot s;
  s.deviceClass = QStringLiteral("desktop");
  s.wallWidth = 1400;
  s.wallHeight = 600.5;
  s.capacity = 2;
  s.n = 2;
  s.slotCount = 3;
  s.archiveCount = 4;
  s.focusedSlotId = QStringLiteral("s1");
  s.canUndo = true;
  s.workspaceId = QStringLiteral("everything");
  s.workspaceName = QStringLiteral("Everything");
  WallDebugTile hot;
  hot.slotId = QStringLiteral("s0");
  hot.depth = 2;
  hot.hot = true;
  hot.paneCanonical = QStringLiteral("c1/main/0/%1");
  hot.connectionId = QStringLiteral("c1");
  hot.sessionName = QStringLiteral("main");
  hot.paneId = QStringLiteral("%1");
  hot.left = 0;
  hot.top = 0;
  hot.width = 0.5;
  hot.height = 1;
  hot.cols = 86;
  hot.rows = 35;
  hot.viewportId = QStringLiteral("vp-1");
  hot.following = true;
  hot.followingOwner = QStringLiteral("ada");
  hot.tileState = QStringLiteral("DaemonTileState.attached");
  WallDebugTile tomb;
  tomb.slotId = QStringLiteral("s1");
  tomb.index = 1;
  tomb.pinned = true;
  tomb.depth = 1;
  tomb.tombstoned = true;
  tomb.paneCanonical = QStringLiteral("c2/dev/3/%7");
  tomb.connectionId = QStringLiteral("c2");
  tomb.sessionName = QStringLiteral("dev");
  tomb.windowIndex = 3;
  tomb.paneId = QStringLiteral("%7");
  tomb.left = 0.5;
  tomb.top = 0;
  tomb.width = 0.5;
  tomb.height = 1;
  tomb.cols = 87;
  tomb.rows = 37;
  WallDebugTile unrendered;
  unrendered.slotId = QStringLiteral("s2");
  unrendered.index = 2;
  unrendered.depth = 1;
  unrendered.hot = true;
  unrendered.paneCanonical = QStringLiteral("c1/main/0/%3");
  unrendered.connectionId = QStringLiteral("c1");
  unrendered.sessionName = QStringLiteral("main");
  unrendered.paneId = QStringLiteral("%3");
  s.tiles = {hot, tomb, unrendered};
  return s;
}

TEST(WallDebugSnapshotTest, TheJsonOfAFixtureWallIsTheStoredText) {
  const char* stored =
      R"({"mounted":true,"deviceClass":"desktop","wallWidth":1400.0,"wallHeight":600.5,"capacity":2,"n":2,)"
      R"("slotCount":3,"archiveCount":4,"focusedSlotId":"s1","canUndo":true,"workspaceId":"everything",)"
      R"("workspaceName":"Everything","leaseHolderPane":"c2/dev/3/%7","hotCount":1,"tiles":[)"
      R"({"slotId":"s0","index":0,"pinned":false,"depth":2,"hot":true,"tombstoned":false,)"
      R"("paneCanonical":"c1/main/0/%1","connectionId":"c1","sessionName":"main","windowIndex":0,"paneId":"%1",)"
      R"("rendered":true,"rect":{"left":0.0,"top":0.0,"width":0.5,"height":1.0},"cols":86,"rows":35,)"
      R"("viewportId":"vp-1","following":true,"followingOwner":"ada","tileState":"DaemonTileState.attached"},)"
      R"({"slotId":"s1","index":1,"pinned":true,"depth":1,"hot":false,"tombstoned":true,)"
      R"("paneCanonical":"c2/dev/3/%7","connectionId":"c2","sessionName":"dev","windowIndex":3,"paneId":"%7",)"
      R"("rendered":true,"rect":{"left":0.5,"top":0.0,"width":0.5,"height":1.0},"cols":87,"rows":37,)"
      R"("viewportId":null,"following":null,"followingOwner":null,"tileState":null},)"
      R"({"slotId":"s2","index":2,"pinned":false,"depth":1,"hot":true,"tombstoned":false,)"
      R"("paneCanonical":"c1/main/0/%3","connectionId":"c1","sessionName":"main","windowIndex":0,"paneId":"%3",)"
      R"("rendered":false,"viewportId":null,"following":null,"followingOwner":null,"tileState":null}]})";
  EXPECT_EQ(json::dump(fixtureWall().toJson()), stored);

  // The hot tile without a rectangle counts neither as hot nor as the lease holder.
  WallDebugSnapshot onUnrendered = fixtureWall();
  onUnrendered.focusedSlotId = QStringLiteral("s2");
  EXPECT_EQ(onUnrendered.leaseHolderPaneCanonical(), std::nullopt);
  EXPECT_EQ(onUnrendered.hotCount(), 1);

  WallDebugSnapshot empty;
  empty.deviceClass = QStringLiteral("desktop");
  empty.workspaceId = QStringLiteral("everything");
  empty.workspaceName = QStringLiteral("Everything");
  const Json emptyJson = empty.toJson();
  EXPECT_EQ(emptyJson["n"], 0);
  EXPECT_EQ(emptyJson["tiles"], Json::array());
  EXPECT_EQ(emptyJson["hotCount"], 0);
  EXPECT_TRUE(emptyJson["leaseHolderPane"].is_null());
  EXPECT_TRUE(emptyJson["focusedSlotId"].is_null());
}

TEST(WallDebugBridgeTest, WithoutAMountedWallTheAnswerIsNotMounted) {
  ProviderContainer container;
  const WallDebugBridge fresh;
  EXPECT_FALSE(fresh.mounted);
  EXPECT_FALSE(container.state(wallDebugProvider).has_value());
  EXPECT_EQ(json::dump(wallStateJson(fresh, container.state(wallDebugProvider))), R"({"mounted":false})");

  container.read(wallDebugProvider).publish(fixtureWall());
  EXPECT_EQ(json::dump(wallStateJson(fresh, container.state(wallDebugProvider))), R"({"mounted":false})")
      << "a snapshot left by a disposed wall is stale";
  WallDebugBridge mounted;
  mounted.mounted = true;
  EXPECT_EQ(wallStateJson(mounted, container.state(wallDebugProvider)), fixtureWall().toJson());
}

TEST(WallDebugBridgeTest, AScreenClearsOnlyItsOwnCallback) {
  WallDebugBridge bridge;
  int older = 0;
  int newer = 0;
  bridge.installSendText(&older, [](const QString&) { return std::optional<QString>(QStringLiteral("old")); });
  bridge.installSendText(&newer, [](const QString&) { return std::optional<QString>(QStringLiteral("new")); });
  bridge.clearSendText(&older);
  ASSERT_TRUE(bridge.sendTextToFocused);
  EXPECT_EQ(bridge.sendTextToFocused(QStringLiteral("x")), QStringLiteral("new"));
  bridge.clearSendText(&newer);
  EXPECT_FALSE(bridge.sendTextToFocused);

  bridge.installSetWallMode(&older, [](bool) {
    Completer<bool> answer;
    answer.complete(false);
    return answer.future();
  });
  bridge.clearSetWallMode(&newer);
  EXPECT_TRUE(bridge.setWallMode);
  bridge.clearSetWallMode(&older);
  EXPECT_FALSE(bridge.setWallMode);
}

class SendTextToFocusedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousRoot_ = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(folders_.path());
    ASSERT_NE(daemon.listen(), 0);
  }
  void TearDown() override {
    registry.reset();
    testing::runOutPendingTimers(clock);
    AppFolders::overrideRoot(previousRoot_);
  }

  PaneDemand demand() const {
    PaneDemand d;
    d.key = QStringLiteral("c1/main/0/%1");
    d.connectionId = QStringLiteral("c1");
    d.sessionName = QStringLiteral("main");
    d.paneId = QStringLiteral("%1");
    const QString url = daemon.url() + QStringLiteral("/ws");
    d.routeConnector = [url](DaemonClient& client, std::function<bool()> isCurrent) -> QCoro::Task<bool> {
      return client.connectViaDirectWebSocket(QStringLiteral("cap-token"), url, Millis(5000), std::move(isCurrent),
                                              DaemonIdentity::verified);
    };
    return d;
  }

  FakeClock clock;
  peers::TestDaemon daemon;
  std::unique_ptr<PaneConnectionRegistry> registry =
      std::make_unique<PaneConnectionRegistry>([](const PaneDemand& d) {
        return std::make_shared<DaemonTileController>(d.connectionId, d.routeConnector, d.directHost, d.paneId,
                                                      d.directPort, d.sessionName, d.windowIndex);
      });

 private:
  QTemporaryDir folders_;
  QString previousRoot_;
};

TEST_F(SendTextToFocusedTest, TheKeyIsAnsweredOnlyOnceTheTextCanGoOut) {
  const QString key = QStringLiteral("c1/main/0/%1");
  EXPECT_EQ(sendTextToFocusedTile(*registry, key, QStringLiteral("ls\r")), std::nullopt) << "no controller";
  registry->declare({demand()}, 1, false);
  DaemonTileController* controller = (*registry)[key];
  ASSERT_NE(controller, nullptr);
  ASSERT_EQ(controller->state(), DaemonTileState::connecting);
  EXPECT_EQ(sendTextToFocusedTile(*registry, key, QStringLiteral("early")), std::nullopt);
  EXPECT_EQ(sendTextToFocusedTile(*registry, std::nullopt, QStringLiteral("x")), std::nullopt) << "no focused tile";

  ASSERT_TRUE(testing::waitFor([&] { return controller->state() == DaemonTileState::attached; }));
  EXPECT_EQ(sendTextToFocusedTile(*registry, key, QStringLiteral("ls\r")), key);
  ASSERT_TRUE(testing::waitFor([&] { return !daemon.messagesOfType(QStringLiteral("Input")).empty(); }));
  const auto inputs = daemon.messagesOfType(QStringLiteral("Input"));
  ASSERT_EQ(inputs.size(), 1u) << "the text typed while connecting was not sent later either";
}

}  // namespace
}  // namespace wendrake
