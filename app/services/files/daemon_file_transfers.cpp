// Whole-file reads, the resumable download and the chunked and atomic writes.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/services/files/byte_source.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/files/file_retry_policy.h"

namespace wendrake {

namespace {

// Number of bytes compared at each end of a partial download before it is continued, 65536 at the
// head and as many at the tail.
constexpr qint64 kPartialCompare = 64 * 1024;

// `what` is "download" or "file read".
DaemonError incomplete(const QString& what, qint64 received, qint64 size) {
  // The count runs from the start of the file, so a resumed download includes the bytes that were
  // already on disk: 800 found locally plus 100 fetched of 1000 reads "download incomplete:
  // received 900 of 1000 bytes".
  return DaemonError::stateError(what + QStringLiteral(" incomplete: received ") + QString::number(received) +
                                 QStringLiteral(" of ") + QString::number(size) + QStringLiteral(" bytes"));
}

DaemonError shortWrite(const QString& path) { return DaemonError::stateError(QStringLiteral("short write to ") + path); }

// The local file's bytes [from, to), or none when it cannot be read.
std::optional<QByteArray> localRange(const QString& path, qint64 from, qint64 to) {
  // All or nothing: a file that ends before `to` gives none as well, so the caller never compares
  // against a shortened range.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(from)) return std::nullopt;
  QByteArray bytes = file.read(to - from);
  if (bytes.size() != to - from) return std::nullopt;
  return bytes;
}

}  // namespace

// Compares one range of the remote file with the same range on disk. An unreadable local file is a
// mismatch, which makes the download start over, while a failed remote read is an error, because
// it says nothing about the contents.
QCoro::Task<DaemonResult<bool>> DaemonFileService::remoteRangeMatches(QString remotePath, QString localPath,
                                                                     qint64 from, qint64 to, Cancel shouldCancel) {
  // An empty range matches without any request. partialMatches relies on this when its head range
  // already covers the whole partial file.
  if (to <= from) co_return true;
  const std::optional<QByteArray> local = localRange(localPath, from, to);
  if (!local) co_return false;
  QByteArray remote;
  // One answer may hold fewer bytes than were asked for, so reading goes on from where the last
  // answer stopped. An empty answer ends the loop, and the comparison then fails on length instead
  // of looping forever.
  while (remote.size() < to - from) {
    const qint64 at = from + remote.size();
    auto call1 = readRange(remotePath, at, to - at, shouldCancel);
    DaemonResult<DaemonFileReadResult> r = co_await std::move(call1);
    if (!r.ok()) co_return fail(r.error());
    if (r.value().bytes.isEmpty()) break;
    remote += r.value().bytes;
  }
  co_return remote == *local;
}

// Checks the first and last 64 KiB of the `end` bytes held locally, and leaves the middle of a
// larger file uncompared. With end = 204800 it compares [0, 65536) and [139264, 204800).
QCoro::Task<DaemonResult<bool>> DaemonFileService::partialMatches(QString remotePath, QString localPath, qint64 end,
                                                                 Cancel shouldCancel) {
  // A file rewritten in place keeps neither its head nor its tail; a file grown by
  // appending keeps both, and then continuing is right.
  const qint64 head = std::min(end, kPartialCompare);
  auto call0 = remoteRangeMatches(remotePath, localPath, 0, head, shouldCancel);
  DaemonResult<bool> first = co_await std::move(call0);
  if (!first.ok() || !first.value()) co_return first;
  // The tail never starts before the head's end, so no byte is fetched twice. With end = 102400 it
  // starts at max(65536, 36864) = 65536 and the whole partial is covered; with end = 40960 it is
  // the empty range [40960, 40960).
  auto call1 = remoteRangeMatches(remotePath, localPath, std::max(head, end - kPartialCompare), end, shouldCancel);
  co_return co_await std::move(call1);
}

// Collects the file chunk by chunk in memory and joins the chunks only once the full size has
// arrived. Failure at any point returns the error and drops what was read, so the caller gets the
// whole file or nothing.
QCoro::Task<DaemonResult<QByteArray>> DaemonFileService::readAll(QString path, qint64 cap, FileProgress onProgress,
                                                                 Cancel shouldCancel) {
  std::vector<QByteArray> chunks;
  qint64 offset = 0;
  // The size the first answer reports: the read ends there, and short of it the
  // bytes are a part of the file, never the file.
  std::optional<qint64> size;
  for (;;) {
    if (size && offset >= *size) break;
    // Until the first answer there is no size to limit the request by, so it asks for a full
    // chunk; later requests stop exactly at the reported end.
    const qint64 want = size ? std::min(kFileReadChunk, *size - offset) : kFileReadChunk;
    auto call2 = readRange(path, offset, want, shouldCancel);
    DaemonResult<DaemonFileReadResult> r = co_await std::move(call2);
    if (!r.ok()) co_return fail(r.error());
    const DaemonFileReadResult& read = r.value();
    if (!size) size = read.size;
    // Each answer must report the same size as the first and stay within both the request and that
    // size. Without this, chunks from two states of the file could be joined into one result.
    if (read.size != *size || read.bytes.size() > want || offset + read.bytes.size() > *size)
      co_return fail(DaemonError::stateError(QStringLiteral("the file changed while reading: ") + path));
    // The cap is checked before the chunk is kept, so what is held never exceeds it.
    if (offset + read.bytes.size() > cap) co_return fail(DaemonError::stateError(QStringLiteral("file is too large to read here")));
    offset += read.bytes.size();
    chunks.push_back(read.bytes);
    if (onProgress) onProgress(offset, read.size);
    // Tested before eof, so the last chunk, which may well carry eof, counts as success. A file of
    // size 0 leaves here after its first answer and yields an empty array.
    if (offset >= *size) break;
    // The file ended, or gave nothing, before the reported size. An empty answer has to fail here,
    // since the offset would not move and the same request would repeat.
    if (read.eof || read.bytes.isEmpty()) co_return fail(incomplete(QStringLiteral("file read"), offset, *size));
  }
  QByteArray all;
  all.reserve(offset);
  for (const QByteArray& chunk : chunks) all += chunk;
  co_return all;
}

// Continues a local partial file when its ends still match the remote one, and otherwise starts
// from zero. The variable `existing` carries that decision: it is the first offset to fetch and
// also selects between appending and truncating. Nothing local is changed until the remote checks
// have passed, so a failed probe leaves the partial file as it was.
QCoro::Task<DaemonResult<void>> DaemonFileService::downloadResume(QString remotePath, QString localPath,
                                                                  FileProgress progress, Cancel shouldCancel) {
  // The result is not looked at: when the folder cannot be made, opening the file below fails and
  // reports it.
  QDir().mkpath(QFileInfo(localPath).absolutePath());
  const QFileInfo info(localPath);
  qint64 existing = info.exists() ? info.size() : 0;
  // The size the daemon reported first: the download ends there, and a file whose
  // size moves meanwhile is not one file.
  std::optional<qint64> size;
  if (existing > 0) {
    // A one-byte read is enough here, because every answer carries the file's size next to its
    // bytes.
    auto call3 = readRange(remotePath, 0, 1, shouldCancel);
    DaemonResult<DaemonFileReadResult> probe = co_await std::move(call3);
    if (!probe.ok()) co_return fail(probe.error());
    size = probe.value().size;
    // A remote file shorter than the local one cannot be its continuation. With 500 bytes remote
    // and 800 local, the download restarts at 0.
    if (*size >= 0 && *size < existing) {
      existing = 0;
    } else {
      auto call4 = partialMatches(remotePath, localPath, existing, shouldCancel);
      DaemonResult<bool> same = co_await std::move(call4);
      if (!same.ok()) co_return fail(same.error());
      if (!same.value()) {
        existing = 0;
      } else if (*size > 0 && existing >= *size) {
        // Everything is already on disk, so the file is not opened for writing. Progress is still
        // reported once, which lets a caller show the download as finished.
        if (progress) progress(existing, *size);
        co_return DaemonResult<void>();
      }
    }
  }
  QFile file(localPath);
  const auto cannotWrite = [&] {
    return DaemonError::stateError(QStringLiteral("cannot write ") + localPath + QStringLiteral(": ") + file.errorString());
  };
  // Append keeps the verified bytes and writes after them. Truncate clears a rejected partial, and
  // also leaves an empty local file when the remote size is known to be 0 and the loop below
  // fetches nothing.
  const QIODevice::OpenMode mode = existing > 0 ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate);
  if (!file.open(mode)) co_return fail(cannotWrite());
  const auto failWith = [&](DaemonError error) -> DaemonResult<void> {
    file.close();  // the partial file stays for the next resume
    return fail(std::move(error));
  };
  qint64 count = existing;
  for (;;) {
    // Only a probed size can end the loop before its first request; a fresh download has none yet
    // and learns it from the first answer.
    if (size && count >= *size) break;
    if (fileCancelled(shouldCancel)) co_return failWith(DaemonError::cancelledError());
    const qint64 want = size ? std::min(kFileReadChunk, *size - count) : kFileReadChunk;
    auto call5 = readRange(remotePath, count, want, shouldCancel);
    DaemonResult<DaemonFileReadResult> r = co_await std::move(call5);
    if (!r.ok()) co_return failWith(r.error());
    const DaemonFileReadResult& read = r.value();
    if (!size) size = read.size;
    // Bytes past the reported size, or another size, are not the file that was asked for.
    if (read.size != *size || read.bytes.size() > want || count + read.bytes.size() > *size) {
      co_return failWith(DaemonError::stateError(QStringLiteral("the file changed while downloading: ") + remotePath));
    }
    // The count moves only after the bytes were accepted by the file, so progress never runs ahead
    // of the writes.
    if (file.write(read.bytes) != read.bytes.size()) co_return failWith(cannotWrite());
    count += read.bytes.size();
    if (progress) progress(count, *size);
    if (count >= *size) break;
    if (read.bytes.isEmpty() || read.eof) co_return failWith(incomplete(QStringLiteral("download"), count, *size));
  }
  // QFile buffers writes, so an error such as a full disk may show only at the flush. Success is
  // reported after it for that reason.
  if (!file.flush()) co_return failWith(cannotWrite());
  file.close();
  co_return DaemonResult<void>();
}

