#include "app/services/files/daemon_file_service.h"

#include "app/services/daemon/daemon_client.h"
#include "app/services/files/file_retry_policy.h"
#include "app/services/tmux/tmux_commands.h"

namespace wendrake {

DaemonFileService::DaemonFileService(std::shared_ptr<DaemonClient> client, Reconnect reconnect,
                                     ChunkThroughput onChunkThroughput)
    : client_(std::move(client)), reconnect_(std::move(reconnect)), onChunkThroughput_(std::move(onChunkThroughput)) {}

bool DaemonFileService::isAvailable() const {
  return client_ && client_->state() == DaemonConnectionState::authenticated;
}

bool DaemonFileService::supportsImagePreviews() const { return client_ && client_->supportsFileImagePreviewCache(); }

QCoro::Task<bool> DaemonFileService::ensureAvailable(Millis timeout, Cancel shouldCancel) {
  if (!client_) co_return false;
  std::shared_ptr<DaemonClient> client = client_;
  auto waiting = waitForConnected(client, reconnect_, std::move(shouldCancel), timeout);
  const DaemonResult<void> waited = co_await std::move(waiting);
  co_return waited.ok() && client->state() == DaemonConnectionState::authenticated;
}

QCoro::Task<DaemonResult<std::vector<DaemonFileEntry>>> DaemonFileService::recent(QString path,
                                                                                  FileRecentOptions options,
                                                                                  Cancel shouldCancel) {
  return retryFileOp<std::vector<DaemonFileEntry>>(client_, reconnect_, [path, options](DaemonClient& client) {
    return client.fileRecent(path, options.maxDepth, options.maxFiles, options.includeHidden,
                             options.includeGitignored);
  }, std::move(shouldCancel));
}

QCoro::Task<DaemonResult<DaemonFileListResult>> DaemonFileService::list(QString path) {
  return retryFileOp<DaemonFileListResult>(client_, reconnect_,
                                           [path](DaemonClient& client) { return client.fileList(path); });
}

QCoro::Task<DaemonResult<DaemonFileStatResult>> DaemonFileService::stat(QString path, Cancel shouldCancel) {
  return retryFileOp<DaemonFileStatResult>(
      client_, reconnect_, [path](DaemonClient& client) { return client.fileStat(path); }, std::move(shouldCancel));
}

QCoro::Task<DaemonResult<DaemonFileReadResult>> DaemonFileService::readChunk(QString path, qint64 offset,
                                                                             qint64 length) {
  return readRange(std::move(path), offset, length, {});
}

QCoro::Task<DaemonResult<DaemonFileReadResult>> DaemonFileService::readRange(QString path, qint64 offset,
                                                                             qint64 length, Cancel shouldCancel) {
  return retryFileOp<DaemonFileReadResult>(
      client_, reconnect_,
      [path, offset, length](DaemonClient& client) { return client.fileRead(path, length, offset); },
      std::move(shouldCancel));
}

QCoro::Task<DaemonResult<bool>> DaemonFileService::deletePath(QString path) {
  return retryFileOp<bool>(client_, reconnect_, [path](DaemonClient& client) { return client.fileDelete(path); });
}

QCoro::Task<DaemonResult<QString>> DaemonFileService::rename(QString from, QString to) {
  return retryFileOp<QString>(client_, reconnect_,
                              [from, to](DaemonClient& client) { return client.fileRename(from, to); });
}

QCoro::Task<DaemonResult<QString>> DaemonFileService::mkdir(QString path) {
  return retryFileOp<QString>(client_, reconnect_, [path](DaemonClient& client) { return client.fileMkdir(path); });
}

QCoro::Task<DaemonResult<DaemonFilePreviewResult>> DaemonFileService::imagePreview(QString path, int maxWidth,
                                                                                   int maxHeight,
                                                                                   Cancel shouldCancel) {
  return retryFileOp<DaemonFilePreviewResult>(
      client_, reconnect_,
      [path, maxWidth, maxHeight](DaemonClient& client) { return client.filePreview(path, maxHeight, maxWidth); },
      std::move(shouldCancel));
}

QCoro::Task<DaemonResult<QString>> DaemonFileService::paneCurrentPath(QString tmuxTarget) {
  const std::optional<QString> command = TmuxCommands::getPaneCurrentPath(tmuxTarget);
  if (!command) co_return fail(DaemonError::stateError(QStringLiteral("invalid tmux target")));
  const QString line = *command;
  auto call9 = retryFileOp<DaemonCommandResult>(client_, reconnect_, [line](DaemonClient& client) {
    return client.tmuxCommand(line, kPaneCurrentPathTimeout);
  });
  DaemonResult<DaemonCommandResult> r = co_await std::move(call9);
  if (!r.ok()) co_return fail(r.error());
  if (!r.value().ok) co_return fail(DaemonError::stateError(r.value().error));
  co_return r.value().output.trimmed();
}

}  // namespace wendrake
