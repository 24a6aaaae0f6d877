/*
 * Drives HttpClient against an in-process TestHub, or against a bare QTcpServer where a test must
 * hold back part of an exchange. send() starts the exchange as a spawned task and returns a shared
 * slot that stays empty until the exchange ends; waitFor polls that slot. Time-outs run on the
 * fixture's FakeClock, so a test waits until the exchange has reached the wanted stage and only
 * then advances the clock. A result is either a response or an HttpError, whose kind tells
 * transport, timeout, tooLarge, status and cancelled apart.
 */
#include "runtime/net/http_client.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include "runtime/clock/fake_clock.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using peers::HubRequest;
using peers::HubResponse;
using testing::start;
using testing::waitFor;

using HttpOutcome = testing::Outcome<Result<HttpResponse, HttpError>>;

// Members are destroyed in reverse order, so client goes before the hub and the clock. It is held
// by pointer, which lets a test destroy it in the middle of an exchange.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(hub.listen(), 0); }

  // The task runs up to its first suspension inside this call, so an exchange refused up front
  // already has its result when send() returns.
  HttpOutcome send(HttpRequest request) { return start(client->send(std::move(request))); }

  FakeClock clock;
  peers::TestHub hub;
  std::unique_ptr<HttpClient> client = std::make_unique<HttpClient>();
};

TEST_F(HttpClientTest, JsonGoesOutInKeyOrderWithTheBearerTokenAndComesBackParsed) {
  hub.route("POST", "/v1/echo", [](const HubRequest& request) {
    return HubResponse::json(Json{{"got", request.json().value_or(Json())}, {"ok", true}}, 201);
  });
  struct Usage {
    QString tag;
    qint64 sent;
    qint64 received;
  };
  std::vector<Usage> usage;
  client->setUsageHook([&](const QString& tag, qint64 sent, qint64 received) {
    usage.push_back({tag, sent, received});
  });

  // Keys out of alphabetical order and the float 2.0 would expose a rewrite: sorted keys, or 2.0
  // turned into 2, would change the text compared below.
  const Json body = Json::parse(R"({"zeta":1,"alpha":[1,2.0],"mid":"x"})");
  auto outcome = send({.method = "POST",
                       .url = hub.url("/v1/echo"),
                       .headers = {{"X-Trace", "t-1"}},
                       .json = body,
                       .bearerToken = "secret-token",
                       .usageTag = "echo"});
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));

  const auto& result = **outcome;
  ASSERT_TRUE(result.ok()) << result.error().describe().toStdString();
  const HttpResponse& response = result.value();
  EXPECT_EQ(response.status, 201);
  ASSERT_TRUE(response.json().has_value());
  EXPECT_EQ(json::dump((*response.json())["got"]), R"({"zeta":1,"alpha":[1,2.0],"mid":"x"})");
  EXPECT_EQ(response.header("content-type"), "application/json");

  ASSERT_EQ(hub.requests().size(), 1u);
  const HubRequest& seen = hub.requests().front();
  EXPECT_EQ(seen.body, R"({"zeta":1,"alpha":[1,2.0],"mid":"x"})");
  EXPECT_EQ(seen.header("Authorization"), "Bearer secret-token");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("X-Trace"), "t-1");

  // The counters cover more than the body, so each must exceed the body's size.
  EXPECT_GT(response.bytesSent, seen.body.size());
  EXPECT_GT(response.bytesReceived, response.body.size());
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0].tag, "echo");
  EXPECT_EQ(usage[0].sent, response.bytesSent);
  EXPECT_EQ(usage[0].received, response.bytesReceived);
}

