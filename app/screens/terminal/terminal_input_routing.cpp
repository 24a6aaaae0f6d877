/*
 * Turns keys, clicks, pastes and quick voice transcripts into sends through the session service,
 * and notes in the operation journal what became of typed input and transcripts. A text or special
 * key passes three gates first: the desktop take-over, the barrier of a pending upload, and the
 * check that a hosted pane types only into itself; a click passes the first two. Coroutines that
 * go on to use this object after a wait test an alive token first, because the screen may be gone
 * by then. The commit path, the voice session and the recorder are reached through replaceable
 * seams, while scroll and selection state lives in the shared screen state.
 */
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/providers/asr_provider.h"
#include "app/services/voice/asr_notifier.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/components/terminal_text/terminal_key_mapping.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/screens/terminal/terminal_input_commit.h"
#include "app/screens/terminal/pane_switch/attach_divergence_watchdog.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/recorder/session_recorder.h"
#include "app/services/session/session_input_delivery.h"
#include "app/services/session/session_service.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/tmux/tmux_commands.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {

namespace terminal_input_routing_detail {

// Takes the name from the event's JSON form, so diagnostics use the same word as the serialised
// event. An event without a type gives an empty string.
QString paneInputEventTypeName(const PaneInputEvent& event) {
  return json::readQString(event.toJson(), "type").value_or(QString());
}

}  // namespace terminal_input_routing_detail

namespace tir = terminal_input_routing_detail;

TerminalInputRouting::TerminalInputRouting(TerminalScreenState& state) : s_(state) { _installDefaultSeams(); }

TerminalInputRouting::~TerminalInputRouting() = default;

// The defaults that need the commit path or the container look them up when called, not here, so
// they can be installed before either exists. They capture this, which stays valid because the
// object owns the seams and cannot be copied.
void TerminalInputRouting::_installDefaultSeams() {
  // Both reach the commit path, built later in the screen's initialisation.
  seams_.activeInputBarrier = [this](const std::optional<QString>& paneId,
                                     const QString& paneKey) -> std::optional<UserOperation> {
    // Without a commit path there is no barrier to report, so input goes straight on instead of
    // being held.
    if (!s_.inputCommit_) return std::nullopt;
    return s_.inputCommit_->_activeInputBarrierForPane(paneId, paneKey);
  };
  // Text and pane are taken by value: the coroutine may outlive the caller's variables, and its
  // frame must own what it sends.
  seams_.sendPastedText = [this](QString text, std::optional<QString> paneId) -> QCoro::Task<bool> {
    if (!s_.inputCommit_) co_return false;
    auto sending = s_.inputCommit_->_sendMultilineText(std::move(text), false, std::move(paneId));
    co_return co_await std::move(sending);
  };
  seams_.showUploadSheet = [](const QList<PastedFileSeed>&) {};
  // A quick transcript belongs to the dictation it came from: journalled under the
  // capture, which it then closes, and recorded as sent "quick".
  seams_.currentVoiceCaptureId = [this]() -> std::optional<QString> {
    if (!s_.container_) return std::nullopt;
    return s_.container_->read(asrProvider).activeCaptureOperationId();
  };
  seams_.attachTranscriptOperation = [this](const QString& text, const QString& operationId) {
    if (s_.container_) s_.container_->read(asrProvider).attachTranscriptOperation(text, operationId);
  };
  seams_.emitVoiceSent = [this](const QString& text, const QString& method, const QString& paneId,
                                const QString& paneKey, const QString& connectionId) {
    if (s_.container_) s_.container_->read(asrProvider).emitSent(text, method, paneId, paneKey, connectionId);
  };
  seams_.record = [](std::shared_ptr<const RecordingEvent> event) { SessionRecorder::instance().emit(std::move(event)); };
}

void TerminalInputRouting::recordEvent(std::shared_ptr<const RecordingEvent> event) {
  // An emptied seam switches recording off; the send itself is not affected.
  if (seams_.record) seams_.record(std::move(event));
}

