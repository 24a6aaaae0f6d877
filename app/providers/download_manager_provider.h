#pragma once
// The download queue: remote files copied to this device, at most two at a time,
// each over a dedicated daemon connection that is disposed when its transfer ends.
// A local name is claimed when the task first starts (created exclusively, with a
// hidden ".<name>.part" sibling that the transfer writes); the finished part is
// renamed onto the claimed name. The queue is stored under "download_queue_v1" after
// every change but progress, and restored when the holder is built.

#include <functional>
#include <memory>

#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/download_task.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class DaemonUploadFileServiceHandle;
class PreferenceStore;
struct PurgeParticipant;

inline constexpr int kMaxConcurrentDownloads = 2;
inline constexpr int kStoredDownloadTasks = 100;
inline constexpr qint64 kStoredFinishedDownloadMicros = 7LL * 24 * 3600 * 1000 * 1000;

struct DownloadFileRequest {
  QString filename;
  QString remotePath;
  qint64 size = 0;
};

struct DownloadManagerDeps {
  // A dedicated file connection to the saved machine; raises std::runtime_error
  // ("Connection not found: <id>") for an id no saved machine has.
  std::function<std::shared_ptr<DaemonUploadFileServiceHandle>(const QString& connectionId)> createConnection;
  // The folder downloads land in, made when missing; empty when it cannot be.
  std::function<QString()> downloadsFolder;
  PreferenceStore* preferences = nullptr;
  // Subscribes to the application pausing or quitting; none: the queue is not flushed then.
  std::function<Subscription(std::function<void()>)> onPause;
};

// The application-support "downloads" folder, made when missing; empty on failure.
QString defaultDownloadsFolder();
// The name the queue would claim for `name` in `folder` when nothing is claimed
// yet: name, then stem-1 .. stem-100 before the last extension (a leading "." does
// not start one), then stem-<ms since the epoch>.
QString downloadCandidateName(const QString& name, int attempt, qint64 nowMillis);
// The hidden file a claimed local path is written through.
QString downloadPartialPathFor(const QString& claimedPath);

class DownloadManagerNotifier final : public Notifier<DownloadManagerState> {
 public:
  static constexpr const char* kStoreKey = "download_queue_v1";

  explicit DownloadManagerNotifier(DownloadManagerDeps deps);
  ~DownloadManagerNotifier() override;

  // One queued task per file (a repeated remote path in one call gives one task);
  // returns how many were made.
  int enqueueFiles(const QString& connectionId, const QList<DownloadFileRequest>& files);
  void cancel(const QString& id);
  void retry(const QString& id);
  void remove(const QString& id);
  void clearCompleted();
  // Stores the queue with each task's latest received count, so that a restart
  // resumes its partial files (run when the application pauses or quits).
  void flush() { _persist(); }
  // The folder downloads land in (made when missing), for telling the user where a
  // download goes; empty when it cannot be made.
  QString downloadsFolder() { return _ensureDownloadDir(); }

  // The transfers running now (tests).
  int transfersInFlight() const { return inFlight_; }
  bool restored() const { return restored_; }

 private:
  void _processQueue();
  void _startDownload(const QString& id);
  QCoro::Task<void> _downloadFile(QString id);
  template <class F>
  void _updateTask(const QString& id, F&& change);
  void _persist();
  void _restore();
  bool _shouldRetainPersisted(const DownloadTask& task, LocalMicros now) const;
  // Claims a free name in `folder` (and, with `withPartial`, its partial sibling) by
  // creating it exclusively; empty when nothing could be created.
  QString _resolveLocalCollision(const QString& folder, const QString& name, bool withPartial);
  QString _ensureDownloadDir();
  void _deletePartialFile(const QString& id);

  DownloadManagerDeps deps_;
  QSet<QString> cancelRequests_;
  QString downloadsFolder_;
  int inFlight_ = 0;
  bool restored_ = false;
  Subscription pause_;
  AliveFlag alive_;
};

extern NotifierProvider<DownloadManagerNotifier> downloadManagerProvider;  // keepAlive

// The account purge's part: the stored queue and a rebuild of the holder, so the next
// account sees none of the previous one's transfers.
PurgeParticipant downloadManagerPurgeParticipant();

}  // namespace wendrake
