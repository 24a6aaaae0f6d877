#pragma once
// A path and its baseline timed in the same loop: every iteration runs both, in
// alternating order, so a ratio holds while the machine's load comes and goes. The
// counters are "ratio" (the path's time over the baseline's), "path_ns" and
// "base_ns" (each per call).
#include <chrono>
#include <cstdint>

#include <benchmark/benchmark.h>

namespace wendrake::bench {

using PairClock = std::chrono::steady_clock;

struct PairedTimes {
  PairClock::duration path{};
  PairClock::duration baseline{};
  std::int64_t calls = 0;  // of each

  double pathNanos() const { return calls ? std::chrono::duration<double, std::nano>(path).count() / double(calls) : 0; }
  double baselineNanos() const {
    return calls ? std::chrono::duration<double, std::nano>(baseline).count() / double(calls) : 0;
  }
  double ratio() const { return baseline.count() > 0 ? double(path.count()) / double(baseline.count()) : 0; }
};

inline void reportPaired(benchmark::State& state, const PairedTimes& times) {
  state.counters["ratio"] = times.ratio();
  state.counters["path_ns"] = times.pathNanos();
  state.counters["base_ns"] = times.baselineNanos();
}

// `repeat` calls of each per timed stretch keep the clock's own cost out of calls
// of a few nanoseconds. `between` runs untimed after each iteration (resets,
// flushes of work the calls queued).
template <class Path, class Baseline, class Between>
PairedTimes pairedLoop(benchmark::State& state, Path&& path, Baseline&& baseline, int repeat, Between&& between) {
  PairedTimes times;
  bool baselineFirst = true;
  const auto timed = [repeat](auto& body) {
    const auto start = PairClock::now();
    for (int i = 0; i < repeat; ++i) body();
    return PairClock::now() - start;
  };
  for (auto _ : state) {
    if (baselineFirst) {
      times.baseline += timed(baseline);
      times.path += timed(path);
    } else {
      times.path += timed(path);
      times.baseline += timed(baseline);
    }
    baselineFirst = !baselineFirst;
    times.calls += repeat;
    between();
  }
  reportPaired(state, times);
  return times;
}

// One timed call of each into `pair`, in the order asked; for loops that time
// several pairs per iteration.
template <class Path, class Baseline>
void timePair(PairedTimes& pair, bool baselineFirst, Path&& path, Baseline&& baseline) {
  const auto time = [](auto&& body, PairClock::duration& into) {
    const auto start = PairClock::now();
    body();
    into += PairClock::now() - start;
  };
  if (baselineFirst) {
    time(baseline, pair.baseline);
    time(path, pair.path);
  } else {
    time(path, pair.path);
    time(baseline, pair.baseline);
  }
  ++pair.calls;
}

template <class Path, class Baseline>
PairedTimes pairedLoop(benchmark::State& state, Path&& path, Baseline&& baseline, int repeat = 1) {
  return pairedLoop(state, path, baseline, repeat, [] {});
}

}  // namespace wendrake::bench
