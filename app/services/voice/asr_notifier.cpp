/*
 * Joins a speech engine, or a recogniser used in its place, to the dictation state that the
 * interface observes. build() wires the engine's callbacks, speech routes and network changes
 * once. A capture is identified by generation_ together with activeCaptureId_, and reports are
 * passed on with both. Raising the generation makes reports still under way for an earlier capture
 * stale. Spawned tasks share alive_, which the destructor clears first.
 */
#include "app/services/voice/asr_notifier.h"

#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/recorder/session_recorder.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/usage/data_usage_service.h"
#include "app/services/voice/streaming_partial_accumulator.h"
#include "asr_client/asr_client.h"
#include "asr_client/src/ports/connectivity_port.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

namespace wendrake {

const char* asrCaptureModeName(AsrCaptureMode mode) {
  switch (mode) {
    case AsrCaptureMode::idle: return "idle";
    case AsrCaptureMode::starting: return "starting";
    case AsrCaptureMode::streaming: return "streaming";
    case AsrCaptureMode::localQueued: return "localQueued";
    case AsrCaptureMode::stopping: return "stopping";
  }
  return "idle";
}

// U+E000 is a private-use character, so the marker is very unlikely to occur in dictated or typed
// text.
QString asrTranscriptMarker() {
  return QString(QChar(0xE000)) + QStringLiteral("wendrake.transcript") + QString(QChar(0xE000));
}

AsrNotifier::AsrNotifier(AsrNotifierDeps deps)
    : deps_(std::move(deps)),
      service_(std::move(deps_.service)),
      patchTimer_(std::make_unique<Timer>()),
      accumulator_(std::make_unique<StreamingPartialAccumulator>()),
      alive_(std::make_shared<bool>(true)) {}

AsrNotifier::AsrNotifier(std::function<OperationJournalNotifier&()> journal)
    : AsrNotifier(AsrNotifierDeps{.journal = std::move(journal)}) {}

AsrNotifier::~AsrNotifier() {
  *alive_ = false;
  patchTimer_->stop();
  connectivitySub_.cancel();
  // The engine's cleanup notifies; nothing of it may reach a holder being destroyed.
  for (asr::AsrService* s : {service_.get(), localService_.get()}) {
    if (!s) continue;
    // The callbacks must be cleared before dispose(), whose notifications would otherwise still
    // run.
    s->callbacks() = asr::AsrCallbacks{};
    s->dispose();
  }
}

// A recogniser needs no microphone check; the engine counts as available unless its microphone was
// found missing.
bool AsrNotifier::available() const { return recognizer_ != nullptr || (service_ != nullptr && !microphoneMissing_); }

void AsrNotifier::build() {
  // Runs once, so the callbacks and the network listener are not set up twice. A call without a
  // service leaves built_ unset.
  if (built_ || !service_) return;
  built_ = true;
  asr::AsrCallbacks& cb = service_->callbacks();
  cb.onTelemetry = [](const QString& level, const QString& source, const QString& event, const Json& context) {
    Telemetry& t = Telemetry::instance();
    if (level == QLatin1String("error")) {
      t.error(source, event, context);
    } else if (level == QLatin1String("warn")) {
      t.warn(source, event, context);
    } else {
      t.info(source, event, context);
    }
  };
  cb.onCapabilityRejected = [this]() { return refreshSpeechRoutes(QStringLiteral("capability_rejected"), true); };
  cb.onBytesSent = [](qint64 bytes) {
    if (bytes > 0) DataUsageService::instance().recordBytes(UsageCategory::audio, 0, bytes);
  };
  spawn(restorePersistedSpeechRoutes(), "asr.restore_routes");
  service_->startProbing();
  spawn(refreshSpeechRoutes(QStringLiteral("provider_build")), "asr.refresh_routes");
  if (deps_.connectivity) {
    const asr::NetworkClass now = deps_.connectivity->current();
    // Remembering the present class lets the listener ignore a first notification that merely
    // repeats it.
    lastConnectivity_ = now;
    networkClass_ = networkClassOf(now);
    connectivitySub_ = deps_.connectivity->changes().listen([this](const asr::NetworkClass& next) {
      if (lastConnectivity_ == next) return;
      lastConnectivity_ = next;
      networkClass_ = networkClassOf(next);
      if (service_) service_->onNetworkChanged();
      spawn(refreshSpeechRoutes(QStringLiteral("network_changed"), true), "asr.refresh_routes");
    });
  }
  // Whether there is a microphone at all, so the composer can say so before a press.
  spawn([](AsrNotifier* self, std::shared_ptr<bool> alive, QCoro::Task<bool> ask) -> QCoro::Task<void> {
    bool can = false;
    try {
      can = co_await std::move(ask);
    } catch (...) {
      can = false;
    }
    // The flag must be tested before self is used. An exception from the query counts as no
    // microphone.
    if (*alive) self->microphoneMissing_ = !can;
  }(this, alive_, service_->canRecord()), "asr.microphone");
  if (deps_.buildNumber) {
    spawn([](AsrNotifier* self, std::shared_ptr<bool> alive, QCoro::Task<int> ask) -> QCoro::Task<void> {
      const int build = co_await std::move(ask);
      if (*alive) self->appBuild_ = build;
    }(this, alive_, deps_.buildNumber()), "asr.build_number");
  }
}

// A level other than "error" or "warn" is logged as info.
void AsrNotifier::_log(const char* level, const QString& event, Json context) const {
  static const QString kSource = QStringLiteral("asr.provider");
  Telemetry& t = Telemetry::instance();
  const QLatin1String l(level);
  if (l == QLatin1String("error")) {
    t.error(kSource, event, context);
  } else if (l == QLatin1String("warn")) {
    t.warn(kSource, event, context);
  } else {
    t.info(kSource, event, context);
  }
}

// Whole milliseconds, rounded down: a start at 1'000'000 µs read at 1'250'900 µs gives 250.
// Without a start time the result is 0.
qint64 AsrNotifier::_elapsedMs() const {
  if (!startedAtMicros_) return 0;
  return (Clock::current().wallMicros() - *startedAtMicros_) / 1000;
}

// Two absent ids compare equal, so a capture begun without an operation id is still recognised by
// its generation.
bool AsrNotifier::_isCurrentCapture(quint64 generation, const std::optional<QString>& captureId) const {
  return generation == generation_ && captureId == activeCaptureId_;
}

void AsrNotifier::_publishInitial() { setState(AsrState{}); }

// Like _publishInitial, but the source of the last dictation survives the reset.
void AsrNotifier::_publishIdleKeepingSource() {
  AsrState s;
  s.source = state().source;
  setState(std::move(s));
}

void AsrNotifier::_publishDictating(AsrCaptureMode mode, const QString& statusText) {
  // What this capture's own handlers reported while its start was awaited stays.
  const AsrState& now = state();
  // Starts from defaults, so fields not copied below are reset; a new field that must survive the
  // start has to be added here.
  AsrState s;
  s.recording = true;
  s.statusText = statusText;
  s.mode = mode;
  s.source = now.source;
  s.inputIntentId = now.inputIntentId;
  s.partialText = now.partialText;
  s.captureActive = now.captureActive;
  s.transportConnected = now.transportConnected;
  s.submission = now.submission;
  s.pendingSubmitOperationId = now.pendingSubmitOperationId;
  setState(std::move(s));
}

// Ends the bookkeeping of a capture without changing generation_; callers that need late reports
// dropped must raise it themselves. Patches still pending are discarded.
void AsrNotifier::_clearVoiceCaptureOperation() {
  patchTimer_->stop();
  pendingPatch_ = Json::object();
  activeCaptureId_.reset();
  activeInputIntentId_.reset();
  if (service_) {
    service_->callbacks().onAudioProgress = nullptr;
    service_->callbacks().onCaptureActive = nullptr;
  }
}

void AsrNotifier::_markVoiceCaptureFailed(const QString& detail) {
  // Reported before the id check, so a failure without a capture operation is still recorded.
  _reportOutcome(QStringLiteral("failed"), QString(), detail);
  if (!activeCaptureId_) return;
  ++generation_;
  // Copied because the clearing below resets activeCaptureId_. The clearing must come last, as it
  // also discards the pending patch.
  const QString id = *activeCaptureId_;
  _patchVoiceCapture(Json{{"phase", "failed"}}, true);
  _journal().markFailed(id, detail);
  _clearVoiceCaptureOperation();
}

// ---- the engine, or the stand-in recogniser of the composer's tests ----

QCoro::Task<bool> AsrNotifier::_startStreaming(std::optional<QString> context, std::optional<QString> savePath) {
  if (recognizer_) {
    // The local reference keeps the recogniser alive during the wait, even if recognizer_ is
    // replaced meanwhile.
    const std::shared_ptr<AsrRecognizer> r = recognizer_;
    co_return co_await r->start(*this, std::move(context));
  }
  if (!service_) co_return false;
  co_return co_await service_->startStreaming(std::move(context), std::move(savePath));
}

QCoro::Task<void> AsrNotifier::_stopStreaming() {
  if (recognizer_) {
    recognizer_->stop(*this);
    co_return;
  }
  if (service_) co_await service_->stopStreaming();
}

// Spawned, not awaited, so the caller continues before the engine has finished cancelling. A
// recogniser receives no cancel call.
void AsrNotifier::_cancelStreamingSoon() {
  if (!recognizer_ && service_) spawn(service_->cancelStreaming(), "asr.cancel_streaming");
}

bool AsrNotifier::_engineCapturing() const {
  // A stand-in, or reports driven by hand (beginCapture: no capture operation),
  // deliver the final themselves.
  if (recognizer_ || !service_ || !activeCaptureId_) return true;
  return service_->isRecording();
}

// Uses the current generation and id, so the text is attributed to the capture now active.
void AsrNotifier::reportPartial(const QString& text) {
  if (!state().recording) return;
  _onPartial(generation_, activeCaptureId_, text);
}

void AsrNotifier::reportMode(AsrCaptureMode mode) {
  AsrState next = state();
  next.mode = mode;
  // Only these two modes mark capture as active and only idle ends it; starting and stopping leave
  // both flags as they were.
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

void AsrNotifier::beginCapture(UserOperationSource source, const std::optional<QString>& inputIntentId,
                               const std::optional<QString>& captureOperationId) {
  // Raised first, so reports belonging to the previous capture no longer match. The fresh state
  // below also drops its partial text.
  ++generation_;
  activeCaptureId_ = captureOperationId;
  activeInputIntentId_ = inputIntentId;
  accumulator_->reset();
  AsrState next;
  next.recording = true;
  next.mode = AsrCaptureMode::streaming;
  next.source = source;
  next.inputIntentId = inputIntentId;
  next.captureActive = true;
  setState(std::move(next));
}

void AsrNotifier::receiveFinalTranscript(const QString& text) {
  // A cancelled or finished dictation has nothing left to end.
  if (!state().recording && state().mode != AsrCaptureMode::stopping) return;
  _onFinal(generation_, activeCaptureId_, text);
}

}  // namespace wendrake