// ---------------------------------------------------------------- keys

bool TerminalInputRouting::withheldFromAnotherPane(const std::optional<QString>& target, const char* kind) const {
  // A pane hosted on the canvas or the wall shows its own pane only; while the
  // machine's session shows another one, its keys go nowhere rather than there.
  const std::optional<QString>& own = s_.params_.lastPaneId;
  // Only an embedded view that owns its geometry and knows its pane withholds anything. With own
  // pane %3 and target %5 the key is stopped; with target %3, or in a view that is not embedded,
  // it goes through.
  if (!s_.params_.embedded || !s_._hostOwnsGeometry || !own || own->isEmpty()) return false;
  // An unknown target is let through, because nothing shows that it differs from the pane's own.
  if (!target || target->isEmpty() || *target == *own) return false;
  s_._diag(QStringLiteral("input_withheld_other_pane"),
           Json{{"kind", kind}, {"own", json::toStd(*own)}, {"shown", json::toStd(*target)}});
  return true;
}

void TerminalInputRouting::handleKeyInput(const KeyInputEvent& event) {
  if (event.isSpecialKey && event.tmuxKey && !event.tmuxKey->isEmpty()) {
    spawn(sendSpecialKey(*event.tmuxKey), "terminal.input.special");
    return;
  }
  // A special key that carries no tmux name also ends up here and is sent as its plain data.
  spawn(sendKeyData(event.data), "terminal.input.text");
}

// The steps depend on their order: refuse, buffer, leave copy mode, read the pane again, record,
// write, scroll, wait. Only the last step yields the result, which decides whether the journal
// gets a row.
QCoro::Task<void> TerminalInputRouting::sendKeyData(QString text) {
  if (!s_._refUsable()) co_return;
  if (s_._isCurrentPaneDesktopTakeoverBlocked()) {
    // Only the kind and the pane: typed text may be a password.
    s_._diag(QStringLiteral("input_suppressed_desktop_takeover"),
             Json{{"kind", "text"}, {"pane", json::toStd(s_._desktopTakeoverBlockedPaneId.value_or(QString()))}});
    co_return;
  }
  const std::optional<QString> pane = s_._inputTargetPaneId();
  // The barrier is asked before copy mode is left, so text that is only buffered does not disturb
  // the user's scroll position.
  if (bufferInputBehindBarrier(PaneInputEvent::literalText(text), pane, s_._currentPaneKey())) co_return;
  const AliveToken alive = alive_.token();
  auto leaving = leaveTmuxCopyModeBeforeTerminalInput();
  co_await std::move(leaving);
  // Either can change during the wait. The token is tested first because reading s_ already goes
  // through this object.
  if (!alive || !s_._refUsable()) co_return;
  holdBottomForInput();
  // The pane is read again: leaving copy mode may have taken a turn of the loop.
  const std::optional<QString> target = s_._inputTargetPaneId();
  // Tested on the pane read after the wait: had the session moved to another pane meanwhile, the
  // earlier value would pass the check and the key would land in the wrong place.
  if (withheldFromAnotherPane(target, "text")) co_return;
  SessionServiceNotifier& service = s_.container_->read(sessionServiceProvider);
  // The key's operation id is taken before it leaves: a key that has to wait is
  // queued under it, so its acknowledgement, whichever route carries it, confirms the
  // row recorded below. Only a key that is not sent at once gets a row.
  const QString operationId = s_.container_->read(operationJournalProvider).newOperationId();
  const QString deliveryId = SessionInputDelivery::operationDeliveryId(operationId, 0);
  SendResult result = SendResult::dropped;
  // A task runs up to its first wait when called, so the key is written before the
  // view asks for its frame.
  SessionInputDelivery* delivery = service.inputDelivery();
  // Recorded as typed, before the wait for the daemon's answer (up to 2 s): a key
  // stamped on its answer lands behind a pane switch that followed it.
  if (target && !target->isEmpty()) {
    // The recording says what was typed, not what arrived, so a key that is dropped later still
    // appears in it. Without a pane there is nothing to file it under.
    recordEvent(std::make_shared<InputKeysEvent>(Clock::current().wallMicros(), text, *target));
  }
  // The addressed route needs both a pane and a delivery object. If either is missing, the
  // service's own route carries the key under the same two ids.
  if (target && !target->isEmpty() && delivery) {
    auto sending = delivery->sendKeyDataToPane(*target, text,
                                               SessionInputDelivery::PaneDataOptions{.connectionId = s_.params_.connectionId,
                                                                                     .operationId = operationId,
                                                                                     .deliveryId = deliveryId});
    scrollStageToBottom();
    result = co_await std::move(sending);
  } else {
    auto sending = service.sendKeyData(text, operationId, deliveryId);
    scrollStageToBottom();
    result = co_await std::move(sending);
  }
  if (!alive) co_return;
  recordLiveInputIfPending(text, result, operationId, target);
}

