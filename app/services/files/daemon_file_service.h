#pragma once
// Remote file operations of one daemon connection. Every single request goes
// through one retry policy (file_retry_policy.h): it first waits for the connection,
// honours the caller's cancellation predicate, retries transient failures and never
// a permanent operating-system error. On top sit whole-file reads, a resumable
// download, chunked writes of a buffer or a pulled stream, an atomic stream write,
// the resumable upload through a part file, git and the pane's folder. Errors are
// values (DaemonResult); a cancellation is the error kind `cancelled`. Nothing here
// throws.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_records.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ByteSource;
class DaemonClient;

inline constexpr Millis kFileServiceEnsureTimeout{8000};
inline constexpr Millis kPaneCurrentPathTimeout{4000};
inline constexpr Millis kGitCommandTimeout{8000};
inline constexpr qint64 kFileReadChunk = 262144;
inline constexpr qint64 kFileWriteSlice = 65536;

// (done so far, total)
using FileProgress = std::function<void(qint64 done, qint64 total)>;
// Opens the local source of an upload at a byte offset.
using UploadOpener = std::function<std::shared_ptr<ByteSource>(qint64 offset)>;
// An upload about to try again: the attempt that failed (1 up), the error, and the
// offset it goes on from (-1: the part's length, learned on the next attempt).
using UploadRetry = std::function<void(int attempt, const DaemonError& error, qint64 offset)>;

struct FileRecentOptions {
  int maxDepth = 6;
  int maxFiles = 50;
  bool includeHidden = true;
  bool includeGitignored = true;
};

class DaemonFileService {
 public:
  using Reconnect = std::function<QCoro::Task<bool>()>;
  using Cancel = std::function<bool()>;
  // Told of every flushed upload chunk window: (route name, bytes, elapsed ms).
  using ChunkThroughput = std::function<void(const QString& route, qint64 bytes, qint64 elapsedMs)>;

  // The client is shared, never connected, disconnected or disposed here.
  // `reconnect` is asked when an operation finds the link down.
  explicit DaemonFileService(std::shared_ptr<DaemonClient> client, Reconnect reconnect = {},
                             ChunkThroughput onChunkThroughput = {});

  const std::shared_ptr<DaemonClient>& client() const { return client_; }
  // The daemon connection is authenticated now.
  bool isAvailable() const;
  // Whether the link is authenticated after waiting up to `timeout`; never fails.
  QCoro::Task<bool> ensureAvailable(Millis timeout = kFileServiceEnsureTimeout, Cancel shouldCancel = {});

