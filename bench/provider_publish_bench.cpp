// The provider container's publish path: one holder, 10,000 watchers, against a
// plain loop over 10,000 callbacks doing the same work, in the same loop. The
// reported "ratio" is the container's time per publish over the baseline's.
#include <functional>
#include <vector>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

constexpr int kWatchers = 10'000;

struct Tally {
  long value = 0;
  bool operator==(const Tally&) const = default;
};

class TallyNotifier : public Notifier<Tally> {
 public:
  void bump() { setState(Tally{state().value + 1}); }
};

const NotifierProvider<TallyNotifier> tallyProvider("tally", [](Ref&) { return std::make_unique<TallyNotifier>(); });

// Each iteration publishes through the container and calls the plain callbacks.
void BM_ProviderPublish(benchmark::State& state) {
  long sink = 0;
  std::vector<std::function<void(const Tally&)>> callbacks;
  callbacks.reserve(kWatchers);
  for (int i = 0; i < kWatchers; ++i) callbacks.emplace_back([&sink](const Tally& t) { sink += t.value; });
  Tally tally;
  ProviderContainer container;
  std::vector<ProviderSubscription> watchers;
  watchers.reserve(kWatchers);
  for (int i = 0; i < kWatchers; ++i)
    watchers.push_back(container.listen(tallyProvider, [&sink](const Tally& t) { sink += t.value; }));
  auto& holder = container.read(tallyProvider);
  bench::pairedLoop(
      state, [&] { holder.bump(); },
      [&] {
        ++tally.value;
        for (auto& cb : callbacks) cb(tally);
      });
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ProviderPublish);

}  // namespace
}  // namespace wendrake
