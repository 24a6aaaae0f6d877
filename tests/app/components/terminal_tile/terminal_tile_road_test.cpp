// A tile that makes its own connection, against the test daemon: it attaches and
// shows the pane, follows another viewer that took the pane's size and takes it back
// with "Take control", releases its lease when it goes, and retries an unreachable
// daemon on the schedule.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "app/components/terminal_tile/terminal_tile.h"
#include "app/services/daemon/daemon_client.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/platform/app_folders.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_pane.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::waitFor;
using testing::pumpEvents;

// Runs tiles against a test daemon under a fake clock: waitFor is used where an answer arrives
// later, while retry delays pass only when a test advances the clock.
class TerminalTileRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the assertion below can end the set-up early, because gtest still runs TearDown
    // then and needs the real value to restore. The temporary root keeps the tests out of the
    // application's usual folders.
    previousRoot_ = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(folders_.path());
    ASSERT_NE(daemon.listen(), 0);
    pane.setText(QStringLiteral("$ make\nok"));
    pane.setAnswersAttach(true);
    pane.setLeasesResizes(true);
  }
  // Runs before the fixture's members are destroyed, so the override stops pointing at the
  // temporary folder while that folder still exists.
  void TearDown() override { AppFolders::overrideRoot(previousRoot_); }

  TerminalTileInputs inputs(DaemonTileRouteConnector connector) {
    TerminalTileInputs in;
    in.slot.connectionId = QStringLiteral("c1");
    in.slot.sessionName = QStringLiteral("main");
    in.slot.paneId = QStringLiteral("%1");
    in.hot = true;
    in.focused = true;
    in.hostLabel = QStringLiteral("box");
    in.connector = std::move(connector);
    return in;
  }
  DaemonTileRouteConnector peerConnector() {
    const QString url = daemon.url() + QStringLiteral("/ws");
    // The lambda is not a coroutine itself; it passes on the client's task. It holds its own copy
    // of the URL, which is read when the connector is made and so needs the daemon to be listening
    // already.
    return [url](DaemonClient& client, std::function<bool()> isCurrent) -> QCoro::Task<bool> {
      return client.connectViaDirectWebSocket(QStringLiteral("cap-token"), url, Millis(5000), std::move(isCurrent),
                                              DaemonIdentity::verified);
    };
  }
  static QPoint centre(const QRect& r) { return r.center(); }

  FakeClock clock;
  peers::TestDaemon daemon;
  peers::TestDaemonPane pane{daemon};

 private:
  QTemporaryDir folders_;
  QString previousRoot_;
};

TEST_F(TerminalTileRoadTest, FollowsAnotherViewerTakesControlBackAndReleasesItsLeaseWhenClosed) {
  // On the heap, so that the test can destroy the tile while the daemon is still there to receive
  // the release.
  auto tile = std::make_unique<TerminalTile>(inputs(peerConnector()));
  tile->resize(420, 200);
  tile->show();
  ASSERT_TRUE(waitFor([&] { return tile->bodyKind() == u"terminal"; })) << tile->bodyKind().toStdString();
  EXPECT_TRUE(tile->ownsController());
  EXPECT_EQ(tile->status().text, QStringLiteral("LIVE"));
  const QString viewport = tile->controller()->viewportId();
  ASSERT_TRUE(waitFor([&] { return pane.leaseHolder() == viewport; }));
  EXPECT_FALSE(tile->followingBannerShown());

  // Another device takes the pane's size; the tile's next size is refused and it follows.
  pane.takeLeaseElsewhere(QStringLiteral("grace"));
  tile->resize(500, 200);
  ASSERT_TRUE(waitFor([&] { return tile->followingBannerShown(); }));
  EXPECT_EQ(tile->status().text, QStringLiteral("following"));
  EXPECT_EQ(tile->controller()->followingOwner(), QStringLiteral("grace"));
  EXPECT_NE(pane.leaseHolder(), viewport);

  // "Take control" on the banner forces the tile's size back onto the pane.
  const QRect button = tile->findChild<TerminalTileChrome*>()->takeControlRect();
  ASSERT_FALSE(button.isEmpty());
  // The count taken here proves that the last request examined below was sent after the click and
  // is not left from an earlier resize.
  const std::size_t before = pane.resizeRequests().size();
  QTest::mouseClick(tile.get(), Qt::LeftButton, {}, centre(button));
  // The pane's lease and the tile's banner change at different ends of the connection, so both are
  // waited for.
  ASSERT_TRUE(waitFor([&] { return pane.leaseHolder() == viewport && !tile->followingBannerShown(); }));
  const std::vector<peers::DaemonMessage> resizes = pane.resizeRequests();
  ASSERT_GT(resizes.size(), before);
  EXPECT_EQ(resizes.back().map["force"], true);
  EXPECT_EQ(resizes.back().map["cols"], tile->grid().cols);
  EXPECT_EQ(tile->status().text, QStringLiteral("LIVE"));

  // Closing the tile hands the pane's size back.
  tile.reset();
  ASSERT_TRUE(waitFor([&] { return !daemon.messagesOfType(QStringLiteral("ViewportRelease")).empty(); }));
  // This is the first release of the whole test, so it also shows that losing the size earlier did
  // not send one with another reason.
  const peers::DaemonMessage release = daemon.messagesOfType(QStringLiteral("ViewportRelease")).front();
  EXPECT_EQ(release.map["reason"], "tile-closed");
  EXPECT_EQ(release.map["pane"], "%1");
}

TEST_F(TerminalTileRoadTest, AnUnreachableDaemonShowsItsErrorAndIsRetriedOnTheSchedule) {
  int calls = 0;
  // Only the inner lambda is a coroutine, and it captures nothing, so its task does not depend on
  // the temporary closure that made it. The count goes up in the outer lambda, as soon as the
  // connector is called.
  DaemonTileRouteConnector down = [&calls](DaemonClient&, std::function<bool()>) -> QCoro::Task<bool> {
    ++calls;
    return []() -> QCoro::Task<bool> { co_return false; }();
  };
  TerminalTile tile(inputs(down));
  tile.resize(420, 200);
  tile.show();
  ASSERT_TRUE(waitFor([&] { return tile.bodyKind() == u"error"; }));
  EXPECT_EQ(tile.status().text, QStringLiteral("disconnected"));
  EXPECT_EQ(tile.bodyText(), QStringLiteral("daemon routes unavailable"));
  EXPECT_EQ(calls, 1);
  clock.advance(Millis(1'999));
  // Events are run for a while so that a retry one millisecond early would show in the count. The
  // first retry is due at 1,999 + 1 = 2,000 ms.
  pumpEvents(50);
  EXPECT_EQ(calls, 1);
  clock.advance(Millis(1));
  ASSERT_TRUE(waitFor([&] { return calls == 2; }));
  EXPECT_EQ(tile.bodyKind(), QStringLiteral("error"));
}

}  // namespace
}  // namespace wendrake
