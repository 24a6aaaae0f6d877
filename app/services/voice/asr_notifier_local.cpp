// Local-first capture (the microphone into the dictation's WAV file only) and the
// transcription of saved captures.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/recorder/session_recorder.h"
#include "app/services/voice/asr_notifier.h"
#include "asr_client/asr_client.h"
#include "runtime/async/spawn.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace asr_local_detail {

// Records a dictation into its WAV file without streaming it, then turns the saved file into text
// through the operation journal. _beginLocalFirstCapture opens the microphone and keeps the
// service in localCaptureService_; _stopLocalCapture closes it and passes the capture id to
// transcribeQueuedCapture, which takes the path and context from the journal entry instead of the
// live dictation. The three coroutines share the notifier's members, so each holds a copy of
// alive_ and tests it after a wait before touching them again.
QString fileNameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The added slash keeps out siblings that share a prefix: for the folder "/a/out", "/a/out/x.wav"
// is inside and "/a/out2/x.wav" is not. An empty folder, which canonicalFilePath gives for a
// missing one, contains nothing; without that test every absolute path would match the bare "/".
bool isInside(const QString& path, const QString& folder) {
  return !folder.isEmpty() && path.startsWith(folder + u'/');
}

}  // namespace asr_local_detail

// Returns an empty string when there is no base folder or the outbox cannot be created;
// startRecording then goes on without an audio path. Only the folder is made here, not the file.
QString AsrNotifier::allocateAsrAudioOutboxPath(const QString& fileName) const {
  const QString base = deps_.appSupportDir ? deps_.appSupportDir() : AppFolders::applicationSupport();
  if (base.isEmpty()) return {};
  const QString dir = base + QStringLiteral("/asr-outbox");
  if (!QDir().mkpath(dir)) return {};
  // Recordings of speech lie here, so only the owner may list or open the folder; the execute bit
  // is what lets the owner enter it.
  QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return dir + u'/' + fileName;
}

bool AsrNotifier::_isTranscribablePath(const QString& path) const {
  // The journal is read back from disk: only our own saved captures are uploaded.
  const QFileInfo info(path);
  // Both sides of the folder tests below are canonical, so ".." and symbolic links are resolved
  // before the prefixes are compared. A file that does not exist gives an empty string and is
  // refused.
  const QString real = info.canonicalFilePath();
  if (real.isEmpty()) return false;
  const QFileInfo target(real);
  // A folder named "x.wav" fails on isFile(), while a file "x.WAV" passes because the suffix
  // ignores case.
  if (!target.isFile() || target.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0) return false;
  const QString base = deps_.appSupportDir ? deps_.appSupportDir() : AppFolders::applicationSupport();
  const QString outbox = QFileInfo(base + QStringLiteral("/asr-outbox")).canonicalFilePath();
  // The outbox is flat: "asr-outbox/asr_5.wav" passes, "asr-outbox/old/asr_5.wav" does not, since
  // its parent is not the outbox itself.
  if (asr_local_detail::isInside(real, outbox) && target.absolutePath() == outbox) return true;
  // A recording's "audio" folder, wherever the recorder keeps its recordings.
  const QString sessions = QFileInfo(base + QStringLiteral("/sessions")).canonicalFilePath();
  // Depth does not matter here, only the direct parent's name: "sessions/s1/audio/asr_5.wav"
  // passes and "sessions/s1/asr_5.wav" does not.
  return asr_local_detail::isInside(real, sessions) && target.dir().dirName() == QLatin1String("audio");
}

// An entry the journal no longer holds counts as cancelled, so a late transcript is not written
// for it.
bool AsrNotifier::_operationIsCancelled(const QString& operationId) const {
  const UserOperation* op = _journal().state().find(operationId);
  return !op || op->status == UserOperationStatus::cancelled;
}

std::optional<QString> AsrNotifier::_activeServerEndpoint() const {
  if (!service_) return std::nullopt;
  const std::optional<asr::AsrEndpoint> ep = service_->activeEndpoint();
  if (!ep) return std::nullopt;
  return ep->label;
}