void TerminalInputRouting::recordLiveInputIfPending(const QString& text, SendResult result,
                                                    const QString& operationId,
                                                    const std::optional<QString>& paneId) {
  // A key that was sent at once leaves no row, which keeps ordinary typing out of the journal. For
  // example, an "l" answered with queued gets a row marked as waiting, one answered with dropped
  // gets a row marked as failed, and one answered with sent returns here.
  if (text.isEmpty() || result == SendResult::sent) return;
  OperationJournalNotifier& journal = s_.container_->read(operationJournalProvider);
  TerminalTextOptions options;
  // The row must take the id the key was sent under; a fresh id would leave a later
  // acknowledgement with no row to confirm.
  options.id = operationId;
  const UserOperation op = journal.acceptTerminalText(s_.params_.connectionId, paneId,
                                                      s_._currentPaneKey(), false, UserOperationSource::liveKeyboard,
                                                      text, options);
  if (result == SendResult::dropped) {
    journal.markFailed(op.id, QStringLiteral("Could not queue this input"));
  } else {
    journal.markQueued(op.id, QStringLiteral("Waiting for terminal input"));
  }
}

// Unlike text, a special key gets its journal row before the send, whatever the outcome, and it
// does not wait for copy mode to end. Since nothing waits before the write, the pane read at the
// start is still the right one.
QCoro::Task<void> TerminalInputRouting::sendSpecialKey(QString key) {
  if (!s_._refUsable()) co_return;
  if (s_._isCurrentPaneDesktopTakeoverBlocked()) {
    const std::string blocked = json::toStd(s_._desktopTakeoverBlockedPaneId.value_or(QString()));
    // During a take-over one kind of key asks for control back. It starts the reclaim and is
    // itself not sent; other special keys are only noted.
    if (DesktopTakeoverPolicy::specialKeyRequestsTakeControl(key)) {
      s_._diag(QStringLiteral("desktop_takeover_reclaim_key_requested"),
               Json{{"key", json::toStd(key)}, {"pane", blocked}});
      s_._takeBackDesktopControl();
    } else {
      s_._diag(QStringLiteral("input_suppressed_desktop_takeover"),
               Json{{"kind", "special"}, {"key", json::toStd(key)}, {"pane", blocked}});
    }
    co_return;
  }
  const std::optional<QString> pane = s_._inputTargetPaneId();
  // Here the pane check comes before the barrier, so a key meant for another pane is not buffered
  // for that pane either.
  if (withheldFromAnotherPane(pane, "special")) co_return;
  const QString paneKey = s_._currentPaneKey();
  if (bufferInputBehindBarrier(PaneInputEvent::specialKey(key), pane, paneKey)) co_return;
  scrollToBottomOnInput();
  OperationJournalNotifier& journal = s_.container_->read(operationJournalProvider);
  const UserOperation op = journal.acceptTerminalSpecialKey(s_.params_.connectionId, key, pane, paneKey);
  // Marked as sending before the service is called, so the outcome below moves the row on from a
  // state that is already in the journal.
  journal.markSending(op.id);
  SessionServiceNotifier& service = s_.container_->read(sessionServiceProvider);
  const AliveToken alive = alive_.token();
  const std::optional<QString> operationId = op.id;
  SendResult result = SendResult::dropped;
  // As typed, like text (see sendKeyData).
  if (pane && !pane->isEmpty()) recordEvent(std::make_shared<InputSpecialEvent>(Clock::current().wallMicros(), key, *pane));
  if (pane && !pane->isEmpty()) {
    const QString paneId = *pane;
    auto sending = service.sendSpecialKeyToPane(paneId, key, operationId);
    result = co_await std::move(sending);
  } else {
    auto sending = service.sendSpecialKey(key, operationId);
    result = co_await std::move(sending);
  }
  if (!alive) co_return;
  switch (result) {
    case SendResult::dropped:
      journal.markFailed(op.id, QStringLiteral("Could not queue this key"));
      break;
    case SendResult::queued:
      // The commit path gets the first chance to settle an unconfirmed key. Only when there is no
      // commit path, or it declines, is the row marked as waiting.
      if (!s_.inputCommit_ || !s_.inputCommit_->_reconcileUnconfirmedSend(op.id, pane.value_or(QString()))) {
        journal.markQueued(op.id, QStringLiteral("Waiting for terminal input"));
      }
      break;
    case SendResult::sent:
      journal.markConfirmed(op.id);
      // Done only after a confirmed send: a queued or dropped key proves nothing about older rows
      // whose delivery is still uncertain.
      journal.supersedeOlderUncertainItems(op.id);
      break;
  }
}

