#pragma once
// The one reading of the daemon's viewport-lease texts, shared by the daemon client,
// the session and the terminal screen: which attaches take control, which lease
// changes and resize refusals mean that another viewport controls the pane. Every
// comparison is exact and case-sensitive; an absent text never matches.

#include <optional>

#include <QString>

namespace wendrake {

struct LeaseTopologyPolicy {
  // An attach or switch for this reason asks for the pane's lease.
  static bool attachReasonTakesControl(const QString& reason) {
    return reason == QLatin1String("initial") || reason == QLatin1String("pane-switch") ||
           reason == QLatin1String("pane-reselect") || reason == QLatin1String("pane-address") ||
           reason == QLatin1String("pane-address-reselect") || reason == QLatin1String("superseded-by-focus");
  }
  // The lease ended because the pane layout changed; this viewport no longer follows.
  static bool releasedByTopologyChange(const QString& status, const std::optional<QString>& reason) {
    return status == QLatin1String("released") && reason == QLatin1String("topology-changed");
  }
  // The lease was taken over; this viewport now follows.
  static bool releasedByTakeover(const QString& status, const std::optional<QString>& reason) {
    return status == QLatin1String("released") &&
           (reason == QLatin1String("force-taken") || reason == QLatin1String("desktop-reclaimed"));
  }
  // Another viewport controls the pane.
  static bool stateMeansDisplaced(const QString& status, const std::optional<QString>& reason) {
    return status == QLatin1String("following") || releasedByTakeover(status, reason);
  }
  // A refused resize for one of these reasons: the pane is controlled elsewhere.
  static bool refusalMeansFollowing(const QString& reason) {
    return reason == QLatin1String("following") || reason == QLatin1String("leased-by-other") ||
           reason == QLatin1String("locally-controlled");
  }
  // After a release for this reason the old lease cannot be renewed; a new one is asked.
  static bool takingControlRequiresFreshLease(const std::optional<QString>& lastReleaseReason) {
    return lastReleaseReason == QLatin1String("topology-changed");
  }
};

}  // namespace wendrake
