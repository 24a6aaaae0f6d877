// Input that waits for an upload of the same pane, and dictated commits delivered
// once their transcript has arrived.
#include <algorithm>

#include "app/providers/asr_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/screens/terminal/terminal_input_commit.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/recorder/session_recorder.h"
#include "app/services/session/session_input_delivery.h"
#include "app/services/tmux/tmux_commands.h"
#include "app/services/voice/asr_notifier.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace upload_gated_input_detail {

// In microseconds, so 120 seconds since the upload's last journal update. An upload whose entry
// has not changed for longer stops holding input back, so a stalled transfer cannot block its pane
// for good.
constexpr qint64 kUploadBarrierMaxAgeMicros = 120'000'000;

bool isBarrierKind(UserOperationKind k) { return k == UserOperationKind::fileUpload || k == UserOperationKind::fileDrop; }

// sentUnconfirmed still counts, because the upload has not been settled at that point. A status
// not listed here lets input through at once.
bool isBarrierStatus(UserOperationStatus s) {
  return s == UserOperationStatus::accepted || s == UserOperationStatus::queued || s == UserOperationStatus::sending ||
         s == UserOperationStatus::sentUnconfirmed;
}

// A missing key and a value that is not a string both give an empty string, so callers test for
// empty instead of catching a JSON type error.
QString payloadText(const UserOperation& op, const char* key) {
  const auto it = op.payload.find(key);
  return it != op.payload.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace upload_gated_input_detail

namespace ugi = upload_gated_input_detail;

// Picks the upload that new input for this pane has to wait for, or nothing when input may go
// straight out. The result is a copy, because the pointer kept during the scan refers into the
// journal's own list.
std::optional<UserOperation> TerminalInputCommit::_activeInputBarrierForPane(const std::optional<QString>& paneId,
                                                                             const QString& paneKey) const {
  if (!screen_.container_) return std::nullopt;
  const LocalMicros now = LocalMicros::now();
  const UserOperation* best = nullptr;
  for (const UserOperation& op : screen_.container_->state(operationJournalProvider).operations) {
    if (!ugi::isBarrierKind(op.kind) || !ugi::isBarrierStatus(op.status)) continue;
    // The comparison is strict: an entry exactly 120 seconds old still holds input back, one
    // microsecond more and it does not.
    if (now.microsSince(op.updatedAt) > ugi::kUploadBarrierMaxAgeMicros) continue;
    if (op.connectionId != screen_.params_.connectionId) continue;
    // A known pane id decides alone and the key is not consulted. Without an id the key must
    // match, and an empty key matches nothing, so uploads without a key do not catch unrelated
    // input.
    const bool belongs = paneId ? op.paneId == *paneId : (!paneKey.isEmpty() && op.paneKey == paneKey);
    if (!belongs) continue;
    // The most recently updated upload wins; on equal times the one met first in the journal
    // stays.
    if (!best || op.updatedAt > best->updatedAt) best = &op;
  }
  if (!best) return std::nullopt;
  return *best;
}

// Parks the input on the upload's journal entry instead of sending it. It needs a live container,
// which is given when the upload id comes from _activeInputBarrierForPane, since that returns
// nothing without one.
InputCommitResult TerminalInputCommit::_deferTerminalInputBehindUpload(const std::optional<QString>& inputIntentId,
                                                                       const std::optional<QString>& paneId,
                                                                       const QString& paneKey, bool pressEnter,
                                                                       const QString& text, const QString& uploadId) {
  OperationJournalNotifier& journal = screen_.container_->read(operationJournalProvider);
  const QString connectionId = screen_.params_.connectionId;
  // Text and Enter are stored as two events, text first, because replay follows the stored order.
  // "ls" with Enter becomes literalText "ls" and then submit; Enter alone stores just the submit.
  if (!text.isEmpty()) journal.appendPaneInputEvent(uploadId, connectionId, PaneInputEvent::literalText(text), paneId, paneKey);
  if (pressEnter) journal.appendPaneInputEvent(uploadId, connectionId, PaneInputEvent::submit(), paneId, paneKey);
  // The content now lives on as buffered events, so the intent is closed here and does not stay
  // open as a second record of the same input.
  if (inputIntentId) journal.markConfirmed(*inputIntentId);
  // An empty draft clears the stored one; otherwise the deferred text would also still be sitting
  // in the input field's draft.
  _saveCommandDraft(paneKey, QString());
  screen_._diag(QStringLiteral("input_deferred_behind_upload"),
                Json{{"upload_id", json::toStd(uploadId)},
                     {"pane", json::toStd(paneId.value_or(QString()))},
                     {"press_enter", pressEnter},
                     {"chars", text.size()}});
  return InputCommitResult::queuedAfterUpload();
}

// Records an upload and the text that follows it as a parent entry with a child, and sends
// nothing. The child is what later waits for the paths, while the parent stands for the whole
// operation.
std::optional<UserOperation> TerminalInputCommit::_acceptUploadThenTextIntent(const QString& inputIntentId,
                                                                              const std::optional<QString>& paneId,
                                                                              const QString& paneKey,
                                                                              UserOperationSource source,
                                                                              const QString& text) {
  if (!screen_.container_) return std::nullopt;
  OperationJournalNotifier& journal = screen_.container_->read(operationJournalProvider);
  // The pane key is passed on only together with a pane id; without an id the journal gets
  // neither.
  const std::optional<QString> key = paneId ? std::optional<QString>(paneKey) : std::nullopt;
  const UserOperation composite =
      journal.acceptUploadThenTerminalInput(screen_.params_.connectionId, inputIntentId, paneId, key, source, text);
  const QString waiting = QStringLiteral("Waiting for image upload");
  // The child is blocked and the parent queued, both with the same reason, so either entry
  // explains the wait.
  if (const auto child = journal.uploadThenTextChildForParent(composite.id)) journal.markBlocked(child->id, waiting);
  journal.markQueued(composite.id, waiting);
  // The composite was copied before the two marks above, so its status is out of date by now. The
  // journal is read again, and the old copy serves only if the entry cannot be found.
  if (const UserOperation* now = journal.state().find(composite.id)) return *now;
  return composite;
}

// Runs once an upload has its remote paths: pastes the paths a single time, then delivers each
// waiting input after them in order of creation. The arguments are taken by value because the
// coroutine can outlast the caller's variables.
QCoro::Task<void> TerminalInputCommit::_sendUploadDependentTerminalInputs(QString uploadId, QStringList remotePaths) {
  if (!screen_.container_) co_return;
  ProviderContainer& c = *screen_.container_;
  // This object may be destroyed during any wait below, so the token is tested after each co_await
  // before a member is used again.
  const AliveToken alive = alive_.token();
  std::vector<UserOperation> waiting = c.read(operationJournalProvider).terminalInputsWaitingForUpload(uploadId);
  if (waiting.empty()) co_return;

  // Each path is typed into a shell: quoted, and dropped when it carries a control character.
  QStringList paths;
  // Runs parallel to the quoted list: the quoted form goes to the terminal, the plain form into
  // the journal payload further down.
  QStringList kept;
  for (const QString& raw : remotePaths) {
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty()) continue;
    if (const std::optional<QString> quoted = shellQuotePath(trimmed)) {
      paths << *quoted;
      kept << trimmed;
    }
  }
  // With no usable path the waiting inputs are blocked with a reason. Sending them anyway would
  // give the shell a command that lacks its file.
  if (paths.isEmpty()) {
    c.read(operationJournalProvider).blockUploadDependents(uploadId, QStringLiteral("Upload finished without remote paths"));
    co_return;
  }

  // The sort is stable, so inputs created at the same time keep the order in which the journal
  // returned them.
  std::stable_sort(waiting.begin(), waiting.end(),
                   [](const UserOperation& a, const UserOperation& b) { return a.createdAt < b.createdAt; });
  // The oldest input names the pane for the path paste and for every replayed event. Inputs
  // delivered as plain text further down use the pane stored in their own entry.
  const std::optional<QString> paneId = waiting.front().paneId;
  const QString paneKey = waiting.front().paneKey.value_or(screen_._currentPaneKey());

  InputCommitOptions pathOptions;
  // The path was not typed by the user, so committing it must leave the draft alone; it may hold
  // something written while the upload ran.
  pathOptions.clearDraft = false;
  pathOptions.kind = UserOperationKind::pastePath;
  pathOptions.source = UserOperationSource::filePicker;
  pathOptions.targetPaneId = paneId;
  // The trailing space ends the last path as a shell word. Two paths followed by the text "-v"
  // reach the shell as three separate words.
  const QString pasted = paths.join(QLatin1Char(' ')) + QLatin1Char(' ');
  auto pathCommit = _commitTerminalInput(pasted, paneKey, false, pathOptions);
  co_await std::move(pathCommit);
  if (!alive) co_return;

  for (const UserOperation& input : waiting) {
    // An input deferred behind the upload carries buffered events and is replayed one by one. An
    // input without events falls through to the text delivery below.
    const Json events = input.payload.contains("events") ? input.payload["events"] : Json();
    if (events.is_array() && !events.empty()) {
      c.read(operationJournalProvider).markSending(input.id);
      bool all = true;
      for (const PaneInputEvent& event : PaneInputEvent::listFromJson(events)) {
        auto replay = _replayPaneInputEvent(event, paneId);
        const bool sent = co_await std::move(replay);
        if (!alive) co_return;
        // A failed event does not stop the replay; the later ones are still tried, and one failure
        // is enough to keep the entry from being confirmed.
        all = all && sent;
      }
      OperationJournalNotifier& journal = c.read(operationJournalProvider);
      if (all) {
        journal.markConfirmed(input.id);
        if (input.parentId) journal.markConfirmed(*input.parentId);
      } else {
        // Marked uncertain and not failed, because some of the events may have reached the pane
        // and a plain resend could type them twice.
        journal.markUncertain(input.id, QStringLiteral("Path delivered; buffered input delivery unconfirmed"));
      }
      continue;
    }
    QString text = ugi::payloadText(input, "textTemplate");
    if (text.isEmpty()) text = input.textPayload();
    Json resolved = Json::array();
    for (const QString& p : kept) resolved.push_back(json::toStd(p));
    OperationJournalNotifier& journal = c.read(operationJournalProvider);
    // The payload is updated before the entry is read back, so the operation handed to delivery
    // already carries the final text and paths.
    journal.updatePayload(input.id, Json{{"text", json::toStd(text)}, {"resolvedRemotePaths", resolved}});
    const UserOperation* current = journal.state().find(input.id);
    // Copied out of the journal, because the marks made during delivery change the state that the
    // pointer refers to.
    UserOperation op = current ? *current : input;
    auto delivery = _deliverExistingTerminalInput(UserOperationKind::pastePath, std::move(op), text);
    co_await std::move(delivery);
    if (!alive) co_return;
  }
  requestSnapshot(QStringLiteral("upload-dependent-input-delivered"));
}

