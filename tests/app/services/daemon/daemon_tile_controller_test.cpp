// Tiles against the test daemon: connecting through a route connector, hot and cold
// sizes, following, the retry schedule, disposal and the guarded direct path.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_tile_controller.h"
#include "app/services/terminal/terminal_content.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"
#include "tests/peers/test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;
using testing::pumpEvents;

// Tiles log, connect and retry on their own, so the fixture gathers what they touch: a local
// daemon, a temporary app folder root, the captured console lines and a clock that moves only when
// a test advances it. No tile is handed the clock, yet its retries follow it, so a test decides
// exactly when a retry is due.
class DaemonTileControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousRoot_ = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(folders_.path());
    ASSERT_NE(daemon.listen(), 0);
    previousSink_ = setConsoleSink([this](LogLevel, const QString& line) { lines << line; });
  }
  // The tiles go first, while the capturing sink and the temporary root are still in place. The
  // sink refers to this fixture, so it has to be replaced before the fixture ends.
  void TearDown() override {
    tiles_.clear();
    setConsoleSink(previousSink_);
    AppFolders::overrideRoot(previousRoot_);
  }

  // A connector that reaches the test daemon with a per-daemon capability token.
  DaemonTileRouteConnector peerConnector() {
    // The connector is called after this method has returned, so it keeps its own copy of the URL.
    const QString url = daemon.url() + QStringLiteral("/ws");
    return [this, url](DaemonClient& client, std::function<bool()> isCurrent) -> QCoro::Task<bool> {
      ++connectorCalls;
      return client.connectViaDirectWebSocket(QStringLiteral("cap-token"), url, Millis(5000), std::move(isCurrent),
                                              DaemonIdentity::verified);
    };
  }
  // Tiles are held by pointer, so a returned reference stays valid when a later call grows the
  // vector. With only a connector given, the tile has no host or port for the direct path.
  DaemonTileController& tile(std::optional<DaemonTileRouteConnector> connector, std::optional<QString> host = {},
                             std::optional<int> port = {}, DaemonTileDirectAccess direct = {}) {
    tiles_.push_back(std::make_unique<DaemonTileController>(QStringLiteral("c1"), std::move(connector), host,
                                                            QStringLiteral("%1"), port, QStringLiteral("main"), 0,
                                                            std::move(direct)));
    return *tiles_.back();
  }
  // Pumps events until the connect finishes. False means either that the tile answered false or
  // that the wait ran out; the first operand keeps an empty result from being read.
  bool attach(DaemonTileController& t, bool hot, int cols = 100, int rows = 30) {
    auto out = start(t.connectAndAttach(cols, hot, rows));
    return waitFor([&] { return out->has_value(); }) && **out;
  }
  std::vector<peers::DaemonMessage> sent(const QString& type) const { return daemon.messagesOfType(type); }
  // Used before checking that something did not happen: there is no condition to wait for, so an
  // unwanted message or retry gets a fixed spell in which to show up.
  void settle() { pumpEvents(60); }
  // Counts scheduled retries by their log lines, for all tiles of the test together.
  int retryLines() const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const QString& l) {
      return l.startsWith(QStringLiteral("[TileCtrl viewport=")) && l.contains(QStringLiteral("] retry #"));
    }));
  }
  // The assertion returns from this helper only; the calling test records the failure and carries
  // on.
  void dispose(DaemonTileController& t) {
    auto done = start(t.dispose());
    ASSERT_TRUE(waitFor([&] { return *done; }));
  }

  FakeClock clock;
  peers::TestDaemon daemon;
  QStringList lines;
  int connectorCalls = 0;

 private:
  std::vector<std::unique_ptr<DaemonTileController>> tiles_;
  LogSink previousSink_;
  QTemporaryDir folders_;
  QString previousRoot_;
};

