// Reading daemon frames: the frame reader and the MessagePack decoder over a stream
// of typical frames (screen checkpoints, acknowledgements, pongs), against a plain
// byte copy of the same stream. The "ratio" counter of the decode case is its time
// per stream over the copy's. Every case times its work and its baseline in the
// same loop.
//
// The reader alone takes the same stream in chunks of 1 B, 16 KiB and 64 KiB, and a
// 768 KB checkpoint in 16 KiB pieces ("ratio": its time over one plain copy of the
// same bytes). Read and decode of a 200x60 checkpoint and of a 5-row patch run
// against a bare msgpack-cxx unpack of the same payloads ("ratio": over the unpack).
//
// Then single hostile or huge frames, each decoded against a bare MessagePack unpack
// of the same bytes: "ratio" is the decode's time over the unpack's, and
// "peak_per_byte" / "base_peak_per_byte" the heap each needed at most, over the
// payload's size.
//
// Last, the whole path of a screen frame through a client and the persist of a
// 768 KB screen (see their section).
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include "paired_ratio.h"
#include "peak_memory.h"

#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_frame.h"
#include "app/services/daemon/daemon_message_decoder.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/daemon/frame_reader.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"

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

// The baseline of the stream cases: one plain copy of the same bytes.
struct PlainCopy {
  explicit PlainCopy(const QByteArray& input) : input(input), target(std::size_t(input.size())) {}
  void operator()() {
    std::memcpy(target.data(), input.constData(), target.size());
    benchmark::ClobberMemory();
  }
  const QByteArray& input;
  std::vector<char> target;
};

void BM_FrameReadAndDecode(benchmark::State& state) {
  const QByteArray& input = stream();
  PlainCopy copy(input);
  std::size_t decoded = 0;
  bench::pairedLoop(
      state,
      [&] {
        FrameReader reader;
        Subscription frames = reader.frames().listen([&decoded](const QByteArray& payload) {
          if (daemon::decodeInbound(payload).ok()) ++decoded;
        });
        reader.add(input);
      },
      copy);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * input.size());
  benchmark::DoNotOptimize(decoded);
}
BENCHMARK(BM_FrameReadAndDecode);

// Feeds `input` to a fresh reader in pieces of `chunk` bytes; returns the frames read.
std::size_t readInChunks(const QByteArray& input, qsizetype chunk) {
  FrameReader reader;
  std::size_t frames = 0;
  Subscription listening = reader.frames().listen([&frames](const QByteArray&) { ++frames; });
  for (qsizetype at = 0; at < input.size(); at += chunk) {
    reader.add(QByteArray::fromRawData(input.constData() + at, std::min(chunk, input.size() - at)));
  }
  return frames;
}

void BM_FrameReaderChunks(benchmark::State& state) {
  const QByteArray& input = stream();
  const auto chunk = static_cast<qsizetype>(state.range(0));
  PlainCopy copy(input);
  std::size_t frames = 0;
  bench::pairedLoop(state, [&] { frames = readInChunks(input, chunk); }, copy);
  state.SetLabel(std::to_string(chunk) + " B chunks");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * input.size());
  benchmark::DoNotOptimize(frames);
}
BENCHMARK(BM_FrameReaderChunks)->Arg(1)->Arg(16 * 1024)->Arg(64 * 1024);

const QByteArray& bigCheckpointFrame() {
  static const QByteArray frame = [] {
    std::string screen;
    while (screen.size() < 768 * 1024) screen += std::string(199, 'x') + "\n";
    screen.resize(768 * 1024);
    return frameOf(Json{{"type", "TerminalCheckpoint"}, {"pane_id", "%3"}, {"content", screen}, {"seq", 1},
                        {"stream_epoch", "e1"}, {"pane_width", 200}, {"pane_height", 3932}});
  }();
  return frame;
}

void BM_BigFrameIn16KiBPieces(benchmark::State& state) {
  const QByteArray& input = bigCheckpointFrame();
  PlainCopy copy(input);
  std::size_t frames = 0;
  bench::pairedLoop(state, [&] { frames = readInChunks(input, 16 * 1024); }, copy);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * input.size());
  benchmark::DoNotOptimize(frames);
}
BENCHMARK(BM_BigFrameIn16KiBPieces);

