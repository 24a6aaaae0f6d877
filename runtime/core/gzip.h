#pragma once
// gzip streams (RFC 1952: the standard header and CRC-32 trailer) over zlib.

#include <optional>

#include <QByteArray>

namespace wendrake {

inline constexpr int kGzipDefaultLevel = 6;

// Never fails for an in-memory input.
QByteArray gzipCompress(const QByteArray& data, int level = kGzipDefaultLevel);
// None when `data` is not one complete gzip stream, or would inflate past `maxBytes`.
std::optional<QByteArray> gzipDecompress(const QByteArray& data, qint64 maxBytes = qint64(1) << 30);

}  // namespace wendrake
