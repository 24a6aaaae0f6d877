/*
 * Turns download tasks and upload operations into one list of rows of a common shape. Each source
 * has its own mapping function, and buildTransferItems joins their results, leaves out operations
 * without a row and sorts by time. The functions keep no state; the provider watches both sources
 * and builds the whole list again when either changes.
 */
#include "app/providers/transfers_provider.h"

#include <algorithm>

#include "app/models/download_task.h"
#include "app/providers/download_manager_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/operations/operation_journal_state.h"
#include "app/services/operations/user_operation.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

// A missing or non-numeric member counts as 0. A float is cut towards zero, so 1536.7 gives 1536.
qint64 transferPayloadInt(const Json& payload, const char* key) {
  const Json* v = json::member(payload, key);
  if (!v || !v->is_number()) return 0;
  return v->is_number_float() ? static_cast<qint64>(v->get<double>()) : v->get<qint64>();
}

// File drops keep their names under another key than plain uploads. A missing key gives an empty
// list, and the title then falls back to "file".
QStringList transferUploadNames(const UserOperation& op) {
  const Json* names = json::member(op.payload, op.kind == UserOperationKind::fileDrop ? "itemNames" : "filenames");
  return names ? json::textItems(*names) : QStringList();
}

}  // namespace

TransferItem transferFromDownload(const DownloadTask& t) {
  TransferItem item;
  item.id = t.id;
  item.direction = TransferDirection::download;
  item.title = downloadDisplayName(t.filename);
  item.connectionId = t.fileSource.connectionId;
  item.totalBytes = t.totalBytes;
  item.detail = t.error;
  item.localPath = t.localPath;
  // The enqueue time does not move while bytes arrive, so a running download keeps its place in
  // the sorted list.
  item.updatedAt = t.enqueuedAt;
  switch (t.state) {
    case DownloadTaskState::queued:
      item.status = TransferStatus::queued;
      item.canCancel = true;
      break;
    case DownloadTaskState::downloading:
      item.status = TransferStatus::active;
      item.canCancel = true;
      // At 0 the field keeps its default, so a download without measured progress is not given a
      // fraction.
      if (t.progress > 0) item.progress = t.progress;
      break;
    case DownloadTaskState::completed:
      item.status = TransferStatus::completed;
      // Opening needs a local path; a completed task without one can only be dismissed.
      item.canOpen = t.localPath.has_value();
      item.canDismiss = true;
      break;
    case DownloadTaskState::failed:
      item.status = TransferStatus::failed;
      item.canRetry = true;
      item.canDismiss = true;
      break;
  }
  return item;
}

std::optional<TransferItem> transferFromUpload(const UserOperation& op) {
  if (op.kind != UserOperationKind::fileUpload && op.kind != UserOperationKind::fileDrop) return std::nullopt;
  TransferItem item;
  switch (op.status) {
    case UserOperationStatus::accepted:
    case UserOperationStatus::queued: item.status = TransferStatus::queued; break;
    case UserOperationStatus::sending:
    // Sent but unconfirmed still shows as active, since delivery is not yet known.
    case UserOperationStatus::sentUnconfirmed: item.status = TransferStatus::active; break;
    case UserOperationStatus::failed: item.status = TransferStatus::failed; break;
    case UserOperationStatus::blocked: item.status = TransferStatus::blocked; break;
    case UserOperationStatus::uncertain: item.status = TransferStatus::uncertain; break;
    // A delivered upload stays in the list, as a finished download does, until the
    // user hides it: otherwise the sheet reads "No transfers yet." after uploads.
    case UserOperationStatus::confirmed: item.status = TransferStatus::completed; break;
    // Drafts and cancelled operations get no row at all, so the caller must expect nullopt for
    // uploads too.
    case UserOperationStatus::draft:
    case UserOperationStatus::cancelled: return std::nullopt;
  }
  const QStringList names = transferUploadNames(op);
  item.id = op.id;
  item.direction = TransferDirection::upload;
  item.title = names.isEmpty() ? QStringLiteral("file") : downloadDisplayName(names.first());
  // The count leaves out the name already shown: three files give the first name followed by "
  // (+2)".
  if (names.size() > 1) item.title += QStringLiteral(" (+") + QString::number(names.size() - 1) + u')';
  item.totalBytes = transferPayloadInt(op.payload, "totalBytes");
  const qint64 uploaded = transferPayloadInt(op.payload, "uploadedBytes");
  // A total of 0 would divide by zero, so progress is then left alone. 250 of 1000 bytes gives
  // 0.25, and a count above the total is held at 1.0.
  if (item.status == TransferStatus::active && item.totalBytes > 0) {
    item.progress = std::clamp(static_cast<double>(uploaded) / static_cast<double>(item.totalBytes), 0.0, 1.0);
  }
  item.detail = op.statusDetail;
  item.updatedAt = op.updatedAt;
  item.connectionId = op.connectionId;
  // Cancelling needs both the operation's own consent and one of the four unfinished statuses;
  // failed, blocked and uncertain rows offer dismissal instead.
  const bool open = op.status == UserOperationStatus::accepted || op.status == UserOperationStatus::queued ||
                    op.status == UserOperationStatus::sending || op.status == UserOperationStatus::sentUnconfirmed;
  item.canCancel = op.isCancellable() && open;
  item.canDismiss = item.status == TransferStatus::failed || item.status == TransferStatus::blocked ||
                    item.status == TransferStatus::uncertain || item.status == TransferStatus::completed;
  return item;
}

QList<TransferItem> buildTransferItems(const DownloadManagerState& downloads, const OperationJournalState& journal) {
  QList<TransferItem> rows;
  // Downloads are added before uploads, and the stable sort keeps that order, so a download stands
  // above an upload of the same time.
  downloads.tasks.forEach([&](const DownloadTask& t) { rows.push_back(transferFromDownload(t)); });
  for (const UserOperation& op : journal.operations)
    if (std::optional<TransferItem> item = transferFromUpload(op)) rows.push_back(std::move(*item));
  // Equal times keep their order: downloads of one batch stay together.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TransferItem& a, const TransferItem& b) { return a.updatedAt > b.updatedAt; });
  return rows;
}

Provider<QList<TransferItem>> transfersProvider("transfers", [](Ref& ref) {
  const DownloadManagerState& downloads = ref.watch(downloadManagerProvider);
  const OperationJournalState& journal = ref.watch(operationJournalProvider);
  return buildTransferItems(downloads, journal);
});

}  // namespace wendrake
