#pragma once
// What one upload attempt reports about its chunks: windows of up to 8 chunks or
// 3 s ("chunk_window" with the median and worst chunk time), each chunk retry
// ("chunk_retry") and stalls of 10 s without a chunk ("stalled", checked every 2 s),
// all as diagnostic lines of the source "upload"; each flushed window's bytes and
// time also go to the window callback. Times are on the runtime clock.

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/json/json.h"

namespace wendrake {

class UploadChunkMeter {
 public:
  using Window = std::function<void(qint64 bytes, qint64 elapsedMs)>;
  using LineSink = std::function<void(const QString& source, const QString& message, const Json& ctx)>;

  // Without a sink the lines go to the phone diagnostic log.
  UploadChunkMeter(Window onWindow, QString path, std::optional<QString> route, std::optional<QString> connectionId,
                   LineSink sink = {});
  ~UploadChunkMeter();
  UploadChunkMeter(const UploadChunkMeter&) = delete;
  UploadChunkMeter& operator=(const UploadChunkMeter&) = delete;

  void start();
  void recordChunk(qint64 bytes, qint64 chunkTarget, qint64 elapsedMs, qint64 offset);
  void recordRetry(int attempt, const QString& error, qint64 offset);
  void flush();
  // Flushes and stops the stall check; later calls do nothing.
  void dispose();

 private:
  qint64 now() const;
  Json base() const;
  void checkStall();
  void line(const QString& message, Json ctx) const;

  Window onWindow_;
  QString path_;
  std::optional<QString> route_;
  std::optional<QString> connectionId_;
  LineSink sink_;
  Millis started_;
  std::vector<qint64> durations_;
  qint64 windowBytes_ = 0;
  int windowRetries_ = 0;
  qint64 windowStartOffset_ = -1;
  qint64 lastEndOffset_ = 0;
  qint64 windowStartMs_ = 0;
  qint64 lastChunkMs_ = 0;
  std::optional<qint64> lastStallMs_;
  qint64 chunkTarget_ = 0;
  Timer stallTimer_;
  bool disposed_ = false;
};

}  // namespace wendrake
