#pragma once
// The test hub's voice routes: GET "/v1/speech/routes" (a manifest naming the test
// speech services given), GET "/v1/asr/lexicon" and POST "/v1/asr/outcomes" (every
// event recorded). Each answers 401 without a bearer token; `script` may answer any
// of them instead (none: the derived answer).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "tests/peers/test_hub.h"

namespace wendrake::peers {

class TestSpeechService;

class HubSpeechRoutes {
 public:
  // Installs the routes on `hub`, which must outlive this object.
  explicit HubSpeechRoutes(TestHub& hub);
  ~HubSpeechRoutes();
  HubSpeechRoutes(const HubSpeechRoutes&) = delete;
  HubSpeechRoutes& operator=(const HubSpeechRoutes&) = delete;

  // One recognition target per service, routed "direct" with priorities 10, 20, ...
  void setSpeechServices(const std::vector<const TestSpeechService*>& services);
  static Json manifestFor(const std::vector<const TestSpeechService*>& services);

  struct State {
    Json manifest = Json{{"asr_targets", Json::array()}};
    Json lexicon = Json{{"global", Json::array()}, {"repos", Json::object()}};
    int outcomeStatus = 200;
    std::vector<Json> outcomeEvents;  // in arrival order, across batches
    std::vector<std::size_t> outcomeBatchSizes;
    std::function<std::optional<HubResponse>(const HubRequest&)> script;
  };
  State& state() { return *state_; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace wendrake::peers
