/*
 * Runs a ProjectPluginClient against a test hub and checks both directions of the exchange, the
 * bytes it posts and the value it makes of an answer. A test scripts the hub's answer through the
 * plugins peer, lets a client call finish and compares the result. An unusable report answer
 * becomes an empty optional and an unusable action answer becomes PluginActionOutcome::failed(),
 * so callers see one neutral value per call whatever went wrong. Time-outs run on the fake clock
 * and cost no real waiting.
 */
#include "app/services/project_plugins/project_plugin_client.h"

#include <gtest/gtest.h>

#include "runtime/clock/fake_clock.h"
#include "tests/peers/hub_project_plugins.h"
#include "tests/peers/test_hub.h"
#include "tests/app/services/project_plugins/plugin_test_support.h"

namespace wendrake {
namespace {

using peers::HubResponse;
using testing::parseJson;

class ProjectPluginClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 means the hub could not listen; the fatal check in SetUp makes GoogleTest skip the
    // test body.
    ASSERT_NE(port, 0);
    plugins.addPlugin("git", "1.2.0");
  }
  // Runs while the client, hub and clock still exist, since the members are destroyed only after
  // TearDown.
  void TearDown() override { testing::runOutPendingTimers(clock); }

  PluginEvaluateRequest request(std::optional<QString> pane = std::nullopt,
                                std::optional<QString> selection = std::nullopt) {
    return {"lab", "/src/app", "/src/app", std::move(pane), std::move(selection), "git", "1.2.0"};
  }

  // Members are built from here down and destroyed from the bottom up, so the client goes before
  // the hub and the clock it was tested with.
  FakeClock clock;
  peers::TestHub hub;
  quint16 port = hub.listen();  // before the members that take its address
  peers::HubProjectPlugins plugins{hub};
  ProjectPluginClient client{hub.httpBase(), "tok-1"};
};

TEST_F(ProjectPluginClientTest, ReportBodiesKeepTheWireKeyOrderAndLeaveEmptyOptionalsOut) {
  // The bodies are compared as raw text, so key order counts. An empty string is treated like a
  // missing optional: the second row expects the same body as the first. In the third row
  // selection is written before pane_id, although the request takes the pane first.
  const struct {
    std::optional<QString> pane;
    std::optional<QString> selection;
    const char* body;
  } cases[] = {
      {std::nullopt, std::nullopt,
       R"({"machine":"lab","plugin_id":"git","plugin_version":"1.2.0","project_root":"/src/app","cwd":"/src/app"})"},
      {QString(""), QString(""),
       R"({"machine":"lab","plugin_id":"git","plugin_version":"1.2.0","project_root":"/src/app","cwd":"/src/app"})"},
      {QString("%3"), QString("main"),
       R"({"machine":"lab","plugin_id":"git","plugin_version":"1.2.0","project_root":"/src/app","cwd":"/src/app","selection":"main","pane_id":"%3"})"},
  };
  for (const auto& c : cases) {
    // Without this the size check below would also count the posts of earlier rows.
    hub.clearRequests();
    (void)testing::finish(client.evaluate(request(c.pane, c.selection)));
    const auto sent = hub.requestsTo("/v1/project-plugins/report");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, QByteArray(c.body));
    EXPECT_EQ(sent[0].header("Authorization"), QByteArray("Bearer tok-1"));
    EXPECT_TRUE(sent[0].header("Content-Type").startsWith("application/json"));
  }
  const Json report{{"head", "abc"}};
  // The initialiser starts with the action, but the wire starts with the machine and puts report
  // before project_root.
  EXPECT_EQ(json::dump(ProjectPluginClient::actionBody({"fetch", "lab", "git", "1.2.0", "/src/app", report})),
            R"({"machine":"lab","plugin_id":"git","plugin_version":"1.2.0","action_id":"fetch","report":{"head":"abc"},"project_root":"/src/app"})");
}