TEST_F(DaemonTileControllerTest, AttachesThroughTheConnectorAndAppliesAHotSize) {
  // The acknowledged size equals the one attach() asks for, 100x30, and it is this reply that lets
  // the geometry phase reach applied.
  daemon.scriptReply("Resize", Json{{"type", "ResizeAck"}, {"applied", true}, {"actual_cols", 100}, {"actual_rows", 30}});
  DaemonTileController& t = tile(peerConnector());
  ASSERT_TRUE(attach(t, true));
  EXPECT_EQ(t.state(), DaemonTileState::attached);
  EXPECT_EQ(daemon.authTokens(), QStringList{"cap-token"});
  // The attach can finish before the daemon has read the message, so its arrival is waited for
  // separately.
  ASSERT_TRUE(waitFor([&] { return !sent("Attach").empty(); }));
  EXPECT_EQ(sent("Attach").front().map["pane"], "%1");
  ASSERT_TRUE(waitFor([&] { return t.geometryPhase() == WallGeometryPhase::applied; }));
  ASSERT_EQ(sent("Resize").size(), 1u);
  EXPECT_EQ(sent("Resize").front().map["hot"], true);
  EXPECT_TRUE(lines.contains("[TileCtrl viewport=" + t.viewportId() +
                             "] attached conn=c1 pane=%1 hot=true dims=100x30"));

  // The same size and flag again sends nothing; forcing sends again.
  t.resize(100, 30, true);
  settle();
  EXPECT_EQ(sent("Resize").size(), 1u);
  t.forceTakeControl();
  ASSERT_TRUE(waitFor([&] { return sent("Resize").size() == 2u; }));
  EXPECT_EQ(sent("Resize").back().map["force"], true);

  // Only the tile's own pane reaches its stream, and input carries the tile's delivery ids.
  std::vector<QString> panes;
  auto sub = t.outputStream().listen([&](const TerminalContent& c) { panes.push_back(c.paneId().value_or("")); });
  // The foreign pane's frame goes first: if it leaked through, it would stand ahead of "%1" in the
  // list.
  daemon.send(peers::TestDaemon::outputFrame("%2", "other"));
  daemon.send(peers::TestDaemon::outputFrame("%1", "mine"));
  ASSERT_TRUE(waitFor([&] { return !panes.empty(); }));
  settle();
  EXPECT_EQ(panes, std::vector<QString>{"%1"});
  t.sendInput("ls\r");
  t.sendInput("x");
  ASSERT_TRUE(waitFor([&] { return sent("Input").size() == 2u; }));
  // The last part of the id counts this tile's inputs from 1, so the second input ends in ":2".
  EXPECT_EQ(sent("Input")[1].map["delivery_id"], ("tile:c1:%1:" + t.viewportId() + ":2").toStdString());
}

TEST_F(DaemonTileControllerTest, AFollowingRefusalSetsTheOwnerAndAColdResizeClearsIt) {
  // The refusal names both a user and a device; the owner shown is the user name, "ada".
  daemon.scriptReply("Resize", Json{{"type", "ResizeAck"},
                                    {"applied", false},
                                    {"reason", "following"},
                                    {"owner_username", "ada"},
                                    {"owner_device_id", "phone-1"}});
  DaemonTileController& t = tile(peerConnector());
  int notified = 0;
  auto sub = t.addListener([&] { ++notified; });
  ASSERT_TRUE(attach(t, true));
  ASSERT_TRUE(waitFor([&] { return t.following(); }));
  EXPECT_EQ(t.followingOwner(), QStringLiteral("ada"));
  EXPECT_EQ(t.geometryPhase(), WallGeometryPhase::asserting);

  // The count is taken after the refusal has been handled, so a higher one can only come from what
  // follows. There is no wait after setHot(), so following, owner and phase must have changed by
  // the time it returns.
  const int before = notified;
  t.setHot(false);
  EXPECT_FALSE(t.following());
  EXPECT_FALSE(t.followingOwner());
  EXPECT_EQ(t.geometryPhase(), WallGeometryPhase::connecting);
  EXPECT_GT(notified, before);
  EXPECT_TRUE(lines.contains("[TileCtrl viewport=" + t.viewportId() + "] hot-swap to=false dims=100x30"));

  // Scrolling: clamped at 0, nothing for a zero delta.
  t.scrollViewport(3);
  // An unclamped sum would be 3 - 5 = -2.
  t.scrollViewport(-5);
  t.scrollViewport(0);
  EXPECT_EQ(t.scrollOffset(), 0);
}

