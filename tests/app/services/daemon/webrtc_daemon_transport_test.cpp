// The WebRTC route: signalling against the test hub, the ICE server cache, the set-up
// phases and events, chunking, the send queue and the open transport, over the
// loopback engine; and the build's own engine, which cannot make peer connections.
#include <gtest/gtest.h>

#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/webrtc_daemon_transport.h"
#include "app/services/daemon/webrtc_engine.h"
#include "tests/support/telemetry_scope.h"
#include "runtime/clock/fake_clock.h"
#include "tests/app/services/daemon/loopback_webrtc_engine.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackWebRtcEngine;

struct WebRtcEvent {
  QString name;
  Json fields;
};

// Runs the transport's set-up against a real hub on a local port and, in most tests, a loopback
// engine. Diagnostics are gathered in the order they are reported, so tests can check the phases
// as well as the outcome.
class WebRtcDaemonTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache is shared by the whole process. It is emptied before and after each test,
    // otherwise servers left by one would change the number of "prepare" requests in the next.
    WebRtcDaemonTransport::resetIceServerCacheForTesting();
    ASSERT_NE(hub.listen(), 0);
    // Written with a plain space, although the client's address carries it as %20.
    path = QStringLiteral("/v1/auth/daemons/dev 7/p2p-session");
    hub.route("POST", path, [this](const peers::HubRequest& request) { return answer(request); });
  }
  void TearDown() override { WebRtcDaemonTransport::resetIceServerCacheForTesting(); }

  // The hub's side: ICE servers on "prepare", the loopback daemon's answer to an offer.
  peers::HubResponse answer(const peers::HubRequest& request) {
    const Json body = request.json().value_or(Json::object());
    if (body.contains("prepare")) {
      // The second entry is not a map and must be dropped: later checks expect a count of one
      // server and find only the first in the peer's configuration.
      return peers::HubResponse::json(
          Json{{"ice_servers", Json::array({Json{{"urls", "stun:stun.example.org"}}, "not-a-map"})}});
    }
    // Replaces the reply to offers only. "prepare" still succeeds, so a scripted error shows up in
    // the answer phase.
    if (offerReply) return *offerReply;
    const QString offer = QString::fromStdString(body["offer"]["sdp"].get<std::string>());
    // The answer repeats the offer it was given, which lets a test see exactly what SDP reached
    // the hub.
    return peers::HubResponse::json(Json{{"answer", {{"type", "answer"}, {"sdp", LoopbackWebRtcEngine::answerSdpFor(offer).toStdString()}}},
                                         {"session_id", "s-1"},
                                         {"relayed", false}});
  }

  WebRtcDaemonTransport::ConnectArgs args(std::shared_ptr<WebRtcEngine> engine) {
    // The workspace id has spaces around it, and the request header is expected to carry it
    // trimmed. The diagnostics callback keeps a pointer to the fixture, so transports must be gone
    // before the fixture is.
    return WebRtcDaemonTransport::ConnectArgs{
        .hubUrl = hub.wsUrl(),
        .accountToken = QStringLiteral("account-token"),
        .diagnostics = [this](const QString& event, const Json& fields) { events.push_back({event, fields}); },
        .daemonId = QStringLiteral("dev 7"),
        .timeout = Millis(3000),
        .workspaceId = QStringLiteral(" ws-1 "),
        .engine = std::move(engine)};
  }

  // Runs the set-up, moving the fake clock through its short waits.
  Result<std::shared_ptr<WebRtcDaemonTransport>, QString> setUp(WebRtcDaemonTransport::ConnectArgs a,
                                                                Millis step = Millis(25)) {
    auto out = testing::start(WebRtcDaemonTransport::connect(std::move(a)));
    // Real socket traffic and fake time have to take turns. Each round gives the hub exchange a
    // short real wait, then moves the clock only if the set-up is still pending. With 25 ms steps,
    // 400 rounds cover 10 s, well past the 3 s timeout.
    for (int i = 0; i < 400 && !out->has_value(); ++i) {
      testing::waitFor([&] { return out->has_value(); }, 10);
      if (!out->has_value()) clock.advance(step);
    }
    EXPECT_TRUE(out->has_value());
    // Returns an error after the recorded failure, because reading the empty result below would be
    // invalid.
    if (!out->has_value()) return fail(QStringLiteral("did not finish"));
    return std::move(**out);
  }

  // Gives the first event of that name, or null. The pointer leads into the vector, so it is good
  // only until the next event is added or the list is cleared.
  const WebRtcEvent* event(const QString& name) const {
    for (const WebRtcEvent& e : events) {
      if (e.name == name) return &e;
    }
    return nullptr;
  }
  QStringList eventNames() const {
    QStringList names;
    for (const WebRtcEvent& e : events) names << e.name;
    return names;
  }
  std::size_t prepares() const {
    std::size_t n = 0;
    // Offers go to the same path, so the body decides. A body that is not JSON counts as zero.
    for (const auto& r : hub.requestsTo(path)) n += r.json().value_or(Json::object()).contains("prepare") ? 1 : 0;
    return n;
  }

  FakeClock clock;
  peers::TestHub hub;
  QString path;
  std::optional<peers::HubResponse> offerReply;
  std::vector<WebRtcEvent> events;
};