// The single write path for all uploads here. The operation captures path, bytes and offset by
// value, so each retry sends the same bytes to the same place and repeating a write whose answer
// was lost does not shift the data.
QCoro::Task<DaemonResult<DaemonFileWriteResult>> DaemonFileService::writeAt(
    QString path, QByteArray bytes, qint64 offset, Cancel shouldCancel,
    std::function<void(int attempt, const DaemonError& error)> onRetry) {
  return retryFileOp<DaemonFileWriteResult>(
      client_, reconnect_,
      [path, bytes, offset](DaemonClient& client) { return client.fileWrite(path, bytes, offset); },
      std::move(shouldCancel), std::move(onRetry));
}

// Creates an empty file through a write of zero bytes at offset 0. The streaming writers need it
// because a source without bytes never leads them to a write.
QCoro::Task<DaemonResult<void>> DaemonFileService::writeEmpty(QString path, FileProgress progress, qint64 total,
                                                              Cancel shouldCancel) {
  if (fileCancelled(shouldCancel)) co_return fail(DaemonError::cancelledError());
  auto writing = writeAt(path, QByteArray(), 0, shouldCancel);
  DaemonResult<DaemonFileWriteResult> r = co_await std::move(writing);
  if (!r.ok()) co_return fail(r.error());
  if (progress) progress(0, total);
  co_return DaemonResult<void>();
}