  QCoro::Task<DaemonResult<std::vector<DaemonFileEntry>>> recent(QString path, FileRecentOptions options = {},
                                                                 Cancel shouldCancel = {});
  QCoro::Task<DaemonResult<DaemonFileListResult>> list(QString path);
  QCoro::Task<DaemonResult<DaemonFileStatResult>> stat(QString path, Cancel shouldCancel = {});
  QCoro::Task<DaemonResult<DaemonFileReadResult>> readChunk(QString path, qint64 offset, qint64 length);
  QCoro::Task<DaemonResult<DaemonFileReadResult>> readRange(QString path, qint64 offset, qint64 length,
                                                            Cancel shouldCancel);
  // The whole file: exactly the size the daemon reports, nothing read past it; reads
  // that end short fail ("file read incomplete: received N of M bytes"), as does a
  // size that moves. "file is too large to read here" past `cap` bytes.
  QCoro::Task<DaemonResult<QByteArray>> readAll(QString path, qint64 cap, FileProgress onProgress = {},
                                                Cancel shouldCancel = {});
  // Continues a partial local file, or restarts it when the remote file is not the
  // one its prefix came from. It succeeds only with exactly the size the daemon
  // reports, reads nothing past it, and fails when the reads end short or the size
  // moves. A failure leaves the partial file for the next call.
  QCoro::Task<DaemonResult<void>> downloadResume(QString remotePath, QString localPath, FileProgress progress,
                                                 Cancel shouldCancel);
  QCoro::Task<DaemonResult<void>> writeAll(QString path, QByteArray bytes, FileProgress onProgress = {});
  // Writes the source from offset 0, one 64 KiB slice in flight at a time.
  QCoro::Task<DaemonResult<void>> writeStream(QString path, std::shared_ptr<ByteSource> source, FileProgress progress,
                                              Cancel shouldCancel, qint64 total);
  // writeStream into `tempPath`, then renamed onto `finalPath`; on any failure the
  // temporary file is deleted.
  QCoro::Task<DaemonResult<void>> writeStreamAtomic(QString finalPath, std::shared_ptr<ByteSource> source,
                                                    FileProgress progress, QString tempPath, qint64 total,
                                                    Cancel shouldCancel = {});
  QCoro::Task<DaemonResult<bool>> deletePath(QString path);
  QCoro::Task<DaemonResult<QString>> rename(QString from, QString to);
  QCoro::Task<DaemonResult<QString>> mkdir(QString path);
  QCoro::Task<DaemonResult<DaemonFilePreviewResult>> imagePreview(QString path, int maxWidth, int maxHeight,
                                                                 Cancel shouldCancel = {});
  bool supportsImagePreviews() const;
  // The pane's current folder, trimmed; an error when the command fails.
  QCoro::Task<DaemonResult<QString>> paneCurrentPath(QString tmuxTarget);
  // Raw porcelain output of git status / one file's diff; the error "not a git
  // repository" outside a repository. A cancelled call never touches the client again,
  // so an owner that goes first may leave it running.
  QCoro::Task<DaemonResult<QString>> gitStatus(QString folder, Cancel shouldCancel = {});
  QCoro::Task<DaemonResult<QString>> gitDiff(QString folder, QString path, bool staged, Cancel shouldCancel = {});
  // The repository's top folder seen from `folder`.
  QCoro::Task<DaemonResult<QString>> gitTopLevel(QString folder, Cancel shouldCancel = {});
  // Sends a local file through `partPath` and renames it onto `target`, resuming
  // at the part's length across up to 10 attempts.
  // `onRetry` hears every retry, of a chunk or of a whole attempt.
  QCoro::Task<DaemonResult<void>> uploadResumable(QString target, FileProgress progress, UploadOpener opener,
                                                  Cancel shouldCancel, QString partPath, qint64 total,
                                                  UploadRetry onRetry = {});

 private:
  QCoro::Task<DaemonResult<QString>> runGit(QString command, Cancel shouldCancel);
  QCoro::Task<DaemonResult<void>> uploadOnce(QString target, FileProgress progress, UploadOpener opener,
                                             Cancel shouldCancel, QString partPath, qint64 total, UploadRetry onRetry);
  QCoro::Task<DaemonResult<qint64>> remoteLength(QString path, Cancel shouldCancel);
  QCoro::Task<void> deleteQuietly(QString path);
  // One write of `bytes` at `offset` through the retry policy; `onRetry` hears each retry.
  QCoro::Task<DaemonResult<DaemonFileWriteResult>> writeAt(
      QString path, QByteArray bytes, qint64 offset, Cancel shouldCancel = {},
      std::function<void(int attempt, const DaemonError& error)> onRetry = {});
  // The empty file a source without bytes makes, told to `progress` as 0 of `total`.
  QCoro::Task<DaemonResult<void>> writeEmpty(QString path, FileProgress progress, qint64 total, Cancel shouldCancel);
  // Whether the remote bytes [from, to) are the local file's.
  QCoro::Task<DaemonResult<bool>> remoteRangeMatches(QString remotePath, QString localPath, qint64 from, qint64 to,
                                                     Cancel shouldCancel);
  // Whether the local file's first and last 64 KiB before `end` are still the remote's.
  QCoro::Task<DaemonResult<bool>> partialMatches(QString remotePath, QString localPath, qint64 end, Cancel shouldCancel);

  std::shared_ptr<DaemonClient> client_;
  Reconnect reconnect_;
  ChunkThroughput onChunkThroughput_;
};

// The file service on the shared daemon client, or null without one. Reconnecting
// goes through the session service's transport recovery ("file-channel").
extern Provider<std::shared_ptr<DaemonFileService>> daemonFileServiceProvider;

}  // namespace wendrake
