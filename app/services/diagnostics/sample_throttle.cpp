#include "app/services/diagnostics/sample_throttle.h"

namespace wendrake {

std::optional<Json> SampleThrottle::sample(const QString& key, std::optional<Millis> window, const Json& ctx) {
  Json kept = ctx.is_object() ? ctx : Json::object();
  if (!window) return kept;
  State& state = states_[key];
  const Millis now = Clock::current().monotonic();
  if (state.lastKept && now - *state.lastKept < *window) {
    ++state.suppressed;
    return std::nullopt;
  }
  if (state.suppressed > 0 && state.lastKept) {
    kept["suppressed_count"] = state.suppressed;
    kept["sample_window_ms"] = static_cast<std::int64_t>((now - *state.lastKept).count());
    state.suppressed = 0;
  }
  state.lastKept = now;
  return kept;
}

}  // namespace wendrake
