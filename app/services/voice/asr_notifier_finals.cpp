// The end of a dictation: its final (current or stale), a recovery given up, the
// engine's session ending without a final.
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/recorder/session_recorder.h"
#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/streaming_partial_accumulator.h"
#include "asr_client/asr_client.h"

namespace wendrake {

// Brings a dictation to its end, whether by a final, a recovery given up, a session that closes
// without text, a stop or an abandoned intent. Engine reports carry a generation and capture id;
// one that no longer matches is dropped, except that a stale final with an id may still have its
// words saved in the journal. Closing a capture follows a fixed order: payload patch, operation
// status, clearing the active capture, then the published state. Patches go to whichever capture
// is active, so clearing it earlier would lose them.
void AsrNotifier::_onFinal(quint64 generation, const std::optional<QString>& captureId, const QString& text) {
  if (!_isCurrentCapture(generation, captureId)) {
    if (captureId) _onStaleFinal(generation, *captureId, text);
    return;
  }
  // Copied because the state published at the end starts from a fresh AsrState, which would
  // otherwise lose the source and intent.
  const UserOperationSource source = state().source;
  const std::optional<QString> intent = state().inputIntentId;
  const QString finalText = accumulator_->finalize(text).trimmed();
  const qint64 elapsed = _elapsedMs();
  // Shared by both outcomes below, which differ in the phase they add: stale or recognized. The
  // blank partialText removes the running transcript from the payload now that the final replaces
  // it.
  const Json finalPatch{{"partialText", ""},
                        {"finalText", json::toStd(finalText)},
                        {"recognizedChars", finalText.size()},
                        {"audioDurationMs", elapsed}};
  // The words of an abandoned intent are not published as finalText and do not resolve a submit.
  // The capture is still confirmed, and its audio registered with the text.
  if (intent && isAbandoned(*intent)) {
    _log("info", QStringLiteral("final_discarded_abandoned_intent"),
         Json{{"pane_id", json::toStd(paneId_)},
              {"input_intent_id", json::toStd(*intent)},
              {"chars", finalText.size()},
              {"source", json::toStd(userOperationSourceName(source))}});
    Json patch = finalPatch;
    patch["phase"] = "stale";
    // Immediate, because a debounced patch would still be waiting when the capture is cleared, and
    // a flush without an active capture discards its fields.
    _patchVoiceCapture(patch, true);
    if (captureId) _journal().markConfirmed(*captureId);
    accumulator_->reset();
    _registerAudio(finalText);
    _clearVoiceCaptureOperation();
    _publishIdleKeepingSource();
    return;
  }
  _log("info", QStringLiteral("final_received"),
       Json{{"pane_id", json::toStd(paneId_)},
            {"chars", finalText.size()},
            {"raw_chars", text.trimmed().size()},
            {"mode", asrCaptureModeName(state().mode)},
            {"source", json::toStd(userOperationSourceName(source))},
            {"input_intent_id", intent ? Json(json::toStd(*intent)) : Json(nullptr)}});
  _reportOutcome(QStringLiteral("ok"), QStringLiteral("ok"), std::nullopt);
  const std::optional<QString> pending = pendingSubmitId_;
  if (pending) _resolveVoiceSubmit(*pending, finalText, true, true);
  // The journal first: a consumer reacting to the published final may close the capture.
  Json patch = finalPatch;
  patch["phase"] = "recognized";
  _patchVoiceCapture(patch, true);
  // Without a waiting submit the capture stays active on purpose: requestVoiceSubmit,
  // attachTranscriptOperation or completeActiveVoiceCapture closes it later, and each needs its
  // id.
  if (pending && captureId) {
    _journal().markConfirmed(*captureId);
    _clearVoiceCaptureOperation();
  }
  const std::optional<QString> endpoint = _activeServerEndpoint();
  accumulator_->reset();
  // Fields not set here fall back to their defaults, which is how recording, the partial text and
  // the transport flags are switched off and the mode returns to idle.
  AsrState s;
  s.finalText = finalText;
  s.source = source;
  s.inputIntentId = intent;
  // A waiting submit has already taken the text, so it is delivering. Otherwise the final is ready
  // for a later commit to pick up.
  s.submission = pending ? SubmissionState::delivering : SubmissionState::ready;
  s.pendingSubmitOperationId = pending;
  setState(std::move(s));
  SessionRecorder::instance().emit(InputAsrFinalEvent(Clock::current().wallMicros(), finalText, elapsed, endpoint));
  _cancelStreamingSoon();
  _registerAudio(finalText);
}

// Saves the words of an overtaken dictation through the journal, by its own capture id, leaving
// the current state, accumulator and active capture alone.
void AsrNotifier::_onStaleFinal(quint64 generation, const QString& captureId, const QString& text) {
  const QString t = text.trimmed();
  // Blank text is tested first so that it does not use up the capture's single entry in the set.
  // Finals of "", "hello" and "hello" for one capture are ignored, saved and ignored.
  const bool preserved = !t.isEmpty() && preservedStaleCaptures_.insert(captureId).second;
  OperationJournalNotifier& journal = _journal();
  const UserOperation* capture = journal.state().find(captureId);
  // Copied out because it is logged after the journal has changed, when the pointer from find
  // should no longer be relied on.
  const std::optional<QString> capturePane = capture ? capture->paneId : std::nullopt;
  QString event = QStringLiteral("final_discarded_stale_capture");
  std::optional<QString> operationId;
  if (preserved) {
    const std::optional<UserOperation> submit = journal.state().voiceSubmitForCapture(captureId);
    // A submit in one of these states can still take the text. With any other, or none, the words
    // become a queued operation of their own.
    const bool live = submit && (submit->status == UserOperationStatus::accepted ||
                                 submit->status == UserOperationStatus::queued ||
                                 submit->status == UserOperationStatus::sending ||
                                 submit->status == UserOperationStatus::sentUnconfirmed);
    if (live) {
      // No partial is merged in, and the ready log is left out because the log entry below already
      // names this submit.
      _resolveVoiceSubmit(submit->id, t, false, false);
      operationId = submit->id;
      event = QStringLiteral("final_resolved_own_submit");
    } else {
      const UserOperation op = journal.acceptVoiceTranscript(
          capture ? capture->connectionId : QString(), capturePane, capture ? capture->paneKey : std::nullopt,
          captureId, capture ? capture->source : UserOperationSource::asrDialog, t);
      journal.markQueued(op.id, QStringLiteral("Recognized after you left the pane"));
      operationId = op.id;
      event = QStringLiteral("final_preserved_stale_capture");
    }
    journal.markConfirmed(captureId);
  }
  _log("info", event,
       Json{{"operation_id", json::toStd(operationId.value_or(captureId))},
            {"generation", generation},
            {"current_generation", generation_},
            {"chars", t.size()},
            {"pane_id", capturePane ? Json(json::toStd(*capturePane)) : Json(nullptr)},
            {"preserved", preserved}});
}

// Giving up blocks the capture and any waiting submit instead of failing them, since the audio is
// kept.
void AsrNotifier::_onRecoveryBlocked(quint64 generation, const QString& captureId, const QString& reason) {
  if (!_isCurrentCapture(generation, captureId)) return;
  _log("warn", QStringLiteral("recognition_blocked"),
       Json{{"reason", json::toStd(reason)},
            {"operation_id", json::toStd(captureId)},
            {"submit_operation_id", pendingSubmitId_ ? Json(json::toStd(*pendingSubmitId_)) : Json(nullptr)},
            {"partial_chars", state().partialText.trimmed().size()}});
  _reportOutcome(QStringLiteral("failed"), QStringLiteral("no_final"), reason);
  _blockPendingVoiceSubmit();
  _patchVoiceCapture(Json{{"phase", "blocked"}}, true);
  _journal().markBlocked(captureId, QStringLiteral("Could not transcribe audio"));
  _clearVoiceCaptureOperation();
  // Starts from the current state, not a fresh one, so the partial text, source and intent stay
  // visible beside the reason.
  AsrState next = state();
  next.recording = false;
  next.mode = AsrCaptureMode::idle;
  next.captureActive = false;
  next.submission = SubmissionState::blocked;
  next.blockedReason = reason;
  setState(std::move(next));
}

void AsrNotifier::_onDone(quint64 generation, const QString& captureId) {
  if (!_isCurrentCapture(generation, captureId)) return;
  const AsrState& s = state();
  _log("info", QStringLiteral("service_done"),
       Json{{"was_recording", s.recording},
            {"mode", asrCaptureModeName(s.mode)},
            {"partial_chars", s.partialText.trimmed().size()},
            {"source", json::toStd(userOperationSourceName(s.source))}});
  // After a final or a block the state is already idle, so the session's end means nothing more.
  // Stopping needs its own test because recording is false by then.
  if (!s.recording && s.mode != AsrCaptureMode::stopping) return;
  _markVoiceCaptureFailed(QStringLiteral("ASR stream ended before final text"));
  _publishIdleKeepingSource();
}

// ---- stopping ----

QCoro::Task<void> AsrNotifier::stopRecording() {
  // A copy, because the state becomes stopping below while the path taken still depends on the
  // mode the dictation ran in.
  const AsrState s = state();
  if (!s.recording || s.mode == AsrCaptureMode::starting || s.mode == AsrCaptureMode::stopping) co_return;
  // Shares ownership of the flag, so it can still be read after the co_await even if the notifier
  // is gone.
  const std::shared_ptr<bool> alive = alive_;
  _log("info", QStringLiteral("stop_requested"),
       Json{{"mode", asrCaptureModeName(s.mode)},
            {"pane_id", json::toStd(paneId_)},
            {"operation_id", activeCaptureId_ ? Json(json::toStd(*activeCaptureId_)) : Json(nullptr)}});
  {
    // Published before the first suspension, so a second stop returns early and a commit made
    // meanwhile still counts as dictating.
    AsrState next = s;
    next.recording = false;
    next.captureActive = false;
    next.mode = AsrCaptureMode::stopping;
    next.statusText = s.partialText.trimmed().isEmpty() ? QStringLiteral("Finalizing voice input...") : QString();
    setState(std::move(next));
  }
  if (s.mode == AsrCaptureMode::localQueued) {
    co_await _stopLocalCapture();
    co_return;
  }
  // The state is left at stopping here; _onFinal, _onDone or _onRecoveryBlocked finishes the
  // dictation.
  if (_engineCapturing()) {
    _patchVoiceCapture(Json{{"phase", "recognizing"}, {"audioDurationMs", _elapsedMs()}}, true);
    co_await _stopStreaming();
    co_return;
  }
  // With no capture running no final is expected, so the operation is failed here instead of
  // waiting for a callback.
  co_await service_->cancelStreaming();
  if (!*alive) co_return;
  _markVoiceCaptureFailed(QStringLiteral("ASR stream stopped before final text"));
  _publishInitial();
}

// ---- abandoned intents ----

void AsrNotifier::abandonInputIntent(const QString& inputIntentId) {
  if (inputIntentId.isEmpty()) return;
  // Remembered even when nothing is cancelled, so that a final arriving later for this intent is
  // discarded by _onFinal.
  abandoned_.insert(inputIntentId);
  const AsrState& s = state();
  const std::optional<QString> inUse = s.inputIntentId ? s.inputIntentId : activeInputIntentId_;
  // Abandoning intent "a" while "b" is being dictated records "a" and leaves the capture running.
  const bool cancelActive = inUse == inputIntentId && activeCaptureId_.has_value();
  _log("info", QStringLiteral("input_intent_abandoned"),
       Json{{"input_intent_id", json::toStd(inputIntentId)},
            {"active_input_intent_id", inUse ? Json(json::toStd(*inUse)) : Json(nullptr)},
            {"recording", s.recording},
            {"mode", asrCaptureModeName(s.mode)},
            {"cancel_active_capture", cancelActive}});
  if (cancelActive) _cancelActiveVoiceCapture();
}

void AsrNotifier::_cancelActiveVoiceCapture() {
  // Raised first, so that callbacks of the session being cancelled no longer count as current.
  ++generation_;
  _cancelStreamingSoon();
  accumulator_->reset();
  if (activeCaptureId_) {
    const QString id = *activeCaptureId_;
    // The blank texts also overwrite partials still waiting in the pending patch.
    _patchVoiceCapture(
        Json{{"phase", "cancelled"}, {"partialText", ""}, {"finalText", ""}, {"cancelReason", "input_intent_abandoned"}},
        true);
    _journal().cancel(id);
  }
  _clearVoiceCaptureOperation();
  _publishInitial();
}

// Once the final is gone and no dictation runs, requestVoiceSubmit has nothing to commit and
// returns none.
void AsrNotifier::clearFinalText() {
  // A copy drops the final.
  AsrState next = state();
  next.finalText.reset();
  setState(std::move(next));
}

}  // namespace wendrake
