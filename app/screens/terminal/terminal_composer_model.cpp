/*
 * Turns the composer's inputs into decisions that a widget can draw: dictation status, the upload
 * lane, history stepping, and the results of flush and upload. The free functions derive display
 * values from the voice and journal state passed to them and change nothing. In the model, text
 * changes go through the controller, whose listener compares them with the last value and reports
 * them through onChanged. Flags set around a write tell that listener whether it came from the
 * user, the sheet or a history step. Flush and upload share one busy slot, so a begin call must be
 * followed by its finish call before the next can start.
 */
#include "app/screens/terminal/terminal_composer_model.h"

#include <algorithm>
#include <cmath>

#include "app/services/operations/operation_journal_state.h"
#include "app/services/session/session_capabilities.h"
#include "app/services/voice/asr_patch_segment.h"
#include "runtime/core/same_units.h"
#include "runtime/json/json.h"

namespace wendrake {

namespace terminal_composer_model_detail {

constexpr int kMaxActiveUploads = 2;

// Accepts an integer or a floating number, which is cut toward zero, so 2.9 gives 2. A missing
// value gives 0, so callers cannot tell it from a stored zero.
qint64 payloadInt(const UserOperation& op, const char* key) {
  if (const std::optional<std::int64_t> n = json::readInt(op.payload, key)) return *n;
  if (const std::optional<double> d = json::readDouble(op.payload, key)) return static_cast<qint64>(*d);
  return 0;
}

// Blocked and failed count as active, so an upload that needs the user's attention stays in the
// lane.
bool isActiveUploadStatus(UserOperationStatus s) {
  using S = UserOperationStatus;
  return s == S::accepted || s == S::queued || s == S::sending || s == S::sentUnconfirmed || s == S::uncertain ||
         s == S::blocked || s == S::failed;
}

// A side without the value matches anything.
bool sameWhereBoth(const std::optional<QString>& a, const std::optional<QString>& b) {
  return !a || !b || sameUnits(*a, *b);
}

bool amberStatus(UserOperationStatus s) {
  return s == UserOperationStatus::blocked || s == UserOperationStatus::failed || s == UserOperationStatus::queued;
}

// The valid selection, ordered and clamped to the text; else the empty range at its end.
std::pair<int, int> selectedRange(const TextEditingValue& v) {
  const int size = static_cast<int>(v.text.size());
  // Selecting backwards puts the extent before the base, hence the min and max. Base 7 and extent
  // 3 in a text of 5 characters give {3, 5}.
  if (v.selectionBase < 0 || v.selectionExtent < 0) return {size, size};
  const int from = std::clamp(std::min(v.selectionBase, v.selectionExtent), 0, size);
  return {from, std::clamp(std::max(v.selectionBase, v.selectionExtent), from, size)};
}

}  // namespace terminal_composer_model_detail

namespace tcm = terminal_composer_model_detail;

// ---------------------------------------------------------------- dictation

ComposerDictation composerDictation(const AsrUiState& asr, const QString& inputIntentId) {
  ComposerDictation d;
  // A voice session that carries no intent id matches any sheet; one that carries an id matches
  // only the sheet with the same id.
  d.intentMatches = !asr.inputIntentId || *asr.inputIntentId == inputIntentId;
  d.activeHere = d.intentMatches && (asr.recording || asr.mode == AsrCaptureMode::starting);
  d.micStarting = asr.mode == AsrCaptureMode::starting;
  d.owned = d.intentMatches && asr.source == UserOperationSource::asrDialog;
  const bool submitting =
      asr.submission == SubmissionState::requested || asr.submission == SubmissionState::waitingTranscript;
  // Covers the time after capture has ended here but the submission still waits for its
  // transcript. While capture is active, activeHere covers it instead.
  d.transcriptAwaited = d.owned && submitting && !d.activeHere;
  if (!d.activeHere && !d.transcriptAwaited) return d;
  // Capture can be active for this intent without coming from the dictation dialog; such a session
  // gets only the general line, not its partial text.
  if (!d.owned) {
    d.statusLine = QStringLiteral("Voice input active");
  } else if (submitting) {
    d.statusLine = QStringLiteral("Waiting for transcript\u2026");
  } else if (asr.captureActive || !asr.recording) {
    if (!asr.partialText.isEmpty()) {
      d.statusLine = asr.partialText;
    } else {
      d.statusLine = asr.transportConnected ? QStringLiteral("Listening...")
                                            : QStringLiteral("Listening \u2014 saving locally");
    }
  } else {
    d.statusLine = QStringLiteral("Starting microphone\u2026");
  }
  return d;
}

// ---------------------------------------------------------------- upload lane

std::vector<UserOperation> composerActiveUploads(const OperationJournalState& journal, const QString& connectionId,
                                                 const std::optional<QString>& paneId,
                                                 const std::optional<QString>& paneKey) {
  std::vector<UserOperation> out;
  // The journal lists the newest update first.
  for (const UserOperation& op : journal.operations) {
    if (op.kind != UserOperationKind::fileUpload || !tcm::isActiveUploadStatus(op.status)) continue;
    if (!sameUnits(op.connectionId, connectionId)) continue;
    // Pane key and pane id must both agree where both sides have them. An upload that carries
    // neither is listed for every pane of the connection.
    if (!tcm::sameWhereBoth(paneKey, op.paneKey) || !tcm::sameWhereBoth(paneId, op.paneId)) continue;
    out.push_back(op);
    // Stopping at the limit keeps the newest entries, because of the journal's order.
    if (static_cast<int>(out.size()) == tcm::kMaxActiveUploads) break;
  }
  return out;
}

QString composerActiveUploadsKey(const std::vector<UserOperation>& uploads) {
  QString key;
  for (const UserOperation& op : uploads) {
    if (!key.isEmpty()) key += QLatin1Char(',');
    key += op.id + QLatin1Char(':') + userOperationStatusName(op.status) + QLatin1Char(':') +
           QString::number(op.updatedAt.sinceEpoch);
  }
  return key;
}

// Uses steps of 1024 and one decimal above plain bytes: 1023 gives "1023 B", 1536 gives "1.5 KB"
// and 1572864 gives "1.5 MB".
QString formatCompactBytes(qint64 bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes >= 1048576) return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
  return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QString composerUploadTitle(const UserOperation& op) {
  // These three states have fixed titles; the others fall through to the file count.
  switch (op.status) {
    case UserOperationStatus::queued: return QStringLiteral("Upload queued");
    case UserOperationStatus::blocked: return QStringLiteral("Upload needs attention");
    case UserOperationStatus::failed: return QStringLiteral("Upload failed");
    default: break;
  }
  qint64 files = tcm::payloadInt(op, "totalCount");
  // A zero or missing totalCount falls back to fileCount. If that is no help either, the title
  // carries no numbers.
  if (files == 0) files = tcm::payloadInt(op, "fileCount");
  if (files < 1) return QStringLiteral("Uploading");
  return QStringLiteral("Uploading %1/%2").arg(tcm::payloadInt(op, "uploadedCount")).arg(files);
}

QString composerUploadDetail(const UserOperation& op, int activeCount) {
  // The operation's own detail wins only in the amber states. In the others it is ignored in
  // favour of file name and bytes.
  if (tcm::amberStatus(op.status) && op.statusDetail && !op.statusDetail->isEmpty()) return *op.statusDetail;
  QString name = json::readQString(op.payload, "activeFileName").value_or(QString());
  // Tests whether the field is present, not whether it is filled: an empty activeFileName does not
  // fall back to the filenames list. A first entry that is not a string is shown as its JSON text.
  if (!json::readQString(op.payload, "activeFileName")) {
    if (const Json* names = json::readArray(op.payload, "filenames"); names && !names->empty()) {
      const Json& first = names->front();
      name = first.is_string() ? QString::fromStdString(first.get<std::string>())
                               : QString::fromStdString(json::dump(first));
    }
  }
  const qint64 total = tcm::payloadInt(op, "totalBytes");
  const QString bytes =
      total < 1 ? QString() : formatCompactBytes(tcm::payloadInt(op, "uploadedBytes")) + QStringLiteral(" / ") +
                                  formatCompactBytes(total);
  const QString more = activeCount > 1 ? QStringLiteral(" +%1 more").arg(activeCount - 1) : QString();
  // Without a name the "+N more" part is dropped too. With everything present, two uploads and
  // 1024 of 2048 bytes, the line reads "a.txt +1 more · 1.0 KB / 2.0 KB".
  if (name.isEmpty()) return bytes.isEmpty() ? QStringLiteral("Working") : bytes;
  QString out = name + more;
  if (!bytes.isEmpty()) out += QStringLiteral(" \u00b7 ") + bytes;
  return out;
}

std::optional<ComposerUploadLane> composerUploadLane(const std::vector<UserOperation>& uploads) {
  if (uploads.empty()) return std::nullopt;
  // Only the first upload is drawn; the others count just towards the "+N more" in the detail.
  const UserOperation& op = uploads.front();
  ComposerUploadLane lane;
  lane.operationId = op.id;
  lane.title = composerUploadTitle(op);
  lane.detail = composerUploadDetail(op, static_cast<int>(uploads.size()));
  lane.amber = tcm::amberStatus(op.status);
  lane.cancellable = op.isCancellable();
  const qint64 total = tcm::payloadInt(op, "totalBytes");
  // Without a known total, a sending upload gets an indeterminate bar and any other state an empty
  // one. With a total, 512 of 2048 bytes give 0.25, and the clamp keeps a count beyond the total
  // at 1.0.
  if (op.status == UserOperationStatus::sending && total < 1) {
    lane.progress = std::nullopt;
  } else if (total < 1) {
    lane.progress = 0.0;
  } else {
    lane.progress = std::clamp(static_cast<double>(tcm::payloadInt(op, "uploadedBytes")) / static_cast<double>(total),
                               0.0, 1.0);
  }
  return lane;
}

// ---------------------------------------------------------------- the model

TerminalComposerModel::TerminalComposerModel(Inputs inputs, AsrReader asr)
    : inputs_(std::move(inputs)),
      asr_(std::move(asr)),
      controller_(inputs_.initialText),
      segment_(std::make_shared<AsrPatchSegment>()) {
  // Set before the listener is added, so the first edit is compared with the initial text and not
  // with an empty value.
  lastValue_ = controller_.value();
  controllerSub_ = controller_.addListener([this] { onControllerChanged(); });
}

TerminalComposerModel::~TerminalComposerModel() = default;

int TerminalComposerModel::caret() const {
  const TextEditingValue& v = controller_.value();
  return v.selectionExtent >= 0 ? v.selectionExtent : static_cast<int>(v.text.size());
}

void TerminalComposerModel::write(const QString& text, int caret, bool programmatic) {
  // Clamping lets callers pass any offset. The value is written with base and extent both at the
  // caret, so nothing stays selected.
  caret = std::clamp(caret, 0, static_cast<int>(text.size()));
  // Must be set before setValue, because the listener that setValue triggers reads and clears it.
  if (programmatic) programmaticEdit_ = true;
  controller_.setValue(TextEditingValue{text, caret, caret, -1, -1});
}

void TerminalComposerModel::writeOrdinary(const QString& text, int caret) { write(text, caret, false); }

void TerminalComposerModel::writeProgrammatic(const QString& text, int caret) { write(text, caret, true); }

// Sorts each change into one of three cases: the sheet's own write, a caret move with unchanged
// text, or a real edit, which may also touch the dictated span. lastValue_ is brought up to date
// on each path, since the next change is judged against it.
void TerminalComposerModel::onControllerChanged() {
  const TextEditingValue value = controller_.value();
  const bool selectionValid = value.selectionBase >= 0 && value.selectionExtent >= 0;
  auto notify = [&] {
    if (onChanged) onChanged(value.text);
    // The tail counts as reached at the end or one position before it: for "hello", extents 4 and
    // 5 both ask for the follow.
    if (selectionValid && value.selectionExtent >= value.text.size() - 1 && scheduleTailFollow) scheduleTailFollow();
  };
  if (programmaticEdit_) {
    // The flag is good for one change only; left set, it would make the user's next edit look like
    // the sheet's own and bypass the span.
    programmaticEdit_ = false;
    lastValue_ = value;
    notify();
    return;
  }
  if (value.text == lastValue_.text) {
    // A caret move is passed to the segment but not to onChanged, so it does not cause a draft
    // save.
    if (selectionValid) segment_->noteControllerSelection(value.selectionExtent);
    lastValue_ = value;
    return;
  }
  // Typing over a recalled command ends the stepping, so the next historyOlder stashes the edited
  // text and starts again from the newest entry.
  if (!steppingHistory_) historyCursor_ = -1;
  if (segment_->isLive() && asr_) {
    const AsrState asr = asr_();
    const bool capturing =
        asr.recording || asr.mode == AsrCaptureMode::starting || asr.mode == AsrCaptureMode::stopping;
    if (asr.source != UserOperationSource::asrDialog || !capturing) {
      // This sheet's capture has ended: the span is no longer followed.
      segment_->_detach();
    } else {
      const int caretNow = selectionValid ? value.selectionExtent : static_cast<int>(value.text.size());
      const QString previous = lastValue_.text;
      if (const std::optional<AsrDraftSegmentEdit> edit =
              segment_->captureControllerEdit(value.text, previous, caretNow)) {
        // This write comes back through the listener as a programmatic change, and that inner call
        // updates lastValue_ and notifies. Returning here avoids reporting the edit twice.
        writeProgrammatic(edit->text, edit->caretOffset);
        return;
      }
    }
  }
  lastValue_ = value;
  notify();
}

void TerminalComposerModel::insertNewline() {
  const TextEditingValue& v = controller_.value();
  const auto [from, to] = tcm::selectedRange(v);
  // With "b" selected in "ab", the range is {1, 2}, the text becomes "a\n" and the caret lands at
  // 2.
  writeOrdinary(v.text.left(from) + QLatin1Char('\n') + v.text.mid(to), from + 1);
  if (scheduleTailFollow) scheduleTailFollow();
}

void TerminalComposerModel::insertSnippet(const QString& snippet) {
  // Without this check an empty snippet would delete the selected text.
  if (snippet.isEmpty()) return;
  const TextEditingValue& v = controller_.value();
  const auto [from, to] = tcm::selectedRange(v);
  writeOrdinary(v.text.left(from) + snippet + v.text.mid(to), from + static_cast<int>(snippet.size()));
  if (scheduleTailFollow) scheduleTailFollow();
}

// ---------------------------------------------------------------- history

void TerminalComposerModel::setHistory(std::vector<TerminalHistoryEntry> pane, std::vector<TerminalHistoryEntry> all) {
  paneHistory_ = std::move(pane);
  allHistory_ = std::move(all);
  historyLoading_ = false;
  // The cursor is an index into the old lists, so it is dropped when they are replaced.
  historyCursor_ = -1;
}

const std::vector<TerminalHistoryEntry>& TerminalComposerModel::visibleHistory() const {
  // Without a pane there is no pane history to choose, so the full list is used whatever the scope
  // flag says.
  return !historyAllPanes_ && inputs_.paneId ? paneHistory_ : allHistory_;
}

bool TerminalComposerModel::historyButtonShown() const {
  return !historyLoading_ && (!paneHistory_.empty() || !allHistory_.empty());
}

bool TerminalComposerModel::scopeChipsShown() const { return inputs_.paneId.has_value() && !allHistory_.empty(); }

bool TerminalComposerModel::historyPanelShown() const {
  // The chips show whenever there is a whole history, so "All work items" stays
  // reachable from an empty pane history.
  return historyOpen_ && !historyLoading_ && (!visibleHistory().empty() || scopeChipsShown());
}

void TerminalComposerModel::toggleHistory() { historyOpen_ = !historyOpen_; }

void TerminalComposerModel::selectHistoryScope(bool allPanes) {
  historyAllPanes_ = allPanes;
  // The same index would point to a different command in the other list.
  historyCursor_ = -1;
}

void TerminalComposerModel::pickHistory(std::size_t index) {
  const auto& list = visibleHistory();
  if (index >= list.size()) return;
  const QString command = list[index].command;
  // Written with steppingHistory_ off, so picking a command that changes the text also ends any
  // stepping under way.
  writeOrdinary(command, static_cast<int>(command.size()));
}

void TerminalComposerModel::historyOlder() {
  const auto& list = visibleHistory();
  if (list.empty()) return;
  // Only the first step saves the typed text; later steps would overwrite it with a recalled
  // command.
  if (historyCursor_ < 0) historyStash_ = text();
  // With two entries the cursor goes from -1 to 0 to 1. A further step is held at 1 and returns
  // without writing.
  const int next = std::min(historyCursor_ + 1, static_cast<int>(list.size()) - 1);
  if (next == historyCursor_) return;
  historyCursor_ = next;
  // Has to enclose the write: the listener would otherwise take the recalled command for typing
  // and reset the cursor just set.
  steppingHistory_ = true;
  const QString command = list[static_cast<std::size_t>(next)].command;
  writeOrdinary(command, static_cast<int>(command.size()));
  steppingHistory_ = false;
}

void TerminalComposerModel::historyNewer() {
  if (historyCursor_ < 0) return;
  const auto& list = visibleHistory();
  // From cursor 1 this recalls entry 0. From 0 it gives -1, which restores the stash and ends the
  // stepping.
  const int next = historyCursor_ - 1;
  const QString command = next < 0 || next >= static_cast<int>(list.size())
                              ? historyStash_
                              : list[static_cast<std::size_t>(next)].command;
  historyCursor_ = next < 0 ? -1 : next;
  steppingHistory_ = true;
  writeOrdinary(command, static_cast<int>(command.size()));
  steppingHistory_ = false;
}

// ---------------------------------------------------------------- look

ComposerLook TerminalComposerModel::look(const ComposerLookInputs& in) const {
  ComposerLook l;
  // A degraded connection still counts as online; any state other than these two makes the
  // composer offline.
  l.offline = in.input != CapabilityState::ready && in.input != CapabilityState::degraded;
  l.dictation = composerDictation(in.asr, inputs_.inputIntentId);
  // A dictation status line takes precedence over the offline hint. It has no localisation key, so
  // hintText stays empty in that case.
  if (l.dictation.statusLine) {
    l.hint = *l.dictation.statusLine;
  } else if (l.offline) {
    l.hintText = {QStringLiteral("inputOfflineQueued"), QStringLiteral("Offline \u2014 input will be queued")};
    l.hint = l.hintText.english;
  } else {
    l.hintText = {QStringLiteral("inputTypeTextHint"), QStringLiteral("Type text to send...")};
    l.hint = l.hintText.english;
  }
  // Dictation here also decides the accent before offline does, so a sheet recording offline is
  // red, not amber.
  if (l.dictation.activeHere) {
    l.accent = QColor::fromRgba(l.dictation.micStarting ? kComposerAmber : kComposerRed);
    l.fixedLines = kComposerDictationLines;
  } else if (l.offline) {
    l.accent = QColor::fromRgba(kComposerAmber);
  }
  if (in.queuedInputLength >= 1) l.queuedChip = QString::number(in.queuedInputLength) + QStringLiteral(" queued");
  l.historyButton = historyButtonShown();
  l.historyOpen = historyPanelShown();
  l.snippetButton = in.snippetsAvailable;
  // Either running action disables the buttons, while each spinner follows its own action.
  l.buttonsEnabled = !busy_.has_value();
  l.uploadSpinner = busy_ == ComposerAction::upload;
  l.flushSpinner = busy_ == ComposerAction::flush;
  l.uploadTooltip = text().isEmpty()
                        ? ComposerText{QStringLiteral("uploadInsertPath"), QStringLiteral("Upload file and insert path")}
                        : ComposerText{QStringLiteral("uploadInsertPathAfterDraft"),
                                       QStringLiteral("Upload file and insert path after draft")};
  l.enterQueues = l.offline;
  l.micSpinner = l.dictation.micStarting;
  l.micStops = !l.micSpinner && l.dictation.activeHere;
  return l;
}

// ---------------------------------------------------------------- hand-overs

void TerminalComposerModel::beginDictation() {
  const TextEditingValue& v = controller_.value();
  const int size = static_cast<int>(v.text.size());
  // Takes the larger end, so the point is the same whichever way the text was selected; the
  // selected text itself is kept.
  const int at = v.selectionBase >= 0 && v.selectionExtent >= 0
                     ? std::clamp(std::max(v.selectionBase, v.selectionExtent), 0, size)
                     : size;
  segment_->begin(v.text, at);
}

std::optional<ComposerFlush> TerminalComposerModel::beginFlush(bool pressEnter, const AsrState& asr,
                                                              const std::optional<PendingHandoffIntent>& posted) {
  if (busy_) return std::nullopt;
  busy_ = ComposerAction::flush;
  error_.clear();
  segment_->flush();
  ComposerFlush f;
  f.fieldText = text();
  f.pressEnter = pressEnter;
  // Once voice was used in this sheet, the flush counts as dictated even if the text was edited by
  // hand afterwards.
  f.source = voiceUsed_ ? UserOperationSource::asrDialog : UserOperationSource::modalInput;
  // Stricter than composerDictation: the voice session must name this very intent, and a session
  // without an id does not match. A final text that has already arrived also counts, so it still
  // gets merged.
  f.awaitsFinal = f.source == UserOperationSource::asrDialog && asr.source == UserOperationSource::asrDialog &&
                  asr.inputIntentId == inputs_.inputIntentId &&
                  (asr.recording || asr.mode == AsrCaptureMode::starting || asr.mode == AsrCaptureMode::stopping ||
                   asr.finalText.has_value());
  // Applies only to Flush. Enter on an empty field goes on, so a bare Enter can be sent.
  if (!pressEnter && f.fieldText.isEmpty() && !f.awaitsFinal) {
    busy_.reset();
    return std::nullopt;
  }
  f.text = f.fieldText;
  // The hand-off is used only with typed text and a matching connection and pane. With hand-off
  // "H" and field "ls", the text becomes "H\n\nls", while fieldText stays "ls" so a failed commit
  // can restore it.
  if (!f.fieldText.isEmpty() && posted && posted->matches(inputs_.connectionId, inputs_.paneId)) {
    f.handoff = posted;
    f.text = posted->handoff + QStringLiteral("\n\n") + f.fieldText;
  }
  // From here on the sheet counts as handed over, so closing it while the commit runs does not
  // abandon the input. finishFlush reverts this on failure.
  abandonOnDispose_ = false;
  if (f.awaitsFinal) {
    // Kept alive by the merge: the commit path may call it after the sheet is gone.
    std::shared_ptr<AsrPatchSegment> segment = segment_;
    const QString fieldText = f.fieldText;
    const std::optional<QString> prefix =
        f.handoff ? std::optional<QString>(f.handoff->handoff + QStringLiteral("\n\n")) : std::nullopt;
    // Captures copies and the shared segment but not the model, so it can outlive it. If the
    // segment has no replacement to offer, the field text wins over the final transcript; the
    // trimmed transcript is used only when the field was empty.
    f.merge = [segment, fieldText, prefix](const QString& finalText) -> std::optional<QString> {
      QString merged;
      if (const std::optional<AsrDraftSegmentEdit> edit = segment->replace(fieldText, finalText)) {
        merged = edit->text;
      } else {
        merged = !fieldText.isEmpty() ? fieldText : finalText.trimmed();
      }
      return prefix ? *prefix + merged : merged;
    };
  }
  return f;
}

bool TerminalComposerModel::finishFlush(const ComposerFlush& flush, const InputCommitResult& result) {
  if (result.status == InputCommitStatus::failed) {
    // The text stays in the sheet and is the pane's draft again.
    busy_.reset();
    abandonOnDispose_ = true;
    error_ = result.message;
    // Rewriting a changed field reports through the listener. If the text is unchanged the
    // listener would see no edit, so onChanged is called directly to get the draft saved again.
    if (text() != flush.fieldText) {
      writeOrdinary(flush.fieldText, static_cast<int>(flush.fieldText.size()));
    } else if (onChanged) {
      onChanged(flush.fieldText);
    }
    return false;
  }
  // Clearing the field also reports an empty text to onChanged. busy_ stays set on success, which
  // keeps a closing sheet from starting another hand-over.
  writeProgrammatic(QString(), 0);
  return true;
}

std::optional<ComposerUpload> TerminalComposerModel::beginUpload() {
  if (busy_) return std::nullopt;
  segment_->flush();
  busy_ = ComposerAction::upload;
  error_.clear();
  // An empty field is fine here, unlike in beginFlush, and the sheet is not yet marked as handed
  // over; finishUpload does that once the outcome is known.
  return ComposerUpload{text(), voiceUsed_ ? UserOperationSource::asrDialog : UserOperationSource::modalInput};
}

void TerminalComposerModel::finishUpload(bool handedOver) {
  // If the upload was not handed over, the text and the abandon flag stay as they were and only
  // the busy state ends.
  if (handedOver) {
    abandonOnDispose_ = false;
    writeProgrammatic(QString(), 0);
  }
  busy_.reset();
}

// Clears the flag as it reports it, so a second call returns false and the input is abandoned at
// most once.
bool TerminalComposerModel::takeAbandon() {
  if (!abandonOnDispose_) return false;
  abandonOnDispose_ = false;
  return true;
}

}  // namespace wendrake