// Sends text under a journal entry that already exists, so no second entry appears, and writes the
// outcome to that entry and its parent. The operation kind is accepted but has no effect on the
// delivery.
QCoro::Task<InputCommitResult> TerminalInputCommit::_deliverExistingTerminalInput(UserOperationKind, UserOperation op,
                                                                                  QString text) {
  if (!screen_.container_) co_return InputCommitResult::noop();
  ProviderContainer& c = *screen_.container_;
  const AliveToken alive = alive_.token();
  const QString paneId = op.paneId.value_or(QString());
  const QString paneKey = op.paneKey.value_or(screen_._currentPaneKey());
  if (!paneId.isEmpty()) {
    // The recording is filed under the original input intent when the payload names one, and under
    // the operation's own id otherwise.
    const QString intent = ugi::payloadText(op, "inputIntentId");
    SessionRecorder::instance().emit(InputCommitEvent(Clock::current().wallMicros(), text, paneId,
                                                      userOperationSourceName(op.source), op.pressEnter(), paneKey,
                                                      op.connectionId, intent.isEmpty() ? op.id : intent));
    addToCommandHistory(text, paneKey);
  }
  c.read(operationJournalProvider).markSending(op.id);
  auto sending = _sendJournalledText(text, op.pressEnter(), op.paneId, false, op.id);
  const JournalledSend delivery = co_await std::move(sending);
  // With the screen gone the journal is left as it stands, since whether the text arrived can no
  // longer be judged here.
  if (delivery.screenGone || !alive) co_return InputCommitResult::noop();
  const std::optional<QString>& error = delivery.error;
  const bool sent = delivery.sent;
  OperationJournalNotifier& journal = c.read(operationJournalProvider);
  if (error) {
    journal.markFailed(op.id, *error);
    if (op.parentId) journal.markFailed(*op.parentId, *error);
    co_return InputCommitResult::failed(*error);
  }
  if (sent) {
    journal.markConfirmed(op.id);
    if (op.parentId) journal.markConfirmed(*op.parentId);
    journal.supersedeOlderUncertainItems(op.id);
    requestSnapshot(QStringLiteral("upload-dependent-input-delivered"));
    co_return InputCommitResult::confirmed();
  }
  // Neither an error nor a confirmation came back. If the send queue does not hold the operation
  // and input is usable, the text may already have gone out, so it is uncertain. Otherwise it is
  // still waiting and is marked queued below.
  if (!c.read(terminalInputSendsProvider).hasQueuedOperation(op.id) && inputCapabilityUsable()) {
    journal.markUncertain(op.id, QStringLiteral("Delivery may have reached the work item; awaiting reconciliation"));
    if (op.parentId) journal.markUncertain(*op.parentId, QStringLiteral("Text delivery needs confirmation"));
    co_return InputCommitResult::uncertain();
  }
  journal.markQueued(op.id, QStringLiteral("Upload complete; waiting to send text"));
  if (op.parentId) journal.markQueued(*op.parentId, QStringLiteral("Waiting for terminal input"));
  co_return InputCommitResult::queued();
}

