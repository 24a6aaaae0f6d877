/*
 * Tracks one candidate connection from authentication to promotion, and holds the stateless rules
 * for lateral route changes and check timing. candidateAuthenticated opens the record, qualified
 * reads it against the clock, and markPromoted closes it. These queries carry a key, and one that
 * differs from the recorded key gets false. addProof takes no key and counts towards whichever
 * attempt is recorded.
 */
#include "app/services/session/direct_upgrade_cutover.h"

#include <algorithm>

#include <QHash>

namespace wendrake {

QString CutoverKey::toString() const {
  return QStringLiteral("CutoverKey(") + connectionId + u',' + daemonId.value_or(QStringLiteral("null")) +
         QStringLiteral(",epoch=") + QString::number(networkEpoch) + QStringLiteral(",gen=") +
         QString::number(generation) + u')';
}

std::size_t CutoverKey::hash() const {
  std::size_t h = qHash(connectionId);
  const auto mix = [&h](std::size_t v) { h = h * 31 + v; };
  mix(daemonId ? qHash(*daemonId) : 0);
  mix(std::hash<qint64>{}(networkEpoch));
  mix(std::hash<qint64>{}(generation));
  return h;
}

DirectUpgradeCutover::DirectUpgradeCutover(Now now, Millis probation, int proofsNeeded)
    : now_(std::move(now)), probation_(probation), proofsNeeded_(proofsNeeded) {}

Millis DirectUpgradeCutover::now() const { return now_ ? now_() : Clock::current().monotonic(); }

void DirectUpgradeCutover::candidateAuthenticated(const CutoverKey& key) {
  key_ = key;
  authenticatedAt_ = now();
  // Authentication counts as the first proof, so the default of 2 needs one addProof.
  // Authenticated at 10000 ms with the default probation, the key qualifies from 15000 ms on.
  proofs_ = 1;
  promoted_ = false;
}

bool DirectUpgradeCutover::matches(const CutoverKey& key) const { return key_ && *key_ == key; }

bool DirectUpgradeCutover::qualified(const CutoverKey& key) const {
  return !promoted_ && matches(key) && authenticatedAt_ && now() - *authenticatedAt_ >= probation_ &&
         proofs_ >= proofsNeeded_;
}

bool DirectUpgradeCutover::canEmergencyPromote(const CutoverKey& key) const {
  // Skips both the probation length and the proof count; an authenticated, unpromoted record for
  // this key is enough.
  return !promoted_ && matches(key) && authenticatedAt_.has_value();
}

bool DirectUpgradeCutover::markPromoted(const CutoverKey& key) {
  // Does not test qualified itself, so the caller applies the ordinary or the emergency condition
  // beforehand.
  if (promoted_ || !matches(key)) return false;
  promoted_ = true;
  return true;
}

void DirectUpgradeCutover::invalidate() {
  key_.reset();
  authenticatedAt_.reset();
  proofs_ = 0;
  promoted_ = false;
}

QString lateralRouteVerdictName(LateralRouteVerdict verdict) {
  switch (verdict) {
    case LateralRouteVerdict::keep:
      return QStringLiteral("keep");
    case LateralRouteVerdict::probe:
      return QStringLiteral("probe");
    case LateralRouteVerdict::cutOver:
      return QStringLiteral("cutOver");
  }
  return QStringLiteral("keep");
}

QString lateralRouteVerdictText(LateralRouteVerdict verdict) {
  return QStringLiteral("LateralRouteVerdict.") + lateralRouteVerdictName(verdict);
}

std::optional<QString> lateralAlternativeFor(const std::optional<QString>& routeLabel) {
  if (routeLabel == QStringLiteral("regional_relay")) return QStringLiteral("hub_proxy");
  if (routeLabel == QStringLiteral("hub_proxy")) return QStringLiteral("regional_relay");
  return std::nullopt;
}

std::optional<qint64> medianRttMs(std::vector<qint64> samples) {
  if (samples.empty()) return std::nullopt;
  // `samples` is a by-value copy, so sorting leaves the caller's order alone. Samples 100, 200,
  // 300, 400 give index 2, hence 300.
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

LateralRouteVerdict lateralRouteVerdict(qint64 incumbentRttMs, const std::vector<qint64>& candidateSamples) {
  // With an incumbent of 500 ms, samples 200 and 300 have median 300: 3000 <= 3000 cuts over,
  // while a median of 301 keeps.
  if (incumbentRttMs <= 400) return LateralRouteVerdict::keep;
  const std::optional<qint64> candidate = medianRttMs(candidateSamples);
  if (!candidate || candidateSamples.size() < 2) return LateralRouteVerdict::probe;
  // Integer form of "candidate <= 0.6 x incumbent".
  return *candidate * 10 <= incumbentRttMs * 6 ? LateralRouteVerdict::cutOver : LateralRouteVerdict::keep;
}

std::optional<Millis> directUpgradeCheckDelay(int tick) {
  // Ticks 0 to 27 give 28 delays: 8 s, 20 s and 26 times 45 s, 1198 s in all.
  if (tick >= 28 || tick < 0) return std::nullopt;
  if (tick == 0) return Millis(8000);
  if (tick == 1) return Millis(20000);
  return Millis(45000);
}

}  // namespace wendrake
