/*
 * Links an upload run to the application's operation journal and keeps the shared pointers that
 * let it outlive its sheet. bindJournal fills the sheet's callbacks: creating the operation stores
 * its id in the opening, later reports reach the journal by that id, and settled ends in settle,
 * which closes the dedicated connection and drops the opening. adopt and holdRun add to the held
 * lists, settle and releaseRun take out of them, and both additions ignore null and duplicates.
 */
#include "app/services/uploads/upload_owner.h"

#include <algorithm>

#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/uploads/daemon_upload_file_service.h"
#include "app/services/uploads/upload_run.h"

namespace wendrake {

void UploadOpening::closeOnce() {
  if (closed) return;
  closed = true;
  if (handle) handle->dispose();
}

void UploadOwner::bindJournal(UploadSheetArgs& args, const std::shared_ptr<UploadOpening>& opening) {
  // The callbacks hold the owner weakly and the opening strongly: they may run after
  // the screen closed, never after the application's owner went.
  std::weak_ptr<UploadOwner> weak = weak_from_this();
  // Wraps a journal call so that the owner is locked for the length of the call, and the report is
  // dropped silently once the owner is gone. fn is copied into the callback, so it may outlive
  // this function.
  auto withJournal = [weak](auto fn) {
    return [weak, fn](auto&&... a) {
      if (std::shared_ptr<UploadOwner> owner = weak.lock()) fn(owner->journal(), a...);
    };
  };
  args.createOperation = [weak, opening](std::optional<QString> destination, QList<UploadSheetSeedFile> files) {
    std::shared_ptr<UploadOwner> owner = weak.lock();
    // An empty id tells the run that there is no journal operation; it then uploads without
    // journal reports.
    if (!owner) return QString();
    qint64 total = 0;
    QStringList names;
    Json seeds = Json::array();
    for (const UploadSheetSeedFile& f : files) {
      total += f.size;
      names << f.name;
      seeds.push_back(f.toJson());
    }
    OperationJournalNotifier& journal = owner->journal();
    const UserOperation op =
        journal.acceptFileUpload(opening->connectionId, destination.value_or(QString()), names, seeds,
                                 opening->attachedPaneId, opening->paneKey, opening->compositeId, total);
    // The dependency is recorded by op.id, so this can only follow the accepted operation.
    if (opening->compositeId) journal.attachUploadDependency(*opening->compositeId, op.id);
    opening->operationId = op.id;
    return op.id;
  };
  args.sending = withJournal([](OperationJournalNotifier& j, const QString& id) { j.markSending(id); });
  args.queued = withJournal(
      [](OperationJournalNotifier& j, const QString& id, const QString& reason) { j.markQueued(id, reason); });
  args.blocked = withJournal(
      [](OperationJournalNotifier& j, const QString& id, const QString& reason) { j.markBlocked(id, reason); });
  args.uploadedFiles = withJournal(
      [](OperationJournalNotifier& j, const QString& id, const QList<UploadSheetCompletedFile>& files) {
        Json list = Json::array();
        for (const UploadSheetCompletedFile& f : files) list.push_back(f.toJson());
        j.updatePayload(id, Json{{"uploadedFiles", list}});
      });
  args.progress =
      withJournal([](OperationJournalNotifier& j, const QString& id, const UploadSheetProgress& p) {
        Json entries{{"uploadedBytes", p.uploadedBytes},
                     {"totalBytes", p.totalBytes},
                     {"uploadedCount", p.uploadedCount},
                     {"totalCount", p.totalCount}};
        if (p.activeFileName) entries["activeFileName"] = p.activeFileName->toStdString();
        // Written with every report, as an explicit null when no retry is under way, whereas
        // activeFileName is left out when unset.
        entries["retryDetail"] = p.retrying ? Json(p.retrying->toStdString()) : Json();
        j.updatePayload(id, entries);
      });
  args.confirmed = withJournal([](OperationJournalNotifier& j, const QString& id) { j.markConfirmed(id); });
  args.failed = withJournal([](OperationJournalNotifier& j, const QString& id, const QString& reason) {
    j.markFailed(id, reason);
    // Text that depends on this upload must not go on waiting for files that will not arrive.
    j.blockUploadDependents(id, reason);
  });
  args.cancelled = withJournal([](OperationJournalNotifier& j, const QString& id) {
    j.cancel(id);
    j.blockUploadDependents(id, QStringLiteral("Upload cancelled before text was sent"));
  });
  args.isCancelled = [weak](const QString& id) {
    std::shared_ptr<UploadOwner> owner = weak.lock();
    if (!owner) return false;
    const UserOperation* op = owner->journal().state().find(id);
    return op && op->status == UserOperationStatus::cancelled;
  };
  args.hasWaitingInputs = [weak](const QString& id) {
    std::shared_ptr<UploadOwner> owner = weak.lock();
    return owner && !owner->journal().terminalInputsWaitingForUpload(id).empty();
  };
  args.settled = [weak, opening] {
    if (std::shared_ptr<UploadOwner> owner = weak.lock()) {
      owner->settle(opening);
    } else {
      // With the owner gone there is no held list to leave, so only the connection remains to be
      // closed.
      opening->closeOnce();
    }
  };
}

void UploadOwner::adopt(std::shared_ptr<UploadOpening> opening) {
  // A closed opening is refused because its settling is over, and no later settle would take it
  // out of held_ again.
  if (!opening || opening->closed) return;
  if (std::find(held_.begin(), held_.end(), opening) == held_.end()) held_.push_back(std::move(opening));
}

void UploadOwner::settle(const std::shared_ptr<UploadOpening>& opening) {
  if (!opening) return;
  opening->closeOnce();
  held_.erase(std::remove(held_.begin(), held_.end(), opening), held_.end());
}

void UploadOwner::holdRun(std::shared_ptr<UploadRun> run) {
  if (run && std::find(runs_.begin(), runs_.end(), run) == runs_.end()) runs_.push_back(std::move(run));
}

void UploadOwner::releaseRun(const UploadRun* run) {
  runs_.erase(std::remove_if(runs_.begin(), runs_.end(), [run](const auto& r) { return r.get() == run; }),
              runs_.end());
}

}  // namespace wendrake
