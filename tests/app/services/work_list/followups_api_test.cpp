/*
 * Exercises the calls that accept and dismiss follow-ups against a scripted hub, checking both
 * what the caller gets back and the JSON that goes out. A test scripts an answer, starts the call,
 * lets the hub receive it and, for a silent hub, drives the clock up to the time-out and past it.
 * The cases in a test share one signed-in client and one log of hub requests, so the log is
 * cleared before a call whose requests are looked at.
 */
#include "app/services/work_list/followups_api.h"

#include "app/providers/work_hub_access.h"
#include "tests/app/services/work_resume/work_test_support.h"

namespace wendrake {
namespace {

using peers::HubResponse;

const QString kFollowupAcceptPath = QStringLiteral("/v1/work/followups/accept");
const QString kFollowupDismissPath = QStringLiteral("/v1/work/followups/dismiss");

class FollowupsApiTest : public testing::WorkClientTest {
 protected:
  void SetUp() override {
    testing::WorkClientTest::SetUp();
    // Signing in comes after the base set-up, and gives the requests the bearer token that the
    // accept test looks for.
    connectSignedIn();
  }

  // The second candidate has no body, so the expected JSON shows that an absent body is left out
  // rather than sent as null.
  std::vector<WorkFollowup> candidates() const {
    return {{QStringLiteral("c1"), QStringLiteral("Write tests"), QStringLiteral("for the parser"), QStringLiteral("r1")},
            {QStringLiteral("c2"), QStringLiteral("Ship"), std::nullopt, QStringLiteral("r2")}};
  }

  // Runs the call to its end. A silent hub is waited for until just before the
  // time-out, checking the call has not ended; then the clock moves on until it does.
  // The client hears its request left a moment after the hub has it; the clock moves
  // only once it has.
  template <class T>
  testing::Outcome<T> run(QCoro::Task<T> task, Millis wait) {
    auto out = testing::start(std::move(task));
    // Other requests may share the log, so the wait is for a path under /v1/work. A call that
    // sends nothing would fail here, which is why such calls are started without this helper.
    EXPECT_TRUE(settle([&] { return !hub.requests().empty() && hub.requests().back().path.startsWith(u"/v1/work"); }));
    if (wait > Millis(0)) waitOutSilence([&] { return out->has_value(); }, wait);
    EXPECT_TRUE(settle([&] { return out->has_value(); }));
    return out;
  }