// A 200x60 screen of prompt-like rows, and a patch of 5 of its rows.
QByteArray screenPayload(bool patch) {
  const auto row = [](int y) {
    std::string text = "\x1b[32muser@box\x1b[0m:~/src/project$ make -j8 target_" + std::to_string(y);
    text.resize(200, ' ');
    return text;
  };
  if (!patch) {
    std::string screen;
    for (int y = 0; y < 60; ++y) screen += row(y) + (y + 1 < 60 ? "\n" : "");
    return daemon::packMessage(Json{{"type", "TerminalCheckpoint"}, {"pane_id", "%3"}, {"content", screen},
                                    {"seq", 10}, {"stream_epoch", "e1"}, {"journal_end", 4000}, {"pane_width", 200},
                                    {"pane_height", 60}, {"cursor_x", 12}, {"cursor_y", 59}, {"cursor_visible", true},
                                    {"content_hash", "abcdef"}});
  }
  Json rows = Json::array();
  for (int y = 55; y < 60; ++y) rows.push_back(Json{{"y", y}, {"text", row(y + 100)}});
  return daemon::packMessage(Json{{"type", "TerminalPatch"}, {"pane_id", "%3"}, {"seq", 11}, {"stream_epoch", "e1"},
                                  {"pane_width", 200}, {"pane_height", 60}, {"cursor_x", 3}, {"cursor_y", 59},
                                  {"patch_kind", "rows"}, {"rows", rows}, {"base_seq", 10},
                                  {"base_hash", "abcdef"}, {"content_hash", "fedcba"}});
}

const QByteArray& screenPayloadOf(int which) {
  static const QByteArray payloads[] = {screenPayload(false), screenPayload(true)};
  return payloads[which];
}

const char* const kScreenNames[] = {"200x60_checkpoint", "5_row_patch"};

// One reader for the whole run, as a client has one per connection: what is timed is
// reading and decoding each frame, not setting a reader up. The baseline is a bare
// msgpack-cxx unpack of the same payload.
void BM_ScreenReadAndDecode(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const QByteArray& payload = screenPayloadOf(which);
  const QByteArray framed = encodeFrameLocal(payload);
  state.SetLabel(kScreenNames[which]);
  std::size_t decoded = 0;
  FrameReader reader;
  Subscription frames = reader.frames().listen([&decoded](const QByteArray& payload) {
    if (daemon::decodeInbound(payload).ok()) ++decoded;
  });
  bench::pairedLoop(
      state, [&] { reader.add(framed); },
      [&] {
        msgpack::object_handle handle = msgpack::unpack(payload.constData(), static_cast<std::size_t>(payload.size()));
        benchmark::DoNotOptimize(handle.get().type);
      });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * framed.size());
  if (static_cast<benchmark::IterationCount>(decoded) != state.iterations()) state.SkipWithError("a frame was not decoded");
}

void registerScreenFrames() {
  for (int which = 0; which < 2; ++which) {
    benchmark::RegisterBenchmark("BM_ScreenReadAndDecode", BM_ScreenReadAndDecode)->Arg(which);
  }
}
const bool gScreenFramesRegistered = (registerScreenFrames(), true);

using Packer = msgpack::packer<msgpack::sbuffer>;

void packText(Packer& p, const std::string& text) {
  p.pack_str(static_cast<std::uint32_t>(text.size()));
  p.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
}

QByteArray payloadOf(const msgpack::sbuffer& buffer) {
  return QByteArray(buffer.data(), static_cast<qsizetype>(buffer.size()));
}

// A file answer with 80,000 integer keys beside its own fields.
QByteArray manyKeysPayload() {
  msgpack::sbuffer buffer;
  Packer p(buffer);
  constexpr std::uint32_t kKeys = 80'000;
  p.pack_map(kKeys + 3);
  packText(p, "type");
  packText(p, "FileMkdirResult");
  packText(p, "request_id");
  p.pack_uint32(7);
  for (std::uint32_t key = 0; key < kKeys; ++key) {
    p.pack_uint32(key);
    p.pack_uint32(key % 100);
  }
  packText(p, "path");
  packText(p, "/home/u/new");
  return payloadOf(buffer);
}

// A checkpoint whose links are a 16 MB list of nils: more than decoding may build.
QByteArray nilListPayload() {
  msgpack::sbuffer buffer;
  Packer p(buffer);
  constexpr std::uint32_t kItems = 16u << 20;
  p.pack_map(3);
  packText(p, "type");
  packText(p, "TerminalCheckpoint");
  packText(p, "pane_id");
  packText(p, "%1");
  packText(p, "terminal_links");
  p.pack_array(kItems);
  for (std::uint32_t i = 0; i < kItems; ++i) p.pack_nil();
  return payloadOf(buffer);
}

