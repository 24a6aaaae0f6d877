/*
 * Runs LlmCostService against a local test hub over HTTP and checks the request it sends, how it
 * reads the answer and which error kind each failure gives. Tests mostly put a canned body on the
 * one cost route, and run() then starts the call and waits for its outcome. Where roles or real
 * sums matter, the HubLlmCosts peer serves the route instead and logs the requests it saw. A route
 * has to be in place before the call starts, and the deadline test moves time by hand through the
 * fixture's fake clock.
 */
#include "app/services/admin/llm_cost_service.h"

#include <gtest/gtest.h>

#include "runtime/clock/fake_clock.h"
#include "tests/peers/hub_llm_costs.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using peers::HubRequest;
using peers::HubResponse;
using testing::start;
using testing::waitFor;

class LlmCostServiceTest : public ::testing::Test {
 protected:
  // The hub has to listen before a test builds a service, because service() reads the hub's base
  // address at that moment. A fatal failure here makes gtest skip the test body.
  void SetUp() override { ASSERT_NE(hub.listen(), 0); }

  // With nullopt no Authorization header is sent; the default token suits tests that do not look
  // at access.
  LlmCostService service(std::optional<QString> token = QStringLiteral("tok-admin")) const {
    return LlmCostService{hub.httpBase(), std::move(token)};
  }
  template <class T>
  LlmCostResult<T> run(QCoro::Task<LlmCostResult<T>> task) {
    // The outcome is a pointer to an optional that stays empty until the task ends. On a timeout
    // the helper records the failure and returns a default error, so the caller never dereferences
    // an empty optional.
    auto outcome = start(std::move(task));
    EXPECT_TRUE(waitFor([&] { return outcome->has_value(); }));
    return outcome->has_value() ? std::move(**outcome) : LlmCostResult<T>(fail(LlmCostError{}));
  }
  // The table tests call this once per row on the same route, so a later answer has to replace the
  // earlier one.
  void answer(Json body, int status = 200) {
    hub.route("GET", "/v1/admin/llm-costs", [body, status](const HubRequest&) { return HubResponse::json(body, status); });
  }
  // Takes bytes as they are, for bodies a Json value cannot express, such as "nope" or broken
  // UTF-8.
  void answerRaw(QByteArray body, int status = 200) {
    hub.route("GET", "/v1/admin/llm-costs",
              [body, status](const HubRequest&) { return HubResponse::raw(body, "application/json", status); });
  }

  FakeClock clock;
  peers::TestHub hub;
};

TEST_F(LlmCostServiceTest, OverviewReadsTolerantly) {
  struct Case {
    const char* name;
    Json body;
    std::size_t accounts;
    LlmCostTotals totals;
  };
  // Missing and null members read as empty or zero. Numbers convert between kinds: 3.9 calls
  // become 3 and an integer cost of 12 becomes 12.0. In the last row the text entry is skipped, so
  // three list entries give two accounts.
  const Case cases[] = {
      {"no accounts, no totals", Json::object(), 0, {}},
      {"nulls", Json{{"accounts", nullptr}, {"totals", nullptr}}, 0, {}},
      {"integer cost, 3.9 calls",
       Json{{"totals", {{"calls", 3.9}, {"input_tokens", 10}, {"output_tokens", 2}, {"cost_cny", 12}}}}, 0, {3, 10, 2, 12.0}},
      {"a text and two objects",
       Json{{"accounts", Json::array({"stray", {{"account_id", "a"}}, {{"username", "bo"}, {"cost_cny", 1.5}}})}}, 2, {}},
  };
  for (const Case& c : cases) {
    answer(c.body);
    auto result = run(service().overview(LlmCostPeriod::week));
    ASSERT_TRUE(result) << c.name << ": " << result.error().toString().toStdString();
    EXPECT_EQ(result.value().accounts.size(), c.accounts) << c.name;
    EXPECT_EQ(result.value().totals, c.totals) << c.name;
  }
  // The route still serves the last row's body, so these are its two objects, with absent members
  // left empty or zero.
  const auto accounts = run(service().overview(LlmCostPeriod::week)).value().accounts;
  EXPECT_EQ(accounts[0], (LlmCostAccount{QStringLiteral("a"), QString(), 0, 0, 0, 0}));
  EXPECT_EQ(accounts[1].username, QStringLiteral("bo"));
  EXPECT_DOUBLE_EQ(accounts[1].costCny, 1.5);
}

