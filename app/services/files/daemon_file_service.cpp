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
  std::shared_ptr<DaemonClient> client = client_;
  auto call1 = retryFileOp<std::vector<DaemonFileEntry>>(client, reconnect_, [client, path, options] {
    return client->fileRecent(path, options.maxDepth, options.maxFiles, options.includeHidden,
                              options.includeGitignored);
  }, std::move(shouldCancel));
  co_return co_await std::move(call1);
}

QCoro::Task<DaemonResult<DaemonFileListResult>> DaemonFileService::list(QString path) {
  std::shared_ptr<DaemonClient> client = client_;
  auto call2 = retryFileOp<DaemonFileListResult>(client, reconnect_, [client, path] { return client->fileList(path); });
  co_return co_await std::move(call2);
}

QCoro::Task<DaemonResult<DaemonFileStatResult>> DaemonFileService::stat(QString path, Cancel shouldCancel) {
  std::shared_ptr<DaemonClient> client = client_;
  auto call3 = retryFileOp<DaemonFileStatResult>(client, reconnect_, [client, path] { return client->fileStat(path); },
                                                 std::move(shouldCancel));
  co_return co_await std::move(call3);
}

QCoro::Task<DaemonResult<DaemonFileReadResult>> DaemonFileService::readChunk(QString path, qint64 offset,
                                                                             qint64 length) {
  return readRange(std::move(path), offset, length, {});
}

QCoro::Task<DaemonResult<DaemonFileReadResult>> DaemonFileService::readRange(QString path, qint64 offset,
                                                                             qint64 length, Cancel shouldCancel) {
  std::shared_ptr<DaemonClient> client = client_;
  auto call4 = retryFileOp<DaemonFileReadResult>(
      client, reconnect_, [client, path, offset, length] { return client->fileRead(path, length, offset); },
      std::move(shouldCancel));
  co_return co_await std::move(call4);
}

QCoro::Task<DaemonResult<bool>> DaemonFileService::deletePath(QString path) {
  std::shared_ptr<DaemonClient> client = client_;
  auto call5 = retryFileOp<bool>(client, reconnect_, [client, path] { return client->fileDelete(path); });
  co_return co_await std::move(call5);
}

QCoro::Task<DaemonResult<QString>> DaemonFileService::rename(QString from, QString to) {
  std::shared_ptr<DaemonClient> client = client_;
  auto call6 = retryFileOp<QString>(client, reconnect_, [client, from, to] { return client->fileRename(from, to); });
  co_return co_await std::move(call6);
}

QCoro::Task<DaemonResult<QString>> DaemonFileService::mkdir(QString path) {
  std::shared_ptr<DaemonClient> client = client_;
  auto call7 = retryFileOp<QString>(client, reconnect_, [client, path] { return client->fileMkdir(path); });
  co_return co_await std::move(call7);
}

QCoro::Task<DaemonResult<DaemonFilePreviewResult>> DaemonFileService::imagePreview(QString path, int maxWidth,
                                                                                   int maxHeight,
                                                                                   Cancel shouldCancel) {
  std::shared_ptr<DaemonClient> client = client_;
  auto call8 = retryFileOp<DaemonFilePreviewResult>(
      client, reconnect_, [client, path, maxWidth, maxHeight] { return client->filePreview(path, maxHeight, maxWidth); },
      std::move(shouldCancel));
  co_return co_await std::move(call8);
}

QCoro::Task<DaemonResult<QString>> DaemonFileService::paneCurrentPath(QString tmuxTarget) {
  const std::optional<QString> command = TmuxCommands::getPaneCurrentPath(tmuxTarget);
  if (!command) co_return fail(DaemonError::stateError(QStringLiteral("invalid tmux target")));
  std::shared_ptr<DaemonClient> client = client_;
  const QString line = *command;
  auto call9 = retryFileOp<DaemonCommandResult>(
      client, reconnect_, [client, line] { return client->tmuxCommand(line, kPaneCurrentPathTimeout); });
  DaemonResult<DaemonCommandResult> r = co_await std::move(call9);
  if (!r.ok()) co_return fail(r.error());
  if (!r.value().ok) co_return fail(DaemonError::stateError(r.value().error));
  co_return r.value().output.trimmed();
}

}  // namespace wendrake
