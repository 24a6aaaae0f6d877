#pragma once
// The engine of one upload sheet, apart from its view: the destination browser, the
// choice and staging of local files, and the run of a batch (connection wait,
// destination check, free names, resumable writes, coalesced progress, the journal
// outcome, the paste of the remote paths and the summary). It reports through the
// sheet's `UploadSheetArgs` callbacks and tells its view, when one is attached, that
// its state changed or that the sheet should close.
//
// Ownership: the application's `UploadOwner` holds the run from the sheet's opening
// until it is released, and every coroutine of the run holds it too, so a batch that
// detached keeps reporting after its sheet closed. The view holds it weakly.
//
// The sheet's callbacks are the fields of `UploadSheetArgs`:
//   onUploadAccepted = createOperation, onUploadSending = sending,
//   onUploadQueued = queued, onUploadBlocked = blocked,
//   onUploadConfirmed = confirmed, onUploadFailed = failed,
//   onUploadCancelled = cancelled, onUploadProgress = progress,
//   onUploadedFiles = uploadedFiles, onUploadedPaths = dependentInputs,
//   isUploadCancelled = isCancelled, hasDependentInputs = hasWaitingInputs,
//   onPastePaths = pastePaths (given the paths; the screen quotes and joins them),
//   onPickAbandoned = restoreDraft, onNotice = message, onDetach = detached,
//   onSettled = settled, hasPendingTextInput = textAlreadyWaits,
//   existingOperationId = operationId, initialDestination = destination,
//   cursorPaneId = paneTarget.
//
// The connection is given up (settled) at the end of a run only once the sheet is
// closed or detached: an open sheet keeps it for its "Retry". Closing a sheet while
// its batch runs detaches the batch instead of ending it.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_records.h"
#include "app/services/uploads/upload_sheet.h"

class QWidget;

namespace wendrake {

class ByteSource;
class DaemonFileService;
class FilePicker;
class PreferenceStore;
struct DaemonFileEntry;

inline constexpr const char* kDefaultUploadDestination = "/tmp/wendrake-uploads";

enum class UploadPhase { browse, picking, uploading };

struct UploadRemoteDir {
  QString name;
  QString path;
  bool operator==(const UploadRemoteDir&) const = default;
};

struct UploadBreadcrumb {
  QString label;
  QString path;
  bool operator==(const UploadBreadcrumb&) const = default;
};

// One local file of a batch. Staged copies, markup files and files handed in by the
// opener have a path and no stream.
struct UploadPickedFile {
  QString name;  // the name it gets on the machine
  qint64 size = 0;
  QString path;
  std::function<std::shared_ptr<ByteSource>()> openRead;
};

struct UploadFileStatus {
  QString name;
  qint64 size = 0;
  std::optional<QString> remotePath;
  qint64 sentBytes = 0;
  bool done = false;
  bool failed = false;
  std::optional<QString> error;
  double progress() const;
  bool operator==(const UploadFileStatus&) const = default;
};

struct UploadSheetState {
  UploadPhase phase = UploadPhase::browse;
  QString currentPath;
  std::vector<UploadRemoteDir> directories;
  bool loading = true;
  std::optional<QString> error;
  std::vector<UploadPickedFile> picked;
  std::vector<UploadFileStatus> statuses;
  int nextIndex = 0;
  QStringList remotePaths;
  bool cancelled = false;
  std::optional<QString> operationId;
  bool waitingForChannel = false;
  std::optional<QString> notice;
  // The link of the running write broke and the write goes on by itself: what the
  // status line says until bytes move again.
  std::optional<QString> retrying;
  bool detached = false;
  bool settled = false;
  bool pastePaths = true;
  QString homeDirectory;
  bool running = false;  // a batch run is under way
};

// What an image markup view answered: none when it was discarded.
struct UploadMarkup {
  bool annotated = false;
  std::optional<QByteArray> pngBytes;
};

struct UploadRunDeps {
  std::shared_ptr<DaemonFileService> files;  // on the dedicated connection
  PreferenceStore* prefs = nullptr;
  std::shared_ptr<FilePicker> picker;
  // Whether a single picked file of this name is offered for markup, and the markup
  // view itself (none: discarded).
  std::function<bool(const QString& name)> offersMarkup;
  std::function<QCoro::Task<std::optional<UploadMarkup>>(QString path, QString name)> markup;
  QString outboxRoot;  // "<application support>/upload-outbox"
  // Where the diagnostic lines go; the phone diagnostic log when unset.
  std::function<void(const QString& event, const Json& ctx)> diagnostics;
  // Told once the run is no longer needed (sheet gone, nothing running).
  std::function<void()> released;
};

// The remote name a local name may take: slashes, backslashes and control characters
// become "-"; none for an empty name, "." or "..".
std::optional<QString> safeRemoteUploadName(const QString& name);
// "Bad state:" and "file-<op> failed:" prefixes removed, once each.
QString cleanFileErrorText(const QString& text);
// "1023 B", "1.5 KB", "3.0 MB".
QString formatUploadSize(qint64 bytes);
// The outbox name of a picked name: path and shell-awkward characters to "_";
// "upload-<µs>" when nothing usable is left.
QString safeLocalUploadName(const QString& name, qint64 nowMicros);
// `name` inside `folder` when free, else name-1 .. name-100 before the extension,
// else name-<µs>.
QString freeOutboxPath(const QString& folder, const QString& name, qint64 nowMicros);
// Removes the outbox folders under `root` older than 24 h whose path is not in
// `referenced`; answers how many went.
int reapStaleUploadOutboxes(const QString& root, const QStringList& referenced, qint64 nowMs);

class UploadRun : public std::enable_shared_from_this<UploadRun> {
 public:
  static std::shared_ptr<UploadRun> create(UploadSheetArgs args, UploadRunDeps deps);
  ~UploadRun();

