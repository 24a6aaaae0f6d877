#pragma once
// Pieces of connecting over one planned route attempt that need no client: the
// hub proxy's request headers and the route status bookkeeping, which matches each
// row to its attempt by the attempt's serial.

#include <functional>
#include <optional>

#include <QString>

#include "app/services/daemon/daemon_records.h"
#include "runtime/net/http_headers.h"

namespace wendrake {

struct DaemonRouteAttempt;
struct DaemonRoutePlan;

// "Authorization: Bearer <token>" when the token is not empty, and
// "X-Wendrake-Workspace-Id" (unchanged, not trimmed) when the id is not empty; none
// when neither applies.
std::optional<HttpHeaders> daemonProxyHeaders(const std::optional<QString>& accountToken,
                                              const std::optional<QString>& workspaceId);

// The status of a freshly recorded plan: its target, policy value, summary and one
// planned row per attempt.
DaemonRouteStatus daemonRouteStatusForPlan(const DaemonRoutePlan& plan);

// The status with the row of `attempt` updated, or none when there is no plan or no
// row of that attempt (nothing to publish).
std::optional<DaemonRouteStatus> updatedDaemonRouteStatus(
    const DaemonRouteStatus& status, const DaemonRouteAttempt& attempt,
    const std::function<DaemonRouteAttemptStatus(const DaemonRouteAttemptStatus&)>& update);

}  // namespace wendrake
