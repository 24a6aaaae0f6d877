#pragma once
// Built-in hub endpoint values.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "runtime/clock/clock.h"

namespace wendrake {

// The built-in hub WebSocket address, a "wss://" address whose path is "/ws"; set
// by the build (WENDRAKE_DEFAULT_HUB_URL).
QString defaultHubUrl();
// Tests: stands in for the built-in address (none: the build's own again), so a
// test can listen where the built-in address points.
void setDefaultHubUrlForTesting(std::optional<QString> url);

// The hub address for a settings override: the override when set and not empty,
// else the built-in one. A plain "ws://" or "http://" override to a host that is not
// loopback is ignored (the built-in address stays in force).
QString effectiveHubUrl(const std::optional<QString>& override);

// Discovery hook the hub connect awaits first; this system finds no hub that way.
QCoro::Task<std::optional<QString>> discoverHub(Millis timeout = Millis(4'000));

}  // namespace wendrake