  const UploadSheetState& state() const { return state_; }
  const UploadSheetArgs& args() const { return args_; }

  // The view: told of every change and asked to close; `anchor` places the picker.
  // While attached the sheet counts as shown.
  void attachView(std::function<void()> changed, std::function<void()> close, QWidget* anchor);
  // The sheet left the screen (closed by any means). A running batch detaches.
  void viewClosed();
  bool shown() const { return shown_; }

  // Start-up: preferences, the destination, the automatic pick, the browser.
  QCoro::Task<void> init();
  QCoro::Task<void> refreshRemoteBrowser(std::optional<QString> preferred);
  QCoro::Task<void> navigateTo(QString path);
  QCoro::Task<void> navigateUp();
  QCoro::Task<void> loadDirectory();
  std::vector<UploadBreadcrumb> breadcrumbs() const;
  // Answers the failure text, or none when the folder was made (or the name blank).
  QCoro::Task<std::optional<QString>> createFolder(QString name);
  void setPastePaths(bool on);

  QCoro::Task<void> pickFiles();
  QCoro::Task<void> uploadFiles(std::vector<UploadPickedFile> files);
  // "Retry" of the uploading view: resumes at the next index.
  void retry();
  // "Cancel" of the uploading view.
  void cancel();
  // Deletes the files of the batch that the application itself wrote.
  void cleanupMaterializedFiles();
  // The next directory listing's reap has run (tests).
  int reapsRun() const { return reapsRun_; }

 private:
  UploadRun(UploadSheetArgs args, UploadRunDeps deps);

  void changed();
  void closeSheet();
  void diag(const QString& event, Json ctx = Json::object()) const;
  QString prefString(const QString& key) const;
  QCoro::Task<std::optional<QString>> paneCwd();
  QCoro::Task<QString> homeDir();
  QCoro::Task<bool> isDirectory(QString path);
  QCoro::Task<void> reapAbandonedParts(std::vector<DaemonFileEntry> entries);
  void maybeAutoPick();
  void backToBrowse();
  void abandonPick(const QString& reason);
  void restoreDraftOnce(const QString& reason);
  QCoro::Task<bool> ensureDestinationResolved();
  QCoro::Task<std::vector<UploadPickedFile>> materializePickedFiles(std::vector<UploadPickedFile> files);
  QCoro::Task<std::optional<std::vector<UploadPickedFile>>> maybeAnnotateSingleImage(
      std::vector<UploadPickedFile> files);
  QCoro::Task<void> startPickedBatch(std::vector<UploadPickedFile> files);
  void startFromInitialFiles(std::optional<QString> hint);
  void detachUploadUi();
  QCoro::Task<std::optional<QString>> preflightDestination();
  QCoro::Task<DaemonResult<QString>> resolveCollision(QString remotePath);
  QCoro::Task<DaemonResult<void>> writeRemoteFile(QString remotePath, QString partPath, UploadPickedFile file,
                                                  int index);
  void publishByteProgress(std::optional<QString> activeFileName);
  QList<UploadSheetCompletedFile> completedUploadFiles(const std::vector<UploadPickedFile>& files) const;
  bool isCancellationRequested() const;
  void adoptExternalCancellation();
  QCoro::Task<void> pasteUploadedPaths(QStringList paths);
  // End of a run or a pick: settles and releases once nothing needs the run.
  void maybeRelease();
  void settleOnce();

  UploadSheetArgs args_;
  UploadRunDeps deps_;
  UploadSheetState state_;
  std::function<void()> viewChanged_;
  std::function<void()> viewClose_;
  QPointer<QWidget> anchor_;
  bool shown_ = false;
  bool picking_ = false;
  bool initDone_ = false;
  bool autoPickScheduled_ = false;
  bool reloadOnBrowse_ = false;  // a refresh was dropped while the picker was open
  bool released_ = false;
  bool viewEverClosed_ = false;
  bool batchAccepted_ = false;
  bool closingByRun_ = false;
  bool draftRestored_ = false;
  int reapsRun_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
