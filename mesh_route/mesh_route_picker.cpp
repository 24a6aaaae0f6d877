/*
 * Ranks routes by measured speed and holds back those that failed lately. setCandidates fixes the
 * list; the record methods then update the stat of one route and ignore ids that are not in the
 * list. ranked() turns the stats into an order, of which pickBest() takes the first. Quarantine
 * and cooldown are wall-clock end times with no timer behind them, so their expiry is noticed when
 * they are next read.
 */
#include "mesh_route/mesh_route_picker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QUrl>

#include "mesh_route/direct_endpoint.h"

namespace wendrake::mesh_route {

namespace {

constexpr double kPickerLatencyWeight = 0.6;
constexpr double kPickerHalfLifeMs = 900'000.0;
constexpr double kPickerExploreMargin = 1.5;
constexpr double kPickerInfinity = std::numeric_limits<double>::infinity();

qint64 pickerNow() { return Clock::current().wallMillis(); }

QString pickerHostOf(const QString& uri) {
  const QUrl url(uri);
  return url.host().isEmpty() ? uri : url.host();
}

bool pickerIsDirectKind(MeshRouteKind k) { return k == MeshRouteKind::direct || k == MeshRouteKind::webRtcP2p; }

}  // namespace

bool MeshRouteCandidate::isLan() const { return isLanHost(pickerHostOf(uri)); }

MeshRoutePicker::MeshRoutePicker(int exploreEvery, Millis quarantine)
    : quarantine_(quarantine), exploreEvery_(exploreEvery) {}

void MeshRoutePicker::setCandidates(std::vector<MeshRouteCandidate> candidates) {
  // Ids that stay keep their history; those no longer listed lose it.
  std::unordered_map<QString, RouteStat> next;
  for (const auto& c : candidates) {
    auto it = stats_.find(c.id);
    next.emplace(c.id, it != stats_.end() ? it->second : RouteStat{});
  }
  stats_ = std::move(next);
  candidates_ = std::move(candidates);
  // These two lists run parallel to candidates_ by index. The pointers lead into stats_, so they
  // must be taken again whenever its entries are replaced.
  candidateLan_.clear();
  candidateStats_.clear();
  candidateLan_.reserve(candidates_.size());
  candidateStats_.reserve(candidates_.size());
  for (const auto& c : candidates_) {
    candidateLan_.push_back(c.isLan());
    candidateStats_.push_back(stat(c.id));
  }
}

MeshRoutePicker::RouteStat* MeshRoutePicker::stat(const QString& id) {
  auto it = stats_.find(id);
  return it == stats_.end() ? nullptr : &it->second;
}

double MeshRoutePicker::ownScore(const RouteStat& s, qint64 now) const {
  if (s.latencyEwmaMs && s.rttMs) {
    double weight = kPickerLatencyWeight;
    // Task latency loses weight with age: 200 ms with a 50 ms round trip scores 200*0.6 + 50*0.4 =
    // 140 when fresh, and 200*0.3 + 50*0.7 = 95 after 15 minutes. If the clock steps back, the
    // weight stays at 0.6.
    if (s.latencyAt && now - *s.latencyAt >= 1) {
      weight = kPickerLatencyWeight * std::pow(0.5, static_cast<double>(now - *s.latencyAt) / kPickerHalfLifeMs);
    }
    return *s.latencyEwmaMs * weight + *s.rttMs * (1.0 - weight);
  }
  if (s.latencyEwmaMs) return *s.latencyEwmaMs;
  if (s.rttMs) return *s.rttMs;
  return kPickerInfinity;
}

std::optional<double> MeshRoutePicker::bestMeasuredScore(qint64 now) const {
  std::optional<double> bestMeasured;
  for (const auto& [id, s] : stats_) {
    if (!s.latencyEwmaMs) continue;
    const double own = ownScore(s, now);
    if (!bestMeasured || own < *bestMeasured) bestMeasured = own;
  }
  return bestMeasured;
}

double MeshRoutePicker::effectiveScore(const RouteStat& s, qint64 now, std::optional<double> bestMeasured) const {
  if (s.latencyEwmaMs) return ownScore(s, now);
  if (!s.rttMs) return kPickerInfinity;
  const double rtt = *s.rttMs;
  // A route known only by its round trip may not score better than the best measured one: with 140
  // as the best, 30 becomes 140 and 180 stays 180.
  return bestMeasured && *bestMeasured > rtt ? *bestMeasured : rtt;
}

std::unordered_map<QString, double> MeshRoutePicker::effectiveScores() const {
  const qint64 now = pickerNow();
  const std::optional<double> bestMeasured = bestMeasuredScore(now);
  std::unordered_map<QString, double> out;
  for (const auto& [id, s] : stats_) out.emplace(id, effectiveScore(s, now, bestMeasured));
  return out;
}

std::vector<MeshRouteCandidate> MeshRoutePicker::ranked(const std::set<QString>& exclude) {
  const qint64 now = pickerNow();
  const std::optional<double> bestMeasured = bestMeasuredScore(now);
  struct Keyed {
    const MeshRouteCandidate* c;
    double score;
    bool measured;
    bool lan;
  };
  std::vector<Keyed> active, held;
  active.reserve(candidates_.size());
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    const MeshRouteCandidate& c = candidates_[i];
    if (!exclude.empty() && exclude.count(c.id)) continue;
    RouteStat* s = candidateStats_[i];
    if (!s) continue;
    const Keyed k{&c, effectiveScore(*s, now, bestMeasured), s->latencyEwmaMs.has_value(), candidateLan_[i]};
    // Held routes are placed behind the active ones instead of being dropped, so there is still a
    // choice when no route is active.
    if (s->quarantinedUntil && *s->quarantinedUntil > now) {
      held.push_back(k);
      continue;
    }
    // An expired quarantine is no longer hard, so a later good probe can clear it.
    if (s->quarantinedUntil) s->hardQuarantine = false;
    if (s->cooldownUntil && *s->cooldownUntil > now) {
      held.push_back(k);
    } else {
      active.push_back(k);
    }
  }
  auto keyed = [](std::vector<Keyed> out) {
    std::stable_sort(out.begin(), out.end(), [](const Keyed& a, const Keyed& b) {
      // The raise in effectiveScore produces equal scores, and then the measured route goes first;
      // full ties keep the candidates' order.
      if (a.score != b.score) return a.score < b.score;
      if (a.measured != b.measured) return a.measured;
      if (a.lan != b.lan) return a.lan;
      const bool ad = pickerIsDirectKind(a.c->kind), bd = pickerIsDirectKind(b.c->kind);
      if (ad != bd) return ad;
      return a.c->priority < b.c->priority;
    });
    return out;
  };
  auto activeKeyed = keyed(std::move(active));
  const auto heldKeyed = keyed(std::move(held));
  // When the pick count is a multiple of exploreEvery_, the runner-up goes first if its score is
  // within 1.5 times the best: 150 against 100 passes, 151 does not. The finite check is needed
  // because two infinite scores would pass that comparison.
  if (exploreEvery_ > 0 && activeKeyed.size() >= 2 && picks_ > 0 && picks_ % exploreEvery_ == 0 &&
      std::isfinite(activeKeyed[1].score) && activeKeyed[1].score <= activeKeyed[0].score * kPickerExploreMargin) {
    std::swap(activeKeyed[0], activeKeyed[1]);
  }
  std::vector<MeshRouteCandidate> out;
  out.reserve(activeKeyed.size() + heldKeyed.size());
  for (const auto& k : activeKeyed) out.push_back(*k.c);
  for (const auto& k : heldKeyed) out.push_back(*k.c);
  return out;
}

