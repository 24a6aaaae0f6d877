/*
 * Checks decideAging at a fixed present of 100,000 ms, where the gap since the previous tick is
 * judged before the age of the hub data.
 */
#include <gtest/gtest.h>

#include "app/services/mesh/liveness_aging.h"

namespace wendrake {
namespace {

TEST(DecideAging, SuspensionFirstThenTheAgeOfHubData) {
  using L = MachineLiveness;
  const AgingDecision none{};
  const AgingDecision guard{AgingAction::suspendGuard, std::nullopt};
  auto down = [](L target) { return AgingDecision{AgingAction::downgrade, target}; };
  // Data counts as stale from 35,000 ms and as offline from 70,000 ms, both inclusive, but the
  // tick gap must exceed 15,000. A previous tick at 85,000 gives exactly that and ageing goes on,
  // while 84,999 gives 15,001 and guards even though the data is 1,000 ms old.
  const struct {
    const char* what;
    std::optional<qint64> previousTick;
    std::optional<qint64> lastHubData;
    AgingDecision decision;
  } cases[] = {
      {"no hub data ever", 95'000, std::nullopt, none},
      {"first tick, no hub data", std::nullopt, std::nullopt, none},
      {"34999 ms old", 95'000, 100'000 - 34'999, none},
      {"35000 ms old", 95'000, 100'000 - 35'000, down(L::stale)},
      {"69999 ms old", 95'000, 100'000 - 69'999, down(L::stale)},
      {"70000 ms old", 95'000, 100'000 - 70'000, down(L::offline)},
      {"first tick, old data", std::nullopt, 0, down(L::offline)},
      {"gap of exactly 15000 ms", 85'000, 100'000 - 40'000, down(L::stale)},
      {"gap above 15000 ms, hours-old data", 80'000, -10'000'000, guard},
      {"gap above 15000 ms, fresh data", 84'999, 99'000, guard},
  };
  for (const auto& c : cases) {
    // Absent stays absent and does not turn into 0, which is a real time here: data from 0 is
    // 100,000 ms old.
    auto ms = [](std::optional<qint64> v) { return v ? std::optional<Millis>(Millis(*v)) : std::nullopt; };
    EXPECT_EQ(decideAging(Millis(100'000), kLivenessOfflineAge, ms(c.previousTick), ms(c.lastHubData),
                          kLivenessStaleAge, kAgingSuspendGap),
              c.decision)
        << c.what;
  }
}

}  // namespace
}  // namespace wendrake