// Raw output as a 16 MB list of byte values, which decodes in full.
QByteArray byteListPayload() {
  msgpack::sbuffer buffer;
  Packer p(buffer);
  constexpr std::uint32_t kItems = 16u << 20;
  p.pack_map(3);
  packText(p, "type");
  packText(p, "VtBytes");
  packText(p, "pane_id");
  packText(p, "%1");
  packText(p, "data");
  p.pack_array(kItems);
  for (std::uint32_t i = 0; i < kItems; ++i) p.pack_uint8(static_cast<std::uint8_t>(i & 0x7f));
  return payloadOf(buffer);
}

const QByteArray& hugePayload(int which) {
  static const QByteArray payloads[] = {manyKeysPayload(), nilListPayload(), byteListPayload()};
  return payloads[which];
}

const char* const kHugeNames[] = {"80k_key_map", "16MB_nil_list", "16MB_byte_list"};

template <typename Work>
double peakPerByte(const QByteArray& payload, Work&& work) {
  bench::resetPeakMemory();
  work();
  return static_cast<double>(bench::peakMemorySinceReset()) / static_cast<double>(payload.size());
}

// Each iteration decodes the payload and unpacks it bare; "peak_per_byte" is the
// decode's heap at most over the payload's size, "base_peak_per_byte" the unpack's.
void BM_Decode(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const QByteArray& payload = hugePayload(which);
  bool ok = false;
  const auto decode = [&] {
    auto decoded = daemon::decodeInbound(payload);
    ok = decoded.ok();
    benchmark::DoNotOptimize(decoded);
  };
  const auto unpack = [&] {
    msgpack::object_handle handle = msgpack::unpack(payload.constData(), static_cast<std::size_t>(payload.size()));
    benchmark::DoNotOptimize(handle.get().type);
  };
  bench::pairedLoop(state, decode, unpack);
  state.SetLabel(std::string(kHugeNames[which]) + (ok ? " decoded" : " refused"));
  state.counters["peak_per_byte"] = peakPerByte(payload, decode);
  state.counters["base_peak_per_byte"] = peakPerByte(payload, unpack);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * payload.size());
}

void registerHugeFrames() {
  for (int which = 0; which < 3; ++which) {
    benchmark::RegisterBenchmark("BM_Decode", BM_Decode)->Arg(which)->Unit(benchmark::kMillisecond);
  }
}
const bool gHugeFramesRegistered = (registerHugeFrames(), true);

}  // namespace
}  // namespace wendrake

// ---- The frame path and the persist of a screen ----
//
// The whole path of a screen frame through a client (decode, usage, apply onto the
// cached state, cache, publish) for a 200x60 checkpoint, a 5-row patch and an append
// patch, against daemon::decodeInbound alone on the same payloads ("ratio"). Before
// each patch the cached base is put back, so every patch applies onto the same state.
// Then the persist of a 768 KB screen (JSON encode and file write) against writing
// the same bytes to a file ("ratio").

namespace wendrake::frame_path_bench {
namespace {

std::string promptRow(int y) {
  std::string text = "\x1b[32muser@box\x1b[0m:~/src/project$ make -j8 target_" + std::to_string(y);
  text.resize(200, ' ');
  return text;
}

Json stateFields(const char* type) {
  return Json{{"type", type}, {"pane_id", "%3"}, {"seq", 10}, {"stream_epoch", "e1"}, {"journal_end", 4000},
              {"pane_width", 200}, {"pane_height", 60}, {"cursor_x", 12}, {"cursor_y", 59},
              {"cursor_visible", true}, {"content_hash", "abcdef"}};
}

QByteArray pathPayload(int which) {
  if (which == 0) {
    std::string screen;
    for (int y = 0; y < 60; ++y) screen += promptRow(y) + (y + 1 < 60 ? "\n" : "");
    Json map = stateFields("TerminalCheckpoint");
    map["content"] = screen;
    return daemon::packMessage(map);
  }
  Json map = stateFields("TerminalPatch");
  map["base_seq"] = 10;
  map["base_hash"] = "abcdef";
  if (which == 1) {
    Json rows = Json::array();
    for (int y = 55; y < 60; ++y) rows.push_back(Json{{"y", y}, {"text", promptRow(y + 100)}});
    map["patch_kind"] = "rows";
    map["rows"] = rows;
  } else {
    map["patch_kind"] = "append";
    map["suffix"] = "\r\n\x1b[1mok\x1b[0m 42 files";
  }
  return daemon::packMessage(map);
}

const QByteArray& pathPayloadOf(int which) {
  static const QByteArray payloads[] = {pathPayload(0), pathPayload(1), pathPayload(2)};
  return payloads[which];
}

// The client sweeps its cached screens when made: keep it off the user's folders.
class ScopedBenchFolders {
 public:
  ScopedBenchFolders() : previous_(AppFolders::overriddenRoot()) { AppFolders::overrideRoot(root_.path()); }
  ~ScopedBenchFolders() { AppFolders::overrideRoot(previous_); }
  ScopedBenchFolders(const ScopedBenchFolders&) = delete;
  ScopedBenchFolders& operator=(const ScopedBenchFolders&) = delete;

