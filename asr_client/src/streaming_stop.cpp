// Stopping a streaming dictation: end capture, freeze the frontier, drain, send
// "stop" and wait for the final under the recovery deadline.
#include "asr_client/src/asr_engine.h"
#include "runtime/async/spawn.h"

namespace wendrake::asr {

// Ends capture and sees the dictation through to its final text. The order is fixed: mark the
// stop, end the microphone stream, freeze the frontier, send the remaining audio, send the stop,
// arm the deadline. Two cases leave that path early: a rejected spool goes to batch recovery, and
// a connection lost meanwhile goes to handleWsDisconnect. If no final has been accepted when the
// deadline fires, onRecoveryDeadline turns to batch recovery as well.
QCoro::Task<void> AsrEngine::stopStreaming() {
  const AliveToken token = alive.token();
  const std::shared_ptr<DictationSession> s = session;
  // A second call made while the first is still draining returns here, because the first has
  // already cleared isRecording.
  if (!s || (s->stopRequested() && !isRecording)) co_return;
  // For session "abc" at wall time 1700000000000000 the lambda builds "abc-stop-1700000000000000".
  const QString id = s->requestStop(
      [&s] { return s->sessionId() + QStringLiteral("-stop-") + QString::number(Clock::current().wallMicros()); });
  stopId = id;
  isRecording = false;
  cancelNoPartialFailoverWatchdog();
  const Millis began = now();
  stopRequestedAt = began;
  log("info", "asr.capture", "stream_stop_requested",
      {{"chunks", capturedChunkCount()},
       {"bytes", bufferedBytes()},
       {"ep", ep()},
       {"session_id", s->sessionId().toStdString()},
       {"stop_id", id.toStdString()},
       {"transport", name(s->transportState())},
       {"ack_seq", ackSeqJson()}});

  co_await endMicStream();
  if (!token || session != s) co_return;

  s->completeDrain();
  // Must follow completeDrain: a failover waiting on this goes on to test frontierFrozen and gives
  // up if it is not set.
  if (frontierWait) frontierWait->complete();
  log("info", "asr.capture", "capture_drained",
      {{"session_id", s->sessionId().toStdString()},
       {"stop_id", id.toStdString()},
       {"final_captured_seq", std::int64_t(*s->finalCapturedSeq())},
       {"spool_rejected", s->spoolRejected()},
       {"stop_to_drained_ms", (now() - began).count()}});
  if (s->spoolRejected()) {
    enterBatchRecovery(QStringLiteral("spool_rejected"));
    co_return;
  }
  awaitingFinal = true;
  if (deferredDropReason) {
    // The connection dropped while the microphone was stopping; now that the
    // frontier is frozen the drop is recovered as any other (failover or batch).
    const QString reason = *std::exchange(deferredDropReason, std::nullopt);
    saveAudio();
    // The failover drains, sends the stop and arms the deadline itself once it has resumed, so
    // this method ends here.
    spawn(handleWsDisconnect(reason, std::nullopt), "speech disconnect");
    co_return;
  }
  co_await drainPendingAudioBeforeStop();
  if (!token || session != s) co_return;
  // The final may have arrived, or batch recovery may have taken over, while the audio drained;
  // neither needs a stop or a deadline.
  if (s->acceptedFinal() || s->finalizationOwner() == FinalizationOwner::batch) co_return;
  maybeSendStop(*s);
  armRecoveryDeadline();
}

void AsrEngine::armRecoveryDeadline() {
  if (!session) return;
  Millis waited = partialText.isEmpty() ? kDeadlineWithoutPartial : kDeadlineWithPartial;
  // The extra is added to either base: a dictation with a partial but no finished handshake waits
  // kDeadlineWithPartial + kDeadlineNotReadyExtra.
  if (!protocolReady) waited += kDeadlineNotReadyExtra;
  const std::uint64_t gen = generation;
  std::shared_ptr<DictationSession> s = session;
  // The callback shares ownership of s, so its address cannot be reused and the comparison with
  // session cannot match a later one by chance.
  recoveryDeadline.start(waited, [this, gen, s, waited] { onRecoveryDeadline(gen, s, waited); });
}

void AsrEngine::onRecoveryDeadline(std::uint64_t gen, std::shared_ptr<DictationSession> s, Millis waited) {
  if (gen != generation || session != s || s->acceptedFinal()) return;
  log("warn", "asr.capture", "coverage_deadline_expired",
      {{"session_id", s->sessionId().toStdString()},
       {"stop_id", s->stopId() ? Json(s->stopId()->toStdString()) : Json()},
       {"waited_ms", waited.count()},
       {"had_partial", !partialText.isEmpty()},
       {"ack_seq", ackSeqJson()},
       {"final_captured_seq", frontierJson()}});
  if (activeEndpoint) recordAsrPathFailure(*activeEndpoint, QStringLiteral("ws_final_timeout"));
  enterBatchRecovery(QStringLiteral("coverage_deadline"));
}

}  // namespace wendrake::asr
