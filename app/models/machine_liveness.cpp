#include "app/models/machine_liveness.h"

namespace wendrake {

QString machineLivenessName(MachineLiveness liveness) {
  switch (liveness) {
    case MachineLiveness::unknown: return QStringLiteral("unknown");
    case MachineLiveness::online: return QStringLiteral("online");
    case MachineLiveness::stale: return QStringLiteral("stale");
    case MachineLiveness::offline: return QStringLiteral("offline");
  }
  return QStringLiteral("unknown");
}

}  // namespace wendrake
