// The daemon frame reader and the MessagePack decoder on arbitrary bytes. The first
// byte picks how the rest is chunked, so frame boundaries fall anywhere; every
// complete payload is decoded, and the whole input is also decoded as one payload.
#include <cstddef>
#include <cstdint>

#include "app/services/daemon/daemon_message_decoder.h"
#include "app/services/daemon/frame_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wendrake;
  if (size == 0) return 0;
  const std::size_t chunk = static_cast<std::size_t>(data[0] % 16) + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;

  // A limit at the largest input keeps the reader's refusal path as reachable as its
  // reading path, and lets whole large frames through it.
  FrameReader reader(1 << 20);
  std::size_t decoded = 0;
  Subscription frames = reader.frames().listen([&decoded](const QByteArray& payload) {
    if (daemon::decodeInbound(payload).ok()) ++decoded;
  });
  for (std::size_t at = 0; at < length; at += chunk) {
    reader.add(QByteArray(bytes + at, static_cast<qsizetype>(std::min(chunk, length - at))));
  }
  (void)daemon::decodeInbound(QByteArray(bytes, static_cast<qsizetype>(length)));
  return 0;
}