// Writes a buffer in slices of at most kFileWriteSlice, each one awaited before the next. It
// passes no cancel callback, so it runs until done or failed.
QCoro::Task<DaemonResult<void>> DaemonFileService::writeAll(QString path, QByteArray bytes, FileProgress onProgress) {
  const qint64 total = bytes.size();
  qint64 offset = 0;
  // The body runs once even for an empty buffer: length is 0, one empty write goes out and
  // progress reports 0 of 0.
  do {
    const qint64 length = std::min(kFileWriteSlice, total - offset);
    // A view of the caller's buffer, which this frame keeps alive.
    const QByteArray slice = QByteArray::fromRawData(bytes.constData() + offset, length);
    const qint64 at = offset;
    auto call6 = writeAt(path, slice, at);
    DaemonResult<DaemonFileWriteResult> r = co_await std::move(call6);
    if (!r.ok()) co_return fail(r.error());
    // A partly accepted slice is an error: moving on by `length` would leave a gap in the remote
    // file.
    if (r.value().bytesWritten != length) co_return fail(shortWrite(r.value().path));
    offset += length;
    if (onProgress) onProgress(offset, total);
  } while (offset < total);
  co_return DaemonResult<void>();
}

// Pulls buffers from the source and writes them one after another, so the source is asked for more
// only when the previous buffer has been stored. Any failure before the source ends cancels it,
// which tells it that no further reads follow.
QCoro::Task<DaemonResult<void>> DaemonFileService::writeStream(QString path, std::shared_ptr<ByteSource> source,
                                                               FileProgress progress, Cancel shouldCancel, qint64 total) {
  const auto failWith = [&](DaemonError error) -> DaemonResult<void> {
    source->cancel();
    return fail(std::move(error));
  };
  qint64 offset = 0;
  bool wrote = false;
  for (;;) {
    if (fileCancelled(shouldCancel)) co_return failWith(DaemonError::cancelledError());
    auto call7 = source->next();
    DaemonResult<std::optional<QByteArray>> next = co_await std::move(call7);
    if (!next.ok()) co_return failWith(next.error());
    if (!next.value()) break;
    // Held in this frame for the whole inner loop, because the slices are views into it and must
    // stay valid while a write is suspended.
    const QByteArray element = std::move(*next.value());
    if (element.isEmpty()) continue;
    // Slices never span two elements: the last slice of each may be short.
    for (qint64 from = 0; from < element.size(); from += kFileWriteSlice) {
      if (fileCancelled(shouldCancel)) co_return failWith(DaemonError::cancelledError());
      const qint64 length = std::min<qint64>(kFileWriteSlice, element.size() - from);
      const QByteArray slice = QByteArray::fromRawData(element.constData() + from, length);
      const qint64 at = offset;
      auto call8 = writeAt(path, slice, at, shouldCancel);
      DaemonResult<DaemonFileWriteResult> r = co_await std::move(call8);
      if (!r.ok()) co_return failWith(r.error());
      if (r.value().bytesWritten != length) co_return failWith(shortWrite(r.value().path));
      offset += length;
      wrote = true;
      // With no usable total, the bytes written so far stand in for it, so done never exceeds the
      // total reported for that reason.
      if (progress) progress(offset, total >= 1 ? total : offset);
      if (fileCancelled(shouldCancel)) co_return failWith(DaemonError::cancelledError());
    }
  }
  if (!wrote) {
    auto call9 = writeEmpty(path, progress, total, shouldCancel);
    DaemonResult<void> created = co_await std::move(call9);
    if (!created.ok()) co_return fail(created.error());
    if (fileCancelled(shouldCancel)) co_return fail(DaemonError::cancelledError());
  }
  co_return DaemonResult<void>();
}

