#include "app/services/daemon/daemon_frame.h"

#include <exception>

#include "app/native_core/native_core_bridge.h"

namespace wendrake {

const NativeFrameEncoder& nativeFrameEncoder() {
  static const NativeFrameEncoder encoder = [](const QByteArray& payload) {
    // A bridge that is not initialised, or a library that fails, leaves the framing to us.
    // Asked first rather than caught: a throw per message costs more than the framing.
    if (!NativeCoreBridge::instance().isInitialised()) return Result<QByteArray, QString>(fail(QString()));
    try {
      return Result<QByteArray, QString>(NativeCoreBridge::instance().encodePhoneFrame(payload));
    } catch (const std::exception& error) {
      return Result<QByteArray, QString>(fail(QString::fromUtf8(error.what())));
    }
  };
  return encoder;
}

QByteArray encodeFrame(const QByteArray& payload, const NativeFrameEncoder& native) {
  if (native) {
    Result<QByteArray, QString> framed = native(payload);
    if (framed.ok() && !framed.value().isEmpty()) return std::move(framed).value();
  }
  return encodeFrameLocal(payload);
}

QByteArray encodeFrameLocal(const QByteArray& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  QByteArray frame;
  frame.reserve(kDaemonFrameHeaderBytes + payload.size());
  frame.append(static_cast<char>(kDaemonFrameVersion));
  frame.append(static_cast<char>((n >> 24) & 0xFF));
  frame.append(static_cast<char>((n >> 16) & 0xFF));
  frame.append(static_cast<char>((n >> 8) & 0xFF));
  frame.append(static_cast<char>(n & 0xFF));
  frame.append(payload);
  return frame;
}

}  // namespace wendrake
