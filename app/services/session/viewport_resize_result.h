#pragma once
// What a pane resize of the session service answers: the daemon's own result, or a
// local refusal ("daemon-unavailable", "daemon-attach-target-mismatch",
// "daemon-attach-pending", "daemon-projection-unsupported") with applied false.

#include "app/services/daemon/daemon_records.h"

namespace wendrake {

using ViewportResizeResult = DaemonViewportResizeResult;

}  // namespace wendrake
