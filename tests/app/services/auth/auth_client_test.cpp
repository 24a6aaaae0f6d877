/*
 * Runs AuthClient against a hub on a real local socket and checks what it sends and how it reads
 * the answers. A test sets a fixed answer for a path, awaits the client call, then looks at the
 * result or at the request the hub recorded. Time comes from a fake clock, so a time-out is
 * reached by advancing it, but only after the request has really gone out. The usage recorder is
 * set on the class, not on one client, and so has to be cleared after each test.
 */
#include "app/services/auth/auth_client.h"

#include <gtest/gtest.h>

#include "app/services/hub/hub_url.h"
#include "runtime/clock/fake_clock.h"
#include "tests/app/services/auth/auth_test_support.h"
#include "tests/peers/test_hub.h"

namespace wendrake {
namespace {

using peers::HubRequest;
using peers::HubResponse;
using testing::await;

class AuthClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    client_.emplace(hubHttpBase(hub.wsUrl()));
  }
  // A recorder may hold references to locals of the test that set it. Left in place, it would be
  // called with dangling references by the next test's requests.
  void TearDown() override { AuthClient::setUsageRecorder({}); }

  // Answers every method on the path with the same response. Calling it again for a path replaces
  // the earlier answer, which the loops over cases rely on.
  void answer(const char* path, HubResponse response) {
    hub.route("*", QString::fromLatin1(path), [response](const HubRequest&) { return response; });
  }

  FakeClock clock;
  peers::TestHub hub;
  // Made after the hub listens: its address carries the port.
  AuthClient& client() { return *client_; }
  std::optional<AuthClient> client_;
};

TEST_F(AuthClientTest, RefusalsBecomeAuthHttpErrors) {
  struct Case {
    const char* name;
    HubResponse response;
    int code;
    const char* error;
  };
  // The error text comes from the "error" field when it has a usable value, and a number is turned
  // into text: 42 gives "42". With no JSON body or a null "error" it becomes "http_" and the
  // status, as in "http_429"; the "code" field beside the null is not consulted.
  const Case cases[] = {
      {"hub code", HubResponse::json(Json{{"error", "family_revoked"}}, 401), 401, "family_revoked"},
      {"html body", HubResponse::raw("<html>no</html>", "text/html", 401), 401, "http_401"},
      {"null error", HubResponse::json(Json{{"error", nullptr}, {"code", "x"}}, 429), 429, "http_429"},
      {"numeric error", HubResponse::json(Json{{"error", 42}}, 503), 503, "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer("/v1/auth/refresh", c.response);
    auto result = await(client().refresh(QStringLiteral("r")));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().http, (AuthHttpError{c.code, QString::fromLatin1(c.error)}));
    EXPECT_EQ(result.error().toString(),
              QStringLiteral("AuthHttpError(%1): %2").arg(c.code).arg(QString::fromLatin1(c.error)));
  }
}

TEST_F(AuthClientTest, SuccessWithoutTheFieldsFailsTheRecordNotTheTransport) {
  // Neither an empty body nor plain text is a transport failure. Both reach the record parser
  // without the required tokens, hence the format kind instead of an HTTP error.
  for (HubResponse response : {HubResponse::raw({}, "application/json", 204), HubResponse::raw("nope", "text/plain")}) {
    answer("/v1/auth/refresh", response);
    auto result = await(client().refresh(QStringLiteral("r")));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, AuthFailure::Kind::format);
  }
  answer("/v1/auth/logout", HubResponse::raw({}, "application/json", 204));
  EXPECT_TRUE(await(client().logout(QStringLiteral("t"), std::nullopt)).ok());
  // With no refresh token to name, the body is still an empty JSON object.
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/auth/logout")).back().json(), Json::object());
}

