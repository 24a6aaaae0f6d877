#pragma once
// The deployment's daemon shared secret, which tiles send as their daemon token when
// they connect straight to a daemon host and port. There is no built-in value.

#include <optional>

#include <QString>

namespace wendrake {

// WENDRAKE_DAEMON_SHARED_SECRET from the environment; none when unset or empty.
std::optional<QString> configuredDaemonSharedSecret();

}  // namespace wendrake
