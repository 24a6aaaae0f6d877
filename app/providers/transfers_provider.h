#pragma once
// Everything moving between this device and the machines, newest first: the
// download queue's tasks and the journal's file uploads and file drops.

#include <QList>

#include "app/models/transfer_item.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct DownloadManagerState;
struct OperationJournalState;
struct UserOperation;
struct DownloadTask;

TransferItem transferFromDownload(const DownloadTask& task);
// None for operations that are not transfers or whose status shows no row.
std::optional<TransferItem> transferFromUpload(const UserOperation& operation);
QList<TransferItem> buildTransferItems(const DownloadManagerState& downloads, const OperationJournalState& journal);

extern Provider<QList<TransferItem>> transfersProvider;

}  // namespace wendrake
