/*
 * Tests two things the speech routes depend on: reading a manifest into an ordered list of
 * entries, and timing a health probe against a test hub. The manifest test feeds in deliberately
 * uneven JSON to show what is skipped, defaulted or refused. The probe test runs real requests
 * while a fake clock supplies the time, so each step waits until the hub has the request before it
 * moves the clock.
 */
#include <gtest/gtest.h>

#include "mesh_route/speech_route_manifest.h"
#include "runtime/clock/fake_clock.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake::mesh_route {
namespace {

// Reduces entries to their ids, so that order and naming are compared in one go.
std::vector<QString> speechIds(const std::vector<SpeechRouteEntry>& entries) {
  std::vector<QString> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  return ids;
}

TEST(SpeechRouteManifestTest, ReadsTargetsAndRoutesInPriorityOrder) {
  // The blank target_id, the text among the routes, the target whose routes are no list and the
  // bare 7 are there to be defaulted or skipped without harming the rest.
  const Json manifest = testing::parseJson(R"({
    "asr_targets": [
      {"target_id": "  ", "routes": [
        {"route": "regional_relay", "relay_id": "eu1", "priority": 2.9,
         "health_url": "https://eu1/health", "ws_url": "wss://eu1/asr", "batch_url": "", "stream_url": null},
        {"priority": 50},
        {"route": "direct"},
        "not a route",
        {"route": "hub_proxy", "relay_id": "", "priority": 50}
      ]},
      {"target_id": "big", "label": "Big model", "routes": "none"},
      7
    ],
    "tts_targets": [
      {"routes": [{"route": "direct", "stream_url": "S"}, {"route": "webrtc_p2p", "ws_url": "W", "priority": 1}]}
    ]
  })");
  const auto asr = parseSpeechRouteManifest(manifest, "asr_targets", "asr");
  // An id is target, route and, if given, relay. The blank target takes the passed "asr".
  // Priorities sort as 2, 50, 50 and 100, and the two at 50 keep the order of the manifest.
  EXPECT_EQ(speechIds(asr), (std::vector<QString>{"asr:regional_relay:eu1", "asr:unknown", "asr:hub_proxy", "asr:direct"}));
  // 2.9 is cut to 2, not rounded.
  EXPECT_EQ(asr[0].priority, 2);
  EXPECT_EQ(asr[0].kind, MeshRouteKind::regionalRelay);
  EXPECT_EQ(asr[0].label, "asr");
  // The empty batch_url is left out, while a JSON null comes through as the text "null".
  EXPECT_EQ(asr[0].urls, (std::map<QString, QString>{{"health_url", "https://eu1/health"},
                                                     {"ws_url", "wss://eu1/asr"},
                                                     {"stream_url", "null"}}));
  EXPECT_EQ(asr[1].kind, MeshRouteKind::direct);  // "unknown"
  EXPECT_EQ(asr[2].kind, MeshRouteKind::hubProxy);
  // The value for a route without a priority.
  EXPECT_EQ(asr[3].priority, 100);

  const auto tts = parseSpeechRouteManifest(manifest, "tts_targets");
  // With neither a target_id nor a fallback, the route's URL stands in as the target.
  EXPECT_EQ(speechIds(tts), (std::vector<QString>{"W:webrtc_p2p", "S:direct"}));
  EXPECT_EQ(tts[0].kind, MeshRouteKind::webRtcP2p);
  EXPECT_EQ(tts[1].label, "speech");

  EXPECT_TRUE(parseSpeechRouteManifest(manifest, "missing").empty());
  EXPECT_TRUE(parseSpeechRouteManifest(testing::parseJson(R"({"asr_targets": {}})"), "asr_targets").empty());
  // A wrong shape is skipped, but a priority of the wrong type throws.
  EXPECT_THROW(parseSpeechRouteManifest(testing::parseJson(R"({"asr_targets": [{"routes": [{"priority": "1"}]}]})"),
                                        "asr_targets"),
               SpeechManifestTypeError);
}

TEST(SpeechHealthProbeTest, MeasuresTheRoundTripAndKeepsOnly200) {
  FakeClock clock;
  peers::TestHub hub;
  // listen() gives 0 on failure, and no later step would work without the hub.
  ASSERT_NE(hub.listen(), 0);
  hub.route("GET", "/ok", [](const peers::HubRequest&) {
    return peers::HubResponse::json(Json{{"ok", true}}).delayed(Millis(300));
  });
  hub.route("GET", "/empty", [](const peers::HubRequest&) { return peers::HubResponse::raw({}, "text/plain", 204); });
  hub.route("GET", "/silent", [](const peers::HubRequest&) { return peers::HubResponse::silence(); });

  auto ok = testing::start(httpHealthProbeOutcome(hub.url("/ok"), Millis(3000), Millis(4000)));
  // The clock may move only once the request has arrived; moved earlier, the advance could pass
  // before the hub starts its delay and the reply would not come.
  ASSERT_TRUE(testing::waitFor([&] { return !hub.requestsTo("/ok").empty(); }));
  clock.advance(Millis(300));
  ASSERT_TRUE(testing::waitFor([&] { return ok->has_value(); }));
  EXPECT_EQ((*ok)->statusCode, 200);
  EXPECT_GE((*ok)->elapsedMs.value_or(0), 300);

  auto noContent = testing::start(httpHealthProbeOutcome(hub.url("/empty"), Millis(3000), Millis(4000)));
  ASSERT_TRUE(testing::waitFor([&] { return noContent->has_value(); }));
  // The outcome reports any status as it came; the plain probe below gives a time for a 200 alone.
  EXPECT_EQ((*noContent)->statusCode, 204);
  auto only200 = testing::start(httpHealthProbe(hub.url("/empty")));
  ASSERT_TRUE(testing::waitFor([&] { return only200->has_value(); }));
  // The outer optional says that the probe has finished, the inner one whether it has a time.
  EXPECT_FALSE(**only200);

  // Headers in time and a body 6 s later: the 4 s response limit does not cut it off,
  // and the body's time counts.
  hub.route("GET", "/slow", [](const peers::HubRequest&) {
    return peers::HubResponse::raw(QByteArray(2048, 'x'), "text/plain").withBodyAfter(Millis(6000));
  });
  auto slow = testing::start(httpHealthProbe(hub.url("/slow")));
  ASSERT_TRUE(testing::waitFor([&] { return !hub.requestsTo("/slow").empty(); }));
  // Small steps with event handling between them let headers and body arrive in turn. Seventy
  // steps of 100 ms make 7 s, which covers the 6 s body and bounds the measured time.
  for (int i = 0; i < 70 && !slow->has_value(); ++i) {
    clock.advance(Millis(100));
    (void)testing::pumpEvents(2);
  }
  ASSERT_TRUE(slow->has_value());
  ASSERT_TRUE(slow->value().has_value()) << "a 200 whose body took 6 s";
  EXPECT_GE(**slow, 6000);
  EXPECT_LT(**slow, 7000);

  auto silent = testing::start(httpHealthProbeOutcome(hub.url("/silent"), Millis(3000), Millis(4000)));
  ASSERT_TRUE(testing::waitFor([&] { return !hub.requestsTo("/silent").empty(); }));
  clock.advance(Millis(4000));
  ASSERT_TRUE(testing::waitFor([&] { return silent->has_value(); }));
  // Once the 4 s limit passes without an answer, the outcome is the default one and carries no
  // result.
  EXPECT_EQ(**silent, HttpHealthProbeOutcome{});
}

}  // namespace
}  // namespace wendrake::mesh_route