TEST(WebRtcEndpointTest, SignallingAddressFollowsTheHubAddress) {
  // The scheme changes from wss to https, or from ws to http. Host and port stay, the hub's own
  // path is replaced, and the daemon id is percent-encoded.
  EXPECT_EQ(WebRtcDaemonTransport::p2pEndpoint("wss://hub.example.com/ws", "dev 7"),
            QStringLiteral("https://hub.example.com/v1/auth/daemons/dev%207/p2p-session"));
  EXPECT_EQ(WebRtcDaemonTransport::p2pEndpoint("ws://127.0.0.1:9/ws", "d"),
            QStringLiteral("http://127.0.0.1:9/v1/auth/daemons/d/p2p-session"));
}

TEST(WebRtcChunkingTest, FramesBecomeMessagesOf16KiB) {
  struct Case {
    qsizetype size;
    std::vector<qsizetype> pieces;
  };
  // An empty frame still gives one empty piece. One byte over the limit gives a second piece of 1,
  // and 40000 leaves 40000 - 2 * 16384 = 7232 for the third.
  for (const Case& c : std::vector<Case>{{0, {0}}, {16384, {16384}}, {16385, {16384, 1}}, {40000, {16384, 16384, 7232}}}) {
    const QByteArray frame(c.size, 'x');
    const auto pieces = chunkWebRtcDataChannelFrame(frame);
    std::vector<qsizetype> sizes;
    for (const QByteArrayView piece : pieces) sizes.push_back(piece.size());
    EXPECT_EQ(sizes, c.pieces) << c.size;
    if (c.size > 16384) {
      // The pieces point into the frame's own bytes, so the frame has to outlive them.
      EXPECT_EQ(pieces[1].data(), frame.constData() + 16384);  // views, not copies
    }
  }
}

TEST_F(WebRtcDaemonTransportTest, TheBuildsEngineLoadsIceServersThenFailsInPeerCreate) {
  const auto result = setUp(args(unavailableWebRtcEngine()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), QStringLiteral("WebRTC is not available in this build"));
  EXPECT_EQ(prepares(), 1u);
  // The one request is the "prepare". Without a peer connection there is no offer to send.
  EXPECT_EQ(hub.requestsTo(path).size(), 1u);
  const auto request = hub.requestsTo(path).front();
  EXPECT_EQ(request.header("Authorization"), "Bearer account-token");
  EXPECT_EQ(request.header("x-wendrake-workspace-id"), "ws-1");
  ASSERT_TRUE(event("failed"));
  EXPECT_EQ(event("failed")->fields["phase"], "peer_create");
  EXPECT_EQ(event("failed")->fields["error"], "WebRTC is not available in this build");
  EXPECT_EQ(eventNames(), (QStringList{"prepare_start", "prepare_ok", "failed"}));

  // The daemon client's WebRTC route answers false; its telemetry names the daemon, the
  // route and the client's connection.
  testing::TelemetryScope telemetry(clock, QStringLiteral("webrtc-route-telemetry"));
  DaemonClient client;
  client.setConnectionId(QStringLiteral("conn-7"));
  auto connected = testing::start(client.connectViaWebRtc("account-token", "cap", hub.wsUrl(), {}, "dev 7",
                                                          Millis(3000), std::nullopt));
  ASSERT_TRUE(testing::waitFor([&] { return connected->has_value(); }));
  // The client turns the failure into false rather than an error: the task has finished and its
  // value is false.
  EXPECT_FALSE(**connected);
  for (const char* name : {"prepare_start", "failed"}) {
    const auto seen = testing::TelemetryScope::eventsNamed(QString::fromLatin1(name), "route");
    // Exactly one event of each name is expected, so a step reported twice fails here.
    ASSERT_EQ(seen.size(), 1u) << name;
    EXPECT_EQ(seen[0].ctx.value("daemon", std::string()), "dev 7") << name;
    EXPECT_EQ(seen[0].ctx.value("route", std::string()), "webrtc") << name;
    EXPECT_EQ(seen[0].ctx.value("conn_id", std::string()), "conn-7") << name;
    EXPECT_EQ(seen[0].ctx.value("viewport", std::string()), client.viewportId().toStdString()) << name;
  }
}

