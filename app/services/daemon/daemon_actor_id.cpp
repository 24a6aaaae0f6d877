// The input actor id: 32-bit FNV-1a of the stable id's UTF-8 bytes, never 0 for a
// non-empty id.
#include "app/services/daemon/daemon_client.h"

namespace wendrake {

quint32 DaemonClient::actorIdFromStableId(const QString& stableId) {
  if (stableId.isEmpty()) return 0;
  quint32 hash = 2166136261u;
  for (const char byte : stableId.toUtf8()) {
    hash ^= static_cast<quint8>(byte);
    hash *= 16777619u;
  }
  return hash == 0 ? 1 : hash;
}

}  // namespace wendrake
