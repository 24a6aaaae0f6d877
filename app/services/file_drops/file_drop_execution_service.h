#pragma once
// Filing a share into a folder on one of the user's machines, and preparing a share
// for the upload road. Preparation turns every item into a local file with its
// length and SHA-256 (shared files as they are, texts into Markdown notes, a single
// web address also into its downloaded file); a drop then records the batch with the
// hub and in the operation journal, and writes each file over the machine's file
// channel under a free name, atomically through a temporary file, hashing the bytes
// as they go. The app's own copies (outbox, notes, downloads) are deleted once the
// drop is confirmed.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/models/file_drop.h"
#include "app/models/prepared_upload.h"
#include "app/models/shared_drop_payload.h"
#include "app/services/file_drops/file_drop_batch_hub.h"
#include "runtime/core/result.h"

namespace wendrake {

class DaemonFileService;
class OperationJournalNotifier;

struct FileDropExecutionProgress {
  QString message;
  int completedItems = 0;  // finished before the current one
  int totalItems = 0;
  qint64 itemBytesSent = 0;
  qint64 itemBytesTotal = 0;  // 0 while no bytes are moving

  // completed / total without moving bytes, with the current item's share otherwise;
  // none when there are no items.
  std::optional<double> fraction() const;
  bool operator==(const FileDropExecutionProgress&) const = default;
};
using FileDropProgress = std::function<void(const FileDropExecutionProgress&)>;

struct FileDropExecutionResult {
  QStringList remotePaths;  // of each filed item, in order
  bool operator==(const FileDropExecutionResult&) const = default;
};

// One local file ready to be filed.
struct PreparedDropItem {
  QString itemId;  // "fdi-" and a random UUID
  QString localPath;
  QString filename;  // already safe
  FileDropContentKind kind = FileDropContentKind::file;
  std::optional<QString> contentType;
  qint64 sizeBytes = 0;
  QString contentHash;  // SHA-256, lower-case hex

  // Sent to the hub when the batch is accepted.
  Json toBatchItem() const;
  // Kept in the journal's payload.
  Json toOutboxItem() const;
  bool operator==(const PreparedDropItem&) const = default;
};

// Length and SHA-256 of a local file, read as a stream; the error text when it cannot
// be read.
Result<PreparedDropItem, QString> preparedFromLocalFile(const QString& path, const QString& name,
                                                        FileDropContentKind kind,
                                                        const std::optional<QString>& contentType);

// What the service uses of the rest of the app. The provider fills it from the
// container; tests give their own peers.
struct FileDropExecutionDeps {
  FileDropBatchHub* hub = nullptr;
  OperationJournalNotifier* journal = nullptr;
  // A local copy of an item held by content address (the share channel's staging).
  std::function<QCoro::Task<Result<StagedSharedDropItem, QString>>(SharedDropItem)> stage;
  // Sets the terminal session up on the machine unless it already is, over the daemon.
  std::function<QCoro::Task<void>(QString machineId)> ensureSession;
  // The shared file service once the session is on the machine; null without one.
  std::function<std::shared_ptr<DaemonFileService>()> fileService;
  // The route name of the shared daemon client's connected attempt, if any.
  std::function<std::optional<QString>()> connectedRoute;
  // The app's own folders: its copies there are deleted after a confirmed drop.
  QString outboxRoot;     // the in-app picker's copies
  QString notesRoot;      // Markdown notes of shared texts
  QString downloadsRoot;  // downloaded web files
};

class FileDropExecutionService {
 public:
  explicit FileDropExecutionService(FileDropExecutionDeps deps);

  const FileDropExecutionDeps& deps() const { return deps_; }

  // Files the payload under `set` into base path + folder slug on the machine. The
  // error is the text to show; a drop cancelled in the journal ends "Cancelled".
  QCoro::Task<Result<FileDropExecutionResult, QString>> dropPayload(QString machineId, FileDropProgress onProgress,
                                                                    SharedDropPayload payload, QString basePath,
                                                                    QString folderSlug, FileDropSet set);
  // Every item as a local file, in order; "Nothing in this share can be uploaded"
  // when none can be.
  QCoro::Task<Result<std::vector<PreparedUpload>, QString>> prepareUploads(SharedDropPayload payload);

  // The share's items as prepared files, for the set's accept flags.
  QCoro::Task<Result<std::vector<PreparedDropItem>, QString>> prepareItems(SharedDropPayload payload, bool acceptsFiles,
                                                                           bool acceptsText, FileDropProgress onProgress);

 private:
  QCoro::Task<Result<std::vector<PreparedDropItem>, QString>> prepareTextItems(SharedDropPayload payload,
                                                                               SharedDropItem item, bool acceptsFiles,
                                                                               FileDropProgress onProgress);

  FileDropExecutionDeps deps_;
};

// Removes the app's file-drop copies (outbox, notes, downloads) of drops older than
// 24 hours. Run once at start.
void sweepStaleFileDropCopies(const FileDropExecutionDeps& deps);
// The app's file-drop folders: the application-support folder's "file-drop-outbox",
// the temporary folder's "wendrake-shares" and "wendrake-url-drops".
FileDropExecutionDeps fileDropFolders();

}  // namespace wendrake
