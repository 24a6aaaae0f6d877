#pragma once
// The probation record of a route cut-over: a candidate connection must stay
// authenticated for the probation length and pass enough proofs before the session
// moves to its route; a key names the one attempt the record is about. Also the
// lateral choice between the two relay-type routes and the check schedule.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "runtime/clock/clock.h"

namespace wendrake {

struct CutoverKey {
  QString connectionId;
  std::optional<QString> daemonId;
  qint64 networkEpoch = 0;
  qint64 generation = 0;
  bool operator==(const CutoverKey&) const = default;
  // "CutoverKey(c1,d1,epoch=3,gen=2)".
  QString toString() const;
  std::size_t hash() const;
};

class DirectUpgradeCutover {
 public:
  using Now = std::function<Millis()>;
  // `now` defaults to the runtime clock's monotonic time.
  explicit DirectUpgradeCutover(Now now = {}, Millis probation = Millis(5000), int proofsNeeded = 2);

  void candidateAuthenticated(const CutoverKey& key);
  bool matches(const CutoverKey& key) const;
  bool qualified(const CutoverKey& key) const;
  bool canEmergencyPromote(const CutoverKey& key) const;
  // At most once per key.
  bool markPromoted(const CutoverKey& key);
  void invalidate();
  void addProof() { ++proofs_; }

  const std::optional<CutoverKey>& key() const { return key_; }
  std::optional<Millis> authenticatedAt() const { return authenticatedAt_; }
  int proofs() const { return proofs_; }
  bool promoted() const { return promoted_; }

 private:
  Millis now() const;

  Now now_;
  Millis probation_;
  int proofsNeeded_;
  std::optional<CutoverKey> key_;
  std::optional<Millis> authenticatedAt_;
  int proofs_ = 0;
  bool promoted_ = false;
};

enum class LateralRouteVerdict { keep, probe, cutOver };
// "LateralRouteVerdict.cutOver".
QString lateralRouteVerdictText(LateralRouteVerdict verdict);
// "keep", "probe", "cutOver".
QString lateralRouteVerdictName(LateralRouteVerdict verdict);

// "regional_relay" <-> "hub_proxy"; none for any other route.
std::optional<QString> lateralAlternativeFor(const std::optional<QString>& routeLabel);
// The middle (upper middle) of the sorted samples; none without samples.
std::optional<qint64> medianRttMs(std::vector<qint64> samples);
// Keep a route of 400 ms or less; probe on fewer than two samples; cut over when the
// candidate's median is at most 0.6 of the incumbent.
LateralRouteVerdict lateralRouteVerdict(qint64 incumbentRttMs, const std::vector<qint64>& candidateSamples);

// 8 s, 20 s, then 45 s; none from the 28th check on.
std::optional<Millis> directUpgradeCheckDelay(int tick);

}  // namespace wendrake
