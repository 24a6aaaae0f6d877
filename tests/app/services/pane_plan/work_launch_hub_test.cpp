// The launch's hub side against the test hub: the routine call and the intent record.
#include <gtest/gtest.h>

#include "app/providers/operation_progress_provider.h"
#include "app/services/pane_plan/operation_progress_controller.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"

namespace wendrake {
namespace {

using testing::start;

class WorkLaunchHubTest : public testing::HubPeripheryTest {};

TEST_F(WorkLaunchHubTest, RoutinesGoToTheHubByIdAndTheIntentIsPostedWithTheBearerToken) {
  connectSignedIn();
  peers::installWorkIntentRoute(hub);
  // The first routine gets a single failing reply. The second gets an empty list of replies, so
  // the hub stays silent and only the time-out can end that call.
  peers::installRequestReplies(
      hub, {.runRoutine = peers::routineRepliesById(
                {{QStringLiteral("create_tmux_session"),
                  [](const Json& r) {
                    return std::vector<Json>{peers::routineResult(r, false, Json{{"result", {{"message", "busy"}}}})};
                  }},
                 {QStringLiteral("launch_agent_pane"), [](const Json&) { return std::vector<Json>{}; }}})});
  WorkLaunchPorts ports = workLaunchPortsFor(*container);

  auto created = start(ports.runRoutine(Json{{"nodeIp", "atlas"}}, QStringLiteral("create_tmux_session"), std::nullopt));
  ASSERT_TRUE(settle([&] { return created->has_value(); }));
  // Two optionals are nested: the outer one is filled when the task ends, the inner one holds the
  // answer. A reply that reports failure is still an answer, so both are set here.
  ASSERT_TRUE(created->value().has_value());
  EXPECT_EQ(json::readQString((*created->value())["result"], "message"), QStringLiteral("busy"));
  const Json sent = *hub.messagesOfType(QStringLiteral("run_routine")).back().json;
  EXPECT_EQ(json::readQString(sent, "routine_id"), QStringLiteral("create_tmux_session"));
  EXPECT_EQ(sent["input"]["nodeIp"], "atlas");

  // No answer: none once the 30 s pass.
  auto agent = start(ports.runRoutine(Json::object(), QStringLiteral("launch_agent_pane"), Millis(30'000)));
  // 29 s pass with the call still open; the next 1.5 s bring the total to 30.5 s, just past the
  // limit of 30 s.
  advance(Millis(29'000), Millis(1'000));
  EXPECT_FALSE(agent->has_value());
  advance(Millis(1'500), Millis(500));
  ASSERT_TRUE(settle([&] { return agent->has_value(); }));
  // The task has ended but holds no answer, which is how the controller is told of silence.
  EXPECT_FALSE(agent->value().has_value());

  const Json body{{"cwd", "/w"}, {"text", "go"}, {"kind", "task"}, {"tsMs", 1}, {"resolved", true}};
  ports.recordIntent(body);
  // recordIntent gives nothing to wait on, so the test waits for the request to reach the hub.
  ASSERT_TRUE(settle([&] { return !hub.requestsTo(QStringLiteral("/v1/work/intent")).empty(); }));
  const auto posted = hub.requestsTo(QStringLiteral("/v1/work/intent")).front();
  EXPECT_EQ(posted.method, "POST");
  EXPECT_EQ(posted.header("authorization"), "Bearer " + container->state(authProvider).token().toUtf8());
  EXPECT_TRUE(posted.header("content-type").startsWith("application/json"));
  EXPECT_EQ(posted.json(), body);
}

TEST_F(WorkLaunchHubTest, NoIntentIsPostedWithoutAToken) {
  // Replaces the fixture's container with one that never signs in. The ports must be made from
  // this one afterwards, as they read the token from the container they are given.
  container = std::make_unique<ProviderContainer>(std::vector<Override>{
      overrideWithValue(preferenceStoreProvider, prefs.get()),
      overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
      overrideWithValue(hubUrlProvider, hubUrl),
  });
  peers::installWorkIntentRoute(hub);
  // Waits until the sign-in state is settled, so that the missing post below is due to the absent
  // token and not to a state still loading.
  ASSERT_TRUE(settle([&] { return container->state(authProvider).status == AuthStatus::unauthenticated; }));
  WorkLaunchPorts ports = workLaunchPortsFor(*container);
  ports.recordIntent(Json{{"cwd", "/w"}});
  (void)settle([] { return false; }, 300);
  // An absence can only be checked after giving the post time to happen; the condition above is
  // never true, so that settle runs to its limit.
  EXPECT_TRUE(hub.requestsTo(QStringLiteral("/v1/work/intent")).empty());
}

}  // namespace
}  // namespace wendrake
