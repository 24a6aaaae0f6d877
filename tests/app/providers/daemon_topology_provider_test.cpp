// The per-URL direct probe provider: its result arrives later, and it outlives its
// last watcher by the 20 s keep-alive only.
#include "app/providers/daemon_topology_provider.h"

#include <gtest/gtest.h>

#include "app/services/route/daemon_direct_reachability_probe.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Stands in for the real probe: each call is counted, takes 100 ms of fake time and then reports
// the given URL as reachable, so the clock alone decides when a result arrives.
class CountingProbe final : public DaemonDirectReachabilityProbe {
 public:
  // Mutable because probe() is const, and the provider holds the probe as a pointer to const.
  mutable int calls = 0;
  QCoro::Task<DaemonDirectReachabilityResult> probe(std::optional<QString> url, DaemonProbeIdentity,
                                                    Millis) const override {
    ++calls;
    co_await delay(Millis(100));
    co_return DaemonDirectReachabilityResult{DaemonDirectReachabilityState::reachable, url};
  }
};

TEST(DaemonDirectReachabilityProviderTest, ResultArrivesLaterAndLivesTwentySecondsPastItsWatchers) {
  FakeClock clock;
  auto probe = std::make_shared<CountingProbe>();
  ProviderContainer container(
      {overrideWithValue(daemonDirectReachabilityProbeProvider,
                         std::static_pointer_cast<const DaemonDirectReachabilityProbe>(probe))});
  const auto& member = daemonDirectReachabilityProvider(QStringLiteral("ws://10.0.0.2:8787"));
  std::vector<DirectReachabilityValue::Phase> phases;
  {
    // The last argument makes the listener run at once with the current value, so the loading
    // phase is recorded before the clock moves. The subscription ends with this block, which
    // leaves the provider unwatched.
    auto sub = container.listen(
        member, [&](const DirectReachabilityValue& v) { phases.push_back(v.phase); }, true);
    EXPECT_EQ(phases, std::vector{DirectReachabilityValue::Phase::loading});
    clock.advance(Millis(100));
    testing::waitFor([&] { return phases.size() == 2; }, 1000);
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_EQ(container.read(member).state().result->state, DaemonDirectReachabilityState::reachable);
  }
  clock.advance(Millis(19'000));
  testing::pumpEvents(5);
  EXPECT_TRUE(container.exists(member));
  EXPECT_EQ(probe->calls, 1);
  // 19 s after the close the member is still there; this further second completes the 20 s.
  clock.advance(Millis(1'000));
  testing::waitFor([&] { return !container.exists(member); }, 1000);
  EXPECT_FALSE(container.exists(member));

  // Watched again after disposal: probed anew.
  int published = 0;
  auto again = container.listen(member, [&](const DirectReachabilityValue&) { ++published; });
  // A member that is made again does not reuse the old result, so the probe runs once more.
  EXPECT_EQ(probe->calls, 2);
  clock.advance(Millis(100));
  testing::waitFor([&] { return published > 0; }, 1000);
}

TEST(DaemonDirectReachabilityProviderTest, AWatcherKeepsItPastTheKeepAlive) {
  FakeClock clock;
  auto probe = std::make_shared<CountingProbe>();
  ProviderContainer container(
      {overrideWithValue(daemonDirectReachabilityProbeProvider,
                         std::static_pointer_cast<const DaemonDirectReachabilityProbe>(probe))});
  const auto& member = daemonDirectReachabilityProvider(std::nullopt);
  auto sub = container.listen(member, [](const DirectReachabilityValue&) {});
  clock.advance(Millis(60'000));
  testing::pumpEvents(5);
  EXPECT_TRUE(container.exists(member));
  // The clock does not move after the close: the keep-alive ran out during the 60 s of watching,
  // so the member goes as soon as nobody watches it.
  sub.close();
  testing::waitFor([&] { return !container.exists(member); }, 1000);
  EXPECT_FALSE(container.exists(member));
}

}  // namespace
}  // namespace wendrake