// Replays one buffered event and returns true only if it counts as delivered. An empty pane id is
// treated like a missing one.
QCoro::Task<bool> TerminalInputCommit::_replayPaneInputEvent(PaneInputEvent event, std::optional<QString> paneId,
                                                             std::optional<QString> operationId) {
  if (!screen_.container_) co_return false;
  const TerminalInputSends& sends = screen_.container_->read(terminalInputSendsProvider);
  const std::optional<QString> pane = paneId && !paneId->isEmpty() ? paneId : std::nullopt;
  switch (event.type) {
    case PaneInputEventType::literalText: {
      // Nothing to type counts as delivered; returning false would leave the whole input
      // unconfirmed because of an empty event.
      if (event.data.isEmpty()) co_return true;
      auto task = _sendMultilineText(event.data, false, pane, true, operationId);
      co_return co_await std::move(task);
    }
    case PaneInputEventType::specialKey: {
      auto task = sends.sendSpecialKey(pane, event.key);
      co_return (co_await std::move(task)) == SendResult::sent;
    }
    case PaneInputEventType::submit: {
      // Enter travels as an empty text with the Enter flag set, along the same route as literal
      // text.
      auto task = _sendMultilineText(QString(), true, pane, true, operationId);
      co_return co_await std::move(task);
    }
    case PaneInputEventType::rawBytes: {
      if (event.data.isEmpty()) co_return true;
      auto task = pane ? sends.sendKeyDataToPane(*pane, event.data, screen_.params_.connectionId, operationId, false)
                       : sends.sendKeyData(event.data, operationId);
      co_return (co_await std::move(task)) == SendResult::sent;
    }
  }
  // Reached only by an event type that matches no case above, which is reported as not delivered.
  co_return false;
}