TEST_F(DaemonTileControllerTest, FailedConnectsRetryOnTheScheduleAndASuccessResetsIt) {
  bool succeed = false;
  int calls = 0;
  const QString url = daemon.url() + QStringLiteral("/ws");
  DaemonTileRouteConnector flaky = [&, url](DaemonClient& client, std::function<bool()> isCurrent) -> QCoro::Task<bool> {
    ++calls;
    if (!succeed) {
      // A connector that raises counts as a failed connect, like one that answers false.
      if (calls % 2 == 0) throw std::runtime_error("planner broke");
      // With `succeed` false, odd calls answer false and even ones throw. The connector is not a
      // coroutine itself, so the exception leaves the call directly, before there is a task to
      // await. The inner lambda captures nothing, so its task does not depend on that temporary.
      return []() -> QCoro::Task<bool> { co_return false; }();
    }
    return client.connectViaDirectWebSocket(QStringLiteral("cap-token"), url, Millis(5000), std::move(isCurrent),
                                            DaemonIdentity::verified);
  };
  DaemonTileController& t = tile(flaky);
  EXPECT_FALSE(attach(t, false));
  EXPECT_EQ(t.lastError(), QStringLiteral("daemon routes unavailable"));
  EXPECT_EQ(t.state(), DaemonTileState::error);
  // Each wait is checked from both sides: for 2 s, nothing at 1999 ms and one call at 2000 ms. The
  // second 30 shows that the last delay repeats. Waiting for the error state as well as the call
  // matters, because the next delay starts only once the attempt has failed.
  for (const int seconds : {2, 5, 10, 20, 30, 30}) {
    const int before = calls;
    clock.advance(Millis(seconds * 1000 - 1));
    settle();
    EXPECT_EQ(calls, before) << seconds;
    clock.advance(Millis(1));
    ASSERT_TRUE(waitFor([&] { return calls == before + 1 && t.state() == DaemonTileState::error; })) << seconds;
  }
  EXPECT_TRUE(lines.contains("[TileCtrl viewport=" + t.viewportId() +
                             "] retry #5 in 30s pane=%1 reason=daemon routes unavailable"));

  // A success resets the schedule: after the daemon drops the link the next retry waits 2 s.
  succeed = true;
  // The seventh failed call left another 30 s wait, so this advance triggers the eighth call, the
  // first to succeed.
  clock.advance(Millis(30'000));
  ASSERT_TRUE(waitFor([&] { return t.state() == DaemonTileState::attached; }));
  std::vector<QString> seen;
  // This subscription is made before the link drops and kept across the reconnect. Two copies of
  // one update would mean that the tile is still wired to its earlier connection as well.
  auto sub = t.outputStream().listen([&](const TerminalContent& c) { seen.push_back(c.content()); });
  daemon.abortAll();
  ASSERT_TRUE(waitFor([&] { return t.state() == DaemonTileState::disconnected; }));
  EXPECT_EQ(t.lastError(), QStringLiteral("daemon disconnected"));
  const int before = calls;
  clock.advance(Millis(2'000));
  ASSERT_TRUE(waitFor([&] { return t.state() == DaemonTileState::attached; }));
  EXPECT_EQ(calls, before + 1);
  // After the reconnect each screen update arrives once.
  ASSERT_TRUE(waitFor([&] { return daemon.openConnectionCount() == 1; }));
  daemon.send(daemon.lastOpenConnection(), peers::TestDaemon::outputFrame("%1", "after"));
  ASSERT_TRUE(waitFor([&] { return !seen.empty(); }));
  settle();
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(DaemonTileControllerTest, DisposingReleasesOnlyAHotTilesLease) {
  daemon.scriptReply("Resize", Json{{"type", "ResizeAck"}, {"applied", true}});
  DaemonTileController& cold = tile(peerConnector());
  ASSERT_TRUE(attach(cold, false));
  dispose(cold);
  EXPECT_TRUE(sent("ViewportRelease").empty());
  EXPECT_TRUE(cold.disposed());

  DaemonTileController& hot = tile(peerConnector());
  ASSERT_TRUE(attach(hot, true));
  dispose(hot);
  ASSERT_EQ(sent("ViewportRelease").size(), 1u);
  EXPECT_EQ(sent("ViewportRelease").front().map["reason"], "tile-closed");
  EXPECT_FALSE(hot.retryPending());
  // 60 s is longer than the longest retry delay of 30 s, so a retry left behind by the disposal
  // would fall due here.
  clock.advance(Millis(60'000));
  EXPECT_EQ(hot.state(), DaemonTileState::attached);  // disposal is final: no state change afterwards
}

TEST_F(DaemonTileControllerTest, TheSharedSecretGoesDirectOnlyToAVerifiedDaemon) {
  const int port = daemon.port();
  // `probes` is the expected number of identity checks. The rows with 0 are turned down before the
  // daemon is asked; the row with 1 that does not attach was asked and failed.
  struct Case {
    const char* name;
    std::optional<QString> secret;
    bool verified;
    std::optional<int> port;
    bool attaches;
    int probes;
  };
  const std::vector<Case> cases = {
      {"no secret configured", std::nullopt, true, port, false, 0},
      {"empty secret", QString(), true, port, false, 0},
      {"probe failed", QStringLiteral("deploy-secret"), false, port, false, 1},
      {"no port", QStringLiteral("deploy-secret"), true, std::nullopt, false, 0},
      {"verified daemon", QStringLiteral("deploy-secret"), true, port, true, 1},
  };
  for (const Case& c : cases) {
    int probes = 0;
    DaemonTileDirectAccess direct;
    direct.sharedSecret = c.secret;
    // The flag is passed to the inner coroutine as a parameter, so it lives in the coroutine's own
    // frame and not in a lambda that is gone by the time the task runs.
    direct.verifyIdentity = [&probes, verified = c.verified](QString, int) {
      ++probes;
      return [](bool v) -> QCoro::Task<bool> { co_return v; }(verified);
    };
    DaemonTileController& t = tile(std::nullopt, QStringLiteral("127.0.0.1"), c.port, std::move(direct));
    EXPECT_EQ(attach(t, false), c.attaches) << c.name;
    EXPECT_EQ(probes, c.probes) << c.name;
    if (!c.attaches) {
      const QString expected = "daemon unreachable at 127.0.0.1:" + (c.port ? QString::number(*c.port) : QString());
      EXPECT_EQ(t.lastError(), expected) << c.name;
      EXPECT_TRUE(t.retryPending()) << c.name;
    }
    // The verifier refers to this round's `probes`, and a tile that failed still has a retry
    // pending. Disposing ends that before the counter goes out of scope.
    dispose(t);
  }
  // One token for all five cases: the daemon whose probe failed was never sent the secret.
  EXPECT_EQ(daemon.authTokens(), QStringList{"deploy-secret"});
}

TEST_F(DaemonTileControllerTest, WithoutConnectorOrAddressItFailsAtOnceAndRetriesIn2s) {
  DaemonTileController& t = tile(std::nullopt);
  EXPECT_FALSE(attach(t, true));
  // Host and port are both absent, which leaves only the colon.
  EXPECT_EQ(t.lastError(), QStringLiteral("daemon unreachable at :"));
  EXPECT_TRUE(lines.contains("[TileCtrl viewport=" + t.viewportId() +
                             "] retry #1 in 2s pane=%1 reason=daemon unreachable at :"));
  EXPECT_EQ(daemonTileStateText(t.state()), QStringLiteral("DaemonTileState.error"));
  EXPECT_EQ(wallGeometryPhaseText(t.geometryPhase()), QStringLiteral("WallGeometryPhase.connecting"));
  clock.advance(Millis(2'000));
  settle();
  // One line from the first failure and one from the retry at 2 s, which failed too. The clock
  // then stands still, so settling cannot bring a third.
  EXPECT_EQ(retryLines(), 2);
}

}  // namespace
}  // namespace wendrake
