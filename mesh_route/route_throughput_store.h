#pragma once
// Measured upload throughput per daemon target, route and network: one smoothed
// sample per key, valid for seven days, at most 64 keys. Its owner saves `encode()`
// under the preference "route_throughput_v1" and loads it with `decode` and `adopt`.

#include <optional>
#include <vector>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake::mesh_route {

struct RouteThroughputSample {
  double kbps = 0;  // KiB per second, smoothed
  qint64 n = 0;     // measurements folded in
  qint64 at = 0;    // Unix milliseconds of the last update

  bool operator==(const RouteThroughputSample&) const = default;
  // {"kbps": rounded to two decimals, "n", "at"}.
  Json toJson() const;
  // None unless an object with finite "kbps" above 0 and a numeric "at".
  static std::optional<RouteThroughputSample> tryFromJson(const Json& value);
};

class RouteThroughputStore {
 public:
  static constexpr qint64 kMaxAgeMs = 604'800'000;  // 7 days
  static constexpr std::size_t kMaxKeys = 64;
  static constexpr double kDefaultScore = 64;

  using Entries = std::vector<std::pair<QString, RouteThroughputSample>>;  // insertion order

  RouteThroughputStore() = default;
  explicit RouteThroughputStore(const Entries& seed) : samples_(seed) {}

  // daemon target + "|" + route name + "|" + network signature.
  static QString keyFor(const QString& daemonTarget, const QString& routeName, const QString& networkSignature);

  void record(qint64 bytes, qint64 elapsedMs, const QString& networkSignature, qint64 nowMs, const QString& routeName,
              const QString& daemonTarget);
  std::optional<double> kbPerSec(const QString& networkSignature, qint64 nowMs, const QString& routeName,
                                 const QString& daemonTarget) const;
  double scoreFor(const QString& networkSignature, qint64 nowMs, const QString& routeName,
                  const QString& daemonTarget) const;
  bool hasAnySampleFor(const QString& networkSignature, qint64 nowMs, const QString& daemonTarget) const;
  // Keeps the held sample unless the loaded one is newer (a sample recorded while
  // loading is not overwritten by an older saved one).
  void adopt(const QString& key, const RouteThroughputSample& sample);
  Entries debugSamples() const { return samples_; }

  QString encode() const;
  static RouteThroughputStore decode(const std::optional<QString>& text);

 private:
  RouteThroughputSample* find(const QString& key);
  const RouteThroughputSample* find(const QString& key) const;
  void prune(qint64 nowMs);

  Entries samples_;
};

}  // namespace wendrake::mesh_route
