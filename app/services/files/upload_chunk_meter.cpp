#include "app/services/files/upload_chunk_meter.h"

#include <algorithm>

#include "app/services/diagnostics/phone_diagnostic_log.h"

namespace wendrake {

namespace {
constexpr Millis kStallCheck{2000};
constexpr qint64 kStallAfterMs = 10000;
constexpr std::size_t kWindowChunks = 8;
constexpr qint64 kWindowMs = 3000;
}  // namespace

UploadChunkMeter::UploadChunkMeter(Window onWindow, QString path, std::optional<QString> route,
                                   std::optional<QString> connectionId, LineSink sink)
    : onWindow_(std::move(onWindow)),
      path_(std::move(path)),
      route_(std::move(route)),
      connectionId_(std::move(connectionId)),
      sink_(std::move(sink)),
      started_(Clock::current().monotonic()) {}

UploadChunkMeter::~UploadChunkMeter() { stallTimer_.stop(); }

qint64 UploadChunkMeter::now() const { return (Clock::current().monotonic() - started_).count(); }

Json UploadChunkMeter::base() const {
  Json ctx = Json::object();
  ctx["path"] = path_.toStdString();
  ctx["route"] = route_ ? Json(route_->toStdString()) : Json();
  ctx["conn_id"] = connectionId_ ? Json(connectionId_->toStdString()) : Json();
  return ctx;
}

void UploadChunkMeter::line(const QString& message, Json ctx) const {
  if (sink_) {
    sink_(QStringLiteral("upload"), message, ctx);
  } else {
    PhoneDiagnosticLog::instance().add(QStringLiteral("upload"), message, ctx);
  }
}

void UploadChunkMeter::start() {
  lastChunkMs_ = now();
  windowStartMs_ = lastChunkMs_;
  stallTimer_.startPeriodic(kStallCheck, [this] { checkStall(); });
}

void UploadChunkMeter::checkStall() {
  const qint64 t = now();
  if (t - lastChunkMs_ < kStallAfterMs) return;
  if (lastStallMs_ && t - *lastStallMs_ < kStallAfterMs) return;
  lastStallMs_ = t;
  Json ctx = base();
  ctx["offset"] = lastEndOffset_;
  ctx["waited_ms"] = t - lastChunkMs_;
  line(QStringLiteral("stalled"), std::move(ctx));
}

void UploadChunkMeter::recordChunk(qint64 bytes, qint64 chunkTarget, qint64 elapsedMs, qint64 offset) {
  chunkTarget_ = chunkTarget;
  if (windowStartOffset_ == -1) {
    windowStartOffset_ = offset;
    windowStartMs_ = now();
  }
  lastEndOffset_ = offset + bytes;
  windowBytes_ += bytes;
  durations_.push_back(elapsedMs);
  lastChunkMs_ = now();
  if (durations_.size() >= kWindowChunks || now() - windowStartMs_ >= kWindowMs) flush();
}

void UploadChunkMeter::recordRetry(int attempt, const QString& error, qint64 offset) {
  ++windowRetries_;
  Json ctx = base();
  ctx["offset"] = offset;
  ctx["attempt"] = attempt;
  ctx["error"] = error.toStdString();
  line(QStringLiteral("chunk_retry"), std::move(ctx));
}

void UploadChunkMeter::flush() {
  if (durations_.empty() && windowRetries_ == 0) return;
  std::vector<qint64> sorted = durations_;
  std::sort(sorted.begin(), sorted.end());
  const qint64 elapsed = now() - windowStartMs_;
  Json ctx = base();
  ctx["from_offset"] = windowStartOffset_ == -1 ? lastEndOffset_ : windowStartOffset_;
  ctx["to_offset"] = lastEndOffset_;
  ctx["bytes"] = windowBytes_;
  ctx["chunks"] = static_cast<qint64>(durations_.size());
  ctx["elapsed_ms"] = elapsed;
  ctx["p50_ms"] = sorted.empty() ? Json() : Json(sorted[sorted.size() / 2]);
  ctx["max_ms"] = sorted.empty() ? Json() : Json(sorted.back());
  ctx["retries"] = windowRetries_;
  ctx["chunk_target"] = chunkTarget_;
  line(QStringLiteral("chunk_window"), std::move(ctx));
  const qint64 bytes = windowBytes_;
  durations_.clear();
  windowBytes_ = 0;
  windowRetries_ = 0;
  windowStartOffset_ = -1;
  windowStartMs_ = now();
  if (bytes > 0 && elapsed > 0 && onWindow_) onWindow_(bytes, elapsed);
}

void UploadChunkMeter::dispose() {
  if (disposed_) return;
  disposed_ = true;
  flush();
  stallTimer_.stop();
}

}  // namespace wendrake
