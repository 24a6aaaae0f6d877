#pragma once
// Ranks candidate routes to one service by probe round-trip times and measured task
// latencies, holding back quarantined and cooling-down candidates (never dropping
// them). Statistics are per candidate id, live as long as the picker and survive
// setCandidates for ids that remain. Times come from the current clock's wall time.

#include <any>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include <QString>

#include "runtime/clock/clock.h"

namespace wendrake::mesh_route {

enum class MeshRouteKind { direct, webRtcP2p, regionalRelay, hubProxy };

struct MeshRouteCandidate {
  QString id;
  MeshRouteKind kind = MeshRouteKind::direct;
  int priority = 0;  // lower first
  QString uri;       // its host decides LAN membership
  std::any payload;  // the caller's, returned untouched
  bool isLan() const;
};

class MeshRoutePicker {
 public:
  static constexpr Millis kDefaultQuarantine{60'000};
  static constexpr Millis kTransportCooldown{10'000};

  explicit MeshRoutePicker(int exploreEvery = 0, Millis quarantine = kDefaultQuarantine);

  void setCandidates(std::vector<MeshRouteCandidate> candidates);
  const std::vector<MeshRouteCandidate>& candidates() const { return candidates_; }

  std::vector<MeshRouteCandidate> ranked(const std::set<QString>& exclude = {});
  std::optional<MeshRouteCandidate> pickBest(const std::set<QString>& exclude = {});

  void recordReachable(const QString& id, int rttMs);
  void recordUnreachable(const QString& id);
  void recordTaskLatency(const QString& id, double ms);
  void recordSuccess(const QString& id);
  void recordPathFailure(const QString& id);
  void recordTransportFailure(const QString& id);

  bool isQuarantined(const QString& id);
  std::optional<int> rttMs(const QString& id) const;
  void resetQuarantines();

  // The effective score `ranked` would give each candidate now, by id (for tests and
  // diagnostics).
  std::unordered_map<QString, double> effectiveScores() const;

 private:
  struct RouteStat {
    std::optional<int> rttMs;
    std::optional<double> latencyEwmaMs;
    std::optional<qint64> latencyAt;
    std::optional<qint64> quarantinedUntil;
    std::optional<qint64> cooldownUntil;
    int failures = 0;
    int transportFailures = 0;
    bool hardQuarantine = false;
  };
  RouteStat* stat(const QString& id);
  double ownScore(const RouteStat& s, qint64 now) const;
  std::optional<double> bestMeasuredScore(qint64 now) const;
  double effectiveScore(const RouteStat& s, qint64 now, std::optional<double> bestMeasured) const;

  std::vector<MeshRouteCandidate> candidates_;
  std::unordered_map<QString, RouteStat> stats_;
  // Per candidate, in candidates_ order, so a ranking neither parses URIs nor hashes
  // ids; stats_ is only replaced in setCandidates, and its nodes do not move.
  std::vector<bool> candidateLan_;
  std::vector<RouteStat*> candidateStats_;
  qint64 picks_ = 0;
  Millis quarantine_;
  int exploreEvery_;
};

}  // namespace wendrake::mesh_route
