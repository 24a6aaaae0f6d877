// Dictation outcomes queued and uploaded to the test hub in batches.
#include <gtest/gtest.h>

#include "app/services/voice/asr_outcome_reporter.h"
#include "runtime/clock/fake_clock.h"
#include "tests/peers/hub_speech_routes.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {
namespace {

// Records outcomes through one reporter and checks when they leave the queue, in what batches, and
// which are dropped. The hub must be listening before anything is recorded, since its address goes
// with each event. The routes object both sets the status the hub answers with and keeps what it
// accepted.
class AsrOutcomeUpload : public ::testing::Test {
 protected:
  FakeClock clock;
  peers::TestHub hub;
  std::unique_ptr<peers::HubSpeechRoutes> routes;
  AsrOutcomeReporter reporter;

  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    routes = std::make_unique<peers::HubSpeechRoutes>(hub);
  }
  void TearDown() override {
    // The reporter is reset before the remaining timers run out, while the clock and hub still
    // exist.
    reporter.reset();
    runOutPendingTimers(clock);
  }
  void record(const char* outcome, bool urgent = false) {
    reporter.record(Json{{"outcome", outcome}, {"stage", outcome}}, QStringLiteral("tok"), hub.wsUrl(), urgent);
  }
  void settle() {
    waitFor([&] { return !reporter.uploading(); });
    pumpEvents(5);
  }
};

TEST_F(AsrOutcomeUpload, SuccessesWaitAndFailuresGoAtOnce) {
  record("ok");
  settle();
  EXPECT_TRUE(hub.requestsTo(QStringLiteral("/v1/asr/outcomes")).empty()) << "a success waits";
  record("failed", true);
  ASSERT_TRUE(waitFor([&] { return routes->state().outcomeEvents.size() == 2; }));
  // The urgent failure takes the waiting success along, oldest first.
  ASSERT_EQ(routes->state().outcomeBatchSizes, std::vector<std::size_t>{2}) << "both in one batch";
  const Json& first = routes->state().outcomeEvents[0];
  const std::string id = first["id"].get<std::string>();
  // An id is made of the time, the outcome and a running number from 0, hence ":ok:0" and then
  // ":failed:1".
  EXPECT_EQ(id, "asr:" + std::to_string(first["ts"].get<qint64>()) + ":ok:0");
  EXPECT_TRUE(routes->state().outcomeEvents[1]["id"].get<std::string>().ends_with(":failed:1"));
  const auto request = hub.requestsTo(QStringLiteral("/v1/asr/outcomes")).front();
  EXPECT_EQ(request.header("authorization"), "Bearer tok");
  settle();
  EXPECT_EQ(reporter.queued(), 0u);
}

TEST_F(AsrOutcomeUpload, SignedOutDropsAndAFullQueueKeepsTheNewest) {
  // Without a token or a hub address an event is dropped, urgent or not, and uses up no number:
  // the ids below still start at 0.
  reporter.record(Json{{"outcome", "ok"}}, QString(), hub.wsUrl(), true);
  reporter.record(Json{{"outcome", "ok"}}, QStringLiteral("tok"), QString(), true);
  EXPECT_EQ(reporter.queued(), 0u);

  routes->state().outcomeStatus = 503;
  // Events 0 to 500 are recorded while the hub refuses them. The limit of 500 pushes out number 0,
  // which leaves 1 to 500.
  for (int i = 0; i < 501; ++i) {
    record("ok");
    settle();
  }
  EXPECT_EQ(reporter.queued(), kAsrOutcomeQueueLimit);
  EXPECT_TRUE(reporter.queue().front()["id"].get<std::string>().ends_with(":1")) << "the oldest went";
  EXPECT_TRUE(routes->state().outcomeEvents.empty());

  routes->state().outcomeStatus = 200;
  // Ten rounds are enough, as 500 events make ten full batches of 50. The refused attempts left no
  // batch sizes behind.
  for (int round = 0; round < 10 && reporter.queued() > 0; ++round) {
    clock.advance(kAsrOutcomeFlushDelay);
    settle();
  }
  EXPECT_EQ(reporter.queued(), 0u);
  ASSERT_EQ(routes->state().outcomeBatchSizes.size(), 10u);
  for (std::size_t n : routes->state().outcomeBatchSizes) EXPECT_EQ(n, kAsrOutcomeBatch);
  EXPECT_TRUE(routes->state().outcomeEvents.back()["id"].get<std::string>().ends_with(":500"));
}

}  // namespace
}  // namespace wendrake::testing
