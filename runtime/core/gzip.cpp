/*
 * Compresses and decompresses whole byte arrays in memory with zlib. Compression reserves its
 * largest possible output and makes a single deflate call; decompression inflates through a fixed
 * stack buffer and checks the growing result against a limit. A zlib error gives an empty array
 * from the first and none from the second.
 */
#include "runtime/core/gzip.h"

#include <zlib.h>

namespace wendrake {
namespace {

// windowBits 15 plus 16 selects the gzip wrapper instead of zlib's own.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kGzipChunk = 64 * 1024;

}  // namespace

QByteArray gzipCompress(const QByteArray& data, int level) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  QByteArray out;
  // deflateBound() gives the worst-case size for this stream's settings, so the one Z_FINISH call
  // below has room to end the stream.
  out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  const auto written = static_cast<qsizetype>(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return {};
  out.resize(written);
  return out;
}

std::optional<QByteArray> gzipDecompress(const QByteArray& data, qint64 maxBytes) {
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  stream.avail_in = static_cast<uInt>(data.size());
  QByteArray out;
  char chunk[kGzipChunk];
  int rc = Z_OK;
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = kGzipChunk;
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(chunk, kGzipChunk - static_cast<qsizetype>(stream.avail_out));
    // Checked after each chunk, so the result passes the limit by at most 64 KiB before it is
    // dropped; exactly maxBytes is accepted.
    if (out.size() > maxBytes) {
      rc = Z_MEM_ERROR;
      break;
    }
    // Unused room in the chunk shows that zlib holds no more output, and without input none can
    // come. After a full chunk the loop goes on, as output may still be waiting.
    if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      rc = Z_DATA_ERROR;  // truncated
      break;
    }
  }
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace wendrake
