/*
 * Folds measured uploads into one smoothed rate per key and answers rate queries from it.
 * Everything works on a single vector searched linearly, which the key cap keeps short. record()
 * builds the key, blends or appends, then prunes; the queries leave expired entries in place and
 * merely ignore them. adopt() and decode() do not prune, so a loaded store can hold expired or
 * surplus entries until the next record(). Callers pass the time in, and ages compare correctly
 * only if it is always on the same Unix millisecond scale.
 */
#include "mesh_route/route_throughput_store.h"

#include <algorithm>
#include <cmath>

namespace wendrake::mesh_route {

Json RouteThroughputSample::toJson() const {
  return Json{{"kbps", std::round(kbps * 100) / 100}, {"n", n}, {"at", at}};
}

std::optional<RouteThroughputSample> RouteThroughputSample::tryFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto kbps = value.find("kbps");
  auto at = value.find("at");
  if (kbps == value.end() || at == value.end() || !kbps->is_number() || !at->is_number()) return std::nullopt;
  const double rate = kbps->get<double>();
  if (!std::isfinite(rate) || rate <= 0) return std::nullopt;
  RouteThroughputSample sample;
  sample.kbps = rate;
  auto n = value.find("n");
  // A missing or non-numeric count becomes 1, so the sample still loads; a fraction is cut, 2.9
  // giving 2.
  sample.n = n != value.end() && n->is_number() ? static_cast<qint64>(std::trunc(n->get<double>())) : 1;
  sample.at = static_cast<qint64>(std::trunc(at->get<double>()));
  return sample;
}

QString RouteThroughputStore::keyFor(const QString& daemonTarget, const QString& routeName,
                                     const QString& networkSignature) {
  return daemonTarget + u'|' + routeName + u'|' + networkSignature;
}

RouteThroughputSample* RouteThroughputStore::find(const QString& key) {
  for (auto& [k, sample] : samples_) {
    if (k == key) return &sample;
  }
  return nullptr;
}

const RouteThroughputSample* RouteThroughputStore::find(const QString& key) const {
  return const_cast<RouteThroughputStore*>(this)->find(key);
}

void RouteThroughputStore::record(qint64 bytes, qint64 elapsedMs, const QString& networkSignature, qint64 nowMs,
                                  const QString& routeName, const QString& daemonTarget) {
  // Zero elapsed time would divide by zero below, and a rate of zero or less would be refused by
  // tryFromJson on reload. An empty network signature is accepted and simply forms its own key.
  if (bytes <= 0 || elapsedMs <= 0 || daemonTarget.isEmpty() || routeName.isEmpty()) return;
  // Bytes per millisecond, scaled to seconds and then to KiB: 512000 bytes in 2000 ms give 250.
  const double measured = static_cast<double>(bytes) / static_cast<double>(elapsedMs) * 1000.0 / 1024.0;
  const QString key = keyFor(daemonTarget, routeName, networkSignature);
  // An existing rate keeps 65 percent of its weight, so one odd upload shifts it only partly: 100
  // held and 200 measured become 135. The first measurement is taken as it is.
  if (RouteThroughputSample* held = find(key)) {
    *held = RouteThroughputSample{held->kbps * 0.65 + measured * 0.35, held->n + 1, nowMs};
  } else {
    samples_.emplace_back(key, RouteThroughputSample{measured, 1, nowMs});
  }
  prune(nowMs);
}

void RouteThroughputStore::prune(qint64 nowMs) {
  // Expired entries go first, so the cap below pushes out a usable sample only when too many
  // usable ones remain. An entry exactly kMaxAgeMs old stays, matching the queries.
  std::erase_if(samples_, [nowMs](const auto& entry) { return nowMs - entry.second.at > kMaxAgeMs; });
  if (samples_.size() <= kMaxKeys) return;
  std::vector<std::size_t> order(samples_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices instead of the entries, so the survivors can be copied back in insertion order.
  // With 66 entries the two with the oldest times are marked; among equal times the earlier
  // inserted one goes first.
  std::stable_sort(order.begin(), order.end(),
                   [this](std::size_t a, std::size_t b) { return samples_[a].second.at < samples_[b].second.at; });
  std::vector<bool> drop(samples_.size(), false);
  for (std::size_t i = 0; i < samples_.size() - kMaxKeys; ++i) drop[order[i]] = true;
  Entries kept;
  kept.reserve(kMaxKeys);
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    if (!drop[i]) kept.push_back(std::move(samples_[i]));
  }
  samples_ = std::move(kept);
}

std::optional<double> RouteThroughputStore::kbPerSec(const QString& networkSignature, qint64 nowMs,
                                                     const QString& routeName, const QString& daemonTarget) const {
  const RouteThroughputSample* sample = find(keyFor(daemonTarget, routeName, networkSignature));
  if (!sample || nowMs - sample->at > kMaxAgeMs) return std::nullopt;
  return sample->kbps;
}

double RouteThroughputStore::scoreFor(const QString& networkSignature, qint64 nowMs, const QString& routeName,
                                      const QString& daemonTarget) const {
  return kbPerSec(networkSignature, nowMs, routeName, daemonTarget).value_or(kDefaultScore);
}

bool RouteThroughputStore::hasAnySampleFor(const QString& networkSignature, qint64 nowMs,
                                           const QString& daemonTarget) const {
  // Matches both ends of the key and ignores the route name between them. The separators belong to
  // the match, so target "d1" does not pick up keys of "d10".
  const QString prefix = daemonTarget + u'|';
  const QString suffix = u'|' + networkSignature;
  return std::any_of(samples_.begin(), samples_.end(), [&](const auto& entry) {
    return entry.first.startsWith(prefix) && entry.first.endsWith(suffix) && nowMs - entry.second.at <= kMaxAgeMs;
  });
}

void RouteThroughputStore::adopt(const QString& key, const RouteThroughputSample& sample) {
  if (RouteThroughputSample* held = find(key)) {
    // On equal times the held sample stays.
    if (held->at < sample.at) *held = sample;
    return;
  }
  samples_.emplace_back(key, sample);
}

QString RouteThroughputStore::encode() const {
  Json out = Json::object();
  for (const auto& [key, sample] : samples_) out[key.toStdString()] = sample.toJson();
  return QString::fromStdString(out.dump());
}

RouteThroughputStore RouteThroughputStore::decode(const std::optional<QString>& text) {
  RouteThroughputStore store;
  if (!text || text->isEmpty()) return store;
  // Text that does not parse, or is not an object, yields an empty store.
  const std::optional<Json> parsed = json::parse(text->toUtf8());
  if (!parsed || !parsed->is_object()) return store;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    // A malformed entry is skipped on its own; the others still load.
    if (std::optional<RouteThroughputSample> sample = RouteThroughputSample::tryFromJson(it.value())) {
      store.samples_.emplace_back(QString::fromStdString(it.key()), *sample);
    }
  }
  return store;
}

}  // namespace wendrake::mesh_route
