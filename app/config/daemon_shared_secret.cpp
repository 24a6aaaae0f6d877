/*
 * Reads the environment at each call and treats an empty variable like an unset one.
 */
#include "app/config/daemon_shared_secret.h"

#include <QtGlobal>

namespace wendrake {

std::optional<QString> configuredDaemonSharedSecret() {
  const QString value = qEnvironmentVariable("WENDRAKE_DAEMON_SHARED_SECRET");
  if (value.isEmpty()) return std::nullopt;
  return value;
}

}  // namespace wendrake
