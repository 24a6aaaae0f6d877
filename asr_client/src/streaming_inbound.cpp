// What the server sends during a streaming dictation, and the arbitration of finals.
#include "asr_client/src/asr_engine.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"

namespace wendrake::asr {
namespace {

Json optionalText(const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(); }
Json optionalInt(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(); }

}  // namespace

// One broken connection can produce both an error and a done event, so handleWsDisconnect() may be
// started twice for it. It is spawned because this handler is synchronous. Binary messages carry
// nothing the engine uses.
void AsrEngine::onTransportEvent(const AsrTransportEvent& event) {
  switch (event.kind) {
    case AsrTransportEvent::Kind::text:
      onInbound(event.text);
      return;
    case AsrTransportEvent::Kind::bytes:
      return;
    case AsrTransportEvent::Kind::error:
      spawn(handleWsDisconnect(QStringLiteral("stream_error"), event.error), "speech disconnect");
      return;
    case AsrTransportEvent::Kind::done:
      spawn(handleWsDisconnect(QStringLiteral("stream_done"), std::nullopt), "speech disconnect");
      return;
  }
}

void AsrEngine::onInbound(const QString& text) {
  const AsrInboundMessage message = AsrWireProtocol::classify(text);
  switch (message.kind) {
    case AsrInboundKind::malformed:
      // Dropped without effect; the connection stays open.
      reportUncaught(std::make_exception_ptr(std::runtime_error(message.error.toStdString())), "speech message");
      return;
    case AsrInboundKind::ignored:
      return;
    case AsrInboundKind::handshake:
      onHandshake(message);
      return;
    case AsrInboundKind::ack:
      onAck(message);
      return;
    case AsrInboundKind::stopExpired:
      onStopExpired(message);
      return;
    case AsrInboundKind::partial:
      onPartial(message);
      return;
    case AsrInboundKind::final:
      onFinalMessage(message);
      return;
    case AsrInboundKind::done:
      onDoneMessage(message);
      return;
  }
}

void AsrEngine::onPartial(const AsrInboundMessage& message) {
  // A message without the field counts as empty text and clears partialText.
  const QString text = json::readQString(message.body, "partial").value_or(QString());
  const std::optional<QString> delta = json::readQString(message.body, "delta");
  partialText = text;
  // Moves on from empty only, so a partial that arrives late does not pull the state back from
  // finalizing.
  if (session && session->recognitionState() == RecognitionState::empty) {
    session->setRecognitionState(RecognitionState::partial);
  }
  cancelNoPartialFailoverWatchdog();
  if (!firstPartialMs && captureStartedAt) firstPartialMs = (now() - *captureStartedAt).count();
  if (activeEndpoint) {
    recordEndpointSuccess(*activeEndpoint);
    // Recorded once per dictation and only without a failover: after one, the time since capture
    // began would charge this endpoint with the delay of the one before it.
    if (!latencyRecorded && failoverAttempts == 0 && captureStartedAt) {
      latencyRecorded = true;
      picker.recordTaskLatency(activeEndpoint->id, double((now() - *captureStartedAt).count()));
    }
  }
  log("info", "asr.capture", "ws_partial_received",
      {{"chars", text.size()}, {"delta_chars", delta ? Json(delta->size()) : Json()}, {"ep", ep()}});
  if (callbacks.onPartial) callbacks.onPartial(delta, text);
}

// Each final passes through here, and the session decides whether it counts. A rejected one is
// logged and leaves the engine's flags, timers and callbacks untouched. An accepted one stops the
// recovery deadline and the watchdog, then goes to onFinal.
FinalArbitration AsrEngine::offerFinal(const std::shared_ptr<DictationSession>& s, std::optional<std::int64_t> through,
                                       const QString& offeredSessionId, FinalizationOwner owner,
                                       const std::optional<QString>& offeredStopId, const QString& text,
                                       std::optional<qint64> durationMs) {
  FinalArbitration result = s->offerFinal(through, offeredSessionId, owner, offeredStopId, text);
  if (result.rejection) {
    log("warn", "asr.capture", "final_rejected",
        {{"session_id", offeredSessionId.toStdString()},
         {"stop_id", optionalText(offeredStopId)},
         {"source", name(owner)},
         {"rejection", name(*result.rejection)},
         {"chars", text.trimmed().size()},
         {"recognized_through_seq", optionalInt(through)},
         {"final_captured_seq", s->finalCapturedSeq() ? Json(std::int64_t(*s->finalCapturedSeq())) : Json(-1)}});
    return result;
  }
  // The absence of a rejection is what makes covered present. The reference points into result,
  // which lives until the return.
  const CoveredFinal& covered = *result.covered;
  gotFinal = true;
  awaitingFinal = false;
  finalSource = QString::fromLatin1(name(owner));
  // The stop request takes precedence over the caller's figure: a stop at 10000 ms and a final at
  // 10450 ms give 450 whatever durationMs says. Without a stop, durationMs is used and may be
  // empty.
  if (stopRequestedAt) {
    finalizeMs = (now() - *stopRequestedAt).count();
  } else {
    finalizeMs = durationMs;
  }
  recoveryDeadline.stop();
  cancelNoPartialFailoverWatchdog();
  // A final from another owner says nothing about the streaming endpoint, so it earns no success
  // there.
  if (owner == FinalizationOwner::streaming && activeEndpoint) recordEndpointSuccess(*activeEndpoint);
  Json ctx = {{"session_id", s->sessionId().toStdString()},
              {"stop_id", optionalText(s->stopId())},
              {"source", name(owner)},
              {"chars", covered.text.size()},
              {"recognized_through_seq", covered.recognizedThroughSeq},
              {"final_captured_seq", s->finalCapturedSeq() ? Json(std::int64_t(*s->finalCapturedSeq())) : Json(-1)},
              {"coverage_assumed", covered.coverageAssumed}};
  if (finalizeMs) ctx["finalize_ms"] = *finalizeMs;
  if (firstPartialMs) ctx["first_partial_ms"] = *firstPartialMs;
  // Negative when the handshake was done before the first chunk arrived.
  if (transportReadyAt && captureStartedAt) ctx["transport_ready_ms"] = (*transportReadyAt - *captureStartedAt).count();
  if (speechOnsetAt && captureStartedAt) ctx["speech_onset_ms"] = (*speechOnsetAt - *captureStartedAt).count();
  if (chunkBytes) ctx["chunk_bytes"] = *chunkBytes;
  ctx["ep"] = ep();
  log("info", "asr.capture", "final_accepted", std::move(ctx));
  // Called after the state and the log are settled, so a listener that calls back into the engine
  // finds the final already recorded.
  if (callbacks.onFinal) callbacks.onFinal(covered.text);
  return result;
}

void AsrEngine::onFinalMessage(const AsrInboundMessage& message) {
  const QString text = json::readQString(message.body, "final")
                           .value_or(json::readQString(message.body, "text").value_or(QString()));
  // Ids the server leaves out are filled in from the current session further down, while ids it
  // does send are passed on as they are for the session to judge.
  const std::optional<QString> msgSession = json::readQString(message.body, "sessionId");
  const std::optional<QString> msgStop = json::readQString(message.body, "stopId");
  const std::optional<std::int64_t> through = AsrWireProtocol::lenientInt(message.body, "recognizedThroughSeq");
  log("info", "asr.capture", "ws_final_received",
      {{"chars", text.size()},
       {"ep", ep()},
       {"session_id", msgSession.value_or(sessionId).toStdString()},
       {"stop_id", msgStop ? Json(msgStop->toStdString()) : (stopId.isEmpty() ? Json() : Json(stopId.toStdString()))},
       {"recognized_through_seq", optionalInt(through)}});
  // A local reference, because onFinal may lead to a cleanup that resets the member while this
  // method still uses the session.
  const std::shared_ptr<DictationSession> s = session;
  if (!s) return;
  const FinalArbitration result = offerFinal(s, through, msgSession.value_or(s->sessionId()),
                                             FinalizationOwner::streaming, msgStop ? msgStop : s->stopId(), text,
                                             std::nullopt);
  // Only a final that falls short of the captured audio, or does not say how far it reaches,
  // starts recovery. An accepted final has no rejection and matches neither value; other
  // rejections end with their log entry.
  if (result.rejection == FinalRejection::uncovered || result.rejection == FinalRejection::coverageMissing) {
    s->setRecognitionState(RecognitionState::finalizing);
    // Sends what the window still allows before recovery begins.
    pumpPendingAudio();
    enterBatchRecovery(QStringLiteral("uncovered_final"));
  }
}

// The outcome depends on how far the session got. With audio still being captured and no final, it
// is handled as a disconnect; with a final accepted or no session left, the dictation finishes;
// with capture frozen but no final, batch recovery takes over.
void AsrEngine::onDoneMessage(const AsrInboundMessage& message) {
  awaitingFinal = false;
  cancelNoPartialFailoverWatchdog();
  const std::optional<QString> msgSession = json::readQString(message.body, "sessionId");
  const std::optional<QString> msgStop = json::readQString(message.body, "stopId");
  const std::shared_ptr<DictationSession> s = session;
  // The ids in the log fall back to the engine's own, and a stop id known to neither side is
  // logged as absent.
  log("info", "asr.capture", "ws_done_received",
      {{"ep", ep()},
       {"session_id", msgSession.value_or(sessionId).toStdString()},
       {"stop_id", msgStop ? Json(msgStop->toStdString()) : (stopId.isEmpty() ? Json() : Json(stopId.toStdString()))},
       {"finalized", s && s->acceptedFinal().has_value()}});
  if (s && !s->acceptedFinal() && !s->frontierFrozen()) {
    // The server ended a session whose audio is still coming: as a dropped
    // connection, so the audio so far is neither lost nor left unrecognised.
    spawn(handleWsDisconnect(QStringLiteral("done_during_capture"), std::nullopt), "speech disconnect");
    return;
  }
  if (!s || s->acceptedFinal()) {
    recoveryDeadline.stop();
    // onDone is called here, so cleanup() gets false; with true it would report the end a second
    // time.
    if (callbacks.onDone) callbacks.onDone();
    spawn(cleanup(false), "speech cleanup");
    return;
  }
  enterBatchRecovery(QStringLiteral("done_without_covered_final"));
}

void AsrEngine::onStopExpired(const AsrInboundMessage& message) {
  log("warn", "asr.protocol", "stop_expired",
      {{"session_id", optionalText(json::readQString(message.body, "sessionId"))},
       {"stop_id", optionalText(json::readQString(message.body, "stopId"))}});
  // The stop is not sent again on this path; the text is sought through batch recovery, as after a
  // done message without a final.
  enterBatchRecovery(QStringLiteral("stop_result_expired"));
}

}  // namespace wendrake::asr