// Taking the path out of audioPath_ makes registration happen once per file: a second call finds
// nothing and returns. A null text is recorded as null, not as an empty string.
void AsrNotifier::_registerAudio(const std::optional<QString>& recognizedText) {
  const std::optional<QString> path = std::exchange(audioPath_, std::nullopt);
  if (!path) return;
  const std::optional<QString> server = _activeServerEndpoint();
  SessionRecorder::instance().registerAudioFile(
      *path, Json{{"recognized_text", recognizedText ? Json(json::toStd(*recognizedText)) : Json(nullptr)},
                  {"server_used", server ? Json(json::toStd(*server)) : Json(nullptr)}});
}

// Expects startRecording to have set audioPath_, paneId_ and the journal entry. True means the
// microphone is recording into that path; on false the failure has been published, unless the
// notifier is gone. A null service counts as one that cannot record.
QCoro::Task<bool> AsrNotifier::_beginLocalFirstCapture(quint64 generation, QString captureId,
                                                       std::optional<QString> context, QString reason,
                                                       asr::AsrService* service) {
  const std::shared_ptr<bool> alive = alive_;
  bool canRecord = false;
  if (service) {
    try {
      canRecord = co_await service->canRecord();
    } catch (...) {
      canRecord = false;
    }
  }
  if (!*alive) co_return false;
  // Without a path the local capture would leave nothing to transcribe later, so it is refused
  // just like a missing microphone.
  if (!canRecord || !audioPath_) {
    _log("warn", QStringLiteral("fallback_unavailable"),
         Json{{"can_record", canRecord},
              {"has_audio_path", audioPath_.has_value()},
              {"pane_id", json::toStd(paneId_)},
              {"reason", json::toStd(reason)}});
    _publishInitial();
    // stageFromDetail looks for this wording to report "no_capture", so the two texts must change
    // together.
    _markVoiceCaptureFailed(QStringLiteral("Voice input unavailable"));
    co_return false;
  }
  // Only the second service needs handlers here: for service_, startRecording has already run
  // _installStreamingHandlers, whose progress handler also knows the local mode.
  if (service == localService_.get()) {
    asr::AsrCallbacks& cb = service->callbacks();
    cb.onAudioProgress = [this, generation, captureId](qint64, qint64 buffered, qint64 chunks, qint64 ms) {
      if (!_isCurrentCapture(generation, captureId)) return;
      _patchVoiceCapture(Json{{"phase", "capturingLocal"},
                              {"audioBytes", buffered},
                              {"audioDurationMs", ms},
                              {"chunkCount", chunks}});
    };
    cb.onCaptureActive = [this, generation, captureId] {
      if (!_isCurrentCapture(generation, captureId) || !state().recording) return;
      AsrState next = state();
      next.captureActive = true;
      next.statusText.clear();
      setState(std::move(next));
    };
  }
  bool started = false;
  std::optional<QString> error;
  try {
    started = co_await service->startLocalCapture(audioPath_);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  } catch (...) {
    error = QStringLiteral("unknown error");
  }
  if (!*alive) co_return false;
  // A throw and a plain false end the same way; only the throw has a message to log.
  if (error || !started) {
    if (error) {
      _log("error", QStringLiteral("local_start_exception"),
           Json{{"error", json::toStd(*error)}, {"pane_id", json::toStd(paneId_)}, {"reason", json::toStd(reason)}});
    }
    _publishInitial();
    _markVoiceCaptureFailed(QStringLiteral("Could not start local voice capture"));
    co_return false;
  }
  if (!_isCurrentCapture(generation, captureId)) {
    // Cancelled or failed meanwhile; the microphone it just opened is released.
    _publishInitial();
    (void)co_await service->stopLocalCapture();
    co_return false;
  }
  // Set only once the capture runs, so that _stopLocalCapture stops the service that really holds
  // the microphone, which may not be service_.
  localCaptureService_ = service;
  _journal().markSending(captureId);
  _patchVoiceCapture(Json{{"phase", "capturingLocal"}}, true);
  const UserOperation* op = _journal().state().find(captureId);
  const QString fileName = asr_local_detail::fileNameOf(audioPath_.value_or(QString()));
  _log("warn", QStringLiteral("local_capture_queued"),
       Json{{"operation_id", json::toStd(captureId)},
            {"pane_id", json::toStd(paneId_)},
            {"pane_key", op && op->paneKey ? Json(json::toStd(*op->paneKey)) : Json(nullptr)},
            {"file", json::toStd(fileName)},
            {"reason", json::toStd(reason)}});
  // onCaptureActive may already have fired during the start; in that case the waiting text would
  // be out of date and is left empty.
  _publishDictating(AsrCaptureMode::localQueued,
                    state().captureActive ? QString() : QStringLiteral("Recording locally; waiting for ASR"));
  SessionRecorder::instance().emit(
      InputAsrStartEvent(startedAtMicros_.value_or(Clock::current().wallMicros()), paneId_, context, std::nullopt,
                         fileName));
  // Spawned rather than awaited, so this start returns without waiting for the stop to finish.
  if (pendingSubmitId_) spawn(stopRecording(), "asr.stop_for_submit");
  co_return true;
}