// Streams into tempPath and renames it onto finalPath only after the whole stream was written, so
// an interrupted transfer does not touch the final file. Every outcome except a successful rename
// deletes the temporary file.
QCoro::Task<DaemonResult<void>> DaemonFileService::writeStreamAtomic(QString finalPath, std::shared_ptr<ByteSource> source,
                                                                     FileProgress progress, QString tempPath, qint64 total,
                                                                     Cancel shouldCancel) {
  auto call10 = writeStream(tempPath, std::move(source), std::move(progress), shouldCancel, total);
  DaemonResult<void> written = co_await std::move(call10);
  // Set to cancelled in advance: a stream that was written in full but cancelled before the rename
  // skips the block below and returns this error.
  DaemonError error = written.ok() ? DaemonError::cancelledError() : written.error();
  if (written.ok() && !fileCancelled(shouldCancel)) {
    auto call11 = rename(tempPath, finalPath);
    DaemonResult<QString> renamed = co_await std::move(call11);
    if (renamed.ok()) co_return DaemonResult<void>();
    error = renamed.error();
  }
  auto call12 = deleteQuietly(tempPath);
  co_await std::move(call12);
  co_return fail(error);
}

// The result is dropped, so a failed cleanup cannot replace the error that led to it. No cancel
// callback is passed on, which lets the cleanup run after a cancellation.
QCoro::Task<void> DaemonFileService::deleteQuietly(QString path) {
  auto call13 = deletePath(path);
  (void)co_await std::move(call13);
}

}  // namespace wendrake
