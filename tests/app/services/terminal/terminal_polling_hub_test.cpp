// The polling service in hub I/O mode against the test hub, on a fake clock.

#include "app/models/tmux_cursor.h"
#include "app/models/tmux_session.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/terminal_display_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/app/services/terminal/terminal_polling_port.h"

namespace wendrake {
namespace {

using testing::ObservedFrame;
using testing::RecordingPollingPort;

// The connection and the pushed screens must use the same node name, because it is how a hub frame
// is matched to "conn-1".
const QString kPollingHubNode = QStringLiteral("10.0.0.5");

// Wires the polling service to the test hub with a recording session port, and collects the
// published contents and display sizes.
class PollingHubRoad : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    port.state.connectionId = QStringLiteral("conn-1");
    port.state.ioMode = TerminalIOMode::hub;
    port.state.attach = AttachAttached{.ioMode = TerminalIOMode::hub, .connectionId = "conn-1", .paneId = "%1", .generation = 4};
  }

  // Subscriptions go before the container that owns what they listen to. The container is reset
  // here because it belongs to the base class and would otherwise outlive the port, a member of
  // this class that it points to.
  void TearDown() override {
    subs.clear();
    displaySub = {};
    container.reset();
  }

  // Signs in, then sets up the connection, its tree and the cursor before starting to poll, so the
  // service finds pane %1 at once. The listeners are attached before the start so that no early
  // content is missed. It returns once the hub has seen one subscription, the count from which the
  // tests go on.
  void follow() {
    connectSignedIn({overrideWithValue(terminalPollingSessionPortProvider, static_cast<TerminalPollingSessionPort*>(&port))});
    auto added = testing::start(container->read(connectionsProvider)
                                    .add(Connection{.id = "conn-1", .name = "box", .hubNodeName = kPollingHubNode}));
    ASSERT_TRUE(settle([&] { return added->has_value(); }));
    MeshStateNotifier& mesh = container->read(meshStateProvider);
    mesh.initMachine(QStringLiteral("conn-1"));
    TmuxPane pane{.id = QStringLiteral("%1"), .active = true, .width = 80, .height = 24};
    TmuxWindow window{.index = 0, .name = "shell", .active = true, .panes = {pane}};
    mesh.updateTree(QStringLiteral("conn-1"), {TmuxSession{.name = "main", .windowCount = 1, .totalPaneCount = 1, .windows = {window}}},
                    true);
    mesh.setCursor(QStringLiteral("conn-1"), TmuxCursor{.session = "main", .paneId = QStringLiteral("%1")});
    displaySub = container->listen(terminalDisplayProvider,
                                   [this](const TerminalDisplayState& s) { sizes.push_back({s.paneWidth, s.paneHeight}); });
    subs.push_back(polling().contentStream().listen([this](const TerminalContent& c) { published.push_back(c); }));
    polling().start();
    ASSERT_TRUE(settle([&] { return subscribes() == 1; }));
  }

  TerminalPollingNotifier& polling() { return container->read(terminalPollingProvider); }
  std::size_t subscribes() { return hub.messagesOfType(QStringLiteral("subscribe_terminal")).size(); }
  void pushScreen(const QString& row, int width, int height) {
    hub.push(peers::terminalContentFrame(kPollingHubNode, QStringLiteral("%1"), {row}, width, height));
  }

  RecordingPollingPort port;
  std::vector<Subscription> subs;
  ProviderSubscription displaySub;
  std::vector<std::pair<int, int>> sizes;
  std::vector<TerminalContent> published;
};

