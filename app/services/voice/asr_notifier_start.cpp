// Starting a dictation and the engine's handlers of a streaming one.
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/recorder/session_recorder.h"
#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/streaming_partial_accumulator.h"
#include "asr_client/asr_client.h"
#include "runtime/async/spawn.h"

namespace wendrake {

// Starts a dictation and carries the engine's events into the state, the journal entry and the
// session recorder. startRecording checks the microphone, refreshes the routes, picks a WAV path
// and journals the capture. It then streams, or turns to _beginLocalFirstCapture when the previous
// dictation is still stopping or no stream starts. Each capture has its own generation_, which the
// handlers carry along with the capture id so that _isCurrentCapture can drop events of an earlier
// one. A false result means that this call led to no running capture.
QCoro::Task<bool> AsrNotifier::startRecording(QString connectionId, std::optional<QString> context,
                                              std::optional<QString> inputIntentId, std::optional<QString> paneId,
                                              std::optional<QString> paneKey, UserOperationSource source) {
  if (state().micHeld()) co_return false;
  if (!available()) co_return false;
  const std::shared_ptr<bool> alive = alive_;
  // Read now, because the state set below replaces the mode with starting; the choice of the local
  // service further down depends on it.
  const bool previousStopping = state().mode == AsrCaptureMode::stopping;
  paneId_ = paneId.value_or(QStringLiteral("unknown"));
  activeInputIntentId_ = inputIntentId;
  // An intent that dictates again is live again; left in abandoned_, its partials and its
  // transcript would be thrown away.
  if (inputIntentId) abandoned_.erase(*inputIntentId);
  startedAtMicros_ = Clock::current().wallMicros();
  partialCount_ = 0;
  {
    AsrState s;
    // Published before the first wait, so the start is visible while the microphone and the routes
    // are still being checked.
    s.recording = true;
    s.statusText = QStringLiteral("Starting voice input...");
    s.mode = AsrCaptureMode::starting;
    s.source = source;
    s.inputIntentId = inputIntentId;
    setState(std::move(s));
  }
  // An injected recognizer_ does not use the service's microphone, so this check is passed over.
  if (!recognizer_ && service_) {
    // Without a microphone nothing is captured, so nothing is journalled either.
    bool canRecord = false;
    try {
      canRecord = co_await service_->canRecord();
    } catch (...) {
      canRecord = false;
    }
    if (!*alive) co_return false;
    microphoneMissing_ = !canRecord;
    if (!canRecord) {
      _log("warn", QStringLiteral("no_microphone"), Json{{"pane_id", json::toStd(paneId_)}});
      _publishInitial();
      co_return false;
    }
  }
  // Awaited so that a new list is in place before the stream starts. It returns at once when
  // throttled, and a failed refresh does not stop the dictation.
  co_await refreshSpeechRoutes(QStringLiteral("start_recording"));
  if (!*alive) co_return false;
  _log("info", QStringLiteral("start_requested"),
       Json{{"conn_id", json::toStd(connectionId)},
            {"pane_id", json::toStd(paneId_)},
            {"pane_key", paneKey ? Json(json::toStd(*paneKey)) : Json(nullptr)},
            {"input_intent_id", inputIntentId ? Json(json::toStd(*inputIntentId)) : Json(nullptr)},
            {"source", json::toStd(userOperationSourceName(source))},
            {"has_context", context && !context->isEmpty()}});

  // The wall clock in milliseconds names the file: at 1234 it is "asr_1234.wav".
  const QString fileName = QStringLiteral("asr_%1.wav").arg(Clock::current().wallMillis());
  std::optional<QString> path = co_await SessionRecorder::instance().allocateAudioPath(fileName);
  if (!*alive) co_return false;
  // When the recorder gives no path the audio goes to the outbox. If that fails too, path is
  // nullopt: streaming is still tried, but a local capture would be refused.
  if (!path || path->isEmpty()) {
    const QString outbox = allocateAsrAudioOutboxPath(fileName);
    path = outbox.isEmpty() ? std::nullopt : std::optional<QString>(outbox);
  }
  audioPath_ = path;
  _log("info", QStringLiteral("audio_path_allocated"),
       Json{{"file", json::toStd(fileName)},
            {"recorder_active", json::toStd(recorderStateName(SessionRecorder::instance().state()))}});
  // Clears what the previous dictation built up, so the first partial does not continue its text.
  accumulator_->reset();
  pendingSubmitId_.reset();

  const UserOperation capture = _journal().acceptVoiceCapture(path.value_or(QString()), connectionId, context,
                                                              inputIntentId, paneId, paneKey, source);
  activeCaptureId_ = capture.id;
  // From here on, callbacks that hold the previous generation no longer count as current.
  const quint64 generation = ++generation_;
  _patchVoiceCapture(Json{{"phase", "capturing"}, {"audioBytes", 0}, {"audioDurationMs", 0}, {"chunkCount", 0}},
                     true);

  // service_ is still finishing the previous stream, so a second service records this one. It is
  // built on first need and kept; without a factory it stays null and the local start reports
  // itself unavailable.
  if (previousStopping) {
    if (!localService_ && deps_.makeLocalService) localService_ = deps_.makeLocalService();
    co_return co_await _beginLocalFirstCapture(generation, capture.id, context, QStringLiteral("stream_finalizing"),
                                               localService_.get());
  }
  // Installed before the start, because the engine may call them while _startStreaming is still
  // awaited.
  _installStreamingHandlers(generation, capture.id);

  bool started = false;
  std::optional<QString> error;
  try {
    started = co_await _startStreaming(context, audioPath_);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  } catch (...) {
    error = QStringLiteral("unknown error");
  }
  if (!*alive) co_return false;
  // Abandoned or cancelled while starting: that path already published and closed it.
  if (!_isCurrentCapture(generation, capture.id)) co_return false;
  // A throw fails the dictation, whereas a plain false below means no route was found and the
  // speech is recorded locally instead.
  if (error) {
    _log("error", QStringLiteral("stream_start_exception"),
         Json{{"error", json::toStd(*error)}, {"pane_id", json::toStd(paneId_)}});
    _publishInitial();
    // stageFromDetail recognises this wording as "start_error".
    _markVoiceCaptureFailed(QStringLiteral("Could not start ASR stream"));
    co_return false;
  }
  if (!started) {
    co_return co_await _beginLocalFirstCapture(generation, capture.id, context, QStringLiteral("no_route"),
                                               service_.get());
  }
  _log("info", QStringLiteral("streaming_started"),
       Json{{"pane_id", json::toStd(paneId_)}, {"file", json::toStd(fileName)}});
  _journal().markSending(capture.id);
  const std::optional<QString> endpoint = _activeServerEndpoint();
  _patchVoiceCapture(
      Json{{"phase", "streamingToAsr"}, {"endpoint", endpoint ? Json(json::toStd(*endpoint)) : Json(nullptr)}}, true);
  _publishDictating(AsrCaptureMode::streaming, QString());
  SessionRecorder::instance().emit(
      InputAsrStartEvent(*startedAtMicros_, paneId_, context, endpoint, fileName));
  // A commit made while starting waits for this dictation's final: end it now.
  if (pendingSubmitId_) spawn(stopRecording(), "asr.stop_for_submit");
  co_return true;
}

// Assigning replaces the previous capture's handlers. They capture the generation and the id by
// value, since captureId is a reference that need not outlive this call.
void AsrNotifier::_installStreamingHandlers(quint64 generation, const QString& captureId) {
  if (!service_ || recognizer_) return;
  asr::AsrCallbacks& cb = service_->callbacks();
  cb.onCaptureActive = [this, generation, captureId] { _onCaptureActive(generation, captureId); };
  cb.onRecoveryBlocked = [this, generation, captureId](const QString& reason) {
    _onRecoveryBlocked(generation, captureId, reason);
  };
  cb.onAudioProgress = [this, generation, captureId](qint64, qint64 buffered, qint64 chunks, qint64 ms) {
    _onAudioProgress(generation, captureId, buffered, chunks, ms);
  };
  cb.onPartial = [this, generation, captureId](const std::optional<QString>&, const QString& text) {
    _onPartial(generation, captureId, text);
  };
  cb.onFinal = [this, generation, captureId](const QString& text) { _onFinal(generation, captureId, text); };
  cb.onDone = [this, generation, captureId] { _onDone(generation, captureId); };
}

void AsrNotifier::_onCaptureActive(quint64 generation, const QString& captureId) {
  // An event may arrive after the recording ended; it must not mark the microphone as active
  // again.
  if (!_isCurrentCapture(generation, captureId) || !state().recording) return;
  AsrState next = state();
  next.captureActive = true;
  next.statusText.clear();
  // Only starting moves on to streaming. A capture in localQueued keeps its mode, as its
  // microphone is active without a stream.
  if (next.mode == AsrCaptureMode::starting) next.mode = AsrCaptureMode::streaming;
  setState(std::move(next));
}

void AsrNotifier::_onAudioProgress(quint64 generation, const QString& captureId, qint64 bufferedBytes,
                                   qint64 chunkCount, qint64 bufferedMs) {
  if (!_isCurrentCapture(generation, captureId)) return;
  // Without a service or a session the transport counts as not connected.
  const asr::DictationSession* session = service_ ? service_->session() : nullptr;
  const bool connected = session && session->transportState() == asr::TransportState::streaming;
  // Progress comes again and again, so the state is set only when the connection has changed.
  if (connected != state().transportConnected) {
    AsrState next = state();
    next.transportConnected = connected;
    setState(std::move(next));
  }
  // service_ keeps these handlers when it falls back to a local capture, so the phase has to
  // follow the mode.
  const bool local = state().mode == AsrCaptureMode::localQueued;
  _patchVoiceCapture(Json{{"phase", local ? "capturingLocal" : "streamingToAsr"},
                          {"audioBytes", bufferedBytes},
                          {"audioDurationMs", bufferedMs},
                          {"chunkCount", chunkCount}});
}

void AsrNotifier::_onPartial(quint64 generation, const std::optional<QString>& captureId, const QString& text) {
  if (!_isCurrentCapture(generation, captureId)) return;
  // The state's intent comes first; activeInputIntentId_ stands in when the state carries none.
  const std::optional<QString> intent = state().inputIntentId ? state().inputIntentId : activeInputIntentId_;
  if (intent && isAbandoned(*intent)) {
    _log("info", QStringLiteral("partial_discarded_abandoned_intent"),
         Json{{"input_intent_id", json::toStd(*intent)}, {"chars", text.trimmed().size()}});
    return;
  }
  // Counted after the abandoned test, so discarded partials do not affect the outcome's stage.
  ++partialCount_;
  // The accumulator's result, not the raw text, goes to the state, the journal and the recorder,
  // so all three show the same words.
  const QString accumulated = accumulator_->update(text);
  AsrState next = state();
  next.partialText = accumulated;
  next.statusText.clear();
  setState(std::move(next));
  const qint64 elapsed = _elapsedMs();
  _patchVoiceCapture(Json{{"phase", "recognizing"},
                          {"partialText", json::toStd(accumulated)},
                          {"recognizedChars", accumulated.trimmed().size()},
                          {"audioDurationMs", elapsed}});
  SessionRecorder::instance().emit(InputAsrPartialEvent(Clock::current().wallMicros(), accumulated, elapsed));
}

}  // namespace wendrake