// A click leaves neither a journal row nor a recording, and the answer to the send is not looked
// at.
QCoro::Task<void> TerminalInputRouting::handlePaneClick(int column, int row) {
  if (!s_._refUsable()) co_return;
  if (s_._isCurrentPaneDesktopTakeoverBlocked()) {
    s_._diag(QStringLiteral("input_suppressed_desktop_takeover"),
             Json{{"kind", "mouse-click"},
                  {"pane", json::toStd(s_._desktopTakeoverBlockedPaneId.value_or(QString()))}});
    co_return;
  }
  // These bytes are built for the barrier, which stores raw input to be replayed. A click that is
  // not held back goes out as column and row instead.
  const PaneInputEvent event = PaneInputEvent::rawBytes(TmuxCommands::mouseClickBytes(column, row));
  // The barrier is asked about the pane attached to the view, where the click happened, while keys
  // ask about the input target.
  if (bufferInputBehindBarrier(event, s_._attachedPaneId(), s_._currentPaneKey())) co_return;
  scrollToBottomOnInput();
  auto sending = s_.container_->read(sessionServiceProvider).sendMouseClick(column, row);
  co_await std::move(sending);
}

// ---------------------------------------------------------------- barrier

bool TerminalInputRouting::bufferInputBehindBarrier(const PaneInputEvent& event, const std::optional<QString>& paneId,
                                                    const QString& paneKey) {
  // False tells the caller to send the event itself, so an absent seam or container means that
  // nothing is held back.
  if (!seams_.activeInputBarrier || !s_.container_) return false;
  const std::optional<UserOperation> barrier = seams_.activeInputBarrier(paneId, paneKey);
  if (!barrier) return false;
  // The event now belongs to the barrier's operation. A caller that gets true must stop, or the
  // same input would be delivered twice.
  s_.container_->read(operationJournalProvider)
      .appendPaneInputEvent(barrier->id, s_.params_.connectionId, event, paneId, paneKey);
  // The event's kind only: what is typed may be a password.
  s_._diag(QStringLiteral("input_buffered_behind_barrier"),
           Json{{"barrier_id", json::toStd(barrier->id)},
                {"pane", json::toStd(paneId.value_or(QString()))},
                {"event", json::toStd(tir::paneInputEventTypeName(event))}});
  return true;
}

