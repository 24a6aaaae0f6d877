#pragma once
// The coarse location: obtained from the platform when needed and allowed, the last
// fix remembered across runs ("loc_last_lat", "loc_last_lon", "loc_last_fix_at").
// Every platform failure ends in a diagnostic line and a state with `requested` set;
// nothing is raised to callers.

#include <optional>

#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class LocationPlatform;
class PreferenceStore;

struct LocationState {
  static constexpr qint64 kStaleAfterMs = 15 * 60 * 1000;

  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<qint64> lastFixAtMs;  // wall time of the last fix
  bool permissionDenied = false;      // nothing obtained and no earlier fix
  bool requested = false;             // asked for during this run

  struct Changes {
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<qint64> lastFixAtMs;
    std::optional<bool> permissionDenied;
    std::optional<bool> requested;
  };
  LocationState copyWith(const Changes& changes) const;

  bool hasCoordinates() const { return latitude && longitude; }
  // No fix time, or more than 15 minutes since it (at the runtime clock).
  bool isStale() const;
  bool isStaleAt(qint64 nowMs) const;

  bool operator==(const LocationState&) const = default;
};

class LocationNotifier final : public Notifier<LocationState> {
 public:
  static constexpr const char* kLatKey = "loc_last_lat";
  static constexpr const char* kLonKey = "loc_last_lon";
  static constexpr const char* kFixAtKey = "loc_last_fix_at";
  static constexpr Millis kPositionTimeLimit{12000};

  // Takes the stored fix at once; both must outlive the holder.
  LocationNotifier(LocationPlatform& platform, PreferenceStore& prefs);

  // Obtains a fix unless a fresh one is held; returns at once while another runs.
  QCoro::Task<void> ensure();

  AliveToken aliveToken() const { return alive_.token(); }

 private:
  QCoro::Task<void> _ensure();

  LocationPlatform& platform_;
  PreferenceStore& prefs_;
  bool busy_ = false;
  AliveFlag alive_;
};

}  // namespace wendrake
