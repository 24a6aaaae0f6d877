/*
 * Serves one process-wide bridge, built on first use, whose phone frame encoding fails for any
 * payload.
 */
#include "app/services/daemon/native_core_bridge.h"

namespace wendrake {

NativeCoreBridge& NativeCoreBridge::instance() {
  static NativeCoreBridge bridge;
  return bridge;
}

Result<QByteArray, QString> NativeCoreBridge::encodePhoneFrame(const QByteArray&) const {
  return fail(QStringLiteral("native core library missing"));
}

}  // namespace wendrake