TEST_F(LlmCostServiceTest, WrongKindsAndShapesFailTheCall) {
  struct Case {
    const char* name;
    QByteArray body;
    int status;
    LlmCostError::Kind kind;
    // Null where only the error kind is fixed and the wording is left open.
    const char* message;
  };
  // The kinds tell apart where reading failed: decode for bytes that are not valid JSON text,
  // shape for a top level that is not an object, type for a member of the wrong type inside one. A
  // failing status wins over a readable body, so the 500 row reports the status and not the hub's
  // "boom".
  const Case cases[] = {
      {"accounts not a list", R"({"accounts":{}})", 200, LlmCostError::Kind::type, nullptr},
      {"totals not an object", R"({"totals":[1]})", 200, LlmCostError::Kind::type, nullptr},
      {"calls as text", R"({"totals":{"calls":"3"}})", 200, LlmCostError::Kind::type, nullptr},
      {"cost as bool", R"({"accounts":[{"cost_cny":true}]})", 200, LlmCostError::Kind::type, nullptr},
      {"a list", R"([1,2])", 200, LlmCostError::Kind::shape, "unexpected response shape"},
      {"not JSON", "nope", 200, LlmCostError::Kind::decode, nullptr},
      {"malformed UTF-8", "{\"a\":\"\xff\"}", 200, LlmCostError::Kind::decode, "malformed UTF-8"},
      {"server error", R"({"error":"boom"})", 500, LlmCostError::Kind::status, "hub returned 500"},
      {"refused", R"({"error":"forbidden"})", 403, LlmCostError::Kind::unauthorized, "not authorized (admin required)"},
  };
  for (const Case& c : cases) {
    answerRaw(c.body, c.status);
    auto result = run(service().overview(LlmCostPeriod::month));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().toString().toStdString();
    if (c.message) {
      EXPECT_EQ(result.error().message, QString::fromLatin1(c.message)) << c.name;
    }
  }
  answerRaw("{}", 500);
  EXPECT_EQ(run(service().overview(LlmCostPeriod::month)).error().toString(), QStringLiteral("LlmCostError: hub returned 500"));
}

TEST_F(LlmCostServiceTest, AccountRowsAreSortedByCostAndOddEntriesSkipped) {
  // Task rows come from an object keyed by name. The entry "number" holds 7 instead of an object
  // and is skipped; the rest sort by falling cost: 3, 1.25, 0.5.
  answer(Json{{"username", "ada"},
              {"totals", {{"calls", 4}, {"cost_cny", 4.75}}},
              {"byTask", {{"cheap", {{"cost_cny", 0.5}}}, {"top", {{"cost_cny", 3}}}, {"number", 7}, {"mid", {{"cost_cny", 1.25}}}}},
              {"byModel", Json::array({{{"cost_cny", 1}}})}});
  auto result = run(service().account(QStringLiteral("acct_1"), LlmCostPeriod::today));
  ASSERT_TRUE(result) << result.error().toString().toStdString();
  const auto& tasks = result.value().byTask;
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].key, QStringLiteral("top"));
  EXPECT_EQ(tasks[1].key, QStringLiteral("mid"));
  EXPECT_EQ(tasks[2].key, QStringLiteral("cheap"));
  EXPECT_TRUE(result.value().byModel.empty()) << "an array gives no rows";
  EXPECT_EQ(result.value().totals.calls, 4);

  // A wrongly typed username fails the whole call, unlike an odd task entry, which costs only its
  // own row.
  answer(Json{{"username", 12}});
  EXPECT_EQ(run(service().account(QStringLiteral("acct_1"), LlmCostPeriod::today)).error().kind, LlmCostError::Kind::type);
}

TEST_F(LlmCostServiceTest, SendsThePeriodTheEncodedAccountAndTheBearerOnlyWhenThereIsOne) {
  answer(Json::object());
  (void)run(service().account(QStringLiteral("a&b c=d+e"), LlmCostPeriod::total));
  ASSERT_EQ(hub.requests().size(), 1u);
  const HubRequest& sent = hub.requests()[0];
  EXPECT_EQ(sent.path, QStringLiteral("/v1/admin/llm-costs"));
  // Each reserved character in the account id must be escaped: a bare "&" would start a new
  // parameter, and many decoders read a bare "+" as a space. The next check decodes the value back
  // to the original.
  EXPECT_EQ(sent.target, QByteArray("/v1/admin/llm-costs?period=total&account_id=a%26b%20c%3Dd%2Be"));
  EXPECT_EQ(sent.queryItem(QStringLiteral("account_id")), QStringLiteral("a&b c=d+e"));
  EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer tok-admin"));

  // Removes the canned route so that the peer's own handler answers from here on.
  hub.clearRoutes();
  peers::HubLlmCosts costs(hub, [](const HubRequest& r) -> std::optional<QString> {
    // No header means no role, which the peer answers with 401; a "member" is known but not an
    // admin and gets 403. The service reports both as unauthorized, so the peer's log is what
    // tells them apart.
    if (r.header("Authorization").isEmpty()) return std::nullopt;
    return QStringLiteral("member");
  });
  auto anonymous = run(service(std::nullopt).overview(LlmCostPeriod::week));
  ASSERT_FALSE(anonymous);
  EXPECT_TRUE(anonymous.error().isUnauthorized());
  EXPECT_TRUE(costs.requests().back().authorization.isEmpty());
  EXPECT_EQ(costs.requests().back().status, 401);
  EXPECT_TRUE(run(service(QString()).overview(LlmCostPeriod::week)).error().isUnauthorized()) << "an empty token is none";
  EXPECT_TRUE(costs.requests().back().authorization.isEmpty());
  auto member = run(service().overview(LlmCostPeriod::week));
  EXPECT_TRUE(member.error().isUnauthorized());
  EXPECT_EQ(costs.requests().back().status, 403);
}

