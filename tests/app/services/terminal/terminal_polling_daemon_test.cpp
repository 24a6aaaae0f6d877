// The polling service in daemon I/O mode over a real DaemonClient authenticated to
// the test daemon, on a fake clock. The pane pushes its screen as checkpoints.

#include "app/models/tmux_cursor.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/terminal/terminal_scrollback.h"
#include "app/services/tmux/tmux_parser.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/terminal/polling_daemon_fixture.h"
#include "tests/app/services/terminal/terminal_polling_port.h"
#include "tests/peers/test_daemon_pane.h"

namespace wendrake {
namespace {

using testing::ObservedFrame;
using testing::RecordingPollingPort;

// Starts every test with 100 history lines and a screen whose top row, "h99", repeats the newest
// of them. That overlap is what ties the screen to the history, and the empty-tail test breaks it
// on purpose.
class PollingDaemonRoad : public testing::PollingDaemonFixture {
 protected:
  void SetUp() override {
    PollingDaemonFixture::SetUp();
    pane.setHistoryLines(100);
    pane.setText(QStringLiteral("h99\n$ ls"));
  }

  // Real I/O between fake-clock steps.
  void advance(Millis by, Millis step = Millis(100)) {
    // The last step is cut short, so 250 ms in steps of 100 moves the clock by 100, 100 and 50.
    // One large jump would fire later timers before the replies to earlier requests had been read
    // from the socket.
    for (Millis done{0}; done < by; done += step) {
      clock.advance(std::min(step, by - done));
      QCoreApplication::processEvents();
    }
    settle();
  }
  // Advancing by zero runs what is already due without moving time, so waiting on real I/O does
  // not age timeouts or refresh periods.
  bool until(const std::function<bool()>& done) {
    return testing::waitFor([&] {
      clock.advance(Millis(0));
      return done();
    });
  }

};

TEST_F(PollingDaemonRoad, CheckpointsArePublishedInOrderWithHistoryAndMarkedOnce) {
  startPolling();
  pane.pushCheckpoint();
  ASSERT_TRUE(until([&] { return !published.empty(); }));
  ASSERT_TRUE(received(QStringLiteral("Scrollback"), 1));
  settle();
  const Json first = pane.scrollbackRequests()[0].map;
  EXPECT_EQ(pane.scrollbackRequests().size(), 1u) << "the first frame asks once";
  EXPECT_EQ(first["pane"], "%1");
  EXPECT_EQ(first["max_lines"], 240);
  // With no start_line the request asks for the newest lines, not for a given range.
  EXPECT_FALSE(first.contains("start_line"));
  // The chunk republishes the last screen with its history, unmarked.
  ASSERT_TRUE(until([&] { return published.size() >= 2; }));
  EXPECT_EQ(published[0].content(), QStringLiteral("h99\n$ ls"));
  // The screen is published as soon as it arrives, without waiting for the history request it sets
  // off.
  EXPECT_FALSE(published[0].scrollbackHistory().has_value());
  EXPECT_EQ(published[1].content(), QStringLiteral("h99\n$ ls"));
  ASSERT_TRUE(published[1].scrollbackHistory().has_value());
  EXPECT_EQ(published[1].scrollbackHistory()->split('\n').size(), 100);
  // Line indexes start at zero and loadedEnd is inclusive, so 100 lines end at 99.
  EXPECT_EQ(polling().scrollbackCache().loadedEnd, 99);

  // Two checkpoints are pushed back to back to show that they are neither merged nor reordered,
  // and that both carry the history already in the cache.
  pane.setText(QStringLiteral("h99\n$ ls -l"));
  pane.pushCheckpoint();
  pane.setText(QStringLiteral("h99\n$ ls -la"));
  pane.pushCheckpoint();
  ASSERT_TRUE(until([&] { return published.size() >= 4; }));
  EXPECT_EQ(published[2].content(), QStringLiteral("h99\n$ ls -l"));
  EXPECT_EQ(published[3].content(), QStringLiteral("h99\n$ ls -la"));
  for (int i : {2, 3}) {
    ASSERT_TRUE(published[i].scrollbackHistory().has_value()) << i;
    EXPECT_TRUE(published[i].scrollbackHistory()->endsWith(QStringLiteral("h99")));
  }
  // Three checkpoints were pushed but four contents published. The extra one is the republish with
  // history, which must not be reported to the session port as a new frame.
  const ObservedFrame daemonFrame{7, QStringLiteral("c1"), false, QStringLiteral("%1"), TerminalIOMode::daemon};
  EXPECT_EQ(port.observed, (std::vector<ObservedFrame>(3, daemonFrame))) << "frames only, each once";
  EXPECT_EQ(polling().state().lastFrameTransport, TerminalIOMode::daemon);
  EXPECT_EQ(port.preloaded.size(), 3);
}

TEST_F(PollingDaemonRoad, ACachedFrameWhileResyncingIsNeitherMarkedNorPublished) {
  startPolling();
  pane.pushCheckpoint();
  ASSERT_TRUE(until([&] { return !published.empty(); }));
  settle();
  const std::size_t before = published.size();
  const std::size_t observedBefore = port.observed.size();
  // Built from a real frame so that the connection and pane match the session; only the history
  // and the cache flag differ.
  const TerminalContent cached = published[0].copyWith({.scrollbackHistory = std::nullopt, .fromCache = true});

  // The frame goes straight into the client's output stream, so the attach state alone decides its
  // fate: it is ignored while resyncing, and the same frame is let through once attached.
  port.state.attach = AttachResyncing{.reason = "network", .generation = 8};
  client->outputStream().add(cached);
  settle();
  EXPECT_EQ(published.size(), before);
  EXPECT_EQ(port.observed.size(), observedBefore);

  port.state.attach = AttachAttached{.connectionId = "c1", .session = "main", .paneId = "%1", .generation = 8};
  client->outputStream().add(cached);
  ASSERT_TRUE(until([&] { return published.size() > before; }));
  EXPECT_TRUE(published.back().fromCache());
  EXPECT_TRUE(port.observed.back().fromCache);
  // The one entry comes from the checkpoint at the start of the test.
  EXPECT_EQ(port.preloaded.size(), 1) << "a cached frame is not kept by the preloader";
}

TEST_F(PollingDaemonRoad, AFailingFirstFetchIsRetriedThreeTimesThenGivenUp) {
  // The pane still records the requests but leaves them unanswered, so each runs into its timeout.
  pane.setScrollbackSilent(true);
  startPolling();
  pane.pushCheckpoint();
  ASSERT_TRUE(received(QStringLiteral("Scrollback"), 1));
  // Each request times out after 5 s; the retries follow 0.8, 1.6 and 3.2 s later.
  advance(Millis(5000 + 800 + 5000 + 1600 + 5000 + 3200 + 5000 + 20000));
  // The first request plus three retries makes four. Their timeouts and pauses add up to 25,600
  // ms, and the further 20,000 ms would reveal a fifth.
  const auto requests = pane.scrollbackRequests();
  ASSERT_EQ(requests.size(), 4u);
  std::vector<qint64> gaps;
  for (std::size_t i = 1; i < requests.size(); ++i) {
    gaps.push_back((requests[i].receivedAt - requests[i - 1].receivedAt).count());
  }
  // Loopback turns land on the next 100 ms step at most.
  const std::vector<qint64> expected = {5800, 6600, 8200};
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    EXPECT_GE(gaps[i], expected[i]) << i;
    EXPECT_LE(gaps[i], expected[i] + 200) << i;
  }
  // Giving up must clear the fetching flag as well as stop the retries.
  EXPECT_FALSE(polling().isFetchingScrollback());
}

TEST_F(PollingDaemonRoad, StartTwiceFollowsOnceAndStopKeepsTheLastContent) {
  startPolling();
  // A second start that added another listener would report the single checkpoint twice.
  polling().start();
  pane.pushCheckpoint();
  ASSERT_TRUE(until([&] { return !published.empty(); }));
  settle();
  EXPECT_EQ(port.observed.size(), 1u);
  polling().stop();
  EXPECT_FALSE(polling().state().isActive);
  // Stop ends the following but keeps the last content in the state, so there is still a screen to
  // show.
  ASSERT_TRUE(polling().state().lastContent.has_value());
  pane.pushCheckpoint();
  settle();
  EXPECT_EQ(port.observed.size(), 1u) << "nothing is followed after stop";
  EXPECT_FALSE(container->exists(hubProvider)) << "stop does not create the hub client";
}

TEST_F(PollingDaemonRoad, AnEndedStreamResumesAndAsksForASnapshot250msLater) {
  startPolling();
  // A whole-screen "Output" frame: an applied checkpoint would start the client's
  // quiet polls, whose own snapshots throttle the one under test.
  pane.pushOutput();
  ASSERT_TRUE(until([&] { return !published.empty(); }));
  advance(Millis(5000));  // past the client's own snapshot spacing
  // The request is recognised by its reason text in the collected lines, so snapshots asked for on
  // other grounds do not count.
  const auto snapshotAsked = [&] {
    return std::any_of(lines.begin(), lines.end(),
                       [](const QString& l) { return l.contains(QStringLiteral("reason=daemon-stream-done-snapshot")); });
  };
  polling().daemonStreamEnded();
  // The 250 ms delay is bracketed: the resume has happened by 200 ms but no snapshot was asked
  // for, and by 300 ms it was.
  advance(Millis(200));
  EXPECT_EQ(port.resumes, QStringList{QStringLiteral("daemon-stream-done")});
  EXPECT_FALSE(snapshotAsked());
  advance(Millis(100));
  EXPECT_TRUE(snapshotAsked());

  // The port's resume now answers false, which sends the service on to recovering the transport.
  port.resumeResult = false;
  polling().daemonStreamFailed(QStringLiteral("boom"));
  settle();
  EXPECT_EQ(port.recoveries, QStringList{QStringLiteral("daemon-stream-error")}) << "a failed resume recovers";
}

TEST_F(PollingDaemonRoad, TheTreeIsRefreshedEvery10sWhileFollowingInDaemonMode) {
  startPolling();
  // The checks sit 100 ms either side of the period: nothing at 9,900 ms, one refresh at 10,100 ms
  // and a second at 20,100 ms.
  advance(Millis(9'900));
  EXPECT_EQ(port.treeRefreshes, 0);
  advance(Millis(200));
  EXPECT_EQ(port.treeRefreshes, 1);
  advance(Millis(10'000));
  EXPECT_EQ(port.treeRefreshes, 2);

  // A session that left daemon I/O is not refreshed from here.
  port.state.ioMode = TerminalIOMode::hub;
  advance(Millis(10'000));
  EXPECT_EQ(port.treeRefreshes, 2);
  // Going back to daemon I/O is enough for the refreshes to resume; no new start is needed.
  port.state.ioMode = TerminalIOMode::daemon;
  advance(Millis(10'000));
  EXPECT_EQ(port.treeRefreshes, 3);

  polling().stop();
  advance(Millis(30'000));
  EXPECT_EQ(port.treeRefreshes, 3) << "stop ends the refresh";
  polling().start();
  advance(Millis(10'100));
  EXPECT_EQ(port.treeRefreshes, 4) << "a new start begins a new period";
}

TEST_F(PollingDaemonRoad, ScrollAndCaptureSendsTheWheelOnlyOverAnAuthenticatedDaemon) {
  startPolling();
  // Waits for the whole scroll and capture to finish, so a wheel event sent late would already be
  // recorded when the list is compared.
  const auto scroll = [&](int lines, std::optional<int> col = std::nullopt, std::optional<int> row = std::nullopt) {
    auto done = testing::start(polling().scrollAndCapture(lines, col, row));
    ASSERT_TRUE(until([&] { return *done; }));
  };
  scroll(-3, 10, 5);
  scroll(0);
  EXPECT_EQ(port.wheels, std::vector<int>{-3}) << "no lines, no wheel";

  port.state.ioMode = TerminalIOMode::hub;
  scroll(4);
  port.state.ioMode = TerminalIOMode::daemon;
  EXPECT_EQ(port.wheels, std::vector<int>{-3}) << "hub I/O sends no daemon wheel";

  disconnect();
  scroll(5);
  EXPECT_EQ(port.wheels, std::vector<int>{-3}) << "not while the daemon is gone";
  // Waits for the client to be back before scrolling. The 5 scrolled during the gap is not
  // replayed, so the list goes from -3 straight to 6.
  ASSERT_TRUE(connected());
  scroll(6);
  EXPECT_EQ(port.wheels, (std::vector<int>{-3, 6}));

  polling().stop();
  scroll(7);
  EXPECT_EQ(port.wheels, (std::vector<int>{-3, 6})) << "nothing after stop";
}

TEST_F(PollingDaemonRoad, AnEmptyTailDropsTheHistoryOnlyOnceTheScreenNoLongerFollowsIt) {
  startPolling();
  pane.pushCheckpoint();
  ASSERT_TRUE(until([&] { return published.size() >= 2 && published.back().scrollbackHistory().has_value(); }));
  ASSERT_EQ(polling().scrollbackCache().loadedEnd, 99);

  // The history goes empty while the screen still continues it: kept.
  pane.setHistory({});
  // An empty answer alone does not prove that the history is gone. The screen still begins with
  // "h99", so the loaded lines are kept.
  advance(Millis(1100));  // past the tail refresh spacing
  pane.setText(QStringLiteral("h99\n$ ls\nfile"));
  pane.pushCheckpoint();
  ASSERT_TRUE(received(QStringLiteral("Scrollback"), 2));
  advance(Millis(300));
  EXPECT_EQ(polling().scrollbackCache().loadedEnd, 99) << "the screen still follows the history";

  // The screen is cleared: the next empty tail drops the history.
  advance(Millis(1100));
  pane.setText(QStringLiteral("$ "));
  pane.pushCheckpoint();
  ASSERT_TRUE(received(QStringLiteral("Scrollback"), 3));
  ASSERT_TRUE(until([&] { return polling().scrollbackCache().historyText.isEmpty(); }));
  ASSERT_TRUE(until([&] { return published.back().content() == QStringLiteral("$ "); }));
  // Both no history and an empty history are accepted, since either shows nothing above the
  // cleared screen.
  EXPECT_FALSE(published.back().scrollbackHistory().has_value() &&
               !published.back().scrollbackHistory()->isEmpty());
}

TEST_F(PollingDaemonRoad, APaneWithNoHistoryYetIsAskedForItOnlyAtTheTailRefreshPace) {
  pane.setHistory({});
  pane.setText(QStringLiteral("$ "));
  startPolling();
  pane.pushCheckpoint();
  ASSERT_TRUE(received(QStringLiteral("Scrollback"), 1));
  // The cache must have taken in the empty answer before typing starts. A known size of 0 is what
  // tells "asked, nothing there" from "not asked yet".
  ASSERT_TRUE(until([&] { return !polling().isFetchingScrollback() && polling().scrollbackCache().pane; }));
  EXPECT_EQ(polling().scrollbackCache().knownHistorySize, 0);

  // Typing at the prompt: a frame per key, none of them asks again within the second.
  QString typed = QStringLiteral("$ ");
  // Eight keys at 100 ms each cover 800 ms, which stays inside the one-second spacing. The 300 ms
  // added afterwards brings it to 1,100 ms.
  for (int key = 0; key < 8; ++key) {
    typed += u'x';
    pane.setText(typed);
    pane.pushCheckpoint();
    ASSERT_TRUE(until([&] { return !published.empty() && published.back().content() == typed; }));
    advance(Millis(100));
  }
  EXPECT_EQ(pane.scrollbackRequests().size(), 1u);

  // A second on, the next frame refreshes the tail, and lines that scrolled off since
  // are found.
  advance(Millis(300));
  pane.setHistoryLines(3);
  pane.setText(typed + QStringLiteral("\n$ "));
  pane.pushCheckpoint();
  ASSERT_TRUE(received(QStringLiteral("Scrollback"), 2));
  // A start_line that is absent and one that is null both pass, as either asks for the tail.
  EXPECT_EQ(pane.scrollbackRequests()[1].map.value("start_line", Json()), Json());
  // Three history lines are numbered 0 to 2.
  ASSERT_TRUE(until([&] { return polling().scrollbackCache().loadedEnd == 2; }));
  EXPECT_EQ(pane.scrollbackRequests().size(), 2u);
}

}  // namespace
}  // namespace wendrake
