#pragma once
// The daemon wire frame: a version byte (1), the payload length as four big-endian
// bytes, then the payload, one MessagePack map.

#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QString>

#include "runtime/core/result.h"

namespace wendrake {

inline constexpr std::uint8_t kDaemonFrameVersion = 1;
inline constexpr qsizetype kDaemonFrameHeaderBytes = 5;
// A declared length above this closes the link: no daemon message comes near it, and
// a garbled header must not make the reader wait for, and buffer, gigabytes.
inline constexpr qint64 kMaxDaemonFramePayload = 64LL * 1024 * 1024;

// Frames one payload in the native core library, when it is there. An empty buffer or
// a failure means "build it yourself".
using NativeFrameEncoder = std::function<Result<QByteArray, QString>(const QByteArray& payload)>;

// The native core library's encoder as the process has it.
const NativeFrameEncoder& nativeFrameEncoder();

// The frame for one payload: the native encoder's, else the built-in one's. Both give
// the same bytes.
QByteArray encodeFrame(const QByteArray& payload, const NativeFrameEncoder& native = nativeFrameEncoder());
QByteArray encodeFrameLocal(const QByteArray& payload);

}  // namespace wendrake