// A hub that takes the request and never answers ends the call at the deadline.
TEST_F(LlmCostServiceTest, ASilentHubFailsAfterTwentySeconds) {
  hub.route("GET", "/v1/admin/llm-costs", [](const HubRequest&) { return HubResponse::silence(); });
  // The service is a temporary that is gone after this statement while the call goes on, so the
  // running task must not depend on that object.
  auto outcome = start(service().overview(LlmCostPeriod::week));
  ASSERT_TRUE(waitFor([&] { return hub.requests().size() == 1; }));
  ASSERT_TRUE(testing::waitRequestsSent());
  // Time may move only once the deadline timer is set. Advancing earlier would start the timer
  // from a later moment, and the 20 seconds below would no longer reach it.
  ASSERT_TRUE(waitFor([&] { return clock.nextDue() == LlmCostService::kDeadline; }));
  // One millisecond short of the deadline the call must still be pending; the next step completes
  // the 20,000.
  clock.advance(Millis(19'999));
  EXPECT_FALSE(outcome->has_value());
  clock.advance(Millis(1));
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
  ASSERT_FALSE(**outcome);
  EXPECT_EQ((*outcome)->error().message, QStringLiteral("hub did not answer"));
}

TEST_F(LlmCostServiceTest, ANetworkFailureIsTheClientsError) {
  // Nothing is expected to listen on this loopback port, so the connection itself fails and no hub
  // status exists to report.
  const LlmCostService nowhere{QStringLiteral("http://127.0.0.1:1"), QStringLiteral("t")};
  auto result = run(nowhere.overview(LlmCostPeriod::week));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, LlmCostError::Kind::transport);
  // An empty base address gives no usable URL, and that too comes back as a transport error.
  const LlmCostService blank{QString(), std::nullopt};
  EXPECT_EQ(run(blank.overview(LlmCostPeriod::week)).error().kind, LlmCostError::Kind::transport);
}

// The test hub's own sums: periods, per-account detail and the admin check.
TEST_F(LlmCostServiceTest, TheTestHubSumsItsMeteredCalls) {
  peers::HubLlmCosts costs(hub, [](const HubRequest&) { return std::optional<QString>(QStringLiteral("owner")); });
  const qint64 now = Clock::current().wallMillis();
  // Times are set relative to now, and 86,400,000 ms is one day. The calls are one minute, 3 days
  // and 40 days old, so week and month take in the first two and only total reaches the third.
  costs.addCall({now - 60'000, "acct_1", "ada", "recap", "m1", 2, 1000, 100, 1.5});
  costs.addCall({now - 3 * 86'400'000LL, "acct_1", "ada", "turn", "m2", 1, 500, 50, 4.0});
  costs.addCall({now - 40 * 86'400'000LL, "acct_2", "bo", "turn", "m2", 1, 10, 1, 9.0});
  auto week = run(service().overview(LlmCostPeriod::week)).value();
  ASSERT_EQ(week.accounts.size(), 1u);
  // The two calls within the week: 1.5 + 4.0 = 5.5, and 2 + 1 = 3 calls.
  EXPECT_DOUBLE_EQ(week.totals.costCny, 5.5);
  EXPECT_EQ(week.accounts[0].calls, 3);
  auto total = run(service().overview(LlmCostPeriod::total)).value();
  ASSERT_EQ(total.accounts.size(), 2u);
  // Over all time bo's single call at 9.0 outranks ada's 5.5, so the order follows cost and not
  // the number of calls.
  EXPECT_EQ(total.accounts[0].username, QStringLiteral("bo")) << "by cost";
  auto detail = run(service().account(QStringLiteral("acct_1"), LlmCostPeriod::month)).value();
  ASSERT_EQ(detail.byTask.size(), 2u);
  // For this account "turn" at 4.0 comes before "recap" at 1.5, although its call was added later.
  EXPECT_EQ(detail.byTask[0].key, QStringLiteral("turn"));
  EXPECT_EQ(costs.requests().back().accountId, QStringLiteral("acct_1"));
}

}  // namespace
}  // namespace wendrake