// ---- voice ----

QCoro::Task<InputCommitResult> TerminalInputCommit::_commitTerminalInputAfterAsrFinalization(
    QString text, std::optional<QString> inputIntentId, MergeFinalAsrText merge, QString paneKey, bool pressEnter,
    UserOperationSource source, std::optional<QString> targetPaneId) {
  QString commitText = text;
  // Only input from the dictation dialog can still have a transcript outstanding; text from other
  // sources is committed unchanged.
  if (source == UserOperationSource::asrDialog) {
    const AsrFlushOutcome outcome = _resolveDialogAsrForFlush(inputIntentId, merge, paneKey, pressEnter, targetPaneId, text);
    // Recording was still under way, so a journal entry now holds the input. Committing here as
    // well would send it twice.
    if (outcome.queued) co_return InputCommitResult::queued();
    if (outcome.finalText && !outcome.finalText->trimmed().isEmpty()) {
      // The merge decides how typed text and transcript combine. Without a merged result the
      // trimmed transcript replaces the text: "git" with the transcript " status " commits
      // "status".
      std::optional<QString> merged = merge ? merge(*outcome.finalText) : std::nullopt;
      commitText = merged ? *merged : outcome.finalText->trimmed();
    }
  }
  InputCommitOptions options;
  options.source = source;
  options.clearDraft = true;
  options.inputIntentId = inputIntentId;
  options.targetPaneId = targetPaneId;
  auto task = _commitTerminalInput(commitText, paneKey, pressEnter, options);
  co_return co_await std::move(task);
}