// ---------------------------------------------------------------- pastes

void TerminalInputRouting::handleDesktopPasteText(const QString& text) {
  if (!s_.mounted()) return;
  // A paste is input like any other: another device's take-over holds it back.
  if (s_._isCurrentPaneDesktopTakeoverBlocked()) {
    // A refused paste is told to the user, while refused keys only leave a diagnostic.
    s_._showTopSnackBar(QString::fromLatin1(kTakeoverBlocksTextMessage));
    return;
  }
  const std::optional<QString> pane = s_._inputTargetPaneId();
  if (bufferInputBehindBarrier(PaneInputEvent::literalText(text), pane, s_._currentPaneKey())) return;
  // The pane is fixed at the moment of the paste and handed on, so a pane switch during the send
  // does not redirect the text.
  spawn(_pasteText(text, pane), "terminal.input.paste");
}

QCoro::Task<void> TerminalInputRouting::_pasteText(QString text, std::optional<QString> paneId) {
  if (!seams_.sendPastedText) co_return;
  auto sending = seams_.sendPastedText(std::move(text), std::move(paneId));
  (void)co_await std::move(sending);
}

QCoro::Task<void> TerminalInputRouting::handleDesktopPasteImage(QByteArray bytes, QString mimeType) {
  if (!s_.mounted()) co_return;
  // Only image/tiff gets its own extension; whatever else arrives is named .png.
  const QString extension =
      mimeType == QLatin1String("image/tiff") ? QStringLiteral(".tiff") : QStringLiteral(".png");
  // A fresh 0700 folder inside the application's private temporary folder; it stays
  // for the upload, which reads the file later.
  QTemporaryDir dir(QDir(AppFolders::temporary()).filePath(QStringLiteral("wendrake_pasteXXXXXX")));
  // With automatic removal off, the folder outlives this function, and the failure path below has
  // to delete it by hand.
  dir.setAutoRemove(false);
  const QString name = QStringLiteral("pasted-image-") + QString::number(Clock::current().wallMillis()) + extension;
  bool saved = dir.isValid();
  QString path;
  if (saved) {
    path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure. If 4096 bytes were handed over and write reports 1024,
    // the partial file is removed and no upload is offered.
    saved = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    file.close();
    if (!saved) QFile::remove(path);
  }
  if (!saved) {
    if (dir.isValid()) QDir(dir.path()).removeRecursively();
    s_._showTopSnackBar(QString::fromLatin1(kPastedImageSaveFailedMessage));
    co_return;
  }
  if (!s_.mounted()) co_return;
  // The seed carries name, size and path but not the bytes, so the file must still be on disk when
  // the upload reads it.
  if (seams_.showUploadSheet) seams_.showUploadSheet({PastedFileSeed{name, bytes.size(), path}});
}

// ---------------------------------------------------------------- voice

