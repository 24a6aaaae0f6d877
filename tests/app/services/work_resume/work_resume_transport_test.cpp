#include "app/services/work_resume/work_resume_transport.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "app/services/hub/hub_url.h"
#include "app/services/work_resume/work_resume_api.h"
#include "runtime/net/http_client.h"
#include "tests/app/services/work_resume/work_test_support.h"

namespace wendrake {
namespace {

using peers::HubResponse;
using testing::Caught;

class WorkTransportTest : public testing::WorkClientTest {
 protected:
  QUrl resumeUrl() const { return hub.url(QStringLiteral("/v1/work/resume")); }
  void answerResume(HubResponse answer) { work.scriptAnswer(QStringLiteral("/v1/work/resume"), std::move(answer)); }
};

TEST_F(WorkTransportTest, TheServerTimingHeaderGivesTheServersWholeMilliseconds) {
  struct Case {
    const char* header;  // null: no header
    std::optional<qint64> ms;
  };
  const Case cases[] = {
      {"app;dur=37", 37}, {"db;dur=5, app;dur=40", 40}, {"app;dur=12.5", 12},
      {"App;dur=9", std::nullopt}, {"app;dur=", std::nullopt}, {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    HubResponse answer = HubResponse::json(Json::object());
    if (c.header) answer = answer.withHeader("server-timing", c.header);
    answerResume(answer);
    Caught<WorkResumeReply> got = await(workResumeGet(resumeUrl(), std::nullopt, Millis(5'000)));
    ASSERT_TRUE(got.value) << (c.header ? c.header : "none") << ": " << got.error.value_or(QString()).toStdString();
    EXPECT_EQ(got.value->serverTiming.has_value(), c.header != nullptr);
    EXPECT_EQ(WorkResumeApi::_parseServerTiming(got.value->serverTiming), c.ms) << (c.header ? c.header : "none");
  }
}

TEST_F(WorkTransportTest, EveryStatusIsAReplyAndTheTokenGoesOnlyWhenThereIsOne) {
  struct Case {
    std::optional<QString> token;
    int status;
    QByteArray expectedAuthorization;
  };
  const Case cases[] = {
      {std::nullopt, 404, {}},
      {QString(), 200, {}},
      {QStringLiteral("tok-1"), 500, "Bearer tok-1"},
  };
  for (const Case& c : cases) {
    hub.clearRequests();
    answerResume(HubResponse::raw("nope", "text/plain", c.status));
    Caught<WorkResumeReply> got = await(workResumeGet(resumeUrl(), c.token, Millis(5'000)));
    ASSERT_TRUE(got.value) << c.status;
    EXPECT_EQ(got.value->status, c.status);
    EXPECT_EQ(got.value->body, QStringLiteral("nope"));
    ASSERT_EQ(hub.requests().size(), 1u);
    EXPECT_EQ(hub.requests()[0].header("Authorization"), c.expectedAuthorization) << c.status;
  }
}

TEST_F(WorkTransportTest, APostCountsTheWholeExchangeAndAGetSplitsItWhereTheRequestWentOut) {
  answerResume(HubResponse::json(Json::object()).delayed(Millis(300)));
  work.scriptAnswer(QStringLiteral("/v1/work/plan"), HubResponse::json(Json::object()).delayed(Millis(300)));

  auto post = testing::capture(workResumePost(hub.url(QStringLiteral("/v1/work/plan")), QStringLiteral("t"),
                                              QStringLiteral(R"({"description":"é"})"), Millis(5'000)));
  ASSERT_TRUE(settle([&] { return !requestsTo(QStringLiteral("/v1/work/plan")).empty(); }));
  advance(Millis(400));
  ASSERT_TRUE(settle([&] { return post->has_value(); }));
  ASSERT_TRUE((*post)->value);
  EXPECT_EQ((*post)->value->connectMs, 0);
  EXPECT_GE((*post)->value->roundtripMs, 300);
  const peers::HubRequest sent = requestsTo(QStringLiteral("/v1/work/plan"))[0];
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(QString::fromUtf8(sent.body), QStringLiteral(R"({"description":"é"})"));

  // The hub's 300 ms pass after the request went out: they are (nearly all) the round trip.
  const Millis began = Clock::current().monotonic();
  auto get = testing::capture(workResumeGet(resumeUrl(), std::nullopt, Millis(5'000)));
  ASSERT_TRUE(settle([&] { return !requestsTo(QStringLiteral("/v1/work/resume")).empty(); }));
  // In small steps: the client hears that its request went out from the network
  // thread, a few turns after the hub has it; one jump of the clock before that
  // would be counted as connecting.
  for (int step = 0; step < 40 && !get->has_value(); ++step) advance(Millis(10));
  ASSERT_TRUE(settle([&] { return get->has_value(); }));
  ASSERT_TRUE((*get)->value);
  const qint64 whole = (Clock::current().monotonic() - began).count();
  // The client may hear of the send a step or more after the hub has the request (a
  // loaded machine runs the network thread late), so the split is checked to lie
  // early in the hub's wait, not at its very start.
  EXPECT_LT((*get)->value->connectMs, 150);
  EXPECT_GE((*get)->value->roundtripMs, 150);
  EXPECT_GE((*get)->value->connectMs + (*get)->value->roundtripMs, 300);
  EXPECT_LE((*get)->value->connectMs + (*get)->value->roundtripMs, whole);
}

TEST_F(WorkTransportTest, AnErrorStatusKeepsItsServerTiming) {
  answerResume(HubResponse::raw("boom", "text/plain", 500).withHeader("server-timing", "app;dur=21"));
  Caught<WorkResumeReply> got = await(workResumeGet(resumeUrl(), std::nullopt, Millis(5'000)));
  ASSERT_TRUE(got.value);
  EXPECT_EQ(got.value->status, 500);
  EXPECT_EQ(WorkResumeApi::_parseServerTiming(got.value->serverTiming), 21);
}

TEST_F(WorkTransportTest, ABodyThatIsNotUtf8Raises) {
  answerResume(HubResponse::raw(QByteArray("ok \xff\xfe", 5), "text/plain"));
  Caught<WorkResumeReply> got = await(workResumeGet(resumeUrl(), std::nullopt, Millis(5'000)));
  EXPECT_FALSE(got.value);
  EXPECT_EQ(got.error, QStringLiteral("Exception: the reply body is not valid UTF-8"));
}

// A hub that takes the request and never answers: the caller's time-out ends the
// call and the connection is closed, so nothing of it lingers.
TEST_F(WorkTransportTest, TheCallersTimeOutFailsTheCallAndClosesTheConnection) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  QPointer<QTcpSocket> accepted;
  bool requested = false;
  bool closed = false;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    accepted = silent.nextPendingConnection();
    QObject::connect(accepted, &QTcpSocket::readyRead, [&] { requested = accepted->readAll().contains("GET /v1/"); });
    QObject::connect(accepted, &QTcpSocket::disconnected, [&] { closed = true; });
  });
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/v1/work/resume").arg(silent.serverPort()));
  auto call = testing::capture(workResumeGet(url, std::nullopt, Millis(5'000)));
  ASSERT_TRUE(settle([&] { return requested; }));
  advance(Millis(4'900));
  EXPECT_FALSE(call->has_value());
  EXPECT_FALSE(closed);
  advance(Millis(200));
  ASSERT_TRUE(settle([&] { return call->has_value(); }));
  EXPECT_FALSE((*call)->value);
  EXPECT_TRUE((*call)->error->startsWith(QStringLiteral("Exception: timeout"))) << (*call)->error->toStdString();
  EXPECT_TRUE(settle([&] { return closed; })) << "the client closed the connection";
}

// A plain address to a host that is not loopback would carry the token in the clear.
// A second listener stands in for that host: every request of the process goes to it
// as to a proxy, so a request that left would show there.
TEST_F(WorkTransportTest, AnInsecureHubAddressGetsNoRequestAndTheCallFailsWithTheRefusal) {
  QTcpServer standIn;
  ASSERT_TRUE(standIn.listen(QHostAddress::LocalHost));
  QByteArray seen;
  QObject::connect(&standIn, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = standIn.nextPendingConnection();
    QObject::connect(socket, &QTcpSocket::readyRead, [&seen, socket] { seen += socket->readAll(); });
  });
  struct ProxyGuard {
    QNetworkProxy previous = QNetworkProxy::applicationProxy();
    ~ProxyGuard() { QNetworkProxy::setApplicationProxy(previous); }
  } guard;
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                                   standIn.serverPort()));
  const QString insecureBase = hubHttpBase(QStringLiteral("ws://hub.example.net/ws"));

  // Control: a plain request to that address does reach the stand-in.
  {
    auto plain = std::make_unique<HttpClient>();
    auto control = testing::capture(plain->send(HttpRequest{.url = QUrl(insecureBase + QStringLiteral("/v1/ping"))}));
    ASSERT_TRUE(settle([&] { return seen.contains("hub.example.net"); })) << seen.toStdString();
    plain.reset();
    ASSERT_TRUE(settle([&] { return control->has_value(); }));
  }
  seen.clear();
  hub.clearRequests();

  const WorkResumeApi api{.baseUrl = insecureBase, .accessToken = QStringLiteral("secret")};
  Caught<std::vector<ResumeItem>> got = await(api.search(50, QString()));
  EXPECT_EQ(got.error, QStringLiteral("Exception: work/resume refused: insecure hub address"));
  Caught<std::optional<SessionRecap>> recap = await(api.buildRecap(QStringLiteral("c1")));
  EXPECT_EQ(recap.error, QStringLiteral("Exception: work/recap refused: insecure hub address"));
  (void)testing::pumpEvents(100);
  EXPECT_TRUE(seen.isEmpty()) << seen.toStdString();
  EXPECT_TRUE(hub.requests().empty());
}

}  // namespace
}  // namespace wendrake
