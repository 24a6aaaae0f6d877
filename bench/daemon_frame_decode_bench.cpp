// Reading daemon frames: the frame reader and the MessagePack decoder over a stream
// of typical frames (screen checkpoints, acknowledgements, pongs), against a plain
// byte copy of the same stream. The "ratio" counter of the decode case is its time
// per stream over the copy's.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/services/daemon/daemon_frame.h"
#include "app/services/daemon/daemon_message_decoder.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/daemon/frame_reader.h"

namespace wendrake {
namespace {

QByteArray frameOf(const Json& map) { return encodeFrameLocal(daemon::packMessage(map)); }

const QByteArray& stream() {
  static const QByteArray bytes = [] {
    std::string screen;
    for (int row = 0; row < 24; ++row) {
      screen += "\x1b[32muser@box\x1b[0m:~/src$ ls -la " + std::to_string(row) + std::string(40, ' ') + "\n";
    }
    QByteArray out;
    for (int i = 0; i < 200; ++i) {
      out += frameOf(Json{{"type", "TerminalCheckpoint"}, {"pane_id", "%3"}, {"content", screen}, {"seq", i + 1},
                          {"stream_epoch", "e1"}, {"journal_end", 1000 + i}, {"pane_width", 80}, {"pane_height", 24},
                          {"cursor_x", 12}, {"cursor_y", 23}, {"cursor_visible", true}, {"content_hash", "abcdef"}});
      out += frameOf(Json{{"type", "InputAck"}, {"client_seq", i + 1}, {"delivery_id", "op:1-2"}, {"kind", "written"}});
      out += frameOf(Json{{"type", "Pong"}, {"seq", i}});
    }
    return out;
  }();
  return bytes;
}

double gCopyNanos = 0;

void BM_PlainCopy(benchmark::State& state) {
  const QByteArray& input = stream();
  std::vector<char> target(static_cast<std::size_t>(input.size()));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::memcpy(target.data(), input.constData(), target.size());
    benchmark::ClobberMemory();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  gCopyNanos = std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * input.size());
}
BENCHMARK(BM_PlainCopy);

void BM_FrameReadAndDecode(benchmark::State& state) {
  const QByteArray& input = stream();
  std::size_t decoded = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    FrameReader reader;
    Subscription frames = reader.frames().listen([&decoded](const QByteArray& payload) {
      if (daemon::decodeInbound(payload).ok()) ++decoded;
    });
    reader.add(input);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double nanos = std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
  if (gCopyNanos > 0) state.counters["ratio"] = nanos / gCopyNanos;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * input.size());
  benchmark::DoNotOptimize(decoded);
}
BENCHMARK(BM_FrameReadAndDecode);

}  // namespace
}  // namespace wendrake
