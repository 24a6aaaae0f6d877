#pragma once
// The settled region: a 0.1-degree cell that follows the fixes, changing at once after
// a move of 50 km or more and otherwise only after a fix well inside a new cell has
// been confirmed at least 12 minutes later. Locale targets take their coordinates
// from its anchor, never from the latest fix.

#include <optional>

#include <QString>

#include "runtime/providers/notifier.h"

namespace wendrake {

class PreferenceStore;

struct SettledRegion {
  QString cell;
  double anchorLat = 0;
  double anchorLon = 0;
  std::optional<QString> candidateCell;
  std::optional<qint64> candidateSinceMs;  // wall time the candidate was first seen

  SettledRegion withCandidate(const QString& cell, qint64 sinceMs) const;
  bool operator==(const SettledRegion&) const = default;
};

// The settling rule, for the current region (or none), the wall time now and a fix.
SettledRegion settleFix(const std::optional<SettledRegion>& current, qint64 nowMs, double lat, double lon);

class SettledRegionNotifier final : public Notifier<std::optional<SettledRegion>> {
 public:
  static constexpr const char* kCellKey = "settled_region_cell";
  static constexpr const char* kLatKey = "settled_region_lat";
  static constexpr const char* kLonKey = "settled_region_lon";

  // Starts from the stored region; `prefs` must outlive the holder.
  explicit SettledRegionNotifier(PreferenceStore& prefs);

  // Settles one fix; a new cell is logged and stored, anything else only published.
  void apply(double lat, double lon);

 private:
  void _restore();

  PreferenceStore& prefs_;
};

}  // namespace wendrake