// Closes the microphone, files the audio and transcribes it. The text ends either in the state for
// editing or, when a submit is waiting, in that submit.
QCoro::Task<void> AsrNotifier::_stopLocalCapture() {
  const std::shared_ptr<bool> alive = alive_;
  asr::AsrService* service = localCaptureService_ ? localCaptureService_ : service_.get();
  if (service) (void)co_await service->stopLocalCapture();
  if (!*alive) co_return;
  localCaptureService_ = nullptr;
  // The text is not known yet, hence the null. This empties audioPath_, which does no harm to the
  // transcription because it reads the path from the journal payload.
  _registerAudio(std::nullopt);
  // Kept aside because each new AsrState below starts blank and would otherwise lose the source
  // and the intent.
  const UserOperationSource source = state().source;
  const std::optional<QString> intent = state().inputIntentId;
  {
    AsrState s;
    s.statusText = QStringLiteral("Transcribing saved voice...");
    s.mode = AsrCaptureMode::stopping;
    s.source = source;
    s.inputIntentId = intent;
    s.submission = state().submission;
    s.pendingSubmitOperationId = state().pendingSubmitOperationId;
    setState(std::move(s));
  }
  if (!activeCaptureId_) {
    _publishInitial();
    co_return;
  }
  // A copy, since activeCaptureId_ may change while the transcription is awaited.
  const QString captureId = *activeCaptureId_;
  _journal().markQueued(captureId, QStringLiteral("Waiting for ASR transcription"));
  _patchVoiceCapture(Json{{"phase", "transcribingSavedAudio"}}, true);
  auto transcribing = transcribeQueuedCapture(captureId);
  const std::optional<QString> result = co_await std::move(transcribing);
  if (!*alive) co_return;
  // A failed, cancelled or silent transcription arrives as nullopt, and becomes the same empty
  // text here.
  const QString text = result.value_or(QString()).trimmed();
  if (text.isEmpty()) {
    _log("warn", QStringLiteral("local_transcription_empty"),
         Json{{"operation_id", json::toStd(captureId)}, {"pane_id", json::toStd(paneId_)}});
    _publishInitial();
    co_return;
  }
  // The journal entry is already confirmed with its text at this point; only the delivery to the
  // abandoned input is dropped.
  if (intent && isAbandoned(*intent)) {
    _log("info", QStringLiteral("queued_final_discarded_abandoned_intent"),
         Json{{"operation_id", json::toStd(captureId)}, {"input_intent_id", json::toStd(*intent)}, {"chars", text.size()}});
    _publishIdleKeepingSource();
    co_return;
  }
  AsrState s;
  s.source = source;
  s.inputIntentId = intent;
  // Read after the wait, so a submit made while the audio was being transcribed is still served.
  if (!pendingSubmitId_) {
    s.finalText = text;
    s.submission = SubmissionState::editing;
  } else {
    _resolveVoiceSubmit(*pendingSubmitId_, text, false, false);
    s.submission = SubmissionState::delivering;
    s.pendingSubmitOperationId = pendingSubmitId_;
  }
  setState(std::move(s));
}