 private:
  QTemporaryDir root_;
  QString previous_;
};

const char* const kPathNames[] = {"200x60_checkpoint", "5_row_patch", "append_patch"};

// Each iteration takes the frame through the client and decodes it alone.
void BM_FramePath(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const QByteArray& payload = pathPayloadOf(which);
  state.SetLabel(kPathNames[which]);
  const LogSink previous = setConsoleSink([](LogLevel, const QString&) {});
  const ScopedBenchFolders folders;
  QTemporaryDir folder;
  DaemonClient client;
  DaemonClientImpl& d = DaemonClientImpl::of(client);
  d.screenCache.setStore(std::make_unique<DaemonScreenCacheStore>(folder.path()));
  d.connectionId = QStringLiteral("c1");
  d.attachedPaneId = QStringLiteral("%3");
  std::int64_t usageBytes = 0;
  d.sinks.recordUsage = [&usageBytes](UsageCategory, qint64 rx, qint64) { usageBytes += rx; };
  d.sinks.terminalUsage = [&usageBytes](const DaemonTerminalUsage& u) { usageBytes += u.contentBytes; };
  std::size_t published = 0;
  std::size_t decoded = 0;
  Subscription output = client.outputStream().listen([&published](const TerminalContent&) { ++published; });
  // The patches' base: the checkpoint's screen.
  d.inbound.onFrame(pathPayloadOf(0));
  const QString key = DaemonScreenCache::cacheKey(QStringLiteral("c1"), QStringLiteral("%3"));
  const DaemonCachedTerminalState base = *d.screenCache.cachedState(key);
  bench::pairedLoop(
      state,
      [&] {
        if (which != 0) d.screenCache.cacheTerminalState(key, base);
        d.inbound.onFrame(payload);
      },
      [&] {
        if (daemon::decodeInbound(payload).ok()) ++decoded;
      });
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (static_cast<benchmark::IterationCount>(published) < state.iterations()) state.SkipWithError("a frame was not applied");
  benchmark::DoNotOptimize(usageBytes);
  benchmark::DoNotOptimize(decoded);
  d.screenCache.cancelPersistTimers();
  setConsoleSink(previous);
}

void registerFramePath() {
  for (int which = 0; which < 3; ++which) {
    benchmark::RegisterBenchmark("BM_FramePath", BM_FramePath)->Arg(which);
  }
}
const bool gFramePathRegistered = (registerFramePath(), true);

// A 768 KB screen of prompt rows: what the persist writes.
DaemonCachedTerminalState bigScreenState() {
  QString text;
  for (int y = 0; text.size() < 768 * 1024; ++y) text += QString::fromStdString(promptRow(y)) + u'\n';
  text.truncate(768 * 1024);
  TerminalContentFields fields;
  fields.connectionId = QStringLiteral("c1");
  fields.content = text;
  fields.paneId = QStringLiteral("%3");
  fields.terminalSeq = 10;
  fields.contentHash = QStringLiteral("abcdef");
  return {TerminalContent(std::move(fields)), 10, 4000, QStringLiteral("e1"), 1700000000000};
}

// Each iteration persists the screen and writes the same bytes to a plain file.
void BM_PersistScreen(benchmark::State& state) {
  const LogSink previous = setConsoleSink([](LogLevel, const QString&) {});
  const ScopedBenchFolders folders;
  QTemporaryDir folder;
  DaemonClient client;
  DaemonClientImpl& d = DaemonClientImpl::of(client);
  d.screenCache.setStore(std::make_unique<DaemonScreenCacheStore>(folder.path()));
  const QString key = DaemonScreenCache::cacheKey(QStringLiteral("c1"), QStringLiteral("%3"));
  const DaemonCachedTerminalState screen = bigScreenState();
  const std::string bytes = screen.toJson().dump();
  QTemporaryDir plainFolder;
  const QString path = QDir(plainFolder.path()).filePath(QStringLiteral("plain.json"));
  bench::pairedLoop(
      state, [&] { d.screenCache.persistNow(key, screen); },
      [&] {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) state.SkipWithError("cannot write");
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        file.close();
      });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
  if (d.screenCache.store().fileNames().size() != 1) state.SkipWithError("nothing persisted");
  setConsoleSink(previous);
}
BENCHMARK(BM_PersistScreen);

}  // namespace
}  // namespace wendrake::frame_path_bench
