// The provider container's publish path: one holder, 10,000 watchers, against a
// plain loop over 10,000 callbacks doing the same work. The reported "ratio" of
// the container case is its time per publish over the baseline's.
#include <chrono>
#include <functional>
#include <vector>

#include <benchmark/benchmark.h>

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

double gBaselineNanos = 0;

void BM_PlainCallbacks(benchmark::State& state) {
  long sink = 0;
  std::vector<std::function<void(const Tally&)>> callbacks;
  callbacks.reserve(kWatchers);
  for (int i = 0; i < kWatchers; ++i) callbacks.emplace_back([&sink](const Tally& t) { sink += t.value; });
  Tally tally;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ++tally.value;
    for (auto& cb : callbacks) cb(tally);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  gBaselineNanos = std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_PlainCallbacks);

void BM_ProviderPublish(benchmark::State& state) {
  long sink = 0;
  ProviderContainer container;
  std::vector<ProviderSubscription> watchers;
  watchers.reserve(kWatchers);
  for (int i = 0; i < kWatchers; ++i)
    watchers.push_back(container.listen(tallyProvider, [&sink](const Tally& t) { sink += t.value; }));
  auto& holder = container.read(tallyProvider);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) holder.bump();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double nanos = std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
  if (gBaselineNanos > 0) state.counters["ratio"] = nanos / gBaselineNanos;
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ProviderPublish);

}  // namespace
}  // namespace wendrake
