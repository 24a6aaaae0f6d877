// The upload batch record: each row builds a record through its operations and
// checks the phases, the journal disposition and the summary it derives.
#include <gtest/gtest.h>

#include <functional>

#include "app/models/upload_operation_state.h"

namespace wendrake {
namespace {

using S = UploadOperationState;

// Every operation returns a new record, so a row can chain them as a batch would go.
// finishTransfer(true) commits when all files succeeded and otherwise gives partial;
// finishTransfer(false) gives interrupted even at 1 of 1. A paste becomes pending only for a
// committed batch that has uploaded paths, which is why the empty batch is committed and confirmed
// without one.
TEST(UploadOperationState, DerivationsOfEachRoadThroughTheBatch) {
  struct Row {
    const char* name;
    // Rows hold a function and not a finished record, so the operations run inside the loop under
    // the row's trace and a failure there names its row.
    std::function<S()> build;
    UploadTransferPhase transfer;
    UploadPastePhase paste;
    UploadJournalDisposition disposition;
    QString summary;
  };
  const QString to = QStringLiteral("~/in");
  // The disposition looks at the transfer first and then at the paste. With a committed transfer,
  // a pending or running paste keeps it pending, an acknowledged or skipped one confirms it, and
  // an unavailable or failed one fails it. The failed count is the total minus the successes: a
  // new batch of two shows 2 failed, and one with a single success shows 1.
  const std::vector<Row> rows = {
      // Untried files count as failed in the summary, as the record is specified.
      {"new batch of two", [] { return S::accepted(2, "k"); }, UploadTransferPhase::uploading,
       UploadPastePhase::notApplicable, UploadJournalDisposition::pending, "0/2 files uploaded (2 failed)"},
      {"one done, committed", [] { return S::accepted(1, "k").recordFileSuccess("/a").finishTransfer(true); },
       UploadTransferPhase::committed, UploadPastePhase::pending, UploadJournalDisposition::pending,
       "1/1 files uploaded to ~/in (path paste pending)"},
      {"pasted",
       [] { return S::accepted(1, "k").recordFileSuccess("/a").finishTransfer(true).beginPaste().completePaste(); },
       UploadTransferPhase::committed, UploadPastePhase::acked, UploadJournalDisposition::confirmed,
       "1/1 files uploaded to ~/in (path pasted)"},
      {"paste in progress",
       [] { return S::accepted(1, "k").recordFileSuccess("/a").finishTransfer(true).beginPaste(); },
       UploadTransferPhase::committed, UploadPastePhase::inProgress, UploadJournalDisposition::pending,
       "1/1 files uploaded to ~/in (path paste pending)"},
      {"one of two failed",
       [] { return S::accepted(2, "k").recordFileSuccess("/a").recordFileFailure().finishTransfer(true); },
       UploadTransferPhase::partial, UploadPastePhase::notApplicable, UploadJournalDisposition::failed,
       "1/2 files uploaded (1 failed)"},
      {"interrupted", [] { return S::accepted(1, "k").recordFileSuccess("/a").finishTransfer(false); },
       UploadTransferPhase::interrupted, UploadPastePhase::notApplicable, UploadJournalDisposition::failed,
       "Upload interrupted: 1/1 files uploaded"},
      {"paste unavailable",
       [] { return S::accepted(1, "k").recordFileSuccess("/a").finishTransfer(true).pasteUnavailable(); },
       UploadTransferPhase::committed, UploadPastePhase::unavailable, UploadJournalDisposition::failed,
       "1/1 files uploaded to ~/in (path paste unavailable)"},
      {"empty batch", [] { return S::accepted(0, "k").finishTransfer(true); }, UploadTransferPhase::committed,
       UploadPastePhase::notApplicable, UploadJournalDisposition::confirmed, "0/0 files uploaded to ~/in"},
      {"cancelled by its owner",
       [] {
         // Sets the phase directly through copyWith. A cancelled transfer decides both the
         // disposition and the message by itself, and the file already uploaded is still counted
         // as 1 of 2.
         return S::accepted(2, "k").recordFileSuccess("/a").copyWith({.transferPhase = UploadTransferPhase::cancelled});
       },
       UploadTransferPhase::cancelled, UploadPastePhase::notApplicable, UploadJournalDisposition::cancelled,
       "Upload cancelled: 1/2 files uploaded"},
      {"paste switched off",
       [] {
         // A skipped paste was not wanted, so the journal confirms the batch as if it had been
         // pasted.
         return S::accepted(1, "k").recordFileSuccess("/a").finishTransfer(true).copyWith(
             {.pastePhase = UploadPastePhase::skipped});
       },
       UploadTransferPhase::committed, UploadPastePhase::skipped, UploadJournalDisposition::confirmed,
       "1/1 files uploaded to ~/in (path paste off)"},
      {"paste failed",
       [] {
         // The file did arrive, but a failed paste makes the whole batch count as failed in the
         // journal; the message still says that it was uploaded.
         return S::accepted(1, "k").recordFileSuccess("/a").finishTransfer(true).copyWith(
             {.pastePhase = UploadPastePhase::failed});
       },
       UploadTransferPhase::committed, UploadPastePhase::failed, UploadJournalDisposition::failed,
       "1/1 files uploaded to ~/in (path paste failed)"},
      {"picking", [] { return S::accepted(1, "k").copyWith({.transferPhase = UploadTransferPhase::picking}); },
       UploadTransferPhase::picking, UploadPastePhase::notApplicable, UploadJournalDisposition::pending,
       "0/1 files uploaded (1 failed)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const S s = row.build();
    EXPECT_EQ(s.transferPhase(), row.transfer);
    EXPECT_EQ(s.pastePhase(), row.paste);
    EXPECT_EQ(s.journalDisposition(), row.disposition);
    EXPECT_EQ(s.completionMessage(to), row.summary);
  }
}

TEST(UploadOperationState, OperationsOutOfTurnAndFixedFields) {
  const S fresh = S::accepted(2, "c1:main:%1");
  // The transfer has not finished, so no paste is pending and the paste operations hand back an
  // equal record. Callers may repeat them or call them early without changing the state.
  EXPECT_EQ(fresh.beginPaste(), fresh);
  EXPECT_EQ(fresh.completePaste(), fresh);
  EXPECT_EQ(fresh.pasteUnavailable(), fresh);
  // A committed batch that had a paste phase loses it when finished again without paths.
  const S failedAll = S::accepted(1, "k").recordFileFailure().finishTransfer(true);
  // With its single file failed, the batch has no remote path, so there is nothing to paste even
  // though the transfer ended normally. The failure still counts as an attempt.
  EXPECT_EQ(failedAll.pastePhase(), UploadPastePhase::notApplicable);
  EXPECT_EQ(failedAll.attemptedFiles(), 1);
  EXPECT_EQ(failedAll.failedFiles(), 1);

  // Only the given fields change. The total, the target pane and the paste intent are carried over
  // from the accepted batch.
  const S changed = fresh.copyWith({.attemptedFiles = 2, .succeededFiles = 2, .remotePaths = QStringList{"/a", "/b"}});
  EXPECT_EQ(changed.totalFiles(), 2);
  EXPECT_EQ(changed.targetPaneKey(), "c1:main:%1");
  EXPECT_EQ(changed.pasteIntent(), UploadPasteIntent::requested);
  EXPECT_EQ(fresh.remotePaths(), QStringList{}) << "the record it came from is unchanged";

  const Json d = changed.finishTransfer(true).toDiagnosticJson();
  // The failed count and the journal disposition are worked out when the JSON is written: 2 files
  // minus 2 successes gives 0, and a pending paste gives "pending". The text comparison also fixes
  // the order of the keys.
  EXPECT_EQ(d.dump(),
            R"({"total_files":2,"attempted_files":2,"succeeded_files":2,"failed_files":0,"transfer_phase":"committed",)"
            R"("paste_intent":"requested","paste_phase":"pending","target_pane_key":"c1:main:%1",)"
            R"("remote_paths":["/a","/b"],"journal_disposition":"pending"})");
}

}  // namespace
}  // namespace wendrake
