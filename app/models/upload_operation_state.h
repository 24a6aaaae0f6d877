#pragma once
// One upload batch as a value: counts, the remote paths written, where the transfer
// and the paste of the paths stand. From it follow how the batch's journal entry
// ends, a one-line summary and a diagnostic map. Every operation returns a new
// record; one whose condition does not hold returns the record unchanged.

#include <optional>

#include <QString>
#include <QStringList>

#include "runtime/json/json.h"

namespace wendrake {

enum class UploadTransferPhase { picking, uploading, partial, committed, interrupted, cancelled };
enum class UploadPasteIntent { requested };
enum class UploadPastePhase { notApplicable, pending, inProgress, acked, failed, skipped, unavailable };
enum class UploadJournalDisposition { pending, confirmed, failed, cancelled };

QString uploadTransferPhaseName(UploadTransferPhase phase);
QString uploadPastePhaseName(UploadPastePhase phase);
QString uploadJournalDispositionName(UploadJournalDisposition disposition);

struct UploadOperationStateChanges {
  std::optional<int> attemptedFiles;
  std::optional<int> succeededFiles;
  std::optional<int> failedFiles;
  std::optional<QStringList> remotePaths;
  std::optional<UploadTransferPhase> transferPhase;
  std::optional<UploadPastePhase> pastePhase;
};

class UploadOperationState {
 public:
  static UploadOperationState accepted(int totalFiles, QString targetPaneKey);

  int totalFiles() const { return totalFiles_; }
  int attemptedFiles() const { return attemptedFiles_; }
  int succeededFiles() const { return succeededFiles_; }
  int failedFiles() const { return failedFiles_; }
  const QStringList& remotePaths() const { return remotePaths_; }
  UploadTransferPhase transferPhase() const { return transferPhase_; }
  UploadPasteIntent pasteIntent() const { return pasteIntent_; }
  UploadPastePhase pastePhase() const { return pastePhase_; }
  const QString& targetPaneKey() const { return targetPaneKey_; }

  UploadOperationState recordFileSuccess(const QString& remotePath) const;
  UploadOperationState recordFileFailure() const;
  UploadOperationState finishTransfer(bool completed) const;
  UploadOperationState beginPaste() const;
  UploadOperationState completePaste() const;
  UploadOperationState pasteUnavailable() const;
  // The total, the paste intent and the target pane always carry over.
  UploadOperationState copyWith(const UploadOperationStateChanges& changes) const;

  UploadJournalDisposition journalDisposition() const;
  QString completionMessage(const QString& destination) const;
  Json toDiagnosticJson() const;

  bool operator==(const UploadOperationState&) const = default;

 private:
  int totalFiles_ = 0;
  int attemptedFiles_ = 0;
  int succeededFiles_ = 0;
  int failedFiles_ = 0;
  QStringList remotePaths_;
  UploadTransferPhase transferPhase_ = UploadTransferPhase::uploading;
  UploadPasteIntent pasteIntent_ = UploadPasteIntent::requested;
  UploadPastePhase pastePhase_ = UploadPastePhase::notApplicable;
  QString targetPaneKey_;
};

}  // namespace wendrake
