/*
 * Drives the service's health probes on a fake clock and checks how their results change the
 * endpoint ranking. Probe failures lead to a timed quarantine, and a relay's refusal leads to a
 * request for fresh routes instead. Other tests change the network class or the endpoint list and
 * check which of these changes start a probe. Tests wait for requests or probe_cycle events before
 * moving the clock, because loopback I/O runs in real time.
 */
#include "mesh_route/mesh_route_picker.h"
#include "tests/asr_client/asr_engine_fixture.h"
#include "tests/asr_client/fake_connectivity_port.h"

namespace wendrake::asr::testing {
namespace {

using RankingTest = AsrEngineFixture;
// Matches the 300 seconds reported as decay_s in the quarantined event.
constexpr Millis kQuarantineSpan{300'000};
using wendrake::testing::waitFor;
using wendrake::testing::pumpEvents;

TEST_F(RankingTest, ProbesEveryThirtySecondsAndMeasuresTheRoundTrip) {
  two.script().healthDelay = Millis(80);
  make(1);
  service->setEndpoints({a(), b()});
  service->startProbing();
  // Both requests must have arrived before the clock moves, or the 80 ms would not fall inside the
  // measured round trip.
  ASSERT_TRUE(waitFor([&] { return one.healthRequests() == 1 && two.healthRequests() == 1; }));
  clock.advance(Millis(80));
  ASSERT_TRUE(waitFor([&] { return record->count("probe_cycle") == 1; }));
  EXPECT_EQ(service->picker().rttMs("b"), 80);
  for (int cycle = 2; cycle <= 3; ++cycle) {
    const Millis due = Millis(30'000) * (cycle - 1);
    // Stops 1 ms short of the due time, at 29,999 for cycle 2, whatever has already passed. The
    // period runs from the start of probing, not from the end of the previous cycle.
    clock.advance(due - Millis(1) - clock.monotonic());
    pumpEvents(20);
    EXPECT_EQ(one.healthRequests(), cycle - 1);
    clock.advance(Millis(1));
    ASSERT_TRUE(waitFor([&] { return one.healthRequests() == cycle; })) << cycle;
  }
  service->stopProbing();
  // Two full periods pass without another request.
  clock.advance(Millis(60'000));
  EXPECT_EQ(one.healthRequests(), 3);
}

TEST_F(RankingTest, AnUnreachableEndpointIsQuarantinedForFiveMinutesAndRanksLast) {
  one.script().healthStatus = 503;
  make(1);
  service->setEndpoints({a(), b()});
  service->startProbing();
  ASSERT_TRUE(waitFor([&] { return record->count("probe_cycle") == 1; }));
  EXPECT_FALSE(service->picker().isQuarantined("a"));  // one failure is not enough
  EXPECT_EQ(record->count("quarantined"), 0);
  clock.advance(Millis(30'000));
  ASSERT_TRUE(waitFor([&] { return record->count("probe_cycle") == 2; }));
  EXPECT_TRUE(service->picker().isQuarantined("a"));
  ASSERT_EQ(record->count("quarantined"), 1);
  EXPECT_EQ(record->first("quarantined")->context,
            (Json{{"ep", "a via direct"}, {"reason", "health_probe_failed"}, {"decay_s", 300}}));
  EXPECT_EQ(service->pickBest()->id, "b");
  // With b passed in, the quarantined endpoint is still returned.
  EXPECT_EQ(service->pickBest(b())->id, "a");  // last, never dropped
  clock.advance(Millis(30'000));
  ASSERT_TRUE(waitFor([&] { return record->count("probe_cycle") == 3; }));
  EXPECT_EQ(record->count("quarantined"), 1);  // one event when it begins
  service->stopProbing();
  // The quarantine began at 30,000, so this moves to 330,001, one millisecond past its end. The
  // failed probe at 60,000 did not extend it. Probing is stopped first so that no new failure
  // interferes.
  clock.advance(Millis(30'000) + kQuarantineSpan - clock.monotonic() + Millis(1));
  EXPECT_FALSE(service->picker().isQuarantined("a"));
}

TEST_F(RankingTest, ARelayThatRefusesTheCapabilityAsksForFreshRoutesOnceAtATime) {
  one.script().healthStatus = 403;
  two.script().healthStatus = 403;
  make(1);
  // Keeps the first refresh pending until the test completes it, across two probe cycles.
  Completer<void> refreshed;
  int refreshes = 0;
  service->callbacks().onCapabilityRejected = [&]() -> QCoro::Task<void> {
    ++refreshes;
    co_await refreshed.future();
  };
  service->setEndpoints({endpointOf(one, "relay", 1, "regional_relay"), endpointOf(two, "direct", 2)});
  service->startProbing();
  ASSERT_TRUE(waitFor([&] { return record->count("probe_cycle") == 1; }));
  clock.advance(Millis(30'000));
  ASSERT_TRUE(waitFor([&] { return record->count("probe_cycle") == 2; }));
  // Both cycles were refused, but the second found a refresh still running. Each refusal is
  // recorded all the same.
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(record->count("capability_rejected"), 2);
  EXPECT_EQ(record->first("capability_rejected")->context["reason"], "health_probe_status:403");
  EXPECT_FALSE(service->picker().isQuarantined("relay"));
  EXPECT_TRUE(service->picker().isQuarantined("direct"));  // a plain failure elsewhere
  refreshed.complete();
  clock.advance(Millis(30'000));
  ASSERT_TRUE(waitFor([&] { return record->count("probe_cycle") == 3; }));
  EXPECT_EQ(refreshes, 2);  // the next rejection after the refresh ended starts another
  service->stopProbing();
}

TEST_F(RankingTest, AConnectivityChangeClearsQuarantinesAndProbesAgain) {
  auto connectivity = std::make_shared<FakeConnectivityPort>();
  make(1, {}, connectivity);
  service->setEndpoints({a(), b()});
  // One recorded path failure is enough for a quarantine, unlike a single failed probe.
  service->picker().recordPathFailure("a");
  ASSERT_TRUE(service->picker().isQuarantined("a"));
  connectivity->change(NetworkClass::wifi);
  // Checked without waiting: the quarantine is cleared within the change itself.
  EXPECT_FALSE(service->picker().isQuarantined("a"));
  EXPECT_EQ(record->first("network_changed_reset")->context["endpoints"], (Json{"a", "b"}));
  // Probing was never started and the clock has not moved, so these requests come from the network
  // change.
  ASSERT_TRUE(waitFor([&] { return one.healthRequests() == 1 && two.healthRequests() == 1; }));
}

// Where no network information backend loads (containers, CI), the port is still
// made and reads a class instead of failing.
TEST(SystemConnectivityPortTest, IsMadeWithOrWithoutABackend) {
  const std::shared_ptr<ConnectivityPort> port = makeSystemConnectivityPort();
  ASSERT_TRUE(port);
  const NetworkClass now = port->current();
  EXPECT_TRUE(now == NetworkClass::unknown || now == NetworkClass::wifi || now == NetworkClass::ethernet ||
              now == NetworkClass::mobile);
}

TEST_F(RankingTest, AnUpdateAppliesOnlyRealChangesAndDropsRepeatedAddresses) {
  make(1);
  AsrEndpoint sameSocket = endpointOf(two, "other", 5);
  // Another id and another service, but the same socket address as a; the address decides what
  // counts as a repeat, and the first entry stays.
  sameSocket.wsUrl = a().wsUrl;
  service->updateEndpointsIfChanged({a(), sameSocket, b(), a()});
  ASSERT_EQ(service->endpoints().size(), 2u);
  EXPECT_EQ(service->endpoints()[0].id, "a");
  EXPECT_EQ(service->endpoints()[1].id, "b");
  EXPECT_EQ(record->count("routes_updated"), 1);
  // Applying a new list probes at once, without startProbing.
  ASSERT_TRUE(waitFor([&] { return one.healthRequests() == 1; }));

  AsrEndpoint relabelled = a();
  // A new label or priority alone is no real change, so the old label stays. An empty list is
  // ignored too and does not clear the endpoints.
  relabelled.label = "renamed";
  relabelled.priority = 7;
  service->updateEndpointsIfChanged({relabelled, b()});
  service->updateEndpointsIfChanged({});
  EXPECT_EQ(record->count("routes_updated"), 1);
  EXPECT_EQ(service->endpoints()[0].label, "a via direct");
  // Gives a stray probe time to reach the service before the count is checked.
  wendrake::testing::pumpEvents(50);
  EXPECT_EQ(one.healthRequests(), 1);  // nothing applied, nothing probed

  // Losing an endpoint does count as a change.
  service->updateEndpointsIfChanged({b()});
  EXPECT_EQ(record->count("routes_updated"), 2);
  EXPECT_EQ(service->endpoints().size(), 1u);
}

}  // namespace
}  // namespace wendrake::asr::testing