TEST_F(WebRtcDaemonTransportTest, SignallingGoesOnlyWhereTheAccountTokenMayTravel) {
  auto a = args(std::make_shared<LoopbackWebRtcEngine>());
  // Plain ws to a remote host would send the bearer token unencrypted, so the attempt ends before
  // the first request.
  a.hubUrl = QStringLiteral("ws://hub.example.com/ws");
  const auto result = setUp(std::move(a));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().startsWith(QStringLiteral("P2P signaling refused"))) << result.error().toStdString();
  ASSERT_TRUE(event("failed"));
  EXPECT_EQ(event("failed")->fields["phase"], "prepare");
  EXPECT_TRUE(hub.requestsTo(path).empty());
}

TEST_F(WebRtcDaemonTransportTest, LoopbackSetUpOpensTheChannelAndCachesIceServers) {
  auto engine = std::make_shared<LoopbackWebRtcEngine>();
  auto first = setUp(args(engine));
  ASSERT_TRUE(first) << first.error().toStdString();
  // ice_gathering_state appears twice. The first, "gathering", is raised while the local
  // description is being set and so comes before offer_set. The second, "complete", comes from a
  // microtask and follows it.
  EXPECT_EQ(eventNames(), (QStringList{"prepare_start", "prepare_ok", "peer_created", "data_channel_created",
                                       "ice_gathering_state", "offer_set", "ice_gathering_state", "ice_gathering_done",
                                       "answer_ok", "remote_description_set", "data_channel_state",
                                       "data_channel_open", "data_channel_ready"}));
  EXPECT_EQ(event("prepare_ok")->fields["from_cache"], false);
  // The hub sent two entries, and the one that is not a map is not counted.
  EXPECT_EQ(event("prepare_ok")->fields["ice_servers"], 1);
  EXPECT_EQ(event("ice_gathering_done")->fields["complete"], true);
  EXPECT_EQ(event("answer_ok")->fields["session_id"], "s-1");
  EXPECT_EQ(event("answer_ok")->fields["relayed"], false);
  EXPECT_FALSE(event("answer_ok")->fields.contains("selected_candidate_type"));
  EXPECT_EQ(event("data_channel_ready")->fields["phase"], "data_channel_open");
  const auto& peer = *engine->peers.front();
  EXPECT_EQ(peer.configuration.dump(), R"({"iceServers":[{"urls":"stun:stun.example.org"}]})");
  EXPECT_EQ(peer.channel->label(), QStringLiteral("wendrake-daemon"));
  // A daemon frame may be split over several messages, so the order must hold for the far end to
  // put it together again.
  EXPECT_TRUE(peer.channel->init().ordered);
  EXPECT_EQ(peer.channel->init().id, 0);
  ASSERT_TRUE(peer.remote);
  // The candidate is added only after createOffer() has returned its text. Finding it in the
  // answer shows that the offer was read back from the local description after gathering.
  EXPECT_TRUE(peer.remote->sdp.startsWith(QStringLiteral("v=0 loopback-answer to v=0 loopback-offer a=candidate")));
  const auto transport = first.value();
  EXPECT_EQ(transport->target(), QString(hub.httpBase() + "/v1/auth/daemons/dev%207/p2p-session"));
  EXPECT_EQ(transport->protocolTransport(), QStringLiteral("webrtc"));

  // Within 120 s the servers come from the cache: no second "prepare".
  events.clear();
  // The minute plus the clock steps of the first set-up, 10 s at most, stays inside the 120 s.
  clock.advance(60s);
  auto second = setUp(args(engine));
  ASSERT_TRUE(second);
  EXPECT_EQ(prepares(), 1u);
  EXPECT_EQ(event("prepare_ok")->fields["from_cache"], true);
  EXPECT_LE(event("prepare_ok")->fields["cache_ttl_ms"].get<qint64>(), 120000);
  // The second peer gets the same configuration from the cache as the first got from the hub.
  EXPECT_EQ(engine->peers.back()->configuration, engine->peers.front()->configuration);
}

