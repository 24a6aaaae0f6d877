#include "app/services/localization/settled_region.h"

#include <cmath>
#include <numbers>

#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/localization/locale_target.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

constexpr double kKmPerDegree = 111.32;
constexpr double kJumpKm = 50.0;
// How far inside its cell a fix must lie, towards the anchor, to count for a move.
constexpr double kInsetDegrees = 0.02;
constexpr qint64 kConfirmAfterMs = 12 * 60 * 1000;

double distanceKm(double lat1, double lon1, double lat2, double lon2) {
  const double meanLat = (lat1 + lat2) / 2.0 * std::numbers::pi / 180.0;
  const double northSouth = (lat1 - lat2) * kKmPerDegree;
  const double eastWest = (lon1 - lon2) * kKmPerDegree * std::cos(meanLat);
  return std::sqrt(northSouth * northSouth + eastWest * eastWest);
}

double towards(double value, double anchor) {
  if (value < anchor) return value + kInsetDegrees;
  if (value > anchor) return value - kInsetDegrees;
  return value;
}

SettledRegion anchoredAt(const QString& cell, double lat, double lon) { return {cell, lat, lon, {}, {}}; }

}  // namespace

SettledRegion SettledRegion::withCandidate(const QString& candidate, qint64 sinceMs) const {
  SettledRegion next = *this;
  next.candidateCell = candidate;
  next.candidateSinceMs = sinceMs;
  return next;
}

SettledRegion settleFix(const std::optional<SettledRegion>& current, qint64 nowMs, double lat, double lon) {
  const QString cell = locationBucket(lat, lon);
  if (!current || current->cell == cell) return anchoredAt(cell, lat, lon);

  if (distanceKm(lat, lon, current->anchorLat, current->anchorLon) >= kJumpKm) return anchoredAt(cell, lat, lon);

  const QString inset = locationBucket(towards(lat, current->anchorLat), towards(lon, current->anchorLon));
  if (inset != cell) return *current;

  if (current->candidateCell != cell) return current->withCandidate(cell, nowMs);

  const auto since = current->candidateSinceMs;
  if (!since || *since > nowMs || nowMs - *since < kConfirmAfterMs) return *current;
  return anchoredAt(cell, lat, lon);
}

SettledRegionNotifier::SettledRegionNotifier(PreferenceStore& prefs)
    : Notifier<std::optional<SettledRegion>>(std::nullopt), prefs_(prefs) {
  _restore();
}

void SettledRegionNotifier::_restore() {
  const auto cell = prefs_.getString(QString::fromLatin1(kCellKey));
  const auto lat = prefs_.getDouble(QString::fromLatin1(kLatKey));
  const auto lon = prefs_.getDouble(QString::fromLatin1(kLonKey));
  if (!cell || !lat || !lon) return;
  SettledRegion stored = anchoredAt(*cell, *lat, *lon);
  if (const auto& settled = state()) {
    stored = settleFix(stored, Clock::current().wallMillis(), settled->anchorLat, settled->anchorLon);
  }
  setState(stored);
}

void SettledRegionNotifier::apply(double lat, double lon) {
  const std::optional<SettledRegion> previous = state();
  SettledRegion next = settleFix(previous, Clock::current().wallMillis(), lat, lon);
  if (previous && next == *previous) return;
  const bool newCell = !previous || previous->cell != next.cell;
  setState(next);
  if (!newCell) return;
  PhoneDiagnosticLog::instance().add(
      QStringLiteral("SettledRegion"), QStringLiteral("commit"),
      Json{{"cell", next.cell.toStdString()}, {"from", previous ? Json(previous->cell.toStdString()) : Json(nullptr)}});
  (void)prefs_.setString(QString::fromLatin1(kCellKey), next.cell);
  (void)prefs_.setDouble(QString::fromLatin1(kLatKey), next.anchorLat);
  (void)prefs_.setDouble(QString::fromLatin1(kLonKey), next.anchorLon);
}

}  // namespace wendrake