QCoro::Task<void> TerminalInputRouting::commitQuickAsrTranscript(QString text, std::optional<QString> paneId,
                                                                std::optional<QString> captureId) {
  if (!s_.container_) co_return;
  // An empty pane id counts as none. This flag settles both the target written to the journal and,
  // further down, which send is used.
  const bool givenPane = paneId && !paneId->isEmpty();
  const std::optional<QString> target = givenPane ? paneId : s_._inputTargetPaneId();
  const QString paneKey = s_._currentPaneKey();
  OperationJournalNotifier& journal = s_.container_->read(operationJournalProvider);
  TerminalTextOptions options;
  // A named capture takes precedence as parent of the row; otherwise the dictation running now is
  // asked, and the row may end up with no parent at all.
  const bool savedCapture = captureId && !captureId->isEmpty();
  if (savedCapture) {
    options.parentId = captureId;
  } else if (seams_.currentVoiceCaptureId) {
    options.parentId = seams_.currentVoiceCaptureId();
  }
  // The row is written before anything can refuse the transcript, so a blocked one stays in the
  // journal as failed instead of vanishing with its words.
  const UserOperation op = journal.acceptTerminalText(s_.params_.connectionId, target, paneKey, false,
                                                      UserOperationSource::asrQuick, text, options);
  // A saved capture's transcript is linked to that capture only: the dictation that
  // may be running meanwhile is another capture and stays open.
  if (savedCapture) {
    journal.linkChild(*captureId, op.id);
  } else if (options.parentId && seams_.attachTranscriptOperation) {
    seams_.attachTranscriptOperation(text, op.id);
  }
  // A transcript is input like any other: another device's take-over holds it back.
  if (s_._isPaneDesktopTakeoverBlocked(target)) {
    journal.markFailed(op.id, QString::fromLatin1(kTakeoverBlocksTextMessage));
    co_return;
  }
  journal.markSending(op.id);
  const AliveToken alive = alive_.token();
  SessionServiceNotifier& service = s_.container_->read(sessionServiceProvider);
  const QString uncertain = QStringLiteral("Delivery may have reached the work item");
  try {
    // The two routes answer differently. Without a given pane the service picks the pane and can
    // answer sent, queued or neither; with one it only says yes or no, so that branch has no
    // waiting state.
    if (!givenPane) {
      const std::optional<QString> operationId = op.id;
      auto sending = service.sendKey(text, true, operationId);
      const SendResult result = co_await std::move(sending);
      if (!alive) co_return;
      if (result == SendResult::queued) {
        journal.markQueued(op.id, QStringLiteral("Waiting for terminal input"));
      } else if (result == SendResult::sent) {
        journal.markConfirmed(op.id);
        journal.supersedeOlderUncertainItems(op.id);
      } else {
        // Not marked as failed: the text may have arrived, and a row that said otherwise would
        // invite the user to send it twice.
        journal.markUncertain(op.id, uncertain);
      }
    } else {
      const QString pane = *paneId;
      auto sending = service.sendKeyToPane(pane, text);
      const bool sent = co_await std::move(sending);
      if (!alive) co_return;
      if (sent) {
        journal.markConfirmed(op.id);
        journal.supersedeOlderUncertainItems(op.id);
      } else {
        journal.markUncertain(op.id, uncertain);
      }
    }
    // Reported for every answer that did not throw, queued and uncertain included, provided a
    // target pane is known.
    if (target && seams_.emitVoiceSent) {
      seams_.emitVoiceSent(text, QStringLiteral("quick"), *target, paneKey, s_.params_.connectionId);
    }
  } catch (const std::exception& e) {
    // The exception can surface after the wait, when this object may be gone, so the token is
    // tested here as well.
    if (alive) journal.markFailed(op.id, QString::fromUtf8(e.what()));
  }
}

// ---------------------------------------------------------------- text selection

void TerminalInputRouting::toggleTextSelectionMode() {
  // Looks at the mode alone, so scroll mode that tmux started also counts as on and the toggle
  // ends it.
  setTextSelectionMode(s_._terminalMode != TerminalMode::scroll);
}