TEST_F(WebRtcDaemonTransportTest, SignallingErrorsAndAMissingAnswerFailAndCleanUp) {
  struct Case {
    const char* name;
    peers::HubResponse reply;
    QString error;
  };
  // With an empty body there is no error text to add, so the second message ends in a space after
  // the status. The third reply succeeds as HTTP but lacks the "sdp" field.
  const std::vector<Case> cases = {
      {"forbidden", peers::HubResponse::json(Json{{"error", "forbidden"}}, 403), "P2P signaling failed: 403 forbidden"},
      {"empty 500", peers::HubResponse::raw({}, "application/json", 500), "P2P signaling failed: 500 "},
      {"no sdp", peers::HubResponse::json(Json{{"answer", {{"type", "answer"}}}}),
       "P2P session response did not include an SDP answer"},
  };
  for (const Case& c : cases) {
    events.clear();
    offerReply = c.reply;
    // A new engine for each case makes peers.front() the peer of that case. Cached ICE servers may
    // carry over, which does no harm since only the reply to the offer differs.
    auto engine = std::make_shared<LoopbackWebRtcEngine>();
    const auto result = setUp(args(engine));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    ASSERT_TRUE(event("failed")) << c.name;
    EXPECT_EQ(event("failed")->fields["phase"], "answer") << c.name;
    const auto& peer = *engine->peers.front();
    // One call each: the failure path has to close the channel, close the peer and dispose of it,
    // without doing any of them twice.
    EXPECT_EQ(peer.channel->closeCount, 1) << c.name;
    EXPECT_EQ(peer.closeCount, 1) << c.name;
    EXPECT_EQ(peer.disposeCount, 1) << c.name;
  }
}

TEST_F(WebRtcDaemonTransportTest, SlowGatheringGoesOnAndAChannelThatNeverOpensTimesOut) {
  auto engine = std::make_shared<LoopbackWebRtcEngine>();
  // The peer stays in "gathering", so the set-up can continue only when its own limit on the fake
  // clock runs out. It then offers the description it has.
  engine->behaviour->completeGathering = false;
  auto slow = setUp(args(engine));
  ASSERT_TRUE(slow);
  EXPECT_EQ(event("ice_gathering_done")->fields["complete"], false);
  EXPECT_GE(event("ice_gathering_done")->fields["elapsed_ms"].get<qint64>(), 450);

  events.clear();
  // The engine is reused, so gathering is still slow here too, and the peer under test is the last
  // in the list.
  engine->behaviour->openChannel = false;
  // Larger steps reach the 3000 ms timeout in about 30 rounds.
  auto never = setUp(args(engine), Millis(100));
  ASSERT_FALSE(never);
  EXPECT_EQ(event("failed")->fields["phase"], "data_channel_open");
  EXPECT_EQ(engine->peers.back()->disposeCount, 1);
}