// Returns text only when the entry was confirmed with it. Otherwise nullopt, and the journal tells
// the cases apart: a missing path or an error is marked failed, an empty transcript goes back to
// queued, and a cancelled entry is left as it is.
QCoro::Task<std::optional<QString>> AsrNotifier::transcribeQueuedCapture(QString captureOperationId) {
  const std::shared_ptr<bool> alive = alive_;
  _log("info", QStringLiteral("queued_transcribe_requested"), Json{{"operation_id", json::toStd(captureOperationId)}});
  const UserOperation* op = _journal().state().find(captureOperationId);
  if (!op || op->kind != UserOperationKind::voiceCapture) {
    _log("warn", QStringLiteral("queued_transcribe_missing_operation"),
         Json{{"operation_id", json::toStd(captureOperationId)}});
    co_return std::nullopt;
  }
  const QString path = json::readQString(op->payload, "audioPath").value_or(QString());
  if (path.isEmpty()) {
    _journal().markFailed(captureOperationId, QStringLiteral("Missing recorded audio"));
    co_return std::nullopt;
  }
  // op points into the journal's state, so path and context are copied out before the calls below
  // change that journal.
  const std::optional<QString> context = json::readQString(op->payload, "context");
  _journal().markSending(captureOperationId);
  _journal().updatePayload(captureOperationId, Json{{"phase", "transcribingSavedAudio"}});
  std::optional<QString> transcript;
  std::optional<QString> error;
  if (!_isTranscribablePath(path)) {
    // A refused path sets error without a throw and so shares the failure handling below.
    error = QStringLiteral("audio path outside the voice folders");
  } else {
    const QString real = QFileInfo(path).canonicalFilePath();
    try {
      if (recognizer_) {
        // The local shared_ptr keeps the recognizer alive through the wait even if recognizer_ is
        // replaced meanwhile.
        const std::shared_ptr<AsrRecognizer> r = recognizer_;
        transcript = co_await r->transcribe(real, context);
      } else if (service_) {
        transcript = co_await service_->transcribeFile(real, context);
      } else {
        error = QStringLiteral("no speech service");
      }
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    } catch (...) {
      error = QStringLiteral("unknown error");
    }
  }
  if (!*alive) co_return std::nullopt;
  if (error) {
    _log("error", QStringLiteral("queued_transcribe_exception"),
         Json{{"operation_id", json::toStd(captureOperationId)}, {"error", json::toStd(*error)}});
    _journal().updatePayload(captureOperationId, Json{{"phase", "failed"}});
    _journal().markFailed(captureOperationId, QStringLiteral("Could not transcribe audio"));
    co_return std::nullopt;
  }
  const QString text = transcript.value_or(QString()).trimmed();
  // The user can cancel during the transcription. Testing here, before either branch below, keeps
  // a cancelled entry from being confirmed or queued again.
  if (_operationIsCancelled(captureOperationId)) {
    _log("info", QStringLiteral("queued_transcribe_result_discarded_cancelled"),
         Json{{"operation_id", json::toStd(captureOperationId)}, {"chars", text.size()}});
    co_return std::nullopt;
  }
  if (!text.isEmpty()) {
    // Written before markConfirmed, so a confirmed entry already carries its finalText.
    _journal().updatePayload(captureOperationId, Json{{"phase", "recognized"},
                                                      {"finalText", json::toStd(text)},
                                                      {"recognizedChars", text.size()}});
    _journal().markConfirmed(captureOperationId);
    _log("info", QStringLiteral("queued_transcribe_confirmed"),
         Json{{"operation_id", json::toStd(captureOperationId)}, {"chars", text.size()}});
    SessionRecorder::instance().emit(
        InputAsrFinalEvent(Clock::current().wallMicros(), text, _elapsedMs(), _activeServerEndpoint()));
    co_return text;
  }
  // Silence is not an error: the entry returns to queued instead of failed.
  _journal().markQueued(captureOperationId, QStringLiteral("Waiting for ASR transcription"));
  _journal().updatePayload(captureOperationId, Json{{"phase", "queuedForAsr"}});
  _log("warn", QStringLiteral("queued_transcribe_empty"),
       Json{{"operation_id", json::toStd(captureOperationId)}, {"file", json::toStd(asr_local_detail::fileNameOf(path))}});
  co_return std::nullopt;
}

}  // namespace wendrake