TEST_F(AuthClientTest, RequestsCarryWhatThePathsNeed) {
  answer("/v1/auth/login", HubResponse::error(401, QStringLiteral("invalid_credentials")));
  (void)await(client().login(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("   "), QStringLiteral(" wdc_1 ")));
  const HubRequest login = hub.requestsTo(QStringLiteral("/v1/auth/login")).back();
  // The blank device name is left out altogether, and the client device id is sent trimmed: "
  // wdc_1 " goes out as "wdc_1".
  EXPECT_EQ(login.json(), (Json{{"username", "u"}, {"password", "p"}, {"client_device_id", "wdc_1"}}));
  EXPECT_TRUE(login.header("Authorization").isEmpty());
  EXPECT_EQ(login.header("Content-Type"), "application/json");

  hub.routePrefix("*", QStringLiteral("/v1/auth/"), [](const HubRequest&) { return HubResponse::json(Json::object()); });
  (void)await(client().issueDaemonCapability(QStringLiteral("tok"), QStringLiteral("a/b"), QStringLiteral("direct"), 300,
                                           QStringLiteral("  ")));
  const HubRequest cap = hub.requests().back();
  // The slash inside the id is percent-encoded; sent as it is, it would split the id into two path
  // segments.
  EXPECT_EQ(cap.target, "/v1/auth/daemons/a%2Fb/capability");
  EXPECT_EQ(cap.header("Authorization"), "Bearer tok");
  EXPECT_EQ(cap.json(), (Json{{"route", "direct"}, {"scopes", {"terminal", "files"}}, {"ttl_seconds", 300}}));

  EXPECT_TRUE(await(client().renameDevice(QStringLiteral("tok"), QStringLiteral("d 1"), QStringLiteral(" Desk "))).ok());
  EXPECT_EQ(hub.requests().back().method, "PATCH");
  EXPECT_EQ(hub.requests().back().target, "/v1/auth/devices/d%201");
  // Unlike the client device id at login, a new device name keeps its surrounding blanks.
  EXPECT_EQ(hub.requests().back().json(), (Json{{"device_name", " Desk "}}));

  (void)await(client().uninstallMachine(QStringLiteral("tok"), QStringLiteral("m1")));
  EXPECT_EQ(hub.requests().back().json(), (Json{{"keep_config", false}}));
  (void)await(client().recordPrivacyConsent(QStringLiteral("tok"), Json{{"model_training", "no"}}, Json::object()));
  EXPECT_EQ(hub.requests().back().json(), (Json{{"panel_state", {{"model_training", "no"}}}}));
}

TEST_F(AuthClientTest, DeleteAcceptsOnly200And204) {
  // The 202 case shows that success is not the whole 2xx range: it comes back as an HTTP error
  // named "http_202".
  for (auto [status, ok] : {std::pair{204, true}, std::pair{200, true}, std::pair{202, false}}) {
    hub.route("DELETE", QStringLiteral("/v1/auth/devices/d1"),
              [status](const HubRequest&) { return HubResponse::raw({}, "application/json", status); });
    auto result = await(client().deleteDevice(QStringLiteral("tok"), QStringLiteral("d1")));
    EXPECT_EQ(result.ok(), ok) << status;
    if (!ok) {
      EXPECT_EQ(result.error().http, (AuthHttpError{status, QStringLiteral("http_%1").arg(status)}));
    }
  }
}

TEST_F(AuthClientTest, InstallMetadataNeedsBothCommands) {
  answer("/v1/public/install-metadata", HubResponse::json(Json{{"pair_command", "pair"}, {"pair_command_windows", ""}}));
  auto missing = await(client().pairCommands());
  // An empty Windows command counts as missing, so one usable command of the two is not enough.
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, QStringLiteral("hub did not supply a pairing command"));
  answer("/v1/public/install-metadata", HubResponse::json(Json{{"pair_command", "pair"}, {"pair_command_windows", "p.exe"}}));
  EXPECT_EQ(await(client().pairCommands()).value(), (PairCommands{QStringLiteral("pair"), QStringLiteral("p.exe")}));
}

TEST_F(AuthClientTest, SilentHubTimesOutAfterTwentySeconds) {
  answer("/v1/auth/me", HubResponse::silence());
  auto out = testing::start(client().me(QStringLiteral("tok")));
  // The fake clock must not move before the request is out, or the time-out would be measured
  // against a request the hub never saw.
  ASSERT_TRUE(testing::waitFor([&] { return !hub.requestsTo(QStringLiteral("/v1/auth/me")).empty(); }));
  ASSERT_TRUE(testing::waitRequestsSent());
  // One millisecond short of the limit the call is still pending; the next millisecond ends it.
  clock.advance(kAuthRequestTimeout - Millis(1));
  clock.flush();
  EXPECT_FALSE(out->has_value());
  clock.advance(Millis(1));
  ASSERT_TRUE(testing::waitFor([&] { return out->has_value(); }));
  EXPECT_EQ((*out)->error().kind, AuthFailure::Kind::timeout);
}

TEST_F(AuthClientTest, EveryByteCountsAsAccountTraffic) {
  std::vector<std::pair<qint64, qint64>> usage;
  AuthClient::setUsageRecorder([&](qint64 rx, qint64 tx) { usage.push_back({rx, tx}); });
  const QByteArray answerBody = R"({"error":"nope"})";
  answer("/v1/auth/refresh", HubResponse::raw(answerBody, "application/json", 401));
  (void)await(client().refresh(QStringLiteral("r")));
  const qint64 sent = json::dumpBytes(Json{{"refresh_token", "r"}}).size();
  // The body sent and the body received are reported in separate calls, each with zero for the
  // other direction. The body of a refused request counts like any other.
  EXPECT_EQ(usage, (std::vector<std::pair<qint64, qint64>>{{0, sent}, {answerBody.size(), 0}}));
  usage.clear();
  answer("/v1/auth/me", HubResponse::json(Json::object(), 500));
  (void)await(client().me(QStringLiteral("t")));
  EXPECT_EQ(usage.front(), (std::pair<qint64, qint64>{0, 128}));
}

}  // namespace
}  // namespace wendrake
