// The voice-capture operation's payload (debounced patches) and the voice submit.
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/recorder/session_recorder.h"
#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/streaming_partial_accumulator.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

namespace wendrake {

// Keeps the journal in step with a dictation through two linked operations: the voice capture and
// the submit made from its text. Capture fields gather in one pending patch, written at once or
// after a short delay. A commit creates the submit, which is resolved immediately if the final is
// already there; otherwise its id waits in pendingSubmitId_ until the final arrives. Resolving
// merges draft and transcript and queues the result, and completeVoiceSubmit then releases the id.
void AsrNotifier::_patchVoiceCapture(const Json& fields, bool immediate) {
  if (!activeCaptureId_) return;
  // Merged by key, so a later value replaces an earlier one that has not been written yet.
  for (auto it = fields.begin(); it != fields.end(); ++it) pendingPatch_[it.key()] = it.value();
  if (immediate) {
    _flushVoiceJournalPatch();
  } else if (!patchTimer_->isActive()) {
    // A running timer is not restarted, so a steady flow of partials cannot postpone the write.
    // Patches at 0, 100 and 300 ms give one write at 350 ms with the latest values.
    patchTimer_->start(kAsrJournalPatchDebounce, [this] { _flushVoiceJournalPatch(); });
  }
}

void AsrNotifier::_flushVoiceJournalPatch() {
  // An immediate patch also carries the waiting fields, so the delayed write is no longer needed.
  patchTimer_->stop();
  if (!activeCaptureId_ || pendingPatch_.empty()) {
    // Fields left without a capture are dropped; kept, they would end up in the payload of the
    // next one.
    pendingPatch_ = Json::object();
    return;
  }
  // Emptied before the journal is called, so a patch made in reaction to the update starts a new
  // object and is not lost.
  const Json patch = std::exchange(pendingPatch_, Json::object());
  _journal().updatePayload(*activeCaptureId_, patch);
}

std::optional<UserOperation> AsrNotifier::requestVoiceSubmit(const QString& connectionId,
                                                             const std::optional<QString>& draftTemplate,
                                                             const QString& draftText,
                                                             const std::optional<QString>& inputIntentId,
                                                             const std::optional<QString>& paneId,
                                                             const std::optional<QString>& paneKey, bool pressEnter) {
  const AsrState s = state();
  // Starting and stopping count: stopping publishes `recording` false before the
  // final, and that final is exactly what this commit waits for.
  const bool dictating =
      s.recording || s.mode == AsrCaptureMode::starting || s.mode == AsrCaptureMode::stopping;
  if (!dictating && !s.finalText) return std::nullopt;
  OperationJournalNotifier& journal = _journal();
  // Accepted with empty text, so the commit is in the journal before recognition has finished. The
  // text is filled in by _resolveVoiceSubmit.
  const UserOperation op = journal.acceptVoiceTranscript(connectionId, paneId, paneKey, activeCaptureId_, s.source,
                                                         QString());
  Json payload{{"phase", "waitingTranscript"},
               {"pressEnter", pressEnter},
               {"draftText", json::toStd(draftText)}};
  if (draftTemplate) payload["draftTemplate"] = json::toStd(*draftTemplate);
  // The partial shown at the moment of commit is stored with the draft, because the merge may run
  // much later, when the state has moved on.
  payload["partialAtFlush"] = json::toStd(s.partialText);
  payload["inputIntentId"] = inputIntentId ? Json(json::toStd(*inputIntentId)) : Json(nullptr);
  if (activeCaptureId_) payload["captureOperationId"] = json::toStd(*activeCaptureId_);
  if (audioPath_) payload["audioPath"] = json::toStd(*audioPath_);
  journal.updatePayload(op.id, payload);
  journal.markQueued(op.id, QStringLiteral("Waiting for voice recognition"));
  if (activeCaptureId_) journal.linkChild(*activeCaptureId_, op.id);
  // Set before the stop is spawned, so the final that the stop brings finds its submit.
  pendingSubmitId_ = op.id;
  _log("info", QStringLiteral("voice_submit_accepted"),
       Json{{"operation_id", json::toStd(op.id)},
            {"capture_operation_id", activeCaptureId_ ? Json(json::toStd(*activeCaptureId_)) : Json(nullptr)},
            {"pane_id", paneId ? Json(json::toStd(*paneId)) : Json(nullptr)},
            {"pane_key", paneKey ? Json(json::toStd(*paneKey)) : Json(nullptr)},
            {"input_intent_id", inputIntentId ? Json(json::toStd(*inputIntentId)) : Json(nullptr)},
            {"press_enter", pressEnter},
            {"draft_chars", draftText.size()}});
  if (!dictating) {
    // The final is already here and nothing else will arrive: it is this submit's.
    _resolveVoiceSubmit(op.id, s.finalText->trimmed(), true, true);
    if (activeCaptureId_) {
      journal.markConfirmed(*activeCaptureId_);
      _clearVoiceCaptureOperation();
    }
    AsrState next = state();
    // The submit has consumed the final; left in the state, it could be committed a second time.
    next.finalText.reset();
    next.submission = SubmissionState::delivering;
    next.pendingSubmitOperationId = op.id;
    next.blockedReason.reset();
    setState(std::move(next));
  } else {
    // Published before stopRecording, which copies the state and so carries the requested
    // submission into stopping. If the dictation is already stopping, that call returns at once
    // and the submit waits for the final under way.
    AsrState next = state();
    next.submission = SubmissionState::requested;
    next.pendingSubmitOperationId = op.id;
    next.blockedReason.reset();
    setState(std::move(next));
    spawn(stopRecording(), "asr.stop_for_submit");
  }
  // The earlier copy predates the payload and status changes, so the current entry is preferred
  // and the copy serves if it has gone.
  if (const UserOperation* now = journal.state().find(op.id)) return *now;
  return op;
}

bool AsrNotifier::_resolveVoiceSubmit(const QString& submitId, const QString& transcript, bool withPartialAtFlush,
                                      bool logReady) {
  OperationJournalNotifier& journal = _journal();
  const UserOperation* op = journal.state().find(submitId);
  if (!op) return false;
  // The draft, template and partial come from the submit's own payload, not the current state, so
  // a newer dictation cannot mix its text in.
  const QString draft = json::readQString(op->payload, "draftText").value_or(QString());
  const std::optional<QString> tmpl = json::readQString(op->payload, "draftTemplate");
  const QString partial =
      withPartialAtFlush ? json::readQString(op->payload, "partialAtFlush").value_or(QString()) : QString();
  const QString merged = mergeVoiceSubmitText(draft, transcript, tmpl, partial);
  // Copied before the updates below, since the log entry needs it after the journal has changed.
  const std::optional<QString> pane = op->paneId;
  // recognizedChars counts the transcript alone: draft "Hi" with transcript "there" gives 5,
  // whatever the length of the merged text.
  journal.updatePayload(submitId, Json{{"text", json::toStd(merged)},
                                       {"phase", "readyToSend"},
                                       {"recognizedChars", transcript.size()}});
  journal.markQueued(submitId, QStringLiteral("Ready to send"));
  if (logReady) {
    _log("info", QStringLiteral("voice_submit_transcript_ready"),
         Json{{"operation_id", json::toStd(submitId)},
              {"chars", merged.size()},
              {"pane_id", pane ? Json(json::toStd(*pane)) : Json(nullptr)}});
  }
  return true;
}

// Leaves pendingSubmitId_ and the published state to the caller.
void AsrNotifier::_blockPendingVoiceSubmit() {
  if (!pendingSubmitId_) return;
  _journal().updatePayload(*pendingSubmitId_, Json{{"phase", "blocked"}});
  _journal().markBlocked(*pendingSubmitId_, QStringLiteral("Voice recognition unavailable; audio kept"));
}

void AsrNotifier::completeVoiceSubmit(const QString& operationId) {
  // Completion of an older submit is ignored: if A finishes while B is pending, B keeps its id and
  // is not shown as delivered. With nothing pending the comparison fails as well.
  if (pendingSubmitId_ != operationId) return;
  pendingSubmitId_.reset();
  AsrState next = state();
  next.submission = SubmissionState::delivered;
  next.pendingSubmitOperationId.reset();
  setState(std::move(next));
}

// Closes the capture when its text travels as a separate operation, linked as a child. Does
// nothing if the capture was already closed, as _onFinal does when a submit was waiting.
void AsrNotifier::attachTranscriptOperation(const QString& text, const QString& transcriptOperationId) {
  if (!activeCaptureId_) return;
  const QString capture = *activeCaptureId_;
  _journal().linkChild(capture, transcriptOperationId);
  _patchVoiceCapture(Json{{"phase", "sendingTranscript"},
                          {"finalText", json::toStd(text.trimmed())},
                          {"transcriptOperationId", json::toStd(transcriptOperationId)}},
                     true);
  _journal().markConfirmed(capture);
  _clearVoiceCaptureOperation();
}

void AsrNotifier::completeActiveVoiceCapture(const QString& text) {
  if (!activeCaptureId_) return;
  // Copied so that the journal calls do not depend on the member that clearing the capture resets.
  const QString capture = *activeCaptureId_;
  const QString t = text.trimmed();
  _patchVoiceCapture(
      Json{{"phase", "submittedToTessarch"}, {"finalText", json::toStd(t)}, {"recognizedChars", t.size()}}, true);
  _journal().markConfirmed(capture);
  _clearVoiceCaptureOperation();
}

// Goes to the session recorder alone, stamped with the time of the call; neither the journal nor
// the published state changes.
void AsrNotifier::emitSent(const QString& text, const QString& sendMethod, const QString& paneId,
                           const std::optional<QString>& paneKey, const std::optional<QString>& connectionId) {
  SessionRecorder::instance().emit(
      InputAsrSentEvent(Clock::current().wallMicros(), text, sendMethod, paneId, paneKey, connectionId));
}

void AsrNotifier::emitCorrection(const QString& recognized, const QString& edited) {
  SessionRecorder::instance().emit(InputAsrCorrectedEvent(Clock::current().wallMicros(), recognized, edited));
}

}  // namespace wendrake