// Has three answers: queued, a finished transcript, or neither. The last makes the caller commit
// its own text as it is.
AsrFlushOutcome TerminalInputCommit::_resolveDialogAsrForFlush(const std::optional<QString>& inputIntentId,
                                                               const MergeFinalAsrText& merge, const QString& paneKey,
                                                               bool pressEnter,
                                                               const std::optional<QString>& targetPaneId,
                                                               const QString& text) {
  AsrNotifier& asr = screen_.container_->read(asrProvider);
  const AsrState s = asr.state();
  if (s.source != UserOperationSource::asrDialog || !inputIntentId || s.inputIntentId != inputIntentId) return {};
  if (!s.recording && s.mode != AsrCaptureMode::starting && s.mode != AsrCaptureMode::stopping) {
    // The state above is a copy, so its transcript is still there to return after the clear.
    // Clearing keeps a later commit from using the same words again.
    if (s.finalText) asr.clearFinalText();
    return AsrFlushOutcome{false, s.finalText};
  }
  // The transcript is not known yet, so the merge runs on a marker that holds its place in the
  // draft.
  const std::optional<QString> draftTemplate = merge ? merge(asrTranscriptMarker()) : std::nullopt;
  const std::optional<QString> pane = targetPaneId ? targetPaneId : screen_._attachedPaneId();
  const auto op = asr.requestVoiceSubmit(screen_.params_.connectionId, draftTemplate, text, inputIntentId, pane,
                                         paneKey, pressEnter);
  return AsrFlushOutcome{op.has_value(), std::nullopt};
}

