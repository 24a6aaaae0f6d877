// Intake of each PCM chunk of a streaming dictation.
#include <cmath>
#include <cstdlib>

#include <QtEndian>

#include "asr_client/src/asr_engine.h"
#include "runtime/async/spawn.h"

namespace wendrake::asr {
namespace {

constexpr double kSpeechAmplitude = 220;
constexpr double kSpeechOverFloor = 3;
constexpr int kOnsetSampleStride = 64;  // bytes: every 32nd sample

}  // namespace

// Compares the mean absolute amplitude of a chunk with a fixed threshold and the noise floor. A
// floor of 100 asks for more than 300; a floor of 50 would ask for 150, so the fixed 220 decides.
// Quiet chunks feed the floor, and the first loud one ends detection.
void AsrEngine::detectSpeechOnset(const QByteArray& chunk) {
  if (speechOnsetAt || chunk.size() < 2) return;
  double sum = 0;
  int count = 0;
  for (qsizetype at = 0; at + 1 < chunk.size(); at += kOnsetSampleStride) {
    sum += std::abs(int(qFromLittleEndian<qint16>(chunk.constData() + at)));
    ++count;
  }
  const double mean = sum / count;
  if (mean > kSpeechAmplitude && (!noiseFloor || mean > kSpeechOverFloor * *noiseFloor)) {
    speechOnsetAt = now();
    return;
  }
  // A running mean: a floor of 100 over 3 chunks and a new mean of 140 give (300 + 140) / 4 = 110.
  noiseFloor = noiseFloor ? (*noiseFloor * noiseCount + mean) / (noiseCount + 1) : mean;
  ++noiseCount;
}

// The newest chunk weighs a quarter: an average of 3200 followed by 6400 gives 4000. ackWindow()
// divides by this.
void AsrEngine::noteChunkSize(qint64 size) { chunkBytes = chunkBytes ? (*chunkBytes * 3 + size) / 4 : size; }

void AsrEngine::onStreamingChunk(const QByteArray& chunk) {
  const std::shared_ptr<DictationSession> s = session;
  if (!s) return;
  if (!firstChunkSeen) {
    firstChunkSeen = true;
    captureStartedAt = now();
    s->markCapturing();
    log("info", "asr.capture", "first_pcm_chunk",
        {{"bytes", chunk.size()},
         {"mode", "streaming"},
         {"tap_to_first_pcm_ms", (now() - tapAt).count()},
         {"transport", name(s->transportState())},
         {"ep", ep()}});
    console(QStringLiteral("mic: first PCM chunk (%1 bytes)").arg(chunk.size()));
    if (callbacks.onCaptureActive) callbacks.onCaptureActive();
    // The callback may have ended or replaced the dictation, and this chunk must not enter another
    // one's spool.
    if (session != s) return;
  }
  detectSpeechOnset(chunk);
  noteChunkSize(chunk.size());
  if (appendLocalAudioChunk(chunk)) {
    s->noteChunkAccepted();
  } else {
    s->noteChunkRejected();
  }
  if (spoolAtCeiling()) {
    finalizeAtCeiling([this] { spawn(stopStreaming(), "speech stop at ceiling"); });
    return;
  }
  scheduleNoPartialFailoverWatchdog(false);
  if (callbacks.onAudioProgress) {
    const qint64 buffered = bufferedBytes();
    callbacks.onAudioProgress(chunk.size(), buffered, qint64(capturedChunkCount()), audioMillis(buffered));
    if (session != s) return;
  }
  pumpPendingAudio();
}

}  // namespace wendrake::asr
