#include "app/services/voice/asr_notifier.h"

#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/recorder/session_recorder.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"
#include "runtime/json/json.h"

namespace wendrake {

QString asrTranscriptMarker() {
  return QString(QChar(0xE000)) + QStringLiteral("wendrake.transcript") + QString(QChar(0xE000));
}

AsrNotifier::AsrNotifier(std::function<OperationJournalNotifier&()> journal) : journal_(std::move(journal)) {}

void AsrNotifier::emitSent(const QString& text, const QString& sendMethod, const QString& paneId,
                           const std::optional<QString>& paneKey, const std::optional<QString>& connectionId) {
  SessionRecorder::instance().emit(
      InputAsrSentEvent(Clock::current().wallMicros(), text, sendMethod, paneId, paneKey, connectionId));
}

void AsrNotifier::abandonInputIntent(const QString& inputIntentId) {
  if (inputIntentId.isEmpty()) return;
  abandoned_.insert(inputIntentId);
  const AsrState& s = state();
  if (s.inputIntentId != inputIntentId || !s.recording) return;
  if (s.captureOperationId) {
    OperationJournalNotifier& journal = journal_();
    journal.updatePayload(*s.captureOperationId, Json{{"phase", "cancelled"}});
    journal.cancel(*s.captureOperationId);
  }
  AsrState next = s;
  next.recording = false;
  next.mode = AsrCaptureMode::idle;
  next.captureOperationId.reset();
  next.partialText.clear();
  next.captureActive = false;
  ++generation_;
  setState(std::move(next));
  if (recognizer_) recognizer_->stop(*this);
}

void AsrNotifier::attachTranscriptOperation(const QString& text, const QString& transcriptOperationId) {
  const std::optional<QString> capture = state().captureOperationId;
  if (!capture) return;
  OperationJournalNotifier& journal = journal_();
  journal.linkChild(*capture, transcriptOperationId);
  journal.updatePayload(*capture, Json{{"phase", "sendingTranscript"},
                                       {"finalText", json::toStd(text.trimmed())},
                                       {"transcriptOperationId", json::toStd(transcriptOperationId)}});
  journal.markConfirmed(*capture);
  AsrState next = state();
  next.captureOperationId.reset();
  setState(std::move(next));
}

void AsrNotifier::clearFinalText() {
  if (!state().finalText) return;
  AsrState next = state();
  next.finalText.reset();
  setState(std::move(next));
}

std::optional<UserOperation> AsrNotifier::requestVoiceSubmit(const QString& connectionId,
                                                             const std::optional<QString>& draftTemplate,
                                                             const QString& draftText,
                                                             const std::optional<QString>& inputIntentId,
                                                             const std::optional<QString>& paneId,
                                                             const std::optional<QString>& paneKey, bool pressEnter) {
  const AsrState s = state();
  if (!s.recording && !s.finalText) return std::nullopt;
  OperationJournalNotifier& journal = journal_();
  TerminalTextOptions options;
  options.kind = UserOperationKind::voiceTranscript;
  options.parentId = s.captureOperationId;
  options.inputIntentId = inputIntentId;
  options.status = UserOperationStatus::queued;
  Json extra = Json::object();
  extra["phase"] = "waitingTranscript";
  extra["draftText"] = json::toStd(draftText);
  if (draftTemplate) extra["draftTemplate"] = json::toStd(*draftTemplate);
  extra["partialAtFlush"] = json::toStd(s.partialText);
  if (s.captureOperationId) extra["captureOperationId"] = json::toStd(*s.captureOperationId);
  options.extraPayload = std::move(extra);
  UserOperation op = journal.acceptTerminalText(connectionId, paneId, paneKey, pressEnter,
                                                s.source.value_or(UserOperationSource::asrDialog), QString(), options);
  journal.markQueued(op.id, QStringLiteral("Waiting for voice recognition"));
  if (s.captureOperationId) journal.linkChild(*s.captureOperationId, op.id);
  consoleLog(u"asr", QStringLiteral("voice_submit_accepted ") + op.id);
  AsrNotifier::State next = state();
  next.submission = SubmissionState::requested;
  next.pendingSubmitOperationId = op.id;
  next.recording = false;
  next.mode = next.finalText ? AsrCaptureMode::idle : AsrCaptureMode::stopping;
  setState(std::move(next));
  // A final text that was already there is the transcript of this submit.
  if (const std::optional<QString> ready = state().finalText) {
    clearFinalText();
    receiveFinalTranscript(*ready);
  }
  if (const UserOperation* now = journal.state().find(op.id)) return *now;
  return op;
}

void AsrNotifier::completeVoiceSubmit(const QString& operationId) {
  if (state().pendingSubmitOperationId != operationId) return;
  AsrState next = state();
  next.pendingSubmitOperationId.reset();
  next.submission = SubmissionState::delivered;
  setState(std::move(next));
}

void AsrNotifier::beginCapture(UserOperationSource source, const std::optional<QString>& inputIntentId,
                               const std::optional<QString>& captureOperationId) {
  AsrState next = state();
  next.recording = true;
  next.mode = AsrCaptureMode::streaming;
  next.source = source;
  next.inputIntentId = inputIntentId;
  next.captureOperationId = captureOperationId;
  next.finalText.reset();
  next.partialText.clear();
  next.captureActive = true;
  setState(std::move(next));
}

QCoro::Task<bool> AsrNotifier::startRecording(QString connectionId, std::optional<QString> context,
                                              QString inputIntentId, std::optional<QString> paneId,
                                              std::optional<QString> paneKey, UserOperationSource source) {
  const AsrState& now = state();
  if (now.recording || now.mode == AsrCaptureMode::starting || now.mode == AsrCaptureMode::stopping) co_return false;
  if (!recognizer_) {
    consoleLog(u"asr", QStringLiteral("start_refused no_recognizer"), LogLevel::warn);
    co_return false;
  }
  const std::shared_ptr<AsrRecognizer> recognizer = recognizer_;
  const quint64 generation = ++generation_;
  OperationJournalNotifier& journal = journal_();
  const UserOperation capture =
      journal.acceptVoiceCapture(QString(), connectionId, context, inputIntentId, paneId, paneKey, source);
  AsrState next = state();
  next.recording = true;
  next.mode = AsrCaptureMode::starting;
  next.source = source;
  next.inputIntentId = inputIntentId;
  next.captureOperationId = capture.id;
  next.finalText.reset();
  next.partialText.clear();
  next.captureActive = false;
  next.transportConnected = false;
  next.submission = SubmissionState::idle;
  next.pendingSubmitOperationId.reset();
  setState(std::move(next));

  bool started = false;
  std::optional<QString> error;
  try {
    started = co_await recognizer->start(*this, context);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  } catch (...) {
    error = QStringLiteral("voice capture failed to start");
  }
  // A later start, a stop or an abandon overtook this one: its result is not ours.
  if (generation != generation_) co_return started && !error;
  if (!started || error) {
    journal_().markFailed(capture.id, error.value_or(QStringLiteral("Could not start voice capture")));
    AsrState idle = state();
    idle.recording = false;
    idle.mode = AsrCaptureMode::idle;
    idle.captureOperationId.reset();
    idle.captureActive = false;
    idle.partialText.clear();
    setState(std::move(idle));
    co_return false;
  }
  journal_().updatePayload(capture.id, Json{{"phase", "streamingToAsr"}});
  if (state().mode == AsrCaptureMode::starting) {
    AsrState streaming = state();
    streaming.mode = AsrCaptureMode::streaming;
    streaming.captureActive = true;
    setState(std::move(streaming));
  }
  co_return true;
}

QCoro::Task<void> AsrNotifier::stopRecording() {
  const AsrState& now = state();
  if (!now.recording || now.mode == AsrCaptureMode::starting || now.mode == AsrCaptureMode::stopping) co_return;
  AsrState next = now;
  next.mode = AsrCaptureMode::stopping;
  setState(std::move(next));
  if (recognizer_) {
    recognizer_->stop(*this);
  } else {
    receiveFinalTranscript(state().partialText);
  }
  co_return;
}

QCoro::Task<std::optional<QString>> AsrNotifier::transcribeQueuedCapture(QString captureOperationId) {
  const UserOperation* found = journal_().state().find(captureOperationId);
  if (!found || found->kind != UserOperationKind::voiceCapture) co_return std::nullopt;
  const QString audioPath = json::readQString(found->payload, "audioPath").value_or(QString());
  const std::optional<QString> context = json::readQString(found->payload, "context");
  journal_().updatePayload(captureOperationId, Json{{"phase", "transcribingSavedAudio"}});
  journal_().markSending(captureOperationId);
  std::optional<QString> transcript;
  bool failed = !recognizer_;
  if (recognizer_) {
    const std::shared_ptr<AsrRecognizer> recognizer = recognizer_;
    try {
      transcript = co_await recognizer->transcribe(audioPath, context);
    } catch (...) {
      failed = true;
    }
  }
  if (failed) {
    journal_().updatePayload(captureOperationId, Json{{"phase", "failed"}});
    journal_().markFailed(captureOperationId, QStringLiteral("Could not transcribe audio"));
    co_return std::nullopt;
  }
  co_return transcript;
}

void AsrNotifier::reportPartial(const QString& text) {
  if (!state().recording) return;
  AsrState next = state();
  next.partialText = text;
  setState(std::move(next));
}

void AsrNotifier::reportMode(AsrCaptureMode mode) {
  AsrState next = state();
  next.mode = mode;
  if (mode == AsrCaptureMode::streaming || mode == AsrCaptureMode::localQueued) next.captureActive = true;
  if (mode == AsrCaptureMode::idle) {
    next.recording = false;
    next.captureActive = false;
  }
  setState(std::move(next));
}

void AsrNotifier::reportTransport(bool connected) {
  AsrState next = state();
  next.transportConnected = connected;
  setState(std::move(next));
}

void AsrNotifier::receiveFinalTranscript(const QString& text) {
  AsrState next = state();
  next.recording = false;
  next.mode = AsrCaptureMode::idle;
  next.partialText.clear();
  next.captureActive = false;
  if (next.inputIntentId && isAbandoned(*next.inputIntentId)) {
    setState(std::move(next));
    return;
  }
  const std::optional<QString> pending = next.pendingSubmitOperationId;
  OperationJournalNotifier& journal = journal_();
  const UserOperation* op = pending ? journal.state().find(*pending) : nullptr;
  if (!op) {
    next.finalText = text;
    setState(std::move(next));
    return;
  }
  const QString transcript = text.trimmed();
  const QString marker = asrTranscriptMarker();
  QString merged;
  const auto tmpl = op->payload.find("draftTemplate");
  const QString templateText =
      tmpl != op->payload.end() && tmpl->is_string() ? QString::fromStdString(tmpl->get<std::string>()) : QString();
  const qsizetype at = templateText.indexOf(marker);
  if (at >= 0) {
    merged = templateText;
    merged.replace(at, marker.size(), transcript);
  } else {
    const auto draft = op->payload.find("draftText");
    const QString draftText =
        draft != op->payload.end() && draft->is_string() ? QString::fromStdString(draft->get<std::string>()) : QString();
    merged = draftText.trimmed().isEmpty() ? transcript : draftText.trimmed() + QLatin1Char(' ') + transcript;
  }
  const QString id = op->id;
  journal.updatePayload(id, Json{{"text", json::toStd(merged)}, {"phase", "readyToSend"}});
  journal.markQueued(id, QStringLiteral("Ready to send"));
  next.submission = SubmissionState::delivering;
  setState(std::move(next));
}

}  // namespace wendrake