// Delivers the attached pane's finished dictations one after another, oldest first. The flag keeps
// a second call from running the same loop while this one waits.
QCoro::Task<void> TerminalInputCommit::_deliverNextVoiceSubmitForPane() {
  if (_voiceSubmitDeliveryActive || !screen_.container_) co_return;
  const std::optional<QString> pane = screen_._attachedPaneId();
  if (!pane || pane->isEmpty()) co_return;
  const AliveToken alive = alive_.token();
  _voiceSubmitDeliveryActive = true;
  // The destructor resets the flag on every way out, early returns and exceptions included. It
  // checks the token first because the coroutine frame can outlive the object it points to.
  struct ClearFlag {
    TerminalInputCommit* self;
    AliveToken alive;
    ~ClearFlag() {
      if (alive) self->_voiceSubmitDeliveryActive = false;
    }
  } clear{this, alive};
  const QString connectionId = screen_.params_.connectionId;
  while (alive && screen_.mounted()) {
    auto pending = screen_.container_->state(operationJournalProvider).pendingVoiceSubmitsForPane(connectionId, pane);
    if (pending.empty()) co_return;
    const UserOperation& oldest = pending.front();
    // Only the oldest entry is looked at. If its transcript is not ready the loop ends, so a later
    // dictation cannot overtake it.
    if (ugi::payloadText(oldest, "phase") != QStringLiteral("readyToSend")) co_return;
    const QString id = oldest.id;
    auto delivery = _deliverReadyVoiceSubmit(id);
    co_await std::move(delivery);
    if (!alive) co_return;
    auto after = screen_.container_->state(operationJournalProvider).pendingVoiceSubmitsForPane(connectionId, pane);
    // The same entry at the front means it was not delivered, and going round again would repeat
    // the attempt without end. With A and B pending, B gets its turn only after A has left the
    // list.
    if (!after.empty() && after.front().id == id) co_return;
  }
}

// Sends a single dictated commit. Entries that are finished, not ready, blank or meant for another
// pane are left untouched.
QCoro::Task<void> TerminalInputCommit::_deliverReadyVoiceSubmit(QString operationId) {
  if (!screen_.container_) co_return;
  ProviderContainer& c = *screen_.container_;
  const AliveToken alive = alive_.token();
  const UserOperation* found = c.state(operationJournalProvider).find(operationId);
  if (!found || found->status == UserOperationStatus::confirmed || found->status == UserOperationStatus::cancelled) {
    co_return;
  }
  // A copy, because the journal changes during the claim and the waits below, and the pointer
  // would not be reliable after that.
  const UserOperation op = *found;
  if (ugi::payloadText(op, "phase") != QStringLiteral("readyToSend") || op.textPayload().trimmed().isEmpty()) co_return;
  const std::optional<QString> attached = screen_._attachedPaneId();
  if (op.paneId && !op.paneId->isEmpty() && op.paneId != attached) co_return;
  // Claimed before the first wait, so another caller that arrives while this one is suspended
  // finds the entry taken and does not send it again.
  if (!c.read(operationJournalProvider).claimForSending(op.id)) co_return;

  // In copy mode tmux treats keys as its own commands, so the text would not reach the program in
  // the pane.
  auto leave = screen_.inputRouting().leaveTmuxCopyModeBeforeTerminalInput();
  co_await std::move(leave);
  if (!alive) co_return;
  screen_.inputRouting().scrollToBottomOnInput();
  const std::optional<QString> pane = op.paneId ? op.paneId : attached;
  auto send = _sendMultilineText(op.textPayload(), op.pressEnter(), pane, true, op.id);
  const bool sent = co_await std::move(send);
  if (!alive) co_return;
  OperationJournalNotifier& journal = c.read(operationJournalProvider);
  if (!sent) {
    // Giving the claim back leaves the entry open for a later attempt.
    journal.releaseSendingClaim(op.id);
    co_return;
  }
  // With the phase moved on from readyToSend, the check at the top turns away any second delivery
  // of this entry.
  journal.updatePayload(op.id, Json{{"phase", "delivered"}});
  // Confirmed directly only when the reconcile step does not take the entry over.
  if (!_reconcileUnconfirmedSend(op.id, pane.value_or(QString()))) journal.markConfirmed(op.id);
  AsrNotifier& asr = c.read(asrProvider);
  asr.completeVoiceSubmit(op.id);
  if (pane && !pane->isEmpty()) {
    asr.emitSent(op.textPayload(), QStringLiteral("journal"), *pane, screen_._currentPaneKey(), screen_.params_.connectionId);
  }
}

// ---- the gate the screen's own input routes pass ----

bool TerminalScreenState::_bufferInputBehindBarrier(const PaneInputEvent& event, const std::optional<QString>& paneId,
                                                    const QString& paneKey) {
  return inputRouting_->bufferInputBehindBarrier(event, paneId, paneKey);
}

}  // namespace wendrake
