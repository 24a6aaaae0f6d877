#pragma once
// Keeps the uploads of the application past the screen that started them. Each
// opening of the upload sheet is one `UploadOpening`; its journal reports are bound
// here, to the application's journal, never to the screen, so an upload that runs on
// after its screen closed still lands in the journal, and its dedicated connection is
// closed once when it settles.

#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "app/services/uploads/upload_sheet.h"

namespace wendrake {

class DaemonUploadFileServiceHandle;
class OperationJournalNotifier;
class UploadRun;

struct UploadOpening {
  QString connectionId;
  QString paneKey;
  std::optional<QString> attachedPaneId;
  std::optional<QString> compositeId;  // the upload-then-text operation, if any
  std::shared_ptr<DaemonUploadFileServiceHandle> handle;
  std::optional<QString> operationId;  // the batch's journal operation, once there is one
  bool detached = false;
  bool closed = false;
  // Closes the dedicated connection unless it was closed already.
  void closeOnce();
};

class UploadOwner : public std::enable_shared_from_this<UploadOwner> {
 public:
  explicit UploadOwner(OperationJournalNotifier& journal) : journal_(journal) {}
  OperationJournalNotifier& journal() { return journal_; }

  // Fills the sheet's journal callbacks (create operation, sending, queued, blocked,
  // uploaded files, progress, confirmed, failed, cancelled, is cancelled, has waiting
  // inputs) and settled, all bound to the journal and the opening.
  void bindJournal(UploadSheetArgs& args, const std::shared_ptr<UploadOpening>& opening);
  // Holds a detached opening until it settles.
  void adopt(std::shared_ptr<UploadOpening> opening);
  // Closes the opening's connection once and lets it go.
  void settle(const std::shared_ptr<UploadOpening>& opening);
  int heldCount() const { return static_cast<int>(held_.size()); }
  // Keeps a sheet's run alive from its opening until it is released (its sheet gone
  // and nothing running), so a detached batch outlives its widget.
  void holdRun(std::shared_ptr<UploadRun> run);
  void releaseRun(const UploadRun* run);
  int runCount() const { return static_cast<int>(runs_.size()); }

 private:
  OperationJournalNotifier& journal_;
  std::vector<std::shared_ptr<UploadOpening>> held_;
  std::vector<std::shared_ptr<UploadRun>> runs_;
};

}  // namespace wendrake
