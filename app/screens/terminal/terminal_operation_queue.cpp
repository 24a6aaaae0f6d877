/*
 * Builds the operation queue sheet and carries out what its rows ask for. The sheet is filled from
 * the operation journal and refilled at each journal change, so an action doesn't touch the rows:
 * it writes a new status into the journal and the list follows. A retry starts in
 * _retryJournalOperation, which branches by kind; terminal input passes through the typed-order
 * walk and then takes one of several send paths, each ending in a journal status. Callbacks and
 * coroutines test an alive token before touching the object again, because the screen can close
 * while they wait.
 */
#include "app/screens/terminal/terminal_operation_queue.h"

#include <algorithm>
#include <set>

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include "app/providers/operation_journal_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/terminal/operation_queue_sheet.h"
#include "app/screens/terminal/terminal_chrome_seams.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_input_commit.h"
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/haptics/haptic_feedback.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/session/session_input_delivery.h"
#include "app/services/session/session_service.h"
#include "app/services/uploads/upload_sheet.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"
#include "runtime/platform/app_folders.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"

namespace wendrake {

namespace terminal_operation_queue_detail {

// Ordered 0.32 < 0.62 < 0.90, so the starting height lies between the two limits; keep that order
// when changing one of them.
constexpr double kQueueSheetHeight = 0.62;
constexpr double kQueueSheetMinHeight = 0.32;
constexpr double kQueueSheetMaxHeight = 0.90;
constexpr Millis kCopiedSnackBarDuration{2000};

// Used both when the sheet is opened and when the theme changes, so the two can't drift apart. The
// values are given by position and must follow the order of the style's fields.
OperationQueueSheetStyle queueSheetStyle(const ThemeData& theme) {
  return {theme.colors.primary, theme.textColor, theme.mutedText, theme.colors.surface, theme.colors.outlineVariant,
          theme.isDark()};
}


// A missing key and an empty value both come back as an empty string, so callers test isEmpty()
// and can't tell the two apart.
QString payloadText(const UserOperation& op, const char* key) {
  return json::readQString(op.payload, key).value_or(QString());
}

// An event that reaches the pane when replayed (an empty text sends nothing).
bool eventSends(const PaneInputEvent& event) {
  // A submit carries no data and still counts, because it stands for a key press; the other types
  // need their own field filled, data for text and bytes, key for a special key.
  switch (event.type) {
    case PaneInputEventType::literalText:
    case PaneInputEventType::rawBytes: return !event.data.isEmpty();
    case PaneInputEventType::specialKey: return !event.key.isEmpty();
    case PaneInputEventType::submit: return true;
  }
  // Reached only by a type value outside the four cases, which then counts as sending nothing.
  return false;
}

}  // namespace terminal_operation_queue_detail

namespace toq = terminal_operation_queue_detail;

TerminalOperationQueue::TerminalOperationQueue(TerminalScreenState& screen) : s_(screen) {}

// Members are destroyed in reverse order of declaration, so alive_ goes before sheet_ and the
// reference to the screen.
TerminalOperationQueue::~TerminalOperationQueue() = default;

// Null before the first opening and again once the sheet widget has been deleted, since a QPointer
// clears itself.
OperationQueueSheet* TerminalOperationQueue::openSheet() const { return sheet_; }

// Leaving both pane values unset asks for the whole connection. That happens on request, and also
// when no pane is attached: an attached id of "" is reset, so the journal gets the same arguments
// as for the connection-wide list.
std::vector<UserOperation> TerminalOperationQueue::operationsForSheet(bool allConnectionOperations) const {
  if (!s_.container_) return {};
  std::optional<QString> paneId;
  std::optional<QString> paneKey;
  if (!allConnectionOperations) {
    paneId = s_._attachedPaneId();
    if (paneId && !paneId->isEmpty()) {
      paneKey = s_._currentPaneKey();
    } else {
      paneId.reset();
    }
  }
  return s_.container_->state(operationJournalProvider).operationsForScope(s_.params_.connectionId, paneId, paneKey);
}

// Everything the sheet needs is prepared before it is shown: callbacks, first rows, then the two
// subscriptions. Without a usable screen, a container or an overlay host nothing is created.
void TerminalOperationQueue::_showOperationQueueSheet(bool allConnectionOperations) {
  if (!s_._refUsable() || !s_.container_) return;
  OverlayHost* host = OverlayHost::of(&s_.screen_);
  if (!host) return;
  ProviderContainer& c = *s_.container_;
  // Copied into each callback that uses this object, since the sheet belongs to the overlay and
  // could still call back after the queue is gone.
  const AliveToken alive = alive_.token();
  OperationQueueSheetInputs inputs;
  inputs.allConnectionOperations = allConnectionOperations;
  inputs.style = toq::queueSheetStyle(c.read(appThemeProvider));
  // A button starts its action and does not wait for it.
  inputs.onRetry = [this, alive](const UserOperation& op) {
    // The coroutine takes the operation by value, so the row's reference need not outlast this
    // call.
    if (alive) spawn(_retryJournalOperation(op), "terminal.queue_retry");
  };
  inputs.onCancel = [this, alive](const UserOperation& op) {
    if (alive) cancelOperation(op);
  };
  inputs.onHide = [this, alive](const UserOperation& op) {
    if (alive) hideOperation(op);
  };
  // Captures the host and not this object, so copying needs no alive check; only the snack bar
  // depends on the host still being there.
  inputs.onCopyPreview = [host = QPointer<OverlayHost>(host)](const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    HapticFeedback::lightImpact();
    if (!host) return;
    SnackBar bar;
    bar.text = QStringLiteral("Copied to clipboard");
    bar.duration = toq::kCopiedSnackBarDuration;
    (void)host->snackBars().show(std::move(bar));
  };
  // The close callback has to be in the inputs before the sheet exists, so it holds a shared,
  // still empty pointer that is filled right after construction. Once the sheet is deleted the
  // pointer is null and closing does nothing.
  auto closer = std::make_shared<QPointer<QWidget>>();
  inputs.onClose = [closer] {
    if (*closer) OverlayHost::close(*closer);
  };
  auto* sheet = new OperationQueueSheet(std::move(inputs));
  *closer = sheet;
  QPointer<OperationQueueSheet> guard(sheet);
  // The two scopes get different object names, so a lookup by name can tell which list is open.
  sheet->setObjectName(allConnectionOperations ? QStringLiteral("operation-queue-sheet-connection")
                                               : QStringLiteral("operation-queue-sheet"));
  // Fills the rows once by hand, so that the list is right from the start and does not depend on a
  // later journal change.
  sheet->setOperations(operationsForSheet(allConnectionOperations));
  // The rows follow the journal while the sheet lives; the scope is read again at
  // each change, so a pane switch under the sheet lists the new pane's operations.
  auto journalWatch = std::make_shared<ProviderSubscription>(
      c.listen(operationJournalProvider, [this, alive, guard, allConnectionOperations](const OperationJournalState&) {
        // Both tests are needed: alive covers this object, which computes the list, and guard
        // covers the sheet that receives it.
        if (alive && guard) guard->setOperations(operationsForSheet(allConnectionOperations));
      }));
  // Needs only the guard, because building the style reads nothing from this object.
  auto themeWatch = std::make_shared<ProviderSubscription>(c.listen(appThemeProvider, [guard](const ThemeData& theme) {
    if (guard) guard->setStyle(toq::queueSheetStyle(theme));
  }));
  // Hands the subscriptions to the sheet. They are locals here, and would end with this function
  // if nothing else held them.
  sheet->keepAlive(journalWatch);
  sheet->keepAlive(themeWatch);
  sheet_ = sheet;
  SheetOptions options;
  options.initialHeight = toq::kQueueSheetHeight;
  options.minHeight = toq::kQueueSheetMinHeight;
  options.maxHeight = toq::kQueueSheetMaxHeight;
  (void)host->showModalBottomSheet(sheet, options);
}

// ---------------------------------------------------------------- actions

bool TerminalOperationQueue::onCurrentPane(const UserOperation& op) const {
  std::optional<QString> current = s_._focusedPaneId();
  if (!current || current->isEmpty()) current = s_._attachedPaneId();
  if (!op.paneId || op.paneId->isEmpty() || !current || current->isEmpty()) return true;
  return *op.paneId == *current;
}

// The file cleanup and the removal from the send queue are started without waiting, while the
// journal entry is cancelled within this call, so the row doesn't wait for either of them.
void TerminalOperationQueue::cancelOperation(const UserOperation& op) {
  if (!s_.container_) return;
  ProviderContainer& c = *s_.container_;
  if (op.kind == UserOperationKind::fileUpload) spawn(_cleanupUploadOutbox(op), "terminal.queue_cleanup");
  spawn(c.read(terminalInputSendsProvider).removeQueuedOperation(op.id), "terminal.queue_remove");
  c.read(operationJournalProvider).cancel(op.id);
}

// Differs from cancelOperation in leaving the session's send queue alone: it dismisses the journal
// entry but does not withdraw input that is still waiting there.
void TerminalOperationQueue::hideOperation(const UserOperation& op) {
  if (!s_.container_) return;
  if (op.kind == UserOperationKind::fileUpload) spawn(_cleanupUploadOutbox(op), "terminal.queue_cleanup");
  s_.container_->read(operationJournalProvider).dismiss(op.id);
}

// Branches by kind: uploads, voice captures, terminal input, and a refusal for the rest. The
// operation is taken by value because the coroutine can outlive the row it came from. Child tasks
// are first stored in a named local and then awaited.
QCoro::Task<void> TerminalOperationQueue::_retryJournalOperation(UserOperation op) {
  if (!s_.container_) co_return;
  OperationJournalNotifier& journal = s_.container_->read(operationJournalProvider);
  if (op.kind == UserOperationKind::fileUpload) {
    auto retrying = _retryFileUploadOperation(std::move(op));
    co_await std::move(retrying);
    co_return;
  }
  if (op.kind == UserOperationKind::voiceCapture) {
    // Checked before transcribing, so a capture made for another pane is refused without doing
    // that work.
    if (!onCurrentPane(op)) {
      journal.markBlocked(op.id, QString::fromLatin1(kRetryOtherPaneDetail));
      co_return;
    }
    const TerminalChromeSeams& seams = s_.container_->read(terminalChromeSeamsProvider);
    // Without a transcriber the operation keeps its status.
    if (!seams.transcribeQueuedCapture) co_return;
    const AliveToken alive = alive_.token();
    const QString captureId = op.id;
    auto transcribing = seams.transcribeQueuedCapture(captureId);
    const std::optional<QString> transcript = co_await std::move(transcribing);
    // A missing or blank transcript ends the retry here, so whitespace alone is never committed to
    // the pane. The alive test comes first because the next terms read the screen.
    if (!alive || !s_.mounted() || !transcript || transcript->trimmed().isEmpty()) co_return;
    // Sends to the pane recorded with the capture and passes the capture's id along with the text.
    auto committing = s_.inputRouting().commitQuickAsrTranscript(transcript->trimmed(), op.paneId, captureId);
    co_await std::move(committing);
    co_return;
  }
  if (op.isTerminalInput()) {
    auto retrying = retryInTypedOrder(std::move(op));
    co_await std::move(retrying);
    co_return;
  }
  journal.markBlocked(op.id, QString::fromLatin1(kRetryUnsupportedDetail));
}

// Composite children are left out because their parent decides their order. Only strictly earlier
// inputs count, so one with the same creation time is not included. A missing pane id and an empty
// one are treated as the same pane.
std::vector<UserOperation> TerminalOperationQueue::earlierFailedInputs(const UserOperation& op) const {
  std::vector<UserOperation> out;
  for (const UserOperation& other : s_.container_->state(operationJournalProvider).operations) {
    if (other.id == op.id || !other.isTerminalInput() || other.parentId || other.createdAt >= op.createdAt) continue;
    if (other.status != UserOperationStatus::failed && other.status != UserOperationStatus::blocked) continue;
    if (other.connectionId != op.connectionId || other.paneId.value_or(QString()) != op.paneId.value_or(QString()))
      continue;
    out.push_back(other);
  }
  // With failures made at times 3 and 1 and a retry of an input made at 5, this gives 1, 3, and
  // the caller then sends 1, 3, 5.
  std::sort(out.begin(), out.end(),
            [](const UserOperation& a, const UserOperation& b) { return a.createdAt < b.createdAt; });
  return out;
}

// The sheet lists the newest first, one row per key, but keys go in the order they
// were typed: the pane's earlier inputs that failed go first, and a retry stops at the
// first of them that does not go through, so nothing overtakes it.
QCoro::Task<void> TerminalOperationQueue::retryInTypedOrder(UserOperation op) {
  const AliveToken alive = alive_.token();
  // A child of a composite skips the walk and goes straight to its own retry, where the parent's
  // order applies.
  if (op.parentId) {
    auto retrying = retryTerminalInput(std::move(op));
    co_await std::move(retrying);
    co_return;
  }
  // A snapshot taken before the first wait. An input that fails while the walk is running is not
  // added to it.
  const std::vector<UserOperation> earlier = earlierFailedInputs(op);
  for (const UserOperation& before : earlier) {
    const QString id = before.id;
    auto retrying = retryTerminalInput(before);
    co_await std::move(retrying);
    if (!alive || !s_.container_) co_return;
    // The status is read from the journal again, as the copy in the list still has the old one.
    // Only failed or blocked stops the walk; an entry no longer in the journal does not. If 1 goes
    // through and 3 fails, the input made at 5 is not sent.
    const UserOperation* after = s_.container_->state(operationJournalProvider).find(id);
    if (after && (after->status == UserOperationStatus::failed || after->status == UserOperationStatus::blocked))
      co_return;
  }
  auto retrying = retryTerminalInput(std::move(op));
  co_await std::move(retrying);
}

// Tests the special cases first and sends plain text last, and the order matters: wrong pane,
// upload-dependent child, held buffer, nothing to send, still queued. Callers must have checked
// that the container exists, because it is used at once.
QCoro::Task<void> TerminalOperationQueue::retryTerminalInput(UserOperation op) {
  ProviderContainer& c = *s_.container_;
  // Comes before the delivery restart below, so a refused retry changes nothing but the journal
  // status.
  if (!onCurrentPane(op)) {
    c.read(operationJournalProvider).markBlocked(op.id, QString::fromLatin1(kRetryOtherPaneDetail));
    co_return;
  }
  // Every part goes again under the delivery id it had: a daemon that wrote it the
  // first time answers "duplicate" and writes nothing.
  if (SessionInputDelivery* delivery = c.read(sessionServiceProvider).inputDelivery())
    delivery->restartOperationDelivery(op.id);
  // The text of an upload-then-text composite follows its paths: only the parent's
  // order (paths first, then the text) may send it.
  if (op.parentId && toq::payloadText(op, "dependencyKind") == QLatin1String("fileUpload")) {
    // The parent is passed by value, so the copy is made before the coroutine can suspend and the
    // pointer into the journal is not held across the wait. If the parent is missing or is not a
    // composite, the child goes on as ordinary input.
    if (const UserOperation* parent = c.state(operationJournalProvider).find(*op.parentId);
        parent && parent->kind == UserOperationKind::composite) {
      auto retrying = retryCompositeChild(op, *parent);
      co_await std::move(retrying);
      co_return;
    }
  }
  // Must come before the empty-text test: a held buffer keeps its input in the events, and would
  // be refused there if its text payload were empty.
  const Json* events = json::readArray(op.payload, "events");
  if (events && !events->empty()) {
    auto replaying = retryHeldInputBuffer(op);
    co_await std::move(replaying);
    co_return;
  }
  if (op.kind != UserOperationKind::terminalSpecialKey && op.textPayload().isEmpty() && !op.pressEnter()) {
    // Nothing would reach the pane: that is never a delivery.
    c.read(operationJournalProvider).markBlocked(op.id, QString::fromLatin1(kRetryUnsupportedDetail));
    co_return;
  }
  // Still waiting in the session's queue: it keeps its place there, so it neither
  // overtakes nor follows the keys typed after it.
  if (c.read(terminalInputSendsProvider).hasQueuedOperation(op.id)) {
    c.read(operationJournalProvider).markQueued(op.id, QStringLiteral("Waiting for terminal input"));
    co_return;
  }
  // Taken before the first suspension of this path and tested after each wait below.
  const AliveToken alive = alive_.token();
  {
    auto removing = c.read(terminalInputSendsProvider).removeQueuedOperation(op.id);
    co_await std::move(removing);
  }
  // The status turns to sending only after this test, so a screen closed during the removal
  // doesn't leave the operation marked as sending.
  if (!alive || !s_.mounted()) co_return;
  c.read(operationJournalProvider).markSending(op.id);
  if (op.kind == UserOperationKind::terminalSpecialKey) {
    const QString key = json::readQString(op.payload, "key").value_or(QString());
    if (key.isEmpty()) {
      // A special key without a name can't be sent, and is marked failed without calling the
      // session.
      c.read(operationJournalProvider).markFailed(op.id, QStringLiteral("Missing key payload"));
      co_return;
    }
    SessionServiceNotifier& session = c.read(sessionServiceProvider);
    const std::optional<QString> operationId = op.id;
    try {
      SendResult result = SendResult::dropped;
      // An operation that recorded its pane is sent to that pane by id. Only one without a pane
      // uses the call that names none.
      if (op.paneId && !op.paneId->isEmpty()) {
        auto sending = session.sendSpecialKeyToPane(*op.paneId, key, operationId);
        result = co_await std::move(sending);
      } else {
        auto sending = session.sendSpecialKey(key, operationId);
        result = co_await std::move(sending);
      }
      // The result is recorded by a member function, so this object must still exist.
      if (!alive) co_return;
      _markJournalOperationFromSendResult(op.id, result);
    } catch (const std::exception& e) {
      if (alive) c.read(operationJournalProvider).markFailed(op.id, QString::fromUtf8(e.what()));
    }
    co_return;
  }
  // Text, submits, transcripts and path pastes: the commit path's own send (copy mode
  // left, view at the bottom), a path typed as keys rather than pasted.
  const bool paste = op.kind != UserOperationKind::pastePath;
  auto sending = s_.inputCommit_->_sendJournalledText(op.textPayload(), op.pressEnter(), op.paneId, paste, op.id);
  const TerminalInputCommit::JournalledSend delivery = co_await std::move(sending);
  // When the screen has gone, no outcome is written and the operation keeps the status it has.
  if (!alive || delivery.screenGone) co_return;
  OperationJournalNotifier& journal = c.read(operationJournalProvider);
  // Three outcomes: an error text gives failed, sent gives confirmed, and neither means the input
  // is waiting, which is queued and not a failure.
  if (delivery.error) {
    journal.markFailed(op.id, *delivery.error);
  } else if (delivery.sent) {
    journal.markConfirmed(op.id);
    journal.supersedeOlderUncertainItems(op.id);
  } else {
    journal.markQueued(op.id, QStringLiteral("Waiting for terminal input"));
  }
}

// Replays the recorded events one at a time under the operation's single id, and the journal gets
// one status for the whole buffer. The caller has already found a non-empty events array, which
// the unchecked dereference below relies on.
QCoro::Task<void> TerminalOperationQueue::retryHeldInputBuffer(UserOperation op) {
  ProviderContainer& c = *s_.container_;
  const AliveToken alive = alive_.token();
  const std::vector<PaneInputEvent> events = PaneInputEvent::listFromJson(*json::readArray(op.payload, "events"));
  // With the text "ls", an empty text and a submit, two events are sent and the empty one is
  // skipped. A buffer of empty events only is refused, since confirming it would report a delivery
  // that never took place.
  const bool anySend = std::any_of(events.begin(), events.end(), toq::eventSends);
  if (!anySend) {
    c.read(operationJournalProvider).markBlocked(op.id, QString::fromLatin1(kRetryUnsupportedDetail));
    co_return;
  }
  {
    auto removing = c.read(terminalInputSendsProvider).removeQueuedOperation(op.id);
    co_await std::move(removing);
  }
  if (!alive || !s_.mounted()) co_return;
  c.read(operationJournalProvider).markSending(op.id);
  bool allSent = true;
  try {
    // Copy mode is left, and that is awaited, before the first event goes out, because tmux reads
    // keys typed in copy mode as commands of that mode.
    auto leave = s_.inputRouting().leaveTmuxCopyModeBeforeTerminalInput();
    co_await std::move(leave);
    if (!alive || !s_.mounted()) co_return;
    s_.inputRouting().scrollToBottomOnInput();
    // In the order typed, each through the commit path's own send.
    for (const PaneInputEvent& event : events) {
      if (!toq::eventSends(event)) continue;
      auto replay = s_.inputCommit_->_replayPaneInputEvent(event, op.paneId, op.id);
      const bool sent = co_await std::move(replay);
      if (!alive) co_return;
      // Stops at the first event that was not sent, so later ones can't arrive ahead of it. The
      // whole buffer is then marked queued, even if its first events went out.
      if (!sent) {
        allSent = false;
        break;
      }
    }
  } catch (const std::exception& e) {
    // An exception from leaving copy mode or from any event marks the whole operation failed with
    // its message.
    if (alive) c.read(operationJournalProvider).markFailed(op.id, QString::fromUtf8(e.what()));
    co_return;
  }
  OperationJournalNotifier& journal = c.read(operationJournalProvider);
  if (allSent) {
    journal.markConfirmed(op.id);
    journal.supersedeOlderUncertainItems(op.id);
  } else {
    journal.markQueued(op.id, QStringLiteral("Waiting for terminal input"));
  }
}

// Never sends the child's text by itself. It either sends the paths and the text together,
// restarts the upload, or blocks the child.
QCoro::Task<void> TerminalOperationQueue::retryCompositeChild(UserOperation child, UserOperation parent) {
  ProviderContainer& c = *s_.container_;
  OperationJournalNotifier& journal = c.read(operationJournalProvider);
  // The parent's upload id comes first, and the one stored in the child is used only when the
  // parent has none.
  QString uploadId = toq::payloadText(parent, "uploadOperationId");
  if (uploadId.isEmpty()) uploadId = toq::payloadText(child, "dependsOnUploadId");
  const QStringList paths = json::readStringList(child.payload, "resolvedRemotePaths").value_or(QStringList());
  if (!uploadId.isEmpty() && !paths.isEmpty()) {
    // The upload is done: its paths go first, then the text, as on its completion.
    if (toq::payloadText(child, "dependsOnUploadId") != uploadId) {
      // The send below finds its inputs by upload id, so a child that names a different upload, or
      // none, is linked to this one first.
      journal.updatePayload(child.id, Json{{"dependsOnUploadId", json::toStd(uploadId)}});
    }
    auto sending = s_.inputCommit_->_sendUploadDependentTerminalInputs(uploadId, paths);
    co_await std::move(sending);
    co_return;
  }
  // Without resolved paths the upload has to run again, so the lookup is for the upload operation
  // itself. It is passed on by value, which ends the use of the journal pointer before any wait.
  const UserOperation* upload = uploadId.isEmpty() ? nullptr : journal.state().find(uploadId);
  if (upload && upload->kind == UserOperationKind::fileUpload) {
    auto retrying = _retryFileUploadOperation(*upload);
    co_await std::move(retrying);
    co_return;
  }
  // Neither paths nor an upload to restart: the text is held back, since sending it now would put
  // it in the pane without its files.
  journal.markBlocked(child.id, QStringLiteral("Waiting for image upload"));
}

// Queued is not an error, as the session still holds the input; only dropped is marked failed. A
// confirmed send also retires older items whose outcome is uncertain, as the other send paths do.
void TerminalOperationQueue::_markJournalOperationFromSendResult(const QString& operationId, SendResult result) {
  if (!s_.container_) return;
  OperationJournalNotifier& journal = s_.container_->read(operationJournalProvider);
  switch (result) {
    case SendResult::sent:
      journal.markConfirmed(operationId);
      journal.supersedeOlderUncertainItems(operationId);
      break;
    case SendResult::queued: journal.markQueued(operationId, QStringLiteral("Waiting for terminal input")); break;
    case SendResult::dropped: journal.markFailed(operationId, QStringLiteral("Could not queue this input")); break;
  }
}

// Only checks the request and hands it to the upload sheet. Nothing in the body waits; it is a
// coroutine so that callers can await it like the other retries.
QCoro::Task<void> TerminalOperationQueue::_retryFileUploadOperation(UserOperation op) {
  OperationJournalNotifier& journal = s_.container_->read(operationJournalProvider);
  if (!onCurrentPane(op)) {
    journal.markBlocked(op.id, QString::fromLatin1(kRetryOtherPaneDetail));
    co_return;
  }
  const QList<UploadSheetSeedFile> seeds = uploadSeedFilesFromOperation(op);
  if (seeds.isEmpty()) {
    journal.markBlocked(op.id, QString::fromLatin1(kRetryFilesGoneDetail));
    co_return;
  }
  for (const UploadSheetSeedFile& seed : seeds) {
    // One missing file blocks the whole upload, and its name is added to the reason, for example
    // "Selected files are no longer available: a.png". No upload starts with only part of the
    // selection.
    if (!QFileInfo::exists(seed.path)) {
      journal.markBlocked(op.id, QString::fromLatin1(kRetryFilesGoneDetail) + QStringLiteral(": ") + seed.name);
      co_return;
    }
  }
  // No status is written here when the upload is handed over.
  if (s_.mounted() && s_.chromeSheets_) s_.chromeSheets_->retryUpload(op);
}

// Static and given its own copy of the operation, so it can run on after the queue object is gone.
QCoro::Task<void> TerminalOperationQueue::_cleanupUploadOutbox(UserOperation op) {
  // Only copies the application made: a recorded path outside its own folders is the
  // user's file and stays. Folders go only once empty.
  std::set<QString> folders;
  for (const UploadSheetSeedFile& seed : uploadSeedFilesFromOperation(op)) {
    const QFileInfo info(seed.path);
    // Directories and files that no longer exist are skipped, so running the cleanup twice does no
    // harm.
    if (!info.exists() || !info.isFile() || !AppFolders::holds(info)) continue;
    // Collected in a set, so two files from one folder lead to a single rmdir after both have been
    // removed.
    folders.insert(info.absolutePath());
    QFile::remove(info.absoluteFilePath());
  }
  // rmdir refuses a folder that still has entries, so no test for emptiness is needed. The folder
  // is checked apart from its files, because it is a different path.
  for (const QString& folder : folders)
    if (AppFolders::holds(QFileInfo(folder))) QDir().rmdir(folder);
  co_return;
}

}  // namespace wendrake