void TerminalInputRouting::setTextSelectionMode(bool on) {
  const TerminalMode mode = on ? TerminalMode::scroll : TerminalMode::normal;
  const ScrollModeSource source = on ? ScrollModeSource::manual : ScrollModeSource::none;
  // Mode and source are compared together. If tmux already put the view in scroll mode, switching
  // selection on still goes ahead and turns the source to manual.
  if (s_._terminalMode == mode && s_._scrollModeSource == source) return;
  s_._terminalMode = mode;
  s_._scrollModeSource = source;
  // The view changes before tmux is told and does not wait for it; without a container the change
  // stays local.
  s_._rebuild();
  if (!s_.container_) return;
  SessionServiceNotifier& service = s_.container_->read(sessionServiceProvider);
  if (on) {
    spawn(service.enterTmuxCopyMode(), "terminal.copy_mode.enter");
    return;
  }
  spawn(service.cancelTmuxCopyMode(), "terminal.copy_mode.cancel");
  // Output held back while the user was selecting is shown now that the view follows the pane
  // again.
  s_._applyBufferedUpdate();
}

void TerminalInputRouting::recordInertHandleTap(const QString& action) {
  Telemetry::instance().warn(QStringLiteral("pane.switch"), QStringLiteral("inert_handle_tap"),
                             Json{{"action", json::toStd(action)},
                                  {"conn", json::toStd(s_.params_.connectionId)},
                                  {"pane", json::toStd(s_._attachedPaneId().value_or(QString()))},
                                  {"ref_usable", s_._refUsable()},
                                  {"disposed", s_._disposed}});
}

// ---------------------------------------------------------------- steps before a send

QCoro::Task<void> TerminalInputRouting::leaveTmuxCopyModeBeforeTerminalInput() {
  // Returning before any wait keeps ordinary typing free of delay; only scroll mode begun by tmux
  // or by the user needs leaving.
  if (s_._terminalMode != TerminalMode::scroll ||
      (s_._scrollModeSource != ScrollModeSource::tmux && s_._scrollModeSource != ScrollModeSource::manual)) {
    co_return;
  }
  const AliveToken alive = alive_.token();
  auto cancelling = s_.container_->read(sessionServiceProvider).cancelTmuxCopyMode();
  // This has to finish before the text goes out, because tmux in copy mode takes keys as its own
  // commands: a typed "q" would end the mode instead of reaching the program.
  co_await std::move(cancelling);
  if (!alive || !s_._refUsable()) co_return;
  // The mode is read again because it may already have changed during the wait; rebuilding is then
  // unnecessary.
  if (s_._terminalMode == TerminalMode::scroll) {
    s_._terminalMode = TerminalMode::normal;
    s_._scrollModeSource = ScrollModeSource::none;
    s_._rebuild();
    s_._applyBufferedUpdate();
  }
  // Not awaited, so the key that is about to be sent is not held up by the snapshot.
  spawn(s_.container_->read(terminalPollingProvider).requestSnapshot(QStringLiteral("terminal-input-copy-mode-exit")),
        "terminal.copy_mode.snapshot");
}

void TerminalInputRouting::scrollToBottomOnInput() {
  holdBottomForInput();
  scrollStageToBottom();
}

void TerminalInputRouting::holdBottomForInput() {
  // Each input restarts the guard: one at 10000 ms sets it to 10700, and another at 10400 moves it
  // to 11100.
  s_._inputScrollGuardUntilMs = Clock::current().wallMillis() + 700;
  TerminalScrollSync& sync = s_.scrollSync();
  const std::optional<QString> pane = s_._attachedPaneId();
  if (sync.isCurrentVirtualizedNormalScreen() && pane && !pane->isEmpty()) {
    sync.markPaneAttachedToBottom(*pane, QStringLiteral("input-bottom"), false);
  }
  // Only a selection the user started is ended here. Scroll mode that came from tmux stays until
  // tmux has been told to leave it.
  if (s_._terminalMode == TerminalMode::scroll && s_._scrollModeSource == ScrollModeSource::manual) {
    s_._terminalMode = TerminalMode::normal;
    s_._scrollModeSource = ScrollModeSource::none;
    s_._rebuild();
    s_._applyBufferedUpdate();
  }
}

void TerminalInputRouting::scrollStageToBottom() {
  if (s_.stage_) s_.stage_->scrollToBottom();
}

}  // namespace wendrake
