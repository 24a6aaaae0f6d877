// The resumable upload: a part file beside the target, filled at increasing offsets
// in paced chunks, resumed at its length, renamed onto the target when complete.

#include <algorithm>
#include <deque>

#include "app/services/files/byte_source.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/files/file_retry_policy.h"
#include "app/services/files/upload_chunk_meter.h"
#include "app/services/files/upload_paths.h"

namespace wendrake {

namespace {

// Bounds whole attempts, separately from the retries writeAt makes for a single chunk. Ten
// attempts mean at most nine pauses between them.
constexpr int kUploadAttempts = 10;
// Before jitter, the pauses double from 500 ms: 1000, 2000 and so on up to 16000 after the sixth
// failure, then stay at the 30000 ms cap.
constexpr Millis kUploadRetryBase{500};
constexpr Millis kUploadRetryCap{30000};
constexpr qint64 kPartTailCompare = 64 * 1024;

// The source's buffers as they came; a chunk is joined once when taken out, and the
// bytes beyond it stay where they are.
class ChunkAccumulator {
 public:
  void add(QByteArray bytes) {
    // Counted before the move, since the buffer's size is not to be relied on afterwards.
    size_ += bytes.size();
    pieces_.push_back({std::move(bytes), 0});
  }
  qint64 size() const { return size_; }
  // Removes the next n bytes in order, or fewer when less is held. With buffers of 300 and 500
  // bytes, take(400) joins the first with 100 bytes of the second, whose start becomes 100, and
  // leaves size() at 400.
  QByteArray take(qint64 n) {
    // A buffer that is the chunk whole goes out as it is, uncopied.
    if (!pieces_.empty() && pieces_.front().start == 0 && pieces_.front().bytes.size() == n) {
      QByteArray out = std::move(pieces_.front().bytes);
      pieces_.pop_front();
      size_ -= n;
      return out;
    }
    QByteArray out;
    out.reserve(n);
    while (out.size() < n && !pieces_.empty()) {
      Piece& front = pieces_.front();
      const qint64 left = front.bytes.size() - front.start;
      const qint64 used = std::min(left, n - out.size());
      out.append(front.bytes.constData() + front.start, used);
      front.start += used;
      if (front.start >= front.bytes.size()) pieces_.pop_front();
    }
    size_ -= out.size();
    return out;
  }

