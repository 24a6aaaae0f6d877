/*
 * Tracks an upload batch through its two phases, the transfer and then the paste of the written
 * paths. A batch starts in accepted(), counts files through the two record calls and is settled by
 * finishTransfer(), which also decides whether a paste is due. beginPaste(), completePaste() and
 * pasteUnavailable() move only the paste phase, and each checks the current one first, so a call
 * out of order has no effect. The journal disposition, the summary and the diagnostic map are
 * worked out from phases and counts on demand, so they cannot drift from them.
 */
#include "app/models/upload_operation_state.h"

namespace wendrake {

QString uploadTransferPhaseName(UploadTransferPhase phase) {
  switch (phase) {
    case UploadTransferPhase::picking: return QStringLiteral("picking");
    case UploadTransferPhase::uploading: return QStringLiteral("uploading");
    case UploadTransferPhase::partial: return QStringLiteral("partial");
    case UploadTransferPhase::committed: return QStringLiteral("committed");
    case UploadTransferPhase::interrupted: return QStringLiteral("interrupted");
    case UploadTransferPhase::cancelled: return QStringLiteral("cancelled");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // checks switches can report a new phase left without a name.
  return QStringLiteral("uploading");
}

QString uploadPastePhaseName(UploadPastePhase phase) {
  switch (phase) {
    case UploadPastePhase::notApplicable: return QStringLiteral("notApplicable");
    case UploadPastePhase::pending: return QStringLiteral("pending");
    case UploadPastePhase::inProgress: return QStringLiteral("inProgress");
    case UploadPastePhase::acked: return QStringLiteral("acked");
    case UploadPastePhase::failed: return QStringLiteral("failed");
    case UploadPastePhase::skipped: return QStringLiteral("skipped");
    case UploadPastePhase::unavailable: return QStringLiteral("unavailable");
  }
  return QStringLiteral("notApplicable");
}

QString uploadJournalDispositionName(UploadJournalDisposition disposition) {
  switch (disposition) {
    case UploadJournalDisposition::pending: return QStringLiteral("pending");
    case UploadJournalDisposition::confirmed: return QStringLiteral("confirmed");
    case UploadJournalDisposition::failed: return QStringLiteral("failed");
    case UploadJournalDisposition::cancelled: return QStringLiteral("cancelled");
  }
  return QStringLiteral("pending");
}

// Counts start at zero and the phases at their member defaults, uploading and notApplicable. The
// total stays fixed from here on and is what finishTransfer() measures success against.
UploadOperationState UploadOperationState::accepted(int totalFiles, QString targetPaneKey) {
  UploadOperationState s;
  s.totalFiles_ = totalFiles;
  s.targetPaneKey_ = std::move(targetPaneKey);
  return s;
}

// Raises attempted and succeeded together, so attempted equals succeeded plus failed as long as
// the counts change only through the two record calls. The path list grows in step with the
// successes.
UploadOperationState UploadOperationState::recordFileSuccess(const QString& remotePath) const {
  UploadOperationState next = *this;
  ++next.attemptedFiles_;
  ++next.succeededFiles_;
  next.remotePaths_.append(remotePath);
  return next;
}

UploadOperationState UploadOperationState::recordFileFailure() const {
  UploadOperationState next = *this;
  ++next.attemptedFiles_;
  ++next.failedFiles_;
  return next;
}

// Call once the last file is recorded: the outcome is taken from the counts as they stand, and any
// earlier paste phase is overwritten.
UploadOperationState UploadOperationState::finishTransfer(bool completed) const {
  UploadOperationState next = *this;
  // A transfer that did not complete is interrupted whatever the counts say, even with 3 of 3
  // files written.
  if (!completed) {
    next.transferPhase_ = UploadTransferPhase::interrupted;
  } else {
    // Measured against the total, not the attempts, so a file never tried also prevents a commit:
    // total 3 with 2 successes and no failure is partial.
    next.transferPhase_ =
        succeededFiles_ == totalFiles_ ? UploadTransferPhase::committed : UploadTransferPhase::partial;
  }
  // A paste is due only when everything arrived and there is a path to paste. An empty batch that
  // completed is committed (0 of 0) but has no paths, so its paste is notApplicable and its
  // journal entry confirmed.
  next.pastePhase_ = next.transferPhase_ == UploadTransferPhase::committed && !remotePaths_.isEmpty()
                         ? UploadPastePhase::pending
                         : UploadPastePhase::notApplicable;
  return next;
}

UploadOperationState UploadOperationState::beginPaste() const {
  // A second call finds inProgress and changes nothing; the same holds for a batch whose paste was
  // never due.
  if (pastePhase_ != UploadPastePhase::pending) return *this;
  UploadOperationState next = *this;
  next.pastePhase_ = UploadPastePhase::inProgress;
  return next;
}

UploadOperationState UploadOperationState::completePaste() const {
  if (pastePhase_ != UploadPastePhase::inProgress) return *this;
  UploadOperationState next = *this;
  next.pastePhase_ = UploadPastePhase::acked;
  return next;
}

UploadOperationState UploadOperationState::pasteUnavailable() const {
  // Allowed before or during the paste. A settled phase such as acked stays as it is.
  if (pastePhase_ != UploadPastePhase::pending && pastePhase_ != UploadPastePhase::inProgress) return *this;
  UploadOperationState next = *this;
  next.pastePhase_ = UploadPastePhase::unavailable;
  return next;
}

// Sets fields directly, without the phase checks of the other operations or any matching of counts
// to paths. It is the one way here to reach picking and cancelled, or a failed or skipped paste.
// An empty path list that is given clears the paths, while none keeps them.
UploadOperationState UploadOperationState::copyWith(const UploadOperationStateChanges& c) const {
  UploadOperationState next = *this;
  if (c.attemptedFiles) next.attemptedFiles_ = *c.attemptedFiles;
  if (c.succeededFiles) next.succeededFiles_ = *c.succeededFiles;
  if (c.failedFiles) next.failedFiles_ = *c.failedFiles;
  if (c.remotePaths) next.remotePaths_ = *c.remotePaths;
  if (c.transferPhase) next.transferPhase_ = *c.transferPhase;
  if (c.pastePhase) next.pastePhase_ = *c.pastePhase;
  return next;
}

// The transfer phase decides first, and the paste phase counts only for a committed transfer. With
// all files written and the paste pending, the entry therefore stays pending until the paste
// settles.
UploadJournalDisposition UploadOperationState::journalDisposition() const {
  switch (transferPhase_) {
    case UploadTransferPhase::picking:
    case UploadTransferPhase::uploading: return UploadJournalDisposition::pending;
    case UploadTransferPhase::cancelled: return UploadJournalDisposition::cancelled;
    case UploadTransferPhase::partial:
    case UploadTransferPhase::interrupted: return UploadJournalDisposition::failed;
    case UploadTransferPhase::committed: break;
  }
  switch (pastePhase_) {
    case UploadPastePhase::notApplicable:
    case UploadPastePhase::skipped:
    case UploadPastePhase::acked: return UploadJournalDisposition::confirmed;
    // Fails the entry although every file was uploaded, because the paste was still owed.
    case UploadPastePhase::failed:
    case UploadPastePhase::unavailable: return UploadJournalDisposition::failed;
    case UploadPastePhase::pending:
    case UploadPastePhase::inProgress: return UploadJournalDisposition::pending;
  }
  return UploadJournalDisposition::pending;
}

QString UploadOperationState::completionMessage(const QString& destination) const {
  const QString counts = QString::number(succeededFiles_) + QLatin1Char('/') + QString::number(totalFiles_);
  switch (transferPhase_) {
    case UploadTransferPhase::cancelled: return QStringLiteral("Upload cancelled: ") + counts + QStringLiteral(" files uploaded");
    case UploadTransferPhase::interrupted:
      return QStringLiteral("Upload interrupted: ") + counts + QStringLiteral(" files uploaded");
    case UploadTransferPhase::committed: {
      // Stays empty for notApplicable, giving for example "3/3 files uploaded to " and the
      // destination alone.
      QString suffix;
      switch (pastePhase_) {
        case UploadPastePhase::skipped: suffix = QStringLiteral(" (path paste off)"); break;
        case UploadPastePhase::unavailable: suffix = QStringLiteral(" (path paste unavailable)"); break;
        case UploadPastePhase::failed: suffix = QStringLiteral(" (path paste failed)"); break;
        case UploadPastePhase::acked: suffix = QStringLiteral(" (path pasted)"); break;
        case UploadPastePhase::pending:
        case UploadPastePhase::inProgress: suffix = QStringLiteral(" (path paste pending)"); break;
        case UploadPastePhase::notApplicable: break;
      }
      return counts + QStringLiteral(" files uploaded to ") + destination + suffix;
    }
    default:
      // The failed number is the total minus the successes, so files never tried are included:
      // total 5, 3 succeeded and 1 recorded failure reads "3/5 files uploaded (2 failed)".
      return counts + QStringLiteral(" files uploaded (") + QString::number(totalFiles_ - succeededFiles_) +
             QStringLiteral(" failed)");
  }
}

Json UploadOperationState::toDiagnosticJson() const {
  // Created as an array so that a batch without successes shows an empty list rather than null.
  Json paths = Json::array();
  for (const QString& p : remotePaths_) paths.push_back(p.toStdString());
  return Json{{"total_files", totalFiles_},
              {"attempted_files", attemptedFiles_},
              {"succeeded_files", succeededFiles_},
              {"failed_files", failedFiles_},
              {"transfer_phase", uploadTransferPhaseName(transferPhase_).toStdString()},
              {"paste_intent", "requested"},
              {"paste_phase", uploadPastePhaseName(pastePhase_).toStdString()},
              {"target_pane_key", targetPaneKey_.toStdString()},
              {"remote_paths", paths},
              {"journal_disposition", uploadJournalDispositionName(journalDisposition()).toStdString()}};
}

}  // namespace wendrake
