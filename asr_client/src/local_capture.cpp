// Local capture: the microphone into the spool and a WAV file, no endpoint.
#include <QSysInfo>

#include "asr_client/src/asr_engine.h"
#include "runtime/async/spawn.h"

namespace wendrake::asr {

QCoro::Task<bool> AsrEngine::canRecord() {
  const AliveToken token = alive.token();
  const bool granted = co_await recorder->hasPermission();
  if (token) log("info", "asr.capture", "can_record_checked", {{"granted", granted}});
  co_return granted;
}

// Opens the spool before the microphone starts, so the first chunk has somewhere to go. False
// means refused, failed to start, or the engine was destroyed meanwhile.
QCoro::Task<bool> AsrEngine::startLocalCapture(std::optional<QString> path) {
  const AliveToken token = alive.token();
  log("info", "asr.capture", "local_start_requested",
      {{"platform", QSysInfo::productType().toStdString()},
       {"already_recording", isRecording},
       {"save_path", lastPathComponent(path)}});
  const bool admitted = co_await admitStart("local_start_rejected", "local_mic_permission_checked");
  if (!token || !admitted) co_return false;
  // State is reset only after admission, so a refused start leaves the save path and text of a
  // running capture alone.
  savePath = path;
  partialText.clear();
  gotFinal = false;
  failoverAttempts = 0;
  activeEndpoint.reset();
  context.reset();
  firstChunkSeen = false;
  openSpool(makeCaptureId("local-"));
  QString failure;
  std::shared_ptr<PcmStream> stream = co_await startMicStream(&failure);
  if (!token) co_return false;
  if (!stream) {
    log("error", "asr.capture", "local_mic_stream_start_failed", {{"error", failure.toStdString()}});
    co_return false;
  }
  micStream = stream;
  micSub = stream->chunks().listen([this](const QByteArray& chunk) { onLocalChunk(chunk); });
  isRecording = true;
  log("info", "asr.capture", "local_started");
  co_return true;
}

// Runs inside the stream's delivery for each chunk. The first one of a capture also fires
// onCaptureActive, because startLocalCapture clears firstChunkSeen.
void AsrEngine::onLocalChunk(const QByteArray& chunk) {
  if (!firstChunkSeen) {
    firstChunkSeen = true;
    log("info", "asr.capture", "first_pcm_chunk", {{"bytes", chunk.size()}, {"mode", "local"}});
    console(QStringLiteral("local mic: first PCM chunk (%1 bytes)").arg(chunk.size()));
    if (callbacks.onCaptureActive) callbacks.onCaptureActive();
  }
  appendLocalAudioChunk(chunk);
  if (spoolAtCeiling()) {
    // The stop is a coroutine that this plain callback cannot await, so it is spawned. No progress
    // is reported for the chunk that meets the ceiling.
    finalizeAtCeiling([this] { spawn(stopLocalCapture(), "local capture stop at ceiling"); });
    return;
  }
  if (callbacks.onAudioProgress) {
    const qint64 buffered = bufferedBytes();
    callbacks.onAudioProgress(chunk.size(), buffered, qint64(capturedChunkCount()), audioMillis(buffered));
  }
}

// Turns an exception into a null stream with its text in failure. The pointer is written after a
// suspension, so the caller's string must outlive the await, as a local of an awaiting coroutine
// does.
QCoro::Task<std::shared_ptr<PcmStream>> AsrEngine::startMicStream(QString* failure) {
  try {
    co_return co_await recorder->startStream();
  } catch (const std::exception& e) {
    *failure = QString::fromUtf8(e.what());
  } catch (...) {
    *failure = QStringLiteral("unknown error");
  }
  co_return std::shared_ptr<PcmStream>();
}

QCoro::Task<void> AsrEngine::endMicStream() {
  const AliveToken token = alive.token();
  std::shared_ptr<PcmStream> stream = micStream;
  // Taken before stop so that an end raised during the stop is not missed. Without a stream the
  // default future is not awaited.
  const Future<void> ended = stream ? stream->ended() : Future<void>();
  co_await recorder->stop();
  if (!token) co_return;
  // Chunks that come meanwhile are handled as usual; a stream that does not end in
  // time is left behind.
  if (stream) (void)co_await waitFor(ended, kMicEndWait);
  if (!token) co_return;
  // Another capture may have installed its own stream during the waits; its subscription must not
  // be cancelled here.
  if (micStream == stream) {
    micSub.cancel();
    micStream.reset();
  }
}

// When nothing is recording it just returns the current save path. After a stop, the result is the
// path that was requested, not a report that a file was written.
QCoro::Task<std::optional<QString>> AsrEngine::stopLocalCapture() {
  const AliveToken token = alive.token();
  if (session) co_return std::nullopt;  // a streaming dictation stops through stopStreaming
  const std::optional<QString> path = savePath;
  if (!isRecording) co_return path;
  // Cleared before the first await, so a second call made meanwhile returns early instead of
  // stopping the recorder twice.
  isRecording = false;
  log("info", "asr.capture", "local_stop_requested",
      {{"chunks", capturedChunkCount()}, {"bytes", bufferedBytes()}, {"save_path", lastPathComponent(path)}});
  // The order matters: late chunks still reach the spool until the stream ends, saveAudio then
  // needs both spool and savePath, and only afterwards may they be dropped.
  co_await endMicStream();
  if (!token) co_return path;
  saveAudio();
  log("info", "asr.capture", "local_stopped", {{"saved_path", lastPathComponent(savePath)}});
  disposeSpool();
  savePath.reset();
  partialText.clear();
  gotFinal = false;
  co_return path;
}

}  // namespace wendrake::asr
