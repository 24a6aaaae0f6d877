// The end of a streaming dictation: cleanup, cancel and dispose.
#include "asr_client/src/asr_engine.h"
#include "runtime/async/spawn.h"

namespace wendrake::asr {

QCoro::Task<void> AsrEngine::cleanup(bool notifyDone) {
  const AliveToken token = alive.token();
  isRecording = false;
  ++generation;
  const std::uint64_t gen = generation;
  awaitingFinal = false;
  session.reset();
  if (frontierWait) frontierWait->complete();
  frontierWait.reset();
  deferredDropReason.reset();
  recoveryDeadline.stop();
  cancelNoPartialFailoverWatchdog();
  partialText.clear();
  gotFinal = false;
  captureStartedAt.reset();
  latencyRecorded = false;
  // The audio is kept at its save path before the spool goes, whatever ended the dictation.
  saveAudio();
  disposeSpool();
  resetProtocolSession();
  context.reset();
  savePath.reset();
  failoverAttempts = 0;
  activeEndpoint.reset();
  const bool hadMic = micStream != nullptr;
  micSub.cancel();
  micStream.reset();
  messageSub.cancel();
  std::unique_ptr<AsrTransportChannel> closing = std::move(transport);
  if (closing) co_await closing->close();
  if (!token) co_return;
  // A dictation started meanwhile owns the recorder now.
  if (hadMic && gen == generation) co_await recorder->stop();
  if (!token) co_return;
  if (notifyDone && callbacks.onDone) callbacks.onDone();
}

QCoro::Task<void> AsrEngine::cancelStreaming() {
  isRecording = false;
  log("warn", "asr.capture", "cancel_streaming",
      {{"chunks", capturedChunkCount()}, {"bytes", bufferedBytes()}, {"ep", ep()}});
  saveAudio();
  disposeSpool();
  co_await cleanup(true);
}

void AsrEngine::dispose() {
  if (disposed) return;
  disposed = true;
  stopProbing();
  spawn(cleanup(true), "speech dispose");
  recorder->dispose();
}

}  // namespace wendrake::asr