TEST_F(WebRtcDaemonTransportTest, TheOpenTransportChunksQueuesAndReportsItsTraffic) {
  auto engine = std::make_shared<LoopbackWebRtcEngine>();
  auto opened = setUp(args(engine));
  ASSERT_TRUE(opened);
  auto transport = opened.value();
  // The reference stays good through the test because the engine keeps the peer and the peer keeps
  // the channel.
  auto& daemon = engine->peers.front()->channel->daemon;
  events.clear();

  // Sends one frame of the given size, waits for the task to finish and returns whether it
  // succeeded.
  const auto sendNow = [&](qsizetype size) {
    auto out = testing::start(transport->send(QByteArray(size, 'f')));
    EXPECT_TRUE(testing::waitFor([&] { return out->has_value(); }));
    return out->has_value() && bool(**out);
  };
  EXPECT_TRUE(sendNow(16384));
  EXPECT_TRUE(sendNow(16385));
  EXPECT_TRUE(sendNow(40000));
  // The three frames make 1 + 2 + 3 = 6 messages. Entries 1 and 2 belong to the second frame, and
  // entry 5 is the end of the third.
  ASSERT_EQ(daemon.received.size(), 6u);
  EXPECT_EQ(daemon.received[1].size(), 16384);
  EXPECT_EQ(daemon.received[2].size(), 1);
  EXPECT_EQ(daemon.received[5].size(), 7232);
  ASSERT_TRUE(event("data_channel_send_done"));
  EXPECT_EQ(event("data_channel_send_done")->fields["phase"], "data_channel_io");

  // A failed send reaches its caller only; the next frame, queued behind it, goes.
  engine->behaviour->failSendsLeft = 1;
  // Both sends start before either is awaited. A frame this small is a single message, so the one
  // set failure falls on the first frame and the second goes through.
  auto failing = testing::start(transport->send(QByteArray(10, 'a')));
  auto next = testing::start(transport->send(QByteArray(20, 'b')));
  ASSERT_TRUE(testing::waitFor([&] { return failing->has_value() && next->has_value(); }));
  EXPECT_FALSE(**failing);
  EXPECT_TRUE(**next);
  EXPECT_EQ(daemon.received.back(), QByteArray(20, 'b'));

  // The sixth frame is not logged, but its failure is.
  events.clear();
  engine->behaviour->failSendsLeft = 1;
  EXPECT_FALSE(sendNow(5));
  EXPECT_FALSE(event("data_channel_send_start"));
  ASSERT_TRUE(event("data_channel_send_failed"));
  // Frames count from 0. Three large ones, the failed one and the one queued behind it took 0 to
  // 4, so this is 5.
  EXPECT_EQ(event("data_channel_send_failed")->fields["frame_index"], 5);
  EXPECT_EQ(event("data_channel_send_failed")->fields["error"], "loopback send failed");

  // Received: binary messages are delivered as they are, text is counted only.
  std::vector<QByteArray> chunks;
  bool ended = false;
  auto sub = transport->bytes().listen([&](const QByteArray& b) { chunks.push_back(b); }, {}, [&] { ended = true; });
  auto& channel = *engine->peers.front()->channel;
  channel.deliver(true, "frame-1");
  // Text takes a frame index as well: the binary message before it was 0, this one is 1. Its two
  // characters are reported as 0 bytes and do not reach the listener.
  channel.deliver(false, "hi");
  EXPECT_EQ(chunks, std::vector<QByteArray>{"frame-1"});
  const WebRtcEvent* textRecv = nullptr;
  for (const WebRtcEvent& e : events) {
    // The pointer into the list stays good because no event is added before its last use, ahead of
    // the close.
    if (e.name == "data_channel_recv" && e.fields["frame_index"] == 1) textRecv = &e;
  }
  ASSERT_TRUE(textRecv);
  EXPECT_EQ(textRecv->fields["bytes"], 0);
  EXPECT_EQ(textRecv->fields["binary"], false);

  auto closed = testing::start(transport->close());
  ASSERT_TRUE(testing::waitFor([&] { return *closed; }));
  EXPECT_TRUE(testing::waitFor([&] { return ended; }));
  // This orderly close leaves no close code to report.
  EXPECT_FALSE(transport->diagnosticCloseCode());
  EXPECT_EQ(engine->peers.front()->disposeCount, 1);
}

}  // namespace
}  // namespace wendrake
