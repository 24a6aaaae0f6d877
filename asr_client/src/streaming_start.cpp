// Starting a streaming dictation.
#include <QSysInfo>

#include "asr_client/src/asr_engine.h"
#include "runtime/async/spawn.h"

namespace wendrake::asr {

// Starts a streaming dictation: refuses it when one is running or the microphone is not permitted,
// abandons a session still finalizing, then opens the microphone and spawns the connection.
// Capture does not wait for the network, so startStreaming returns true once the microphone stream
// is attached, whether or not an endpoint answers. A co_await may let the engine go or another
// start take over, so the code after it checks the token and, once a session exists, that it is
// still the current one.
void AsrEngine::resetDictation() {
  partialText.clear();
  gotFinal = false;
  awaitingFinal = false;
  latencyRecorded = false;
  captureStartedAt.reset();
  stopRequestedAt.reset();
  firstPartialMs.reset();
  finalizeMs.reset();
  finalSource.reset();
  transportReadyAt.reset();
  speechOnsetAt.reset();
  noiseFloor.reset();
  noiseCount = 0;
  chunkBytes.reset();
  // Timer callbacks keep the generation they were armed with, so one left from the previous
  // dictation finds a different number and returns.
  ++generation;
  recoveryDeadline.stop();
  cancelNoPartialFailoverWatchdog();
  failoverAttempts = 0;
  deferredDropReason.reset();
  firstChunkSeen = false;
}

// Only logs and answers, changing no engine state, so the caller can simply return on false.
QCoro::Task<bool> AsrEngine::admitStart(const char* rejectedEvent, const char* permissionEvent) {
  const AliveToken token = alive.token();
  if (isRecording || disposed) {
    log("warn", "asr.capture", rejectedEvent, {{"reason", "already_recording"}});
    co_return false;
  }
  const bool granted = co_await recorder->hasPermission();
  if (!token) co_return false;
  log("info", "asr.capture", permissionEvent, {{"granted", granted}});
  if (!granted) {
    log("warn", "asr.capture", rejectedEvent, {{"reason", "mic_permission_denied"}});
    co_return false;
  }
  // Another start may have won while the permission was asked.
  if (isRecording) {
    log("warn", "asr.capture", rejectedEvent, {{"reason", "already_recording"}});
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> AsrEngine::startStreaming(std::optional<QString> ctx, std::optional<QString> path) {
  const AliveToken token = alive.token();
  log("info", "asr.capture", "stream_start_requested",
      {{"platform", QSysInfo::productType().toStdString()},
       {"already_recording", isRecording},
       {"has_context", ctx && !ctx->isEmpty()},
       {"save_path", lastPathComponent(path)}});
  const bool admitted = co_await admitStart("stream_start_rejected", "mic_permission_checked");
  if (!token || !admitted) co_return false;
  // A previous dictation still finalizing here is abandoned whole: its connection
  // must not feed the new session.
  if (session || transport) {
    // Runs while savePath and session still belong to the old dictation; both are overwritten
    // below.
    saveAudio();
    dropTransport();
    micSub.cancel();
    micStream.reset();
    // Wakes a failover parked on the old frontier before emplace puts a new completer in its
    // place.
    if (frontierWait) frontierWait->complete();
  }
  context = ctx;
  savePath = path;
  resetDictation();
  startProtocolSession();
  auto s = std::make_shared<DictationSession>(sessionId);
  session = s;
  frontierWait.emplace();
  tapAt = now();
  openSpool(sessionId);

  QString failure;
  std::shared_ptr<PcmStream> stream = co_await startMicStream(&failure);
  if (!token) co_return false;
  // isRecording is still false while the microphone opens, so a second start can pass admitStart
  // and replace the session; this one then gives way.
  if (session != s) co_return false;
  if (!stream) {
    log("error", "asr.capture", "mic_stream_start_failed", {{"error", failure.toStdString()}});
    s->markCaptureFailed();
    co_await cleanup(false);
    co_return false;
  }
  micStream = stream;
  micSub = stream->chunks().listen([this](const QByteArray& chunk) { onStreamingChunk(chunk); });
  isRecording = true;
  log("info", "asr.capture", "capture_started", {{"session_id", sessionId.toStdString()}});
  spawn(establishTransport(s), "speech transport");
  co_return true;
}

}  // namespace wendrake::asr
