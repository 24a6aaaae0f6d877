// The voice engine's chunk path, in the same loop as a plain file doing the same
// work on the same bytes. The reported "ratio" is the path's time over the
// baseline's (target: at most 2 for both, flat from 1 to 16 MiB of spool).
//
// BM_AsrChunkIntake: one 3,200-byte microphone chunk through the streaming intake
// (onset check, spool append, frame building, the hot pump to a recording transport,
// an acknowledgement every 5 chunks), against writing the chunk to a QFile.
// BM_AsrColdReplay: after a resume, 60 chunks that have left the memory window read
// back from the spool, framed and sent, against reading the same 60 chunks from a
// plain file with QFile.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "paired_ratio.h"

#include "asr_client/src/asr_engine.h"
#include "asr_client/src/ports/file_audio_recorder.h"

namespace wendrake {
namespace {

using asr::AsrEngine;
using asr::AsrTransportChannel;
using asr::AsrTransportEvent;

constexpr int kChunkBytes = 3200;
constexpr int kAckEvery = 5;
constexpr int kReplayChunks = 60;

// Takes every frame the pump sends and keeps only their count and size.
class RecordingTransport final : public AsrTransportChannel {
 public:
  void sendText(const QByteArray& text) override { bytes += text.size(); }
  void sendBinary(const QByteArray& frame) override {
    ++frames;
    bytes += frame.size();
  }
  Subscription listen(Listener) override { return {}; }
  Future<void> ready() override {
    Completer<void> done;
    done.complete();
    return done.future();
  }
  QCoro::Task<void> close() override { co_return; }

  qint64 frames = 0;
  qint64 bytes = 0;
};

QByteArray speechChunk(int index) {
  QByteArray c(kChunkBytes, Qt::Uninitialized);
  for (int i = 0; i < kChunkBytes; i += 2) {
    const qint16 sample = qint16(((index * 131 + i * 17) % 2000) - 1000);
    c[i] = char(sample & 0xff);
    c[i + 1] = char((sample >> 8) & 0xff);
  }
  return c;
}

// An engine in the middle of a streaming dictation: a session, a spool, a ready
// protocol session on a recording transport.
struct StreamingEngine {
  explicit StreamingEngine(const QString& folder) : engine(options(folder)) {
    engine.startProtocolSession();
    begin();
  }

  static asr::AsrServiceOptions options(const QString& folder) {
    asr::AsrServiceOptions o;
    o.recorder = std::make_unique<asr::FileAudioRecorder>(folder + QStringLiteral("/none.wav"));
    o.spoolParent = folder;
    return o;
  }

  // A fresh spool and counters, as at the start of a dictation.
  void begin() {
    engine.session = std::make_shared<asr::DictationSession>(engine.sessionId);
    engine.openSpool(engine.sessionId);
    auto t = std::make_unique<RecordingTransport>();
    transport = t.get();
    engine.transport = std::move(t);
    engine.protocolReady = true;
    engine.nextSeqToSend = 0;
    engine.ackSeq.reset();
    engine.firstChunkSeen = true;
  }

  void intake(const QByteArray& chunk) {
    engine.onStreamingChunk(chunk);
    const std::uint64_t sent = engine.nextSeqToSend;
    if (sent % kAckEvery == 0 && sent > 0) {
      engine.onInbound(QStringLiteral(R"({"type":"ack","ackSeq":%1})").arg(sent - 1));
    }
  }

  AsrEngine engine;
  RecordingTransport* transport = nullptr;
};

void BM_AsrChunkIntake(benchmark::State& state) {
  const qint64 spoolBytes = state.range(0) * 1024 * 1024;
  QTemporaryDir dir;
  StreamingEngine streaming(dir.path());
  std::vector<QByteArray> chunks;
  for (int i = 0; i < 64; ++i) chunks.push_back(speechChunk(i));
  QFile plain(dir.path() + QStringLiteral("/plain.pcm"));
  plain.open(QIODevice::WriteOnly | QIODevice::Truncate);
  std::size_t next = 0;
  std::size_t plainNext = 0;
  bench::pairedLoop(
      state, [&] { streaming.intake(chunks[next++ % chunks.size()]); },
      [&] { plain.write(chunks[plainNext++ % chunks.size()]); }, 1,
      [&] {
        if (streaming.engine.bufferedBytes() + kChunkBytes <= spoolBytes) return;
        // Both start again empty once the spool holds the size under test.
        streaming.engine.disposeSpool();
        streaming.begin();
        plain.close();
        plain.open(QIODevice::WriteOnly | QIODevice::Truncate);
      });
  benchmark::DoNotOptimize(streaming.transport->bytes);
}
BENCHMARK(BM_AsrChunkIntake)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_AsrColdReplay(benchmark::State& state) {
  const qint64 spoolBytes = state.range(0) * 1024 * 1024;
  const int count = int(spoolBytes / kChunkBytes);
  QTemporaryDir dir;
  StreamingEngine streaming(dir.path());
  QFile plainOut(dir.path() + QStringLiteral("/plain.pcm"));
  plainOut.open(QIODevice::WriteOnly | QIODevice::Truncate);
  for (int i = 0; i < count; ++i) {
    const QByteArray c = speechChunk(i);
    streaming.engine.spool->append(c);
    plainOut.write(c);
  }
  streaming.engine.spool->flush();
  plainOut.close();
  QFile plain(plainOut.fileName());
  plain.open(QIODevice::ReadOnly);
  // The oldest chunks have left the memory window; a resume acknowledged up to
  // `from - 1` sends them again, as far as the window allows.
  const std::uint64_t hot = std::uint64_t(asr::AudioSpool::kHotLimitBytes / kChunkBytes);
  const std::uint64_t cold = std::uint64_t(count) - hot;
  std::uint64_t from = 0;
  std::size_t sink = 0;
  bench::pairedLoop(
      state,
      [&] {
        AsrEngine& e = streaming.engine;
        e.nextSeqToSend = from;
        e.ackSeq = from + kReplayChunks - asr::kDefaultAckWindow - 1;
        e.pumpPendingAudio();
      },
      [&] {
        plain.seek(qint64(from) * kChunkBytes);
        for (int i = 0; i < kReplayChunks; ++i) sink += std::size_t(plain.read(kChunkBytes).size());
      },
      1,
      [&] { from = (from + kReplayChunks) % (cold - kReplayChunks); });
  benchmark::DoNotOptimize(sink);
  if (streaming.transport->frames == 0) state.SkipWithError("nothing was replayed");
}
BENCHMARK(BM_AsrColdReplay)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
