#include "app/services/hub/hub_http_fallbacks.h"

#include <stdexcept>

#include "app/models/hub_tree.h"
#include "app/providers/tessarch_context_preview_provider.h"
#include "app/services/device/device_command_dispatcher.h"
#include "app/services/hub/hub_url.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_tree_fixtures.h"

namespace wendrake {
namespace {

using testing::HubPeripheryTest;
using testing::start;

class HubHttpFallbacksTest : public HubPeripheryTest {
 protected:
  HubHttpFallbacks& fallbacks() { return link().link().fallbacks(); }
  std::vector<Millis> requestTimes(const QString& path) const {
    std::vector<Millis> out;
    for (const auto& r : hub.requestsTo(path)) out.push_back(r.receivedAt);
    return out;
  }
};

TEST(HubHttpUrl, AppendsThePathToTheHttpBaseWithoutTouchingTheHost) {
  EXPECT_EQ(hubHttpUrl("wss://ws.example.com/ws", "/state")->toString(), QStringLiteral("https://ws.example.com/state"));
  EXPECT_EQ(hubHttpUrl("ws://127.0.0.1:9000/ws", "/commands")->toString(),
            QStringLiteral("http://127.0.0.1:9000/commands"));
  EXPECT_FALSE(hubHttpUrl("", "/state"));
}

TEST_F(HubHttpFallbacksTest, PaneStateTimeoutsDoubleAfterFailuresAndResetAfterASuccess) {
  connectSignedIn();
  // Only the fetches of this test run: the one the registration armed would double the time-out too.
  link().link().cancelPaneStatesFetch();
  bool answer = false;
  peers::installStateRoute(hub, [&](const peers::HubRequest&) {
    return answer ? peers::HubResponse::json(Json{{"pane_states", Json::array()}, {"agent_prompts", Json::array()}})
                  : peers::HubResponse::silence();
  });
  EXPECT_EQ(fallbacks().paneStatesTimeout(), Millis(5'000));
  for (Millis expected : {Millis(10'000), Millis(20'000), Millis(40'000)}) {
    const Millis waited = fallbacks().paneStatesTimeout();
    auto done = start(fallbacks().fetchPaneStates());
    advance(waited + Millis(200), Millis(500));
    ASSERT_TRUE(settle([&] { return *done; }));
    EXPECT_EQ(fallbacks().paneStatesTimeout(), expected);
  }
  answer = true;
  auto done = start(fallbacks().fetchPaneStates());
  ASSERT_TRUE(settle([&] { return *done; }));
  EXPECT_EQ(fallbacks().paneStatesTimeout(), Millis(5'000));
  EXPECT_FALSE(hub.requestsTo("/state").back().header("authorization").isEmpty());
}

TEST_F(HubHttpFallbacksTest, CommandsAreFetchedOnTheBackOffScheduleUntilAPushBringsSome) {
  connectSignedIn();
  peers::installCommandsRoute(
      hub, [](const peers::HubRequest&) { return peers::HubResponse::json(Json{{"global", Json::array()}}); });
  hub.clearRequests();
  const Millis start0 = clock.monotonic();
  fallbacks().scheduleCommandsFallback(kHubCommandsFallbackDelay, true);
  const Millis gaps[] = {Millis(8'000), Millis(15'000), Millis(20'000), Millis(25'000), Millis(30'000), Millis(30'000)};
  Millis previous = start0;
  for (std::size_t i = 0; i < std::size(gaps); ++i) {
    // The fake clock waits for each answer over loopback before the next wait begins.
    advance(previous + gaps[i] - Millis(300) - clock.monotonic(), Millis(500));
    EXPECT_EQ(requestTimes("/commands").size(), i) << "fetch " << i + 1 << " came early";
    advance(Millis(1'000), Millis(500));
    ASSERT_TRUE(settle([&] { return fallbacks().commandsFallbackAttempts() == int(i) + 1; })) << "fetch " << i + 1;
    const std::vector<Millis> times = requestTimes("/commands");
    ASSERT_EQ(times.size(), i + 1);
    EXPECT_GE(times[i] - previous, gaps[i]);
    EXPECT_LT(times[i] - previous, gaps[i] + Millis(1'000)) << "fetch " << i + 1;
    previous = times[i];
  }
  EXPECT_FALSE(fallbacks().commandsFallbackArmed());
  advance(Millis(40'000), Millis(1'000));
  EXPECT_EQ(requestTimes("/commands").size(), 6u) << "six fetches at most";

  // A push 3 s after the next registration cancels the fallback.
  fallbacks().scheduleCommandsFallback(kHubCommandsFallbackDelay, true);
  advance(Millis(3'000));
  hub.push(Json{{"type", "commands"}, {"global", Json::array({Json{{"command", "ls"}, {"count", 3}}})}});
  ASSERT_TRUE(settle([&] { return !state().topCommands.isEmpty(); }));
  EXPECT_FALSE(fallbacks().commandsFallbackArmed());
  advance(Millis(10'000), Millis(500));
  EXPECT_EQ(requestTimes("/commands").size(), 6u);
}

TEST_F(HubHttpFallbacksTest, TreeSnapshotIsAppliedAndANullSnapshotLeavesTheState) {
  connectSignedIn();
  Json answer = Json{{"tree_snapshot", nullptr}};
  peers::installStateRoute(hub, [&](const peers::HubRequest&) { return peers::HubResponse::json(answer); });
  auto none = start(link().fetchTreeSnapshot());
  ASSERT_TRUE(settle([&] { return none->has_value(); }));
  EXPECT_FALSE(none->value().has_value());
  EXPECT_FALSE(state().treeSnapshot.has_value());

  Json frame = testing::sampleTreeSnapshotFrame(4);
  frame.erase("type");
  answer = Json{{"tree_snapshot", frame}};
  auto got = start(link().fetchTreeSnapshot());
  ASSERT_TRUE(settle([&] { return got->has_value(); }));
  ASSERT_TRUE(got->value().has_value());
  EXPECT_EQ(got->value()->generation, 4);
  EXPECT_EQ(state().treeSnapshot->generation, 4);
}

TEST_F(HubHttpFallbacksTest, NoTokenGoesOverPlainHttpToARemoteHost) {
  connectSignedIn();
  pointHubAt(QStringLiteral("ws://192.0.2.7:9/ws"));
  hub.clearRequests();
  auto tree = start(link().fetchTreeSnapshot());
  auto preview = start(link().fetchTessarchContextPreview("c1", std::nullopt, std::nullopt));
  ASSERT_TRUE(settle([&] { return tree->has_value() && preview->has_value(); }));
  EXPECT_FALSE(tree->value().has_value());
  EXPECT_TRUE(preview->value().is_null());

  EXPECT_TRUE(mayCarryToken(QUrl("https://hub.example.com/state")));
  EXPECT_TRUE(mayCarryToken(QUrl("http://127.0.0.1:80/state")));
  EXPECT_TRUE(mayCarryToken(QUrl("http://localhost/state")));
  EXPECT_TRUE(mayCarryToken(QUrl("http://[::1]:8080/state")));
  EXPECT_FALSE(mayCarryToken(QUrl("http://hub.example.com/state")));
  EXPECT_FALSE(mayCarryToken(QUrl("http://127.example.com/state")));
}

class RecordingDispatcher final : public DeviceCommandDispatcher {
 public:
  QCoro::Task<Json> handleRemote(Json command, QString requestId) override {
    seen.push_back(command);
    requestIds.push_back(requestId);
    if (json::readQString(command, "command") == QStringLiteral("explode")) throw std::runtime_error("boom");
    co_return Json{{"ok", true}};
  }
  std::vector<Json> seen;
  std::vector<QString> requestIds;
};

TEST_F(HubHttpFallbacksTest, EveryDeviceCommandIsAnswered) {
  connectSignedIn();
  RecordingDispatcher dispatcher;
  struct Case {
    bool withDispatcher;
    std::optional<QString> command;
    Json args;
    Json expected;
  };
  const std::vector<Case> cases = {
      {false, QStringLiteral("vibrate"), Json::object(), Json{{"ok", false}, {"error", "dispatcher_unavailable"}}},
      {true, std::nullopt, Json::object(), Json{{"ok", false}, {"error", "missing_command"}}},
      {true, QStringLiteral("explode"), Json::object(),
       Json{{"ok", false}, {"error", "command_failed"}, {"detail", "boom"}}},
      {true, QStringLiteral("vibrate"), Json{{"command", "wipe"}, {"cmd", "wipe"}, {"ms", 20}}, Json{{"ok", true}}},
      {true, QStringLiteral("vibrate"), Json::array({1}), Json{{"ok", true}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    registerDeviceCommandDispatcher(c.withDispatcher ? &dispatcher : nullptr);
    const QString id = QStringLiteral("dc-%1").arg(i);
    hub.push(peers::deviceCommandFrame(id, c.command, c.args));
    ASSERT_TRUE(settle([&] { return hub.messagesOfType(QStringLiteral("device_command_result")).size() == i + 1; }));
    const Json answer = *hub.messagesOfType(QStringLiteral("device_command_result")).back().json;
    EXPECT_EQ(json::readQString(answer, "request_id"), id);
    EXPECT_EQ(answer["result"], c.expected) << i;
  }
  registerDeviceCommandDispatcher(nullptr);
  ASSERT_EQ(dispatcher.seen.size(), 3u);
  EXPECT_EQ(dispatcher.seen[1], (Json{{"command", "vibrate"}, {"ms", 20}})) << "args never name the command";
  EXPECT_EQ(dispatcher.seen[2], (Json{{"command", "vibrate"}}));
  EXPECT_EQ(dispatcher.requestIds[1], QStringLiteral("dc-3")) << "the dispatcher learns the hub's request id";

  hub.push(peers::deviceCommandFrame(std::nullopt, QStringLiteral("x")));
  ASSERT_TRUE(settle([&] { return hub.messagesOfType(QStringLiteral("device_command_result")).size() == 6; }));
  const Json fresh = *hub.messagesOfType(QStringLiteral("device_command_result")).back().json;
  EXPECT_EQ(json::readQString(fresh, "request_id").value_or(QString()).size(), 36) << "a new UUID";
}

TEST_F(HubHttpFallbacksTest, ContextPreviewFromPushAndFetch) {
  connectSignedIn();
  const auto preview = [&] { return container->state(tessarchContextPreviewProvider); };
  hub.push(Json{{"type", "tessarch_context_preview"}, {"context", Json{{"machines", 2}}}, {"plaintext", "two"}});
  ASSERT_TRUE(settle([&] { return !preview().is_null(); }));
  EXPECT_EQ(preview(), (Json{{"structured", Json{{"machines", 2}}}, {"plaintext", "two"}}));

  int status = 200;
  Json answer = Json{{"context", nullptr}, {"plaintext", "ignored"}};
  peers::installContextPreviewRoute(hub, [&](const peers::HubRequest&) {
    return status == 200 ? peers::HubResponse::json(answer) : peers::HubResponse::error(status, "forbidden");
  });
  auto nullContext = start(link().fetchTessarchContextPreview("c1", std::nullopt, std::nullopt));
  ASSERT_TRUE(settle([&] { return nullContext->has_value(); }));
  EXPECT_TRUE(nullContext->value().is_null());
  EXPECT_EQ(preview()["plaintext"], "two") << "a null context keeps the state";
  EXPECT_EQ(*hub.requestsTo("/v1/admin/tessarch/context").back().json(), (Json{{"connection_id", "c1"}}));

  status = 403;
  auto denied = start(link().fetchTessarchContextPreview("c1", QStringLiteral("box"), QStringLiteral("10.0.0.2")));
  ASSERT_TRUE(settle([&] { return denied->has_value(); }));
  EXPECT_TRUE(denied->value().is_null());
  EXPECT_EQ(*hub.requestsTo("/v1/admin/tessarch/context").back().json(),
            (Json{{"connection_id", "c1"}, {"connection_name", "box"}, {"node_ip", "10.0.0.2"}}));
  EXPECT_EQ(preview()["plaintext"], "two");

  status = 200;
  answer = Json{{"context", Json{{"panes", 1}}}};
  auto fetched = start(link().fetchTessarchContextPreview("c1", std::nullopt, std::nullopt));
  ASSERT_TRUE(settle([&] { return fetched->has_value(); }));
  EXPECT_EQ(fetched->value(), (Json{{"panes", 1}}));
  EXPECT_EQ(preview(), (Json{{"structured", Json{{"panes", 1}}}, {"plaintext", ""}}));
}

}  // namespace
}  // namespace wendrake
