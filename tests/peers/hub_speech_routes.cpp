/*
 * Answers the hub's voice routes from one shared state that a test may edit between requests. A
 * common wrapper checks that the state still exists, offers the request to the script, asks for a
 * bearer token and then runs the route's own answer. The routes hold the state weakly, so once
 * this object is destroyed they answer 503.
 */
#include "tests/peers/hub_speech_routes.h"

#include "tests/peers/test_speech_service.h"

namespace wendrake::peers {
namespace {

bool hasBearer(const HubRequest& request) { return request.header("authorization").startsWith("Bearer "); }

}  // namespace

HubSpeechRoutes::HubSpeechRoutes(TestHub& hub) : state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  auto guarded = [weak](std::function<HubResponse(State&, const HubRequest&)> answer) {
    return [weak, answer = std::move(answer)](const HubRequest& request) -> HubResponse {
      const std::shared_ptr<State> s = weak.lock();
      if (!s) return HubResponse::error(503, QStringLiteral("gone"));
      if (s->script) {
        // The script comes before the token check, so it can also answer requests that carry no
        // token; nullopt lets the normal path go on.
        if (std::optional<HubResponse> scripted = s->script(request)) return *scripted;
      }
      if (!hasBearer(request)) return HubResponse::error(401, QStringLiteral("unauthorized"));
      return answer(*s, request);
    };
  };
  hub.route("GET", QStringLiteral("/v1/speech/routes"),
            guarded([](State& s, const HubRequest&) { return HubResponse::json(s.manifest); }));
  hub.route("GET", QStringLiteral("/v1/asr/lexicon"),
            guarded([](State& s, const HubRequest&) { return HubResponse::json(s.lexicon); }));
  hub.route("POST", QStringLiteral("/v1/asr/outcomes"), guarded([](State& s, const HubRequest& request) {
              const std::optional<Json> body = request.json();
              // Comes before the body check and records nothing: with outcomeStatus 503 even a
              // malformed body gets 503.
              if (s.outcomeStatus < 200 || s.outcomeStatus > 299) {
                return HubResponse::error(s.outcomeStatus, QStringLiteral("refused"));
              }
              if (!body || !body->contains("events") || !(*body)["events"].is_array()) {
                return HubResponse::error(400, QStringLiteral("bad_request"));
              }
              const Json& events = (*body)["events"];
              // An empty batch adds a 0. The sizes split the flat event list again: 2 then 3 means
              // events 0-1 came first and 2-4 second.
              s.outcomeBatchSizes.push_back(events.size());
              for (const Json& e : events) s.outcomeEvents.push_back(e);
              return HubResponse::json(Json{{"accepted", events.size()}});
            }));
}

HubSpeechRoutes::~HubSpeechRoutes() = default;

Json HubSpeechRoutes::manifestFor(const std::vector<const TestSpeechService*>& services) {
  Json targets = Json::array();
  int priority = 10;
  int n = 1;
  for (const TestSpeechService* service : services) {
    targets.push_back(Json{
        {"target_id", "test-asr-" + std::to_string(n)},
        {"label", "Test speech " + std::to_string(n)},
        {"routes", Json::array({Json{{"route", "direct"},
                                     {"priority", priority},
                                     {"health_url", service->healthUrl().toString().toStdString()},
                                     {"ws_url", service->wsUrl().toString().toStdString()},
                                     {"batch_url", service->batchUrl().toString().toStdString()}}})}});
    priority += 10;
    ++n;
  }
  return Json{{"asr_targets", std::move(targets)}};
}

// The service URLs are copied as text here, so a service whose URLs change later needs another
// call. No pointer may be null.
void HubSpeechRoutes::setSpeechServices(const std::vector<const TestSpeechService*>& services) {
  state_->manifest = manifestFor(services);
}

}  // namespace wendrake::peers
