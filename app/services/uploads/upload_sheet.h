#pragma once
// What the terminal screen and the upload sheet say to each other. The sheet itself
// (picking, naming and writing files) is built behind `UploadSheetBuilder`
// (app/components/upload_sheet, its engine in upload_run.h); the
// screen relies only on these callbacks and their order: create operation, then
// sending / progress / uploaded files, detached once a batch is accepted, one outcome
// (confirmed, cancelled, blocked or failed), dependent inputs or paste paths, and
// settled once at the end. A sheet that gives up before uploading calls restore
// draft with its reason instead.

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "runtime/json/json.h"

class QWidget;

namespace wendrake {

class DaemonUploadFileServiceHandle;

struct UploadSheetSeedFile {
  QString name;
  qint64 size = 0;
  QString path;
  Json toJson() const;
  bool operator==(const UploadSheetSeedFile&) const = default;
};

struct UploadSheetCompletedFile {
  QString name;
  qint64 size = 0;
  QString localPath;
  QString remotePath;
  Json toJson() const;
  bool operator==(const UploadSheetCompletedFile&) const = default;
};

struct UploadSheetProgress {
  qint64 uploadedBytes = 0;
  qint64 totalBytes = 0;
  int uploadedCount = 0;
  int totalCount = 0;
  std::optional<QString> activeFileName;
  std::optional<QString> retrying;  // the link broke and the write goes on by itself
};

// The sheet's parameters, in the order the sheet receives them.
struct UploadSheetArgs {
  std::shared_ptr<DaemonUploadFileServiceHandle> fileService;
  QString paneTarget;  // the cursor pane id, or ""
  QString connectionId;
  QString paneKey;
  bool autoPick = false;
  // Types the remote paths into the pane (each quoted for the shell); true only when
  // the commit was confirmed.
  std::function<QCoro::Task<bool>(QStringList remotePaths)> pastePaths;
  // Records the batch's operation; answers its id.
  std::function<QString(std::optional<QString> destination, QList<UploadSheetSeedFile> files)> createOperation;
  std::function<void(const QString& id)> sending;
  std::function<void(const QString& id, const QString& reason)> queued;
  std::function<void(const QString& id, const QString& reason)> blocked;
  std::function<void(const QString& id, const QList<UploadSheetCompletedFile>& files)> uploadedFiles;
  std::function<void(const QString& id, const UploadSheetProgress& progress)> progress;
  std::function<void(const QString& id)> confirmed;
  std::function<void(const QString& id, const QString& reason)> failed;
  std::function<void(const QString& id)> cancelled;
  std::function<bool(const QString& id)> isCancelled;
  std::function<bool(const QString& id)> hasWaitingInputs;
  std::function<void(const QString& id, const QStringList& remotePaths)> dependentInputs;
  std::function<void(const QString& message)> restoreDraft;  // empty unless upload-then-text
  std::function<void(const QString& text)> message;
  std::function<void()> detached;
  std::function<void()> settled;
  bool textAlreadyWaits = false;
  std::optional<QString> operationId;
  std::optional<QString> destination;
  QList<UploadSheetSeedFile> initialFiles;
  QList<UploadSheetCompletedFile> initialCompletedFiles;
};

// Builds the sheet's content for a modal bottom sheet; the sheet closes itself
// through its overlay once it detached or gave up.
using UploadSheetBuilder = std::function<QWidget*(UploadSheetArgs args)>;

}  // namespace wendrake