// A credential is a bearer token, an Authorization header, here in lower case, or a body flagged
// as secret. Scheme and host decide: https passes, and plain http passes with a credential only
// for a loopback host. The ws and ftp addresses and the one without a host are refused as well.
TEST_F(HttpClientTest, CredentialsGoOnlyOverTlsOrToALoopbackHost) {
  hub.route("GET", "/v1/me", [](const HubRequest&) { return HubResponse::json(Json{{"ok", true}}); });
  const QString port = QString::number(hub.url("/").port());
  struct Case {
    const char* name;
    QString url;
    QString bearer;
    HttpHeaders headers;
    // Copied to carriesSecret, which marks the body as a credential even when there is no token or
    // Authorization header.
    bool secretBody = false;
    bool refused = false;
  };
  // 203.0.113.0/24 is a documentation range: nothing answers there.
  const std::vector<Case> cases = {
      {"bearer to a remote http host", "http://203.0.113.7/v1/me", "secret-token", {}, false, true},
      {"Authorization header to a remote http host", "http://203.0.113.7/v1/me", {}, {{"authorization", "Basic c2VjcmV0"}}, false, true},
      {"secret body to a remote http host", "http://203.0.113.7/v1/auth/login", {}, {}, true, true},
      {"bearer to a remote host named by name", "http://hub.example.com/v1/me", "secret-token", {}, false, true},
      {"bearer to a ws:// address", "ws://203.0.113.7/v1/me", "secret-token", {}, false, true},
      {"bearer over another scheme", "ftp://203.0.113.7/v1/me", "secret-token", {}, false, true},
      {"bearer to no host", "http:///v1/me", "secret-token", {}, false, true},
      {"bearer to a remote https host", "https://203.0.113.7/v1/me", "secret-token"},
      {"no credentials to a remote http host", "http://203.0.113.7/v1/me", {}},
      {"bearer to 127.0.0.1", "http://127.0.0.1:" + port + "/v1/me", "secret-token"},
      {"secret body to localhost", "http://localhost:" + port + "/v1/me", {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request{.url = QUrl(c.url), .headers = c.headers, .bearerToken = c.bearer,
                        .connectionTimeout = Millis(1'000)};
    request.carriesSecret = c.secretBody;
    auto outcome = send(std::move(request));
    if (c.refused) {
      ASSERT_TRUE(outcome->has_value()) << "refused at once, before anything is sent";
      ASSERT_FALSE((*outcome)->ok());
      EXPECT_EQ((*outcome)->error().kind, HttpError::Kind::transport);
      EXPECT_EQ((*outcome)->error().message, QString::fromLatin1(kCredentialRefused));
      continue;
    }
    // Nothing answers a remote address here: its connection time-out ends the try.
    const bool remote = !QUrl(c.url).host().startsWith(u"127.") && QUrl(c.url).host() != u"localhost";
    // Each poll moves the clock by 100 ms, so ten polls use up the 1,000 ms limit. Local cases
    // leave the clock alone, or their own time-out could end them.
    ASSERT_TRUE(waitFor([&] {
      if (remote) clock.advance(Millis(100));
      return outcome->has_value();
    }));
    if (remote) {
      ASSERT_FALSE((*outcome)->ok());
      // The try must fail for another reason than the refusal, which shows that the credential
      // check let it through.
      EXPECT_NE((*outcome)->error().message, QString::fromLatin1(kCredentialRefused));
    } else {
      EXPECT_TRUE((*outcome)->ok()) << (*outcome)->error().describe().toStdString();
    }
  }
  // The two are the loopback cases, one by number and one by name.
  EXPECT_EQ(hub.requestsTo("/v1/me").size(), 2u);
}

TEST_F(HttpClientTest, CredentialsDoNotFollowARedirectToAnotherHost) {
  peers::TestHub elsewhere;
  ASSERT_NE(elsewhere.listen(), 0);
  elsewhere.route("GET", "/landing", [](const HubRequest&) { return HubResponse::json(Json{{"ok", true}}); });
  const QByteArray target = elsewhere.url("/landing").toEncoded();
  hub.route("GET", "/v1/moved", [target](const HubRequest&) {
    return HubResponse::raw({}, "text/plain", 302).withHeader("Location", target);
  });
  struct Case {
    const char* name;
    HttpHeaders headers;
    QString bearer;
  };
  const std::vector<Case> cases = {
      {"bearer token", {}, "secret-token"},
      {"Authorization header", {{"Authorization", "Bearer secret-token"}}, {}},
      {"header named in lower case", {{"authorization", "Basic c2VjcmV0"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = send({.url = hub.url("/v1/moved"), .headers = c.headers, .bearerToken = c.bearer});
    ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
    // With a credential the redirect ends the exchange as a failure; it is not followed with the
    // credential left out.
    EXPECT_FALSE((*outcome)->ok());
  }
  EXPECT_EQ(hub.requestsTo("/v1/moved").size(), cases.size());
  for (const auto& request : elsewhere.requests()) EXPECT_TRUE(request.header("Authorization").isEmpty());
  // This must come before the plain request below, which does reach the second hub.
  EXPECT_TRUE(elsewhere.requests().empty());

  // Without credentials the redirect is followed as before.
  auto plain = send({.url = hub.url("/v1/moved")});
  ASSERT_TRUE(waitFor([&] { return plain->has_value(); }));
  EXPECT_TRUE((*plain)->ok());
  EXPECT_EQ(elsewhere.requests().size(), 1u);
}

TEST_F(HttpClientTest, BodiesAboveTheLimitEndTheExchangeWithATypedError) {
  // The bound is inclusive: /exact sends precisely 65,536 bytes and passes, /over sends 65,537 and
  // fails.
  constexpr qint64 kLimit = 64 * 1024;
  hub.route("GET", "/exact", [](const HubRequest&) { return HubResponse::raw(QByteArray(kLimit, 'a')); });
  hub.route("GET", "/over", [](const HubRequest&) { return HubResponse::raw(QByteArray(kLimit + 1, 'a')); });
  // The size limit outranks the status: this 500 comes back as tooLarge, not as a status error.
  hub.route("GET", "/over-error", [](const HubRequest&) {
    return HubResponse::raw(QByteArray(kLimit + 1, 'e'), "text/plain", 500);
  });
  // Headers that promise ten gigabytes, then nothing.
  hub.route("GET", "/declared", [](const HubRequest&) {
    // Only 3 bytes arrive, so the declared length alone has to trip the limit. A client that
    // merely counted received bytes would wait for the rest with no time-out to stop it.
    return HubResponse::raw("abc").withHeader("Content-Length", "10000000000");
  });
  hub.route("GET", "/endless", [](const HubRequest&) { return HubResponse::endless(); });

  struct Case {
    const char* path;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"/exact", true}, {"/over", false}, {"/over-error", false}, {"/declared", false}, {"/endless", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // No time-outs: only the limit can end an endless or stalled body.
    auto outcome = send({.url = hub.url(c.path),
                         .connectTimeout = Millis(0),
                         .responseTimeout = Millis(0),
                         .maxBodyBytes = kLimit});
    ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
    const auto& result = **outcome;
    if (c.ok) {
      ASSERT_TRUE(result.ok()) << result.error().describe().toStdString();
      EXPECT_EQ(result.value().body.size(), kLimit);
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpError::Kind::tooLarge) << result.error().describe().toStdString();
    // The part received before the cut is not handed over, so a caller cannot mistake it for a
    // whole body.
    EXPECT_TRUE(result.error().body.isEmpty());
    EXPECT_GT(result.error().bytesReceived, 0) << "what did arrive is still counted";
  }
  // The endless answer was cut off near the limit, not read on and on.
  EXPECT_LT(hub.endlessBytesWritten(), 16 * 1024 * 1024);
}

TEST_F(HttpClientTest, TheDefaultBodyLimitIsSmallAndCallersRaiseIt) {
  // One byte over the default is enough to fail, and doubling the limit lets the very same body
  // through.
  const QByteArray big(kDefaultHttpMaxBodyBytes + 1, 'b');
  hub.route("GET", "/big", [&](const HubRequest&) { return HubResponse::raw(big); });
  auto refused = send({.url = hub.url("/big")});
  ASSERT_TRUE(waitFor([&] { return refused->has_value(); }));
  ASSERT_FALSE((*refused)->ok());
  EXPECT_EQ((*refused)->error().kind, HttpError::Kind::tooLarge);

  auto raised = send({.url = hub.url("/big"), .maxBodyBytes = 2 * kDefaultHttpMaxBodyBytes});
  ASSERT_TRUE(waitFor([&] { return raised->has_value(); }));
  ASSERT_TRUE((*raised)->ok());
  EXPECT_EQ((*raised)->value().body, big);
}

TEST_F(HttpClientTest, StatusOutside2xxIsAnErrorWithTheServersCode) {
  struct Case {
    const char* path;
    HubResponse answer;
    int status;
    QString code;
    QString message;
  };
  // Code and message come from the JSON body where it offers usable text. A top-level code is
  // taken, as in /busy, but a code of 7 is not text and leaves the field empty. Without a message
  // the text falls back to HTTP and the status.
  const std::vector<Case> cases = {
      {"/denied", HubResponse::error(403, "forbidden", "no access"), 403, "forbidden", "no access"},
      {"/busy", HubResponse::json(Json{{"code", "rate_limited"}}, 429), 429, "rate_limited", "HTTP 429"},
      {"/odd", HubResponse::json(Json{{"error", {{"nested", 1}}}, {"code", 7}}, 500), 500, "", "HTTP 500"},
      {"/text", HubResponse::raw("bad gateway", "text/plain", 502), 502, "", "HTTP 502"},
      {"/unknown", HubResponse{}, 404, "not_found", "no route for GET /unknown"},
  };
  for (const Case& c : cases) {
    // No route is set for /unknown, so the hub's own 404 answers and the HubResponse in its row
    // goes unused.
    if (QString::fromLatin1(c.path) != "/unknown") {
      hub.route("GET", c.path, [answer = c.answer](const HubRequest&) { return answer; });
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto outcome = send({.url = hub.url(c.path)});
    ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
    const auto& result = **outcome;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpError::Kind::status);
    EXPECT_EQ(result.error().status, c.status);
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_GT(result.error().bytesReceived, 0);
  }
}

TEST_F(HttpClientTest, ResponseTimeOutRunsOnTheRuntimeClockAgainstASilentHub) {
  hub.route("GET", "/v1/slow", [](const HubRequest&) { return HubResponse::silence(); });
  // A limit of 0 switches that time-out off, so connectTimeout cannot end the exchange first.
  auto outcome = send({.url = hub.url("/v1/slow"), .connectTimeout = Millis(0), .responseTimeout = Millis(5000)});
  ASSERT_TRUE(waitFor([&] { return hub.requests().size() == 1; }));

  // 4999 plus 1 lands exactly on 5000, which pins the limit to the millisecond.
  clock.advance(Millis(4999));
  EXPECT_FALSE(outcome->has_value());
  clock.advance(Millis(1));
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
  ASSERT_FALSE((*outcome)->ok());
  EXPECT_EQ((*outcome)->error().kind, HttpError::Kind::timeout);
  EXPECT_EQ((*outcome)->error().status, 0);
}

TEST_F(HttpClientTest, DelayedAnswerWithinTheTimeOutSucceeds) {
  hub.route("GET", "/v1/late", [](const HubRequest&) {
    return HubResponse::json(Json{{"late", true}}).delayed(Millis(3000));
  });
  // The hub's delay of 3000 runs on the same fake clock and lies below both limits, so one advance
  // releases the answer and no time-out.
  auto outcome = send({.url = hub.url("/v1/late"), .connectTimeout = Millis(4000), .responseTimeout = Millis(5000)});
  ASSERT_TRUE(waitFor([&] { return hub.requests().size() == 1; }));

  clock.advance(Millis(3000));
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
  ASSERT_TRUE((*outcome)->ok());
  EXPECT_EQ(json::readBool(*(*outcome)->value().json(), "late"), true);
  // Nothing of the finished exchange may fire later.
  clock.advance(Millis(10'000));
}

TEST_F(HttpClientTest, ConnectTimeOutEndsAnExchangeWhoseHeadersNeverCome) {
  hub.route("GET", "/v1/stall", [](const HubRequest&) { return HubResponse::silence(); });
  // connectTimeout lasts until the response headers arrive, not merely until the connection is up:
  // the hub already holds the request when the clock moves, and the limit of 1000 still ends the
  // exchange long before 60,000.
  auto outcome = send({.url = hub.url("/v1/stall"), .connectTimeout = Millis(1000), .responseTimeout = Millis(60'000)});
  ASSERT_TRUE(waitFor([&] { return hub.requests().size() == 1; }));

  clock.advance(Millis(1000));
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
  ASSERT_FALSE((*outcome)->ok());
  EXPECT_EQ((*outcome)->error().kind, HttpError::Kind::timeout);
}

// The hub answers whole responses; a bare socket sends the headers and holds the body back.
TEST_F(HttpClientTest, ConnectTimeOutStopsOnceTheHeadersArriveButTheResponseTimeOutStillHolds) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QTcpSocket* peer = nullptr;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    peer = server.nextPendingConnection();
    QObject::connect(peer, &QTcpSocket::readyRead, peer, [&] {
      peer->readAll();
      // The headers promise 10 bytes and only 5 follow, so the body stays incomplete.
      peer->write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
    });
  });
  auto outcome = send({.url = QUrl(QStringLiteral("http://127.0.0.1:%1/partial").arg(server.serverPort())),
                       .connectTimeout = Millis(1000),
                       .responseTimeout = Millis(8000)});
  // Both time-outs are pending until the headers come in; then only the response time-out is.
  ASSERT_EQ(clock.pendingTimers(), 2u);
  ASSERT_TRUE(waitFor([&] { return clock.pendingTimers() == 1; }));

  // 7999 is far beyond the 1000 of connectTimeout, so an exchange that is still open proves that
  // the arrival of the headers ended that limit.
  clock.advance(Millis(7999));
  EXPECT_FALSE(outcome->has_value());
  clock.advance(Millis(1));
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
  ASSERT_FALSE((*outcome)->ok());
  EXPECT_EQ((*outcome)->error().kind, HttpError::Kind::timeout);
  // The message names the limit that ran out, which tells the two time-outs apart.
  EXPECT_NE((*outcome)->error().message.indexOf("8000"), -1);
}

// A peer that takes the TCP connection and never answers the TLS handshake: the
// connection never comes up, so the request never goes out.
TEST_F(HttpClientTest, ConnectionTimeOutEndsAnExchangeThatNeverConnects) {
  // The case needs https, and without a TLS backend the request would fail for another reason than
  // the time-out.
  if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int accepted = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (server.nextPendingConnection()) ++accepted;
  });
  // The other two limits are off, which leaves the end to connectionTimeout. It covers the TLS
  // handshake too, so a TCP connection that was merely accepted does not stop it.
  auto outcome = send({.url = QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(server.serverPort())),
                       .connectionTimeout = Millis(2000),
                       .connectTimeout = Millis(0),
                       .responseTimeout = Millis(0)});
  ASSERT_TRUE(waitFor([&] { return accepted == 1; }));

  clock.advance(Millis(1999));
  EXPECT_FALSE(outcome->has_value());
  clock.advance(Millis(1));
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
  ASSERT_FALSE((*outcome)->ok());
  EXPECT_EQ((*outcome)->error().kind, HttpError::Kind::timeout);
  EXPECT_NE((*outcome)->error().message.indexOf("connected"), -1);
}

TEST_F(HttpClientTest, ConnectionTimeOutStopsOnceTheRequestIsOut) {
  hub.route("GET", "/v1/stall", [](const HubRequest&) { return HubResponse::silence(); });
  auto outcome = send({.url = hub.url("/v1/stall"),
                       .connectionTimeout = Millis(1000),
                       .connectTimeout = Millis(0),
                       .responseTimeout = Millis(5000)});
  ASSERT_TRUE(waitFor([&] { return hub.requests().size() == 1; }));
  // The hub having the request is not enough: the client drops its connection timer on its own
  // side, and moving the clock before that would let the 1000 ms limit fire.
  ASSERT_TRUE(waitFor([&] { return clock.pendingTimers() == 1; }));
  clock.advance(Millis(4999));
  EXPECT_FALSE(outcome->has_value());
  clock.advance(Millis(1));
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
  EXPECT_NE((*outcome)->error().message.indexOf("5000"), -1);
}

TEST_F(HttpClientTest, RefusedConnectionIsATransportErrorThatSentNothing) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  // Listening and closing again yields a port that nothing serves, so the connection is refused.
  const quint16 freePort = probe.serverPort();
  probe.close();

  auto outcome = send({.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(freePort))});
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
  ASSERT_FALSE((*outcome)->ok());
  EXPECT_EQ((*outcome)->error().kind, HttpError::Kind::transport);
  EXPECT_EQ((*outcome)->error().bytesSent, 0);
}

TEST_F(HttpClientTest, DestroyingTheClientCompletesPendingExchangesAsCancelled) {
  hub.route("GET", "/v1/hang", [](const HubRequest&) { return HubResponse::silence(); });
  auto outcome = send({.url = hub.url("/v1/hang")});
  ASSERT_TRUE(waitFor([&] { return hub.requests().size() == 1; }));

  // The slot is shared with the task, so outcome stays valid after the client is gone. The task
  // still has to run to its end; if it were simply dropped, the slot would stay empty and the wait
  // would fail.
  client.reset();
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
  ASSERT_FALSE((*outcome)->ok());
  EXPECT_EQ((*outcome)->error().kind, HttpError::Kind::cancelled);
}

}  // namespace
}  // namespace wendrake

namespace wendrake {
namespace {

TEST_F(HttpClientTest, AFileBodyIsStreamedBetweenItsPrefixAndSuffix) {
  hub.route("POST", "/upload", [](const HubRequest&) { return HubResponse::json(Json::object()); });
  const QString path = testing::freshFolder(QStringLiteral("file_body")) + QStringLiteral("/blob.bin");
  QByteArray bytes;
  // 251 is prime, so the pattern does not line up with power-of-two block sizes, and a repeated,
  // lost or swapped block shows up in the comparison.
  for (int i = 0; i < 200'000; ++i) bytes.append(static_cast<char>(i % 251));
  {
    // The inner scope closes the file, which writes out buffered bytes before the client reads
    // them.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  HttpRequest request{.method = "POST", .url = hub.url("/upload")};
  request.fileBody = HttpFileBody{"<head>", path, "<tail>"};
  auto outcome = send(std::move(request));
  ASSERT_TRUE(waitFor([&] { return outcome->has_value(); }));
  ASSERT_TRUE(**outcome);
  const auto posts = hub.requestsTo("/upload");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, "<head>" + bytes + "<tail>");
  // Prefix and suffix are 6 bytes each, so the declared length is 200,000 + 12 = 200,012.
  EXPECT_EQ(posts[0].header("content-length").toLongLong(), bytes.size() + 12);

  HttpRequest missing{.method = "POST", .url = hub.url("/upload")};
  // The file does not exist, which counts as a transport error. The request count below stays at
  // 1, so the hub saw no second upload.
  missing.fileBody = HttpFileBody{{}, path + ".gone", {}};
  auto failed = send(std::move(missing));
  ASSERT_TRUE(waitFor([&] { return failed->has_value(); }));
  ASSERT_FALSE(**failed);
  EXPECT_EQ((*failed)->error().kind, HttpError::Kind::transport);
  EXPECT_EQ(hub.requestsTo("/upload").size(), 1u);
}

}  // namespace
}  // namespace wendrake
