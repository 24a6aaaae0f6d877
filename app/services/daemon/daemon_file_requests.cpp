/*
 * Turns each file operation into one encoded request and one awaited answer. The DaemonClient
 * methods at the end forward to DaemonFileRequests, whose methods encode a message and hand it to
 * fileAnswer; that awaits sendFileRequest and narrows the general inbound message to the expected
 * answer type. The request joins the shared requests.files table, and DaemonInbound completes or
 * fails it there by id. Trouble reaches the caller as an error inside DaemonResult: not connected,
 * timed out, refused, or answered with the wrong kind.
 */
#include "app/services/daemon/daemon_file_requests.h"

#include <functional>
#include <type_traits>

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"

namespace wendrake {
namespace {

// The answer of the expected kind, or a state error naming what came instead.
template <class Answer>
DaemonResult<Answer> fileAnswerAs(const DaemonResult<daemon::InboundMessage>& outcome) {
  // An error from the wait passes through unchanged, so the caller sees the time-out or the
  // daemon's refusal and not the state error below.
  if (!outcome.ok()) return fail(outcome.error());
  // The file kinds share one pending table, so a matching id does not prove the kind: a
  // FileStatResult that carries the id of a fileRead ends as a state error here, not as a bad
  // variant access.
  if (const auto* answer = std::get_if<Answer>(&outcome.value())) return *answer;
  return fail(DaemonError::stateError(QStringLiteral("unexpected file answer")));
}

// Sends a file request and hands on the part of its answer that `take` picks.
template <class Answer, class Take>
auto fileAnswer(DaemonFileRequests& files, Json message, Millis timeout, QString label, Take take, QByteArray data = {})
    -> QCoro::Task<DaemonResult<std::decay_t<std::invoke_result_t<Take, const Answer&>>>> {
  // The callers return this task without awaiting it, so the message, label, picker and data are
  // held by value in the coroutine frame. `files` is a reference and has to outlive the wait.
  const DaemonResult<daemon::InboundMessage> outcome =
      co_await files.sendFileRequest(std::move(message), timeout, std::move(label), std::move(data));
  const DaemonResult<Answer> answer = fileAnswerAs<Answer>(outcome);
  if (!answer.ok()) co_return fail(answer.error());
  // std::invoke lets `take` be a member pointer or a lambda. A member pointer yields a reference
  // into `answer`, which dies with this frame; the decay_t in the return type makes the result a
  // value of its own.
  co_return std::invoke(take, answer.value());
}

}  // namespace

QCoro::Task<DaemonResult<daemon::InboundMessage>> DaemonFileRequests::sendFileRequest(Json message, Millis timeout,
                                                                                     QString label, QByteArray data) {
  DaemonClientImpl& d = d_;
  // Checked first, so a call made too early fails without waiting out its time-out.
  if (d.state != DaemonConnectionState::authenticated) {
    co_return fail(DaemonError::stateError(QStringLiteral("daemon is not connected")));
  }
  // The id is known only once awaitDaemonAnswer calls the lambda, which is why the encoders do not
  // set it. The captures are references into this coroutine's frame, which lives on while the
  // co_await is suspended. `message` and `data` are moved out, so the lambda is good for one call.
  std::optional<DaemonResult<daemon::InboundMessage>> outcome =
      co_await awaitDaemonAnswer(d, d.requests.files, timeout, [&](qint64 id) {
        message["request_id"] = id;
        d.send.sendMessage(std::move(message), {}, std::move(data));
      });
  // A set outcome may itself be a failure, such as a FileError, and is returned as it is. An empty
  // one means that time ran out: the label "fileRead" gives "daemon fileRead timeout".
  if (outcome) co_return *outcome;
  co_return fail(DaemonError::timeoutError(QStringLiteral("daemon ") + label + QStringLiteral(" timeout"), timeout));
}

QCoro::Task<DaemonResult<DaemonFileListResult>> DaemonFileRequests::fileList(QString path, Millis timeout) {
  // Not a coroutine itself: the message is encoded during the call, and the task returned is
  // fileAnswer's. The other operations here work the same way.
  return fileAnswer<daemon::FileListResult>(*this, daemon::encode(daemon::FileList{path}), timeout,
                                            QStringLiteral("fileList"), &daemon::FileListResult::result);
}

QCoro::Task<DaemonResult<std::vector<DaemonFileEntry>>> DaemonFileRequests::fileRecent(QString path, int maxDepth,
                                                                                      int maxFiles, bool includeHidden,
                                                                                      bool includeGitignored,
                                                                                      Millis timeout) {
  // FileRecent takes maxFiles before maxDepth, the reverse of this method's parameters. Both are
  // int, so a mix-up would still compile.
  Json message = daemon::encode(daemon::FileRecent{path, maxFiles, maxDepth, includeHidden, includeGitignored});
  return fileAnswer<daemon::FileRecentResult>(*this, std::move(message), timeout, QStringLiteral("fileRecent"),
                                              &daemon::FileRecentResult::entries);
}

QCoro::Task<DaemonResult<DaemonFileStatResult>> DaemonFileRequests::fileStat(QString path, Millis timeout) {
  return fileAnswer<daemon::FileStatResult>(*this, daemon::encode(daemon::FileStat{path}), timeout,
                                            QStringLiteral("fileStat"), &daemon::FileStatResult::result);
}

QCoro::Task<DaemonResult<DaemonFileReadResult>> DaemonFileRequests::fileRead(QString path, qint64 maxBytes,
                                                                            qint64 offset, Millis timeout) {
  // The message takes offset before maxBytes, again the reverse of the parameters and again of one
  // type. One call sends one request; nothing here loops over a longer file.
  return fileAnswer<daemon::FileReadResult>(*this, daemon::encode(daemon::FileRead{path, offset, maxBytes}), timeout,
                                            QStringLiteral("fileRead"), &daemon::FileReadResult::result);
}

// Sends one chunk in one request, so splitting a larger file and advancing `offset` are the
// caller's work. Empty `bytes` count as no side data, and the message then goes out as encoded.
QCoro::Task<DaemonResult<DaemonFileWriteResult>> DaemonFileRequests::fileWrite(QString path, QByteArray bytes,
                                                                              qint64 offset, Millis timeout) {
  // The chunk goes into the frame straight from `bytes`, not through the map.
  return fileAnswer<daemon::FileWriteResult>(*this, daemon::encode(daemon::FileWrite{path, offset, QByteArray()}),
                                             timeout, QStringLiteral("fileWrite"), &daemon::FileWriteResult::result,
                                             std::move(bytes));
}

QCoro::Task<DaemonResult<QString>> DaemonFileRequests::fileMkdir(QString path, Millis timeout) {
  // The answer's path is optional: for a request of "/tmp/a", an answer without one gives
  // "/tmp/a", and one that names "/data/a" gives that. `path` is captured by copy because the
  // lambda runs after this function has returned.
  const auto madePath = [path](const daemon::FileMkdirResult& made) { return made.path.value_or(path); };
  return fileAnswer<daemon::FileMkdirResult>(*this, daemon::encode(daemon::FileMkdir{path}), timeout,
                                             QStringLiteral("fileMkdir"), madePath);
}

QCoro::Task<DaemonResult<QString>> DaemonFileRequests::fileRename(QString from, QString to) {
  // The answer's own `to` wins over the requested name when it is present. Captured by copy for
  // the same reason as in fileMkdir.
  const auto newPath = [to](const daemon::FileRenameResult& moved) { return moved.to.value_or(to); };
  // The caller cannot choose this wait; fileDelete and filePreview fix theirs too. A time-out does
  // not prove that the rename did not happen, since the request may already have been carried out.
  return fileAnswer<daemon::FileRenameResult>(*this, daemon::encode(daemon::FileRename{from, to}), Millis(8000),
                                              QStringLiteral("fileRename"), newPath);
}

QCoro::Task<DaemonResult<bool>> DaemonFileRequests::fileDelete(QString path) {
  // An ok result says that a FileDeleteResult came back; the bool inside is the answer's `deleted`
  // flag. Callers need to look at both, as ok with false is possible.
  return fileAnswer<daemon::FileDeleteResult>(*this, daemon::encode(daemon::FileDelete{path}), Millis(5000),
                                              QStringLiteral("fileDelete"), &daemon::FileDeleteResult::deleted);
}

QCoro::Task<DaemonResult<DaemonFilePreviewResult>> DaemonFileRequests::filePreview(QString path, int maxHeight,
                                                                                  int maxWidth) {
  // Width goes before height in the message, the other way round from the parameters.
  return fileAnswer<daemon::FilePreviewResult>(*this, daemon::encode(daemon::FilePreview{path, maxWidth, maxHeight}),
                                               Millis(20000), QStringLiteral("filePreview"),
                                               &daemon::FilePreviewResult::result);
}

// ---- The client's face of the file requests ----

QCoro::Task<DaemonResult<DaemonFileListResult>> DaemonClient::fileList(QString path, Millis timeout) {
  // The forwarders add no checks of their own. The inner task works through references into
  // `impl_`, which therefore has to stay alive until the task ends.
  return impl_->files.fileList(std::move(path), timeout);
}
QCoro::Task<DaemonResult<std::vector<DaemonFileEntry>>> DaemonClient::fileRecent(QString path, int maxDepth,
                                                                                int maxFiles, bool includeHidden,
                                                                                bool includeGitignored,
                                                                                Millis timeout) {
  // Keeps the public order, depth before files; the swap for the message happens one level down.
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
