// GlobalTessarchNotifier: dictation into the composer, by toggle and press-to-talk.
#include "app/services/tessarch/global_tessarch_notifier.h"

#include <algorithm>

#include <QDateTime>

#include "app/models/composing_safe_text_editing_controller.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/tessarch/tessarch_asr_context.h"
#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/asr_patch_segment.h"
#include "runtime/async/completer.h"
#include "runtime/async/microtask.h"
#include "runtime/clock/timer.h"

namespace wendrake {

namespace {

// Starting and stopping count as busy even while the recording flag is false.
bool tessarchAsrBusy(const AsrState& s) {
  return s.recording || s.mode == AsrCaptureMode::starting || s.mode == AsrCaptureMode::stopping;
}

// The voice state also carries captures from other sources, so the handlers here check the source
// before acting on it.
bool tessarchAsrOwned(const AsrState& s) { return s.source == UserOperationSource::asrTessarch; }

// Session "main" with pane "p1" gives "main:p1"; without a session name the key is ":p1", and
// without a pane there is none.
std::optional<QString> tessarchPaneKey(const ViewportFocus& focus) {
  if (!focus.paneId || focus.paneId->isEmpty()) return std::nullopt;
  return focus.sessionName.value_or(QString()) + QLatin1Char(':') + *focus.paneId;
}

// One turn of the event loop, so that what the last state change scheduled runs first.
QCoro::Task<void> tessarchYieldOnce() {
  Completer<void> turn;
  Future<void> done = turn.future();
  scheduleMicrotask([turn]() mutable { turn.complete(); });
  co_await done;
}

}  // namespace

// Starts a capture when none is recording and stops one that belongs to this notifier. A call
// during starting or stopping does nothing, so a quick second tap cannot cross a transition.
QCoro::Task<void> GlobalTessarchNotifier::toggleAsr() {
  const AsrState asr = _asr();
  if (asr.mode == AsrCaptureMode::starting || asr.mode == AsrCaptureMode::stopping) co_return;
  AsrNotifier& voice = deps_.asr();
  if (!asr.recording) {
    // An id left from an earlier recording of the same draft is reused, so all its recordings
    // share one intent until the draft is finished or abandoned.
    if (!inputIntentId_) inputIntentId_ = QStringLiteral("tessarch-%1").arg(Clock::current().wallMicros());
    voiceDraft_ = true;
    // The segment is anchored before startRecording suspends, so that partials arriving meanwhile
    // already have a place in the composer.
    _beginAsrDraftSegment();
    const ViewportFocus focus = deps_.focus();
    const std::optional<QString> paneKey = tessarchPaneKey(focus);
    const Json& preview = deps_.contextPreview();
    // This points into the preview rather than copying it, so the terms are built before the
    // coroutine suspends.
    const Json* structured = preview.is_object() && preview.contains("structured") ? &preview["structured"] : nullptr;
    QStringList texts;
    for (const auto& m : state().messages) {
      if (!m.text.trimmed().isEmpty()) texts.push_back(m.text);
    }
    const QString terms = TessarchAsrContext::build(structured, texts);
    const std::optional<QString> context = terms.isEmpty() ? std::nullopt : std::optional<QString>(terms);
    Json extra = Json::object();
    extra["pane_key"] = paneKey.value_or(QString()).toStdString();
    extra["input_intent_id"] = inputIntentId_->toStdString();
    extra["has_context"] = context.has_value();
    _logFocus(QStringLiteral("asr.tessarch"), QStringLiteral("start_requested"), extra);
    // The token is taken before suspending; once it reports the notifier gone, no member may be
    // touched.
    const AliveToken alive = alive_.token();
    const bool started = co_await voice.startRecording(focus.connectionId.value_or(QString()), context, inputIntentId_,
                                                       focus.paneId, paneKey, UserOperationSource::asrTessarch);
    if (!alive) co_return;
    if (!started) {
      // The state is copied after the wait, so changes published meanwhile are kept.
      auto next = state();
      next.voiceError = tessarchVoiceErrorText();
      _publish(std::move(next));
    }
    co_return;
  }
  // A recording started by another source is left running.
  if (!tessarchAsrOwned(asr)) co_return;
  const ViewportFocus& focus = deps_.focus();
  Json ctx = Json::object();
  ctx["mode"] = asrCaptureModeName(asr.mode);
  ctx["pane_id"] = focus.paneId.value_or(QString()).toStdString();
  ctx["input_intent_id"] = inputIntentId_.value_or(QString()).toStdString();
  Telemetry::instance().info(QStringLiteral("asr.tessarch"), QStringLiteral("stop_requested"), ctx);
  co_await voice.stopRecording();
}

void GlobalTessarchNotifier::clearVoiceError() {
  if (!state().voiceError) return;
  auto next = state();
  next.voiceError.reset();
  _publish(std::move(next));
}

void GlobalTessarchNotifier::_beginAsrDraftSegment() {
  const TextEditingValue& v = composer_->value();
  const int size = int(v.text.size());
  // Dictation goes in at the end of a selection: base 2 and extent 5 give caret 5. With no valid
  // selection (extent -1) it goes at the end of the text.
  const int caret = v.selectionExtent >= 0 ? std::min(std::max(v.selectionBase, v.selectionExtent), size) : size;
  segment_->begin(v.text, caret);
}

void GlobalTessarchNotifier::_onAsrState(const std::optional<AsrState>& previous, const AsrState& next) {
  if (!tessarchAsrOwned(next)) return;
  // A result for another intent is dropped, so late text from an earlier draft cannot enter this
  // one. If either side has no id, the result is accepted.
  if (next.inputIntentId && inputIntentId_ && *next.inputIntentId != *inputIntentId_) return;
  // A previous state from another source counts as empty text, so its partial cannot hide an equal
  // first partial here.
  const QString before = previous && tessarchAsrOwned(*previous) ? previous->partialText : QString();
  if (!next.partialText.isEmpty() && next.partialText != before) {
    voiceDraft_ = true;
    segment_->setTarget(next.partialText);
  }
  if (next.finalText && !next.finalText->isEmpty()) {
    voiceDraft_ = true;
    // The trimmed final is kept for _finishVoiceCapture to compare with what is sent. The uses of
    // next.finalText all come before clearFinalText.
    lastFinal_ = next.finalText->trimmed();
    segment_->setTarget(*next.finalText);
    segment_->flush();
    deps_.asr().clearFinalText();
  }
}

void GlobalTessarchNotifier::_onTextChanged() {
  // The last text is updated before any early return, even for changes made by this class, so the
  // next user edit is compared with the text it really started from.
  const QString previous = std::exchange(lastComposerText_, composer_->text());
  if (std::exchange(suppressNextChange_, false)) return;
  if (segment_->isDetached()) return;
  const AsrState& asr = _asr();
  // An edit made when no capture of this notifier is under way detaches the segment, leaving the
  // text to the user.
  if (!tessarchAsrOwned(asr) || !tessarchAsrBusy(asr)) {
    segment_->_detach();
    return;
  }
  const TextEditingValue& v = composer_->value();
  // If the composer already holds what the segment would produce, there is no user edit to
  // capture.
  if (segment_->_recompose() == v.text) return;
  // A user edit inside the dictated segment becomes a patch that later partials and
  // the final keep; an edit before or after it moves the segment or its suffix.
  const int caret = v.selectionExtent >= 0 ? std::min(v.selectionExtent, int(v.text.size())) : int(v.text.size());
  const std::optional<AsrDraftSegmentEdit> edit = segment_->captureControllerEdit(v.text, previous, caret);
  if (!edit) return;
  // Raised before setValue, since the change it causes comes back to _onTextChanged and would be
  // taken for a user edit.
  suppressNextChange_ = true;
  composer_->setValue(TextEditingValue{edit->text, edit->caretOffset, edit->caretOffset, -1, -1});
}

// Writes the segment's own output into the composer, marked so that _onTextChanged skips it.
void GlobalTessarchNotifier::_applyAsrAnimatedEdit(const AsrDraftSegmentEdit& edit) {
  suppressNextChange_ = true;
  composer_->setValue(TextEditingValue{edit.text, edit.caretOffset, edit.caretOffset, -1, -1});
}

// Gives true when the predicate holds, or false when the limit passes first. The current state is
// tested first, because the listener is told of later states. After the wait only locals are used,
// so no alive check is needed here.
QCoro::Task<bool> GlobalTessarchNotifier::_waitForAsrState(std::function<bool(const AsrState&)> predicate, Millis limit) {
  if (predicate(_asr())) co_return true;
  Completer<bool> outcome;
  Future<bool> result = outcome.future();
  auto timer = std::make_shared<Timer>();
  // The timer and the listener race to complete one outcome; the isCompleted checks let the first
  // win and make the other do nothing.
  timer->start(limit, [outcome]() mutable {
    if (!outcome.isCompleted()) outcome.complete(false);
  });
  Subscription sub = deps_.listenAsr([outcome, predicate](const AsrState& s) mutable {
    if (!outcome.isCompleted() && predicate(s)) outcome.complete(true);
  });
  const bool held = co_await result;
  timer->stop();
  sub.cancel();
  co_return held;
}

// Brings an own capture to rest before the composer text is sent: wait out a start, stop, wait for
// idle, then flush the segment. Both waits are bounded and their results ignored, so a capture
// that never settles delays the commit but does not block it.
QCoro::Task<void> GlobalTessarchNotifier::_stopAsrBeforeCommit() {
  const AsrState asr = _asr();
  if (!tessarchAsrOwned(asr) || !tessarchAsrBusy(asr)) co_return;
  const AliveToken alive = alive_.token();
  AsrNotifier& voice = deps_.asr();
  if (asr.mode == AsrCaptureMode::starting) {
    (void)co_await _waitForAsrState(
        [](const AsrState& s) { return !(tessarchAsrOwned(s) && s.mode == AsrCaptureMode::starting); },
        kTessarchAsrStartSettle);
    if (!alive) co_return;
    co_await tessarchYieldOnce();
    if (!alive) co_return;
    // Read again after the yield, since the start may have failed, ended or passed to another
    // source; stop is requested only for a capture that is really recording.
    const AsrState& now = _asr();
    if (tessarchAsrOwned(now) && now.recording && now.mode != AsrCaptureMode::starting &&
        now.mode != AsrCaptureMode::stopping) {
      co_await voice.stopRecording();
    }
  } else {
    co_await voice.stopRecording();
  }
  if (!alive) co_return;
  (void)co_await _waitForAsrState([](const AsrState& s) { return !tessarchAsrOwned(s) || !tessarchAsrBusy(s); },
                                  kTessarchAsrStopSettle);
  if (!alive) co_return;
  // Lets work scheduled by the last voice state run, so that its text reaches the segment before
  // the flush.
  co_await tessarchYieldOnce();
  if (!alive) co_return;
  segment_->flush();
}

void GlobalTessarchNotifier::_finishVoiceCapture(const QString& sentText) {
  if (!voiceDraft_) return;
  AsrNotifier& voice = deps_.asr();
  // A final "open file" sent as "open files" is reported as a correction; a difference in outer
  // whitespace alone is not.
  if (lastFinal_ && lastFinal_->trimmed() != sentText.trimmed()) voice.emitCorrection(*lastFinal_, sentText.trimmed());
  const ViewportFocus& focus = deps_.focus();
  if (focus.paneId && !focus.paneId->isEmpty()) {
    voice.emitSent(sentText, QStringLiteral("tessarch"), *focus.paneId, tessarchPaneKey(focus), focus.connectionId);
  }
  voice.completeActiveVoiceCapture(sentText);
  // The intent is cleared after the voice calls, so the next dictation starts with a new id and no
  // old final.
  inputIntentId_.reset();
  lastFinal_.reset();
  voiceDraft_ = false;
}

void GlobalTessarchNotifier::_abandonAsrIntent() {
  if (!inputIntentId_) return;
  // The id is passed on before the reset, which would leave nothing to dereference.
  deps_.asr().abandonInputIntent(*inputIntentId_);
  inputIntentId_.reset();
  lastFinal_.reset();
  voiceDraft_ = false;
}

QCoro::Task<void> GlobalTessarchNotifier::startPressToTalk() {
  if (state().sending) co_return;
  pttReleased_ = false;
  auto next = state();
  next.pressToTalkActive = true;
  _publish(std::move(next));
  Json extra = Json::object();
  extra["panel_open"] = state().panelOpen;
  _logFocus(QStringLiteral("tessarch.launcher"), QStringLiteral("press_to_talk_start"), extra);
  const AliveToken alive = alive_.token();
  // Toggling while busy could stop a running capture instead of starting one, so toggleAsr is
  // skipped then.
  if (!tessarchAsrBusy(_asr())) co_await toggleAsr();
  if (!alive) co_return;
  // The button may be released while toggleAsr is suspended. The flag records that, so the stop
  // runs once the start has returned; a stop that already finished has lowered it again.
  if (pttReleased_) co_await stopPressToTalk();
}

QCoro::Task<void> GlobalTessarchNotifier::stopPressToTalk() {
  pttReleased_ = true;
  Json extra = Json::object();
  extra["panel_open"] = state().panelOpen;
  _logFocus(QStringLiteral("tessarch.launcher"), QStringLiteral("press_to_talk_stop"), extra);
  const AliveToken alive = alive_.token();
  const AsrState& asr = _asr();
  // Waits for the capture to settle before the composer is read below, so that the last words are
  // part of what is submitted.
  if (tessarchAsrOwned(asr) && tessarchAsrBusy(asr)) co_await _stopAsrBeforeCommit();
  if (!alive) co_return;
  auto next = state();
  next.pressToTalkActive = false;
  _publish(std::move(next));
  pttReleased_ = false;
  if (!composer_->text().trimmed().isEmpty() && !state().sending) {
    // Raised before submitIntent so that it is already set when the submission begins. Blank text,
    // or a send already in progress, submits nothing.
    pttSubmit_ = true;
    co_await submitIntent();
  }
}

}  // namespace wendrake