  // The value passed in lies a little past the real limit. With 12'100 the clock first jumps to
  // 11'900, where the call must still be pending, and steps of 100 ms then carry it over the edge.
  // A call that gives up early fails the first check.
  void waitOutSilence(const std::function<bool()>& ended, Millis timeOut) {
    EXPECT_TRUE(testing::waitRequestsSent());
    advance(timeOut - Millis(200));
    EXPECT_FALSE(ended()) << "waits for the answer until its time-out";
    EXPECT_TRUE(settle(
        [&] {
          if (!ended()) clock.advance(Millis(100));
          return ended();
        },
        10000));
  }
};

TEST_F(FollowupsApiTest, AcceptIsTrueOnlyForA200AndSendsTheCandidatesAsGiven) {
  struct Case {
    const char* name;
    HubResponse answer;
    Millis wait;
    bool accepted;
  };
  // A 201 is a success status too, yet it must yield false. A silent hub also ends in false
  // instead of leaving the caller waiting.
  const Case cases[] = {
      {"200", HubResponse::json(Json::object()), Millis(0), true},
      {"201", HubResponse::json(Json::object(), 201), Millis(0), false},
      {"500", HubResponse::raw("boom", "text/plain", 500), Millis(0), false},
      {"silent for 12 s", HubResponse::silence(), Millis(12'100), false},
  };
  for (const Case& c : cases) {
    // Without this the size check below would count requests of earlier cases, and run would take
    // an old request for the new one.
    hub.clearRequests();
    work.scriptAnswer(kFollowupAcceptPath, c.answer);
    auto out = run(acceptFollowups(workHubAccess(*container), candidates(), std::nullopt, QStringLiteral("%4"),
                                   std::nullopt, QStringLiteral("Parser work")),
                   c.wait);
    ASSERT_TRUE(out->has_value()) << c.name;
    EXPECT_EQ(**out, c.accepted) << c.name;
    const auto sent = requestsTo(kFollowupAcceptPath);
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].header("Authorization").startsWith("Bearer "), true);
    // Comparing the dumped text pins the key order as well as the values. The node and pane key
    // passed as nullopt leave no trace in the body.
    EXPECT_EQ(json::dump(*sent[0].json()),
              R"({"paneId":"%4","sourceTitle":"Parser work","candidates":[)"
              R"({"candidateId":"c1","title":"Write tests","body":"for the parser","reason":"r1"},)"
              R"({"candidateId":"c2","title":"Ship","reason":"r2"}]})")
        << c.name;
  }

  hub.clearRequests();
  work.scriptAnswer(kFollowupAcceptPath, HubResponse::json(Json::object()));
  // With a node and a pane key given, both appear in the body, and the pane key comes first.
  auto keyed = run(acceptFollowups(workHubAccess(*container), candidates(), QStringLiteral("node-1"),
                                   QStringLiteral("%4"), QStringLiteral("node-1:%4"), QStringLiteral("t")),
                   Millis(0));
  EXPECT_TRUE(**keyed);
  const Json body = *requestsTo(kFollowupAcceptPath).at(0).json();
  EXPECT_EQ(json::readQString(body, "paneKey"), QStringLiteral("node-1:%4"));
  EXPECT_EQ(json::readQString(body, "node"), QStringLiteral("node-1"));
  EXPECT_EQ(body.begin().key(), "paneKey");

  hub.clearRequests();
  // No request will come, so the task is started directly and is waited for by its result alone.
  auto none = testing::start(
      acceptFollowups(workHubAccess(*container), {}, std::nullopt, QStringLiteral("%4"), std::nullopt, {}));
  ASSERT_TRUE(settle([&] { return none->has_value(); }));
  EXPECT_FALSE(**none);
  EXPECT_TRUE(requestsTo(kFollowupAcceptPath).empty()) << "an empty list sends nothing";
}

TEST_F(FollowupsApiTest, DismissSwallowsFailuresAndSilenceAndSendsNothingWithoutAKey) {
  struct Case {
    const char* name;
    HubResponse answer;
    Millis wait;
  };
  const Case cases[] = {
      {"500", HubResponse::raw("boom", "text/plain", 500), Millis(0)},
      {"silent for 8 s", HubResponse::silence(), Millis(8'100)},
  };
  for (const Case& c : cases) {
    hub.clearRequests();
    work.scriptAnswer(kFollowupDismissPath, c.answer);
    // Dismiss gives no value back, so there is a plain done flag to watch. Both a 500 and silence
    // must end with it set.
    auto done = testing::start(dismissFollowups(workHubAccess(*container), QStringLiteral("node-1:%4")));
    ASSERT_TRUE(settle([&] { return !requestsTo(kFollowupDismissPath).empty(); })) << c.name;
    // With 8'100 the call must still be pending at 7'900.
    if (c.wait > Millis(0)) waitOutSilence([&] { return *done; }, c.wait);
    ASSERT_TRUE(settle([&] { return *done; })) << c.name;
    EXPECT_EQ(json::dump(*requestsTo(kFollowupDismissPath)[0].json()), R"({"paneKey":"node-1:%4"})");
  }
  hub.clearRequests();
  // A missing key and a null string both count as no key. The log is cleared once before the loop,
  // so the check after it covers both calls.
  for (const std::optional<QString>& key : {std::optional<QString>(), std::optional<QString>(QString())}) {
    auto done = testing::start(dismissFollowups(workHubAccess(*container), key));
    ASSERT_TRUE(settle([&] { return *done; }));
  }
  EXPECT_TRUE(requestsTo(kFollowupDismissPath).empty());
}

}  // namespace
}  // namespace wendrake
