/*
 * Keeps one state per key, holding when an event was last kept and how many were dropped since.
 */
#include "app/services/diagnostics/sample_throttle.h"

namespace wendrake {

std::optional<Json> SampleThrottle::sample(const QString& key, std::optional<Millis> window, const Json& ctx) {
  return sample(key, window, [&ctx] { return ctx; });
}

std::optional<Json> SampleThrottle::sample(const QString& key, std::optional<Millis> window,
                                           const std::function<Json()>& ctx) {
  const auto keptContext = [&ctx] {
    Json built = ctx();
    return built.is_object() ? built : Json::object();
  };
  if (!window) return keptContext();
  State& state = states_[key];
  const Millis now = Clock::current().monotonic();
  // Dropped events do not move lastKept. With a 5000 ms window, events at 0, 1000, 4000 and 6000
  // keep the first and last; the last carries suppressed_count 2 and sample_window_ms 6000, the
  // real gap.
  if (state.lastKept && now - *state.lastKept < *window) {
    ++state.suppressed;
    return std::nullopt;
  }
  Json kept = keptContext();
  if (state.suppressed > 0 && state.lastKept) {
    kept["suppressed_count"] = state.suppressed;
    kept["sample_window_ms"] = static_cast<std::int64_t>((now - *state.lastKept).count());
    state.suppressed = 0;
  }
  state.lastKept = now;
  return kept;
}

}  // namespace wendrake