TEST_F(ProjectPluginClientTest, ReportAnswersThatGiveNone) {
  // A usable answer comes first, so the empty results below are known to come from the answers and
  // not from the setup.
  plugins.setReport("git", Json{{"head", "abc"}},
                    parseJson(R"([{"plugin_id":"git","slot":"terminal.header.badges","decoration":{"icon":"git","label":"main"}}])"));
  const std::optional<PluginReport> good = testing::finish(client.evaluate(request()));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->report, (Json{{"head", "abc"}}));
  EXPECT_EQ(good->contributions.forSlot(kPluginSlotTerminalHeaderBadges).size(), 1u);

  // The 500 row carries a well-formed body and still gives nothing, so the status decides before
  // the content. An error member likewise voids the report beside it.
  const struct {
    const char* name;
    HubResponse response;
  } cases[] = {
      {"500", HubResponse::json(parseJson(R"({"report":{},"contributions":[]})"), 500)},
      {"403", HubResponse::error(403, "permission_required")},
      {"report null", HubResponse::json(parseJson(R"({"report":null,"contributions":[]})"))},
      {"error member", HubResponse::json(parseJson(R"({"report":{},"error":"stale"})"))},
      {"not JSON", HubResponse::raw("<html>", "text/html")},
      {"not an object", HubResponse::json(parseJson("[1]"))},
  };
  for (const auto& c : cases) {
    plugins.scriptReportNext("git", c.response);
    EXPECT_FALSE(testing::finish(client.evaluate(request()))) << c.name;
  }
  // A missing contributions member is no failure: the report stands with an empty set of
  // contributions.
  plugins.scriptReportNext("git", HubResponse::json(parseJson(R"({"report":{"a":1}})")));
  const auto bare = testing::finish(client.evaluate(request()));
  ASSERT_TRUE(bare) << "no contributions member";
  EXPECT_TRUE(bare->contributions.empty());
}

TEST_F(ProjectPluginClientTest, TwelveSecondsOfSilenceGiveTheNeutralResults) {
  plugins.scriptReportNext("git", HubResponse::silence());
  plugins.setAction("slow", HubResponse::silence());
  auto report = testing::start(client.evaluate(request()));
  auto outcome = testing::start(client.runAction({"slow", "lab", "git", "1.2.0", "/src/app", Json::object()}));
  // Both requests have to be under way before the clock moves, so that the time advanced counts
  // against them.
  ASSERT_TRUE(testing::waitFor([&] { return hub.requests().size() == 2u; }));
  ASSERT_TRUE(testing::waitRequestsSent());
  // 11,900 ms is just short of the twelve seconds; the 200 ms added below make 12,100 and pass
  // them.
  clock.advance(Millis(11'900));
  EXPECT_FALSE(report->has_value());
  EXPECT_FALSE(outcome->has_value());
  clock.advance(Millis(200));
  ASSERT_TRUE(testing::waitFor([&] { return report->has_value() && outcome->has_value(); }));
  // The first star reaches the finished call, the second its result, which is itself an optional
  // and must be empty.
  EXPECT_FALSE(**report);
  EXPECT_EQ(**outcome, PluginActionOutcome::failed()) << "a client time-out reads as failed, not timeout";
}

TEST_F(ProjectPluginClientTest, AnActionAnswerIsReadWhateverItsStatus) {
  // The body alone decides here, unlike for reports: a 500 with outcome ok reads as ok. A null
  // error counts as no error, while a null outcome counts as missing and gives failed().
  const struct {
    const char* name;
    HubResponse response;
    PluginActionOutcome expected;
  } cases[] = {
      {"200 ok", HubResponse::json(parseJson(R"({"outcome":"ok","output":"done","report_invalidated":true})")),
       {"ok", "done", false, true}},
      {"500 ok", HubResponse::json(parseJson(R"({"outcome":"ok"})"), 500), {"ok", "", false, false}},
      {"409 timeout", HubResponse::json(parseJson(R"({"outcome":"timeout","output":"slow"})"), 409),
       {"timeout", "slow", false, false}},
      {"200 with error", HubResponse::json(parseJson(R"({"outcome":"ok","error":"denied"})")),
       PluginActionOutcome::failed()},
      {"error null", HubResponse::json(parseJson(R"({"outcome":"ok","error":null})")), {"ok", "", false, false}},
      {"outcome null", HubResponse::json(parseJson(R"({"outcome":null})")), PluginActionOutcome::failed()},
      {"no outcome", HubResponse::json(parseJson(R"({"output":"x"})")), PluginActionOutcome::failed()},
      {"not JSON", HubResponse::raw("oops", "text/plain", 502), PluginActionOutcome::failed()},
  };
  for (const auto& c : cases) {
    plugins.setAction("a", c.response);
    EXPECT_EQ(testing::finish(client.runAction({"a", "lab", "git", "1.2.0", "/src/app", Json::object()})), c.expected) << c.name;
  }
  // A connection that cannot be made ends in the same neutral results as a bad answer.
  ProjectPluginClient nowhere{"http://127.0.0.1:1", "tok"};
  EXPECT_FALSE(testing::finish(nowhere.evaluate(request())));
  EXPECT_EQ(testing::finish(nowhere.runAction({"a", "lab", "git", "1", "/", Json::object()})), PluginActionOutcome::failed());
}

}  // namespace
}  // namespace wendrake