TEST_F(PollingHubRoad, SizesChangingWithin300msReachTheDisplayOnceWithTheLast) {
  follow();
  // Sizes alternate so that every frame is a change and restarts the 300 ms wait. Each is
  // published before the next is pushed, so all four are seen. The first 100 ms after the last
  // frame report nothing; 300 ms more bring the single {120, 40}.
  const std::vector<std::pair<int, int>> steps = {{100, 30}, {120, 40}, {100, 30}, {120, 40}};
  for (const auto& [w, h] : steps) {
    const std::size_t before = published.size();
    pushScreen(QStringLiteral("row"), w, h);
    ASSERT_TRUE(settle([&] { return published.size() > before; }));
    advance(Millis(100));
  }
  EXPECT_TRUE(sizes.empty()) << "still inside the debounce";
  advance(Millis(300));
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{120, 40}}));
  // Hub frames are reported with generation 0, although the attach state of the session says 4.
  const ObservedFrame hubFrame{0, QStringLiteral("conn-1"), false, QStringLiteral("%1"), TerminalIOMode::hub};
  EXPECT_EQ(port.observed, (std::vector<ObservedFrame>(4, hubFrame)));
  EXPECT_FALSE(published.back().scrollbackHistory().has_value()) << "hub frames get no history";
}

TEST_F(PollingHubRoad, TheWatchdogResubscribesASilentSubscriptionOnly) {
  follow();
  // 14,900 ms is just short of the 15 s limit and the next 200 ms cross it. The wait then begins
  // afresh, so another 15,100 ms bring the third subscription.
  advance(Millis(14'900));
  EXPECT_EQ(subscribes(), 1u);
  advance(Millis(200));
  ASSERT_TRUE(settle([&] { return subscribes() == 2; })) << "resubscribed after 15 s of silence";
  advance(Millis(15'100));
  ASSERT_TRUE(settle([&] { return subscribes() == 3; })) << "and again while it stays silent";

  pushScreen(QStringLiteral("hello"), 80, 24);
  ASSERT_TRUE(settle([&] { return !published.empty(); }));
  // Long enough for two more silence periods, so a watchdog still running would show up in the
  // count.
  advance(Millis(40'000), Millis(500));
  EXPECT_EQ(subscribes(), 3u) << "a subscription that got a frame is never resubscribed";
}

TEST_F(PollingHubRoad, SnapshotAnswersArePublishedUnderTheRequestedPaneAndDroppedAfterStop) {
  std::vector<Json> held;
  bool hold = false;
  peers::installRequestReplies(hub, {.paneContent = [&](const Json& request) {
                                       Json answer = peers::paneContentResponse(request, "snap", 80, 24);
                                       // Without a pane_id in the answer, the published pane can
                                       // only come from the request.
                                       answer.erase("pane_id");
                                       // Held answers let the test stop polling while a request is
                                       // open and deliver the reply afterwards.
                                       if (hold) {
                                         held.push_back(answer);
                                         return std::vector<Json>{};
                                       }
                                       return std::vector<Json>{answer};
                                     }});
  follow();
  auto done = testing::start(polling().requestSnapshot(QStringLiteral("pane-select")));
  ASSERT_TRUE(settle([&] { return *done; }));
  ASSERT_TRUE(settle([&] { return !published.empty(); }));
  EXPECT_EQ(published.back().content(), QStringLiteral("snap"));
  EXPECT_EQ(published.back().paneId(), QStringLiteral("%1"));
  EXPECT_EQ(published.back().connectionId(), QStringLiteral("conn-1"));
  // The generation is the one set on the attach state in SetUp, not something the hub sent.
  EXPECT_EQ(published.back().attachGeneration(), 4);
  EXPECT_EQ(port.observed.size(), 1u);

  hold = true;
  const std::size_t before = published.size();
  auto late = testing::start(polling().requestSnapshot(QStringLiteral("pane-select")));
  ASSERT_TRUE(settle([&] { return held.size() == 1; }));
  polling().stop();
  hub.push(held[0]);
  // The request still has to finish after stop, even though its answer is discarded.
  ASSERT_TRUE(settle([&] { return *late; }));
  // The condition cannot become true, so settle uses up its whole limit and gives a wrongly shown
  // answer time to appear.
  settle([] { return false; }, 100);
  EXPECT_EQ(published.size(), before) << "an answer after stop is not shown";
  EXPECT_EQ(port.observed.size(), 1u) << "nor marked";
  ASSERT_TRUE(settle([&] { return !hub.messagesOfType(QStringLiteral("unsubscribe_terminal")).empty(); }));
}

}  // namespace
}  // namespace wendrake