std::optional<MeshRouteCandidate> MeshRoutePicker::pickBest(const std::set<QString>& exclude) {
  if (candidates_.empty()) return std::nullopt;
  // Counted before ranking, which reads the count, and even when exclude leaves nothing.
  ++picks_;
  auto list = ranked(exclude);
  if (list.empty()) return std::nullopt;
  return std::move(list.front());
}

void MeshRoutePicker::recordReachable(const QString& id, int rtt) {
  RouteStat* s = stat(id);
  if (!s) return;
  s->rttMs = rtt;
  s->failures = 0;
  // A good probe lifts only a quarantine that is not hard, and it leaves a cooldown running.
  if (!s->hardQuarantine) s->quarantinedUntil.reset();
}

void MeshRoutePicker::recordUnreachable(const QString& id) {
  RouteStat* s = stat(id);
  if (!s) return;
  const qint64 now = pickerNow();
  s->rttMs.reset();
  s->failures += 1;
  const bool running = s->quarantinedUntil && *s->quarantinedUntil > now;
  // A running quarantine is not extended by more failed probes. Once it has expired the failure
  // count still stands, so one more failure starts another.
  if (s->failures >= 2 && !running) s->quarantinedUntil = now + quarantine_.count();
}

void MeshRoutePicker::recordTaskLatency(const QString& id, double ms) {
  RouteStat* s = stat(id);
  if (!s) return;
  // 200 followed by 100 gives 170; the first sample is taken whole.
  s->latencyEwmaMs = s->latencyEwmaMs ? *s->latencyEwmaMs * 0.7 + ms * 0.3 : ms;
  s->latencyAt = pickerNow();
}

void MeshRoutePicker::recordSuccess(const QString& id) {
  RouteStat* s = stat(id);
  if (!s) return;
  s->failures = 0;
  s->transportFailures = 0;
  s->quarantinedUntil.reset();
  s->cooldownUntil.reset();
  s->hardQuarantine = false;
}

void MeshRoutePicker::recordPathFailure(const QString& id) {
  RouteStat* s = stat(id);
  if (!s) return;
  s->rttMs.reset();
  // At least 2, so that after the quarantine a single failed probe starts a new one.
  s->failures = std::max(s->failures + 1, 2);
  s->quarantinedUntil = pickerNow() + quarantine_.count();
  s->hardQuarantine = true;
}

void MeshRoutePicker::recordTransportFailure(const QString& id) {
  RouteStat* s = stat(id);
  if (!s) return;
  const qint64 now = pickerNow();
  s->cooldownUntil = now + kTransportCooldown.count();
  s->transportFailures += 1;
  // The first two failures bring only the cooldown; the third adds a hard quarantine. Good probes
  // do not reset this count, but recordSuccess does.
  if (s->transportFailures > 2) {
    s->quarantinedUntil = now + quarantine_.count();
    s->hardQuarantine = true;
  }
}

// A cooldown does not count as quarantine here, though ranked() holds back both.
bool MeshRoutePicker::isQuarantined(const QString& id) {
  RouteStat* s = stat(id);
  if (!s || !s->quarantinedUntil) return false;
  if (*s->quarantinedUntil > pickerNow()) return true;
  s->hardQuarantine = false;
  return false;
}

std::optional<int> MeshRoutePicker::rttMs(const QString& id) const {
  auto it = stats_.find(id);
  return it == stats_.end() ? std::nullopt : it->second.rttMs;
}

// Round trips and task latencies stay, so the routes can still be ranked by score.
void MeshRoutePicker::resetQuarantines() {
  for (auto& [id, s] : stats_) {
    s.quarantinedUntil.reset();
    s.cooldownUntil.reset();
    s.failures = 0;
    s.transportFailures = 0;
    s.hardQuarantine = false;
  }
}

}  // namespace wendrake::mesh_route
