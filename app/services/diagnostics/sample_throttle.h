#pragma once
// Sampling of hot diagnostic events by key (source + ":" + event): within the window
// after a kept event, another of the same key is counted and dropped; the next one
// kept carries "suppressed_count" and "sample_window_ms". Windows run on monotonic
// time, so moving the wall clock cannot stall sampling.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <QString>

#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

class SampleThrottle {
 public:
  // The context to keep (an object), or none when the event is dropped. Without a
  // window the event is always kept as it is.
  std::optional<Json> sample(const QString& key, std::optional<Millis> window, const Json& ctx);
  // The same, with the context built only for an event that is kept: a hot path that
  // is dropped pays for the lookup and the count alone.
  std::optional<Json> sample(const QString& key, std::optional<Millis> window, const std::function<Json()>& ctx);
  void clear() { states_.clear(); }

 private:
  struct State {
    std::optional<Millis> lastKept;
    std::int64_t suppressed = 0;
  };
  std::map<QString, State> states_;
};

}  // namespace wendrake
