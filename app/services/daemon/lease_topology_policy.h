#pragma once
// How the daemon's lease vocabulary reads for a viewport: which refusals and lease
// changes mean that another viewport controls the pane.

#include <QString>

namespace wendrake {

struct LeaseTopologyPolicy {
  // A refused resize for one of these reasons: the pane is controlled elsewhere.
  static bool refusalMeansFollowing(const QString& reason) {
    return reason == QLatin1String("following") || reason == QLatin1String("leased-by-other") ||
           reason == QLatin1String("locally-controlled");
  }
  // The lease was taken over; this viewport now follows.
  static bool releasedByTakeover(const QString& reason, const QString& status) {
    return status == QLatin1String("released") &&
           (reason == QLatin1String("force-taken") || reason == QLatin1String("desktop-reclaimed"));
  }
  // The lease ended because the pane layout changed; this viewport no longer follows.
  static bool releasedByTopologyChange(const QString& reason, const QString& status) {
    return status == QLatin1String("released") && reason == QLatin1String("topology-changed");
  }
};

}  // namespace wendrake
