#pragma once
// What closing or launching work on a pane reaches of the hub, each read at the
// moment it is used.

#include <functional>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

struct HubPaneCalls {
  // The hub node that runs the connection's daemon, by the hub's current tree; none
  // or empty when the hub does not know it.
  std::function<std::optional<QString>(const QString& connectionId)> daemonTarget;
  // The routine's result object, or none; the hub's own time-out unless one is given.
  std::function<QCoro::Task<std::optional<Json>>(Json input, QString routineId, std::optional<Millis> timeout)>
      runRoutine;
  // Fetches the hub's tree anew; its answer lands in the hub's state.
  std::function<QCoro::Task<void>()> refreshTree;
};

}  // namespace wendrake
