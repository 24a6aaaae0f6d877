#include "app/services/daemon/daemon_file_requests.h"

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"

namespace wendrake {
namespace {

// The answer of the expected kind, or a state error naming what came instead.
template <class Answer>
DaemonResult<Answer> fileAnswerAs(const DaemonResult<daemon::InboundMessage>& outcome) {
  if (!outcome.ok()) return fail(outcome.error());
  if (const auto* answer = std::get_if<Answer>(&outcome.value())) return *answer;
  return fail(DaemonError::stateError(QStringLiteral("unexpected file answer")));
}

}  // namespace

QCoro::Task<DaemonResult<daemon::InboundMessage>> DaemonFileRequests::sendFileRequest(Json message, Millis timeout,
                                                                                     QString label, QByteArray data) {
  DaemonClientImpl& d = d_;
  if (d.state != DaemonConnectionState::authenticated) {
    co_return fail(DaemonError::stateError(QStringLiteral("daemon is not connected")));
  }
  const AliveToken alive = d.alive.token();
  const qint64 id = d.requests.files.nextId();
  Future<DaemonResult<daemon::InboundMessage>> answered = d.requests.files.add(id);
  message["request_id"] = id;
  d.send.sendMessage(std::move(message), {}, std::move(data));
  std::optional<DaemonResult<daemon::InboundMessage>> outcome = co_await awaitWithin(answered, timeout);
  if (outcome) co_return *outcome;
  if (alive) d.requests.files.remove(id);
  co_return fail(DaemonError::timeoutError(QStringLiteral("daemon ") + label + QStringLiteral(" timeout"), timeout));
}

QCoro::Task<DaemonResult<DaemonFileListResult>> DaemonFileRequests::fileList(QString path, Millis timeout) {
  Json message = daemon::encode(daemon::FileList{path});
  const QString label = QStringLiteral("fileList");
  const DaemonResult<daemon::InboundMessage> outcome = co_await sendFileRequest(std::move(message), timeout, label);
  const auto answer = fileAnswerAs<daemon::FileListResult>(outcome);
  if (!answer.ok()) co_return fail(answer.error());
  co_return answer.value().result;
}

QCoro::Task<DaemonResult<std::vector<DaemonFileEntry>>> DaemonFileRequests::fileRecent(QString path, int maxDepth,
                                                                                      int maxFiles, bool includeHidden,
                                                                                      bool includeGitignored,
                                                                                      Millis timeout) {
  Json message = daemon::encode(daemon::FileRecent{path, maxFiles, maxDepth, includeHidden, includeGitignored});
  const QString label = QStringLiteral("fileRecent");
  const DaemonResult<daemon::InboundMessage> outcome = co_await sendFileRequest(std::move(message), timeout, label);
  const auto answer = fileAnswerAs<daemon::FileRecentResult>(outcome);
  if (!answer.ok()) co_return fail(answer.error());
  co_return answer.value().entries;
}

QCoro::Task<DaemonResult<DaemonFileStatResult>> DaemonFileRequests::fileStat(QString path, Millis timeout) {
  Json message = daemon::encode(daemon::FileStat{path});
  const QString label = QStringLiteral("fileStat");
  const DaemonResult<daemon::InboundMessage> outcome = co_await sendFileRequest(std::move(message), timeout, label);
  const auto answer = fileAnswerAs<daemon::FileStatResult>(outcome);
  if (!answer.ok()) co_return fail(answer.error());
  co_return answer.value().result;
}

QCoro::Task<DaemonResult<DaemonFileReadResult>> DaemonFileRequests::fileRead(QString path, qint64 maxBytes,
                                                                            qint64 offset, Millis timeout) {
  Json message = daemon::encode(daemon::FileRead{path, offset, maxBytes});
  const QString label = QStringLiteral("fileRead");
  const DaemonResult<daemon::InboundMessage> outcome = co_await sendFileRequest(std::move(message), timeout, label);
  const auto answer = fileAnswerAs<daemon::FileReadResult>(outcome);
  if (!answer.ok()) co_return fail(answer.error());
  co_return answer.value().result;
}

QCoro::Task<DaemonResult<DaemonFileWriteResult>> DaemonFileRequests::fileWrite(QString path, QByteArray bytes,
                                                                              qint64 offset, Millis timeout) {
  // The chunk goes into the frame straight from `bytes`, not through the map.
  Json message = daemon::encode(daemon::FileWrite{path, offset, QByteArray()});
  const QString label = QStringLiteral("fileWrite");
  const DaemonResult<daemon::InboundMessage> outcome =
      co_await sendFileRequest(std::move(message), timeout, label, std::move(bytes));
  const auto answer = fileAnswerAs<daemon::FileWriteResult>(outcome);
  if (!answer.ok()) co_return fail(answer.error());
  co_return answer.value().result;
}

QCoro::Task<DaemonResult<QString>> DaemonFileRequests::fileMkdir(QString path, Millis timeout) {
  Json message = daemon::encode(daemon::FileMkdir{path});
  const QString label = QStringLiteral("fileMkdir");
  const DaemonResult<daemon::InboundMessage> outcome = co_await sendFileRequest(std::move(message), timeout, label);
  const auto answer = fileAnswerAs<daemon::FileMkdirResult>(outcome);
  if (!answer.ok()) co_return fail(answer.error());
  co_return answer.value().path.value_or(path);
}

QCoro::Task<DaemonResult<QString>> DaemonFileRequests::fileRename(QString from, QString to) {
  Json message = daemon::encode(daemon::FileRename{from, to});
  const QString label = QStringLiteral("fileRename");
  const DaemonResult<daemon::InboundMessage> outcome = co_await sendFileRequest(std::move(message), Millis(8000), label);
  const auto answer = fileAnswerAs<daemon::FileRenameResult>(outcome);
  if (!answer.ok()) co_return fail(answer.error());
  co_return answer.value().to.value_or(to);
}

QCoro::Task<DaemonResult<bool>> DaemonFileRequests::fileDelete(QString path) {
  Json message = daemon::encode(daemon::FileDelete{path});
  const QString label = QStringLiteral("fileDelete");
  const DaemonResult<daemon::InboundMessage> outcome = co_await sendFileRequest(std::move(message), Millis(5000), label);
  const auto answer = fileAnswerAs<daemon::FileDeleteResult>(outcome);
  if (!answer.ok()) co_return fail(answer.error());
  co_return answer.value().deleted;
}

QCoro::Task<DaemonResult<DaemonFilePreviewResult>> DaemonFileRequests::filePreview(QString path, int maxHeight,
                                                                                  int maxWidth) {
  Json message = daemon::encode(daemon::FilePreview{path, maxWidth, maxHeight});
  const QString label = QStringLiteral("filePreview");
  const DaemonResult<daemon::InboundMessage> outcome = co_await sendFileRequest(std::move(message), Millis(20000), label);
  const auto answer = fileAnswerAs<daemon::FilePreviewResult>(outcome);
  if (!answer.ok()) co_return fail(answer.error());
  co_return answer.value().result;
}

// ---- The client's face of the file requests ----

QCoro::Task<DaemonResult<DaemonFileListResult>> DaemonClient::fileList(QString path, Millis timeout) {
  return impl_->files.fileList(std::move(path), timeout);
}
QCoro::Task<DaemonResult<std::vector<DaemonFileEntry>>> DaemonClient::fileRecent(QString path, int maxDepth,
                                                                                int maxFiles, bool includeHidden,
                                                                                bool includeGitignored,
                                                                                Millis timeout) {
  return impl_->files.fileRecent(std::move(path), maxDepth, maxFiles, includeHidden, includeGitignored, timeout);
}
QCoro::Task<DaemonResult<DaemonFileStatResult>> DaemonClient::fileStat(QString path, Millis timeout) {
  return impl_->files.fileStat(std::move(path), timeout);
}
QCoro::Task<DaemonResult<DaemonFileReadResult>> DaemonClient::fileRead(QString path, qint64 maxBytes, qint64 offset,
                                                                      Millis timeout) {
  return impl_->files.fileRead(std::move(path), maxBytes, offset, timeout);
}
QCoro::Task<DaemonResult<DaemonFileWriteResult>> DaemonClient::fileWrite(QString path, QByteArray bytes, qint64 offset,
                                                                        Millis timeout) {
  return impl_->files.fileWrite(std::move(path), std::move(bytes), offset, timeout);
}
QCoro::Task<DaemonResult<QString>> DaemonClient::fileMkdir(QString path, Millis timeout) {
  return impl_->files.fileMkdir(std::move(path), timeout);
}
QCoro::Task<DaemonResult<QString>> DaemonClient::fileRename(QString from, QString to) {
  return impl_->files.fileRename(std::move(from), std::move(to));
}
QCoro::Task<DaemonResult<bool>> DaemonClient::fileDelete(QString path) {
  return impl_->files.fileDelete(std::move(path));
}
QCoro::Task<DaemonResult<DaemonFilePreviewResult>> DaemonClient::filePreview(QString path, int maxHeight,
                                                                            int maxWidth) {
  return impl_->files.filePreview(std::move(path), maxHeight, maxWidth);
}

}  // namespace wendrake