 private:
  struct Piece {
    QByteArray bytes;
    // Index of the first byte not yet taken; advancing it avoids shifting the rest of the buffer.
    qint64 start;
  };
  std::deque<Piece> pieces_;
  qint64 size_ = 0;
};

// The local bytes [from, from + length) through the opener, or none when short.
QCoro::Task<std::optional<QByteArray>> localBytes(UploadOpener opener, qint64 from, qint64 length) {
  std::shared_ptr<ByteSource> source = opener(from);
  if (!source) co_return std::nullopt;
  QByteArray out;
  while (out.size() < length) {
    auto call1 = source->next();
    DaemonResult<std::optional<QByteArray>> next = co_await std::move(call1);
    if (!next.ok() || !next.value()) break;
    out += *next.value();
  }
  // Usually reached with the source unfinished, since only `length` bytes are wanted of it.
  source->cancel();
  if (out.size() < length) co_return std::nullopt;
  // The source chooses its own buffer sizes, so the last one may run past the requested range.
  out.truncate(length);
  co_return out;
}

}  // namespace

// Reports 0 for a missing path or a directory, so a part that does not exist yet is simply one to
// fill from offset 0.
QCoro::Task<DaemonResult<qint64>> DaemonFileService::remoteLength(QString path, Cancel shouldCancel) {
  auto call2 = stat(path, shouldCancel);
  DaemonResult<DaemonFileStatResult> r = co_await std::move(call2);
  if (!r.ok()) co_return fail(r.error());
  co_return r.value().exists && !r.value().isDir ? r.value().size : qint64(0);
}

// Repeats uploadOnce until it succeeds, is cancelled, hits a permanent error or runs out of
// attempts. Each attempt asks for the part's length afresh, so bytes stored by an earlier one are
// not sent again.
QCoro::Task<DaemonResult<void>> DaemonFileService::uploadResumable(QString target, FileProgress progress,
                                                                   UploadOpener opener, Cancel shouldCancel,
                                                                   QString partPath, qint64 total, UploadRetry onRetry) {
  for (int attempt = 1;; ++attempt) {
    if (fileCancelled(shouldCancel)) co_return fail(DaemonError::cancelledError());
    auto call3 = uploadOnce(target, progress, opener, shouldCancel, partPath, total, onRetry);
    DaemonResult<void> once = co_await std::move(call3);
    if (once.ok()) co_return once;
    const DaemonError error = once.error();
    if (error.isCancelled()) {
      // A cancelled attempt gives up its part file. The failures returned below leave it in place,
      // so a later call can resume from it.
      auto call4 = deleteQuietly(partPath);
      co_await std::move(call4);
      co_return once;
    }
    if (isPermanentFileError(error) || attempt >= kUploadAttempts) co_return once;
    // The offset -1 marks the retry of a whole attempt; chunk retries reported from uploadOnce
    // carry the chunk's real offset.
    if (onRetry) onRetry(attempt, error, -1);
    // A cancellation during the sleep keeps the part for a later upload.
    auto call5 = delayUnlessCancelled(fileRetryBackoff(kUploadRetryBase, kUploadRetryCap, attempt), shouldCancel);
    DaemonResult<void> slept = co_await std::move(call5);
    if (!slept.ok()) co_return slept;
    auto call6 = waitForConnected(client_, reconnect_, shouldCancel);
    DaemonResult<void> connected = co_await std::move(call6);
    // Only a cancellation ends the upload here. Another failure, such as a time-out, falls through
    // to the next attempt, which counts towards the limit.
    if (!connected.ok() && connected.error().isCancelled()) {
      auto call7 = deleteQuietly(partPath);
      co_await std::move(call7);
      co_return connected;
    }
  }
}

// One pass: find how much of the part can be kept, send the rest in chunks, verify the length,
// then rename. `offset` is the number of bytes known to be stored and moves only after a chunk is
// answered in full.
QCoro::Task<DaemonResult<void>> DaemonFileService::uploadOnce(QString target, FileProgress progress,
                                                              UploadOpener opener, Cancel shouldCancel,
                                                              QString partPath, qint64 total, UploadRetry onRetry) {
  std::shared_ptr<DaemonClient> client = client_;
  const auto report = [&](qint64 done) {
    if (progress) progress(done, total >= 1 ? total : done);
  };
  if (fileCancelled(shouldCancel)) co_return fail(DaemonError::cancelledError());
  auto call8 = remoteLength(partPath, shouldCancel);
  DaemonResult<qint64> length = co_await std::move(call8);
  if (!length.ok()) co_return fail(length.error());
  qint64 offset = length.value();
  // A part longer than the file cannot be a piece of it. A negative total also lands here for
  // every part length, so such an upload starts from 0.
  if (offset > total) {
    offset = 0;
  } else if (offset > 0) {
    // A part of the same name may come from another file: its tail must be ours.
    const qint64 from = std::max<qint64>(0, offset - kPartTailCompare);
    auto call9 = localBytes(opener, from, offset - from);
    const std::optional<QByteArray> mine = co_await std::move(call9);
    // Stays false when the local bytes cannot be read, which restarts the upload instead of
    // building on an unverified part.
    bool same = false;
    if (mine) {
      QByteArray theirs;
      while (theirs.size() < mine->size()) {
        const qint64 at = from + theirs.size();
        auto call10 = readRange(partPath, at, mine->size() - theirs.size(), shouldCancel);
        DaemonResult<DaemonFileReadResult> r = co_await std::move(call10);
        if (!r.ok()) co_return fail(r.error());
        if (r.value().bytes.isEmpty()) break;
        theirs += r.value().bytes;
      }
      same = theirs == *mine;
    }
    if (!same) offset = 0;
  }
  // Writes never truncate: a restart over a non-empty part would keep its stale tail.
  if (offset == 0 && length.value() > 0) {
    auto call11 = deletePath(partPath);
    DaemonResult<bool> removed = co_await std::move(call11);
    if (!removed.ok()) co_return fail(removed.error());
  }
  // The part is already complete, for example because an earlier rename failed, so only the rename
  // is left. A total of 0 is excluded, as the empty part may not exist yet and is created further
  // down.
  if (total > 0 && offset == total) {
    report(offset);
    auto call12 = rename(partPath, target);
    DaemonResult<QString> renamed = co_await std::move(call12);
    if (!renamed.ok()) co_return fail(renamed.error());
    co_return DaemonResult<void>();
  }
  report(offset);

  const std::optional<QString> route = client ? client->transportName() : std::nullopt;
  const std::optional<QString> connectionId = client ? client->connectionId() : std::nullopt;
  UploadChunkMeter::Window onWindow;
  if (route && onChunkThroughput_) {
    ChunkThroughput sink = onChunkThroughput_;
    const QString name = *route;
    // Captures copies of the callback and the route name, so the window does not depend on this
    // frame's locals.
    onWindow = [sink, name](qint64 bytes, qint64 ms) { sink(name, bytes, ms); };
  }
  UploadChunkMeter meter(onWindow, partPath, route, connectionId);
  meter.start();
  // Every attempt starts again at the smallest chunk and grows from measured speed, so a resumed
  // upload does not inherit an earlier size.
  qint64 chunkTarget = kUploadChunkMin;
  bool sent = false;

  // Sends one chunk and updates offset, chunkTarget and sent. It captures by reference across
  // suspensions, which holds because the closure is a local of uploadOnce and each returned task
  // is awaited before the frame goes on.
  const auto sendChunk = [&](QByteArray bytes) -> QCoro::Task<DaemonResult<void>> {
    if (fileCancelled(shouldCancel)) co_return fail(DaemonError::cancelledError());
    // Taken before writeAt, so time spent on retries counts into the chunk's speed.
    const Millis began = Clock::current().monotonic();
    const qint64 at = offset;
    UploadChunkMeter* m = &meter;
    auto call13 = writeAt(partPath, bytes, at, shouldCancel, [m, at, onRetry](int attempt, const DaemonError& error) {
      m->recordRetry(attempt, error.message, at);
      if (onRetry) onRetry(attempt, error, at);
    });
    DaemonResult<DaemonFileWriteResult> r = co_await std::move(call13);
    if (!r.ok()) co_return fail(r.error());
    // Fails before offset moves, leaving the next attempt to ask how much really arrived.
    if (r.value().bytesWritten != bytes.size())
      co_return fail(DaemonError::stateError(QStringLiteral("short write to ") + r.value().path));
    // An answer within the clock's millisecond counts as one: a link that fast must
    // still let the chunk grow instead of keeping it at its first size.
    const qint64 elapsed = std::max<qint64>(1, (Clock::current().monotonic() - began).count());
    meter.recordChunk(bytes.size(), chunkTarget, elapsed, at);
    chunkTarget = nextUploadChunkSize(chunkTarget, bytes.size(), elapsed);
    offset += bytes.size();
    sent = true;
    report(offset);
    if (fileCancelled(shouldCancel)) co_return fail(DaemonError::cancelledError());
    co_return DaemonResult<void>();
  };

  // Kept apart because offset advances with each chunk, while the check for an empty upload needs
  // the starting point.
  const qint64 startOffset = offset;
  std::shared_ptr<ByteSource> source = opener(startOffset);
  if (!source) {
    meter.dispose();
    co_return fail(DaemonError::stateError(QStringLiteral("cannot open the upload source")));
  }
  ChunkAccumulator pending;
  // Holds the outcome of the loop, so that every way out of it passes the same cleanup of source
  // and meter.
  DaemonResult<void> streamed;
  for (;;) {
    if (fileCancelled(shouldCancel)) {
      streamed = fail(DaemonError::cancelledError());
      break;
    }
    auto call14 = source->next();
    DaemonResult<std::optional<QByteArray>> next = co_await std::move(call14);
    if (!next.ok()) {
      streamed = fail(next.error());
      break;
    }
    if (!next.value()) {
      // The end of the source flushes what is left, which is smaller than a full chunk.
      if (pending.size() > 0) {
        auto last = sendChunk(pending.take(pending.size()));
        streamed = co_await std::move(last);
      }
      break;
    }
    if (next.value()->isEmpty()) continue;
    pending.add(std::move(*next.value()));
    // The target is read again on each turn because sendChunk may change it. With 250 bytes
    // pending and a target of 100, one chunk goes out; if the target then becomes 200, the
    // remaining 150 wait for more data.
    while (streamed.ok() && pending.size() >= chunkTarget) {
      auto chunk = sendChunk(pending.take(chunkTarget));
      streamed = co_await std::move(chunk);
    }
    if (!streamed.ok()) break;
  }
  if (!streamed.ok()) source->cancel();
  meter.dispose();
  if (!streamed.ok()) co_return streamed;

  // Nothing was sent and nothing was there before, so the part must still be created for the
  // rename to find. After a resume the part already exists.
  if (!sent && startOffset == 0) {
    auto call15 = writeEmpty(partPath, progress, total, shouldCancel);
    DaemonResult<void> created = co_await std::move(call15);
    if (!created.ok()) co_return fail(created.error());
  }
  if (fileCancelled(shouldCancel)) co_return fail(DaemonError::cancelledError());
  // Every write was answered in full, yet only a part of exactly the file's size is
  // the file: another writer may have grown or cut it. A wrong size fails this
  // attempt, and the next one resumes or restarts from the part's real length.
  if (total >= 0) {
    auto call17 = remoteLength(partPath, shouldCancel);
    DaemonResult<qint64> landed = co_await std::move(call17);
    if (!landed.ok()) co_return fail(landed.error());
    if (landed.value() != total)
      co_return fail(DaemonError::stateError(QStringLiteral("upload incomplete: the part file holds ") +
                                             QString::number(landed.value()) + QStringLiteral(" of ") +
                                             QString::number(total) + QStringLiteral(" bytes")));
  }
  // Comes last, so the target is replaced only by a part that has passed the length check whenever
  // a total is given.
  auto call16 = rename(partPath, target);
  DaemonResult<QString> renamed = co_await std::move(call16);
  if (!renamed.ok()) co_return fail(renamed.error());
  co_return DaemonResult<void>();
}

}  // namespace wendrake
