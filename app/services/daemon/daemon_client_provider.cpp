#include "app/services/daemon/daemon_client_provider.h"

namespace wendrake {

QString daemonAccentHex(qint64 argb) {
  return QStringLiteral("%1").arg(static_cast<quint32>(argb) & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

}  // namespace wendrake
