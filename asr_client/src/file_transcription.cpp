// Transcribing a WAV file saved earlier through the ranked batch URLs.
#include <QFileInfo>

#include "asr_client/src/asr_engine.h"

namespace wendrake::asr {

// Failures come back as an empty optional: a missing or empty file is logged as a warning, and a
// standard exception is caught and logged.
QCoro::Task<std::optional<QString>> AsrEngine::transcribeFile(QString path, std::optional<QString> ctx) {
  const AliveToken token = alive.token();
  const QFileInfo info(path);
  // Only the file name goes into the log, not the folder it lies in.
  const Json name = info.fileName().toStdString();
  if (!info.exists() || !info.isFile()) {
    log("warn", "asr.batch", "file_missing", {{"path", name}});
    co_return std::nullopt;
  }
  if (info.size() == 0) {
    log("warn", "asr.batch", "file_empty", {{"path", name}});
    co_return std::nullopt;
  }
  log("info", "asr.batch", "transcribe_file_begin",
      {{"path", name}, {"bytes", info.size()}, {"has_context", ctx && !ctx->isEmpty()}});
  try {
    co_return co_await transcribeWavFile(path, ctx);
  } catch (const std::exception& e) {
    // Logging uses the engine, which may have been destroyed during the await.
    if (token) {
      log("error", "asr.batch", "transcribe_file_failed", {{"error", std::string(e.what())}});
      console(QStringLiteral("Transcribe file failed: ") + QString::fromUtf8(e.what()));
    }
  }
  co_return std::nullopt;
}

// Tries the endpoints one at a time in ranked order, and the first one that returns a value wins,
// even if its text is empty.
QCoro::Task<std::optional<QString>> AsrEngine::transcribeWavFile(QString path, std::optional<QString> ctx) {
  const AliveToken token = alive.token();
  // The loop holds its own ranked list, so a change of endpoints during an await does not disturb
  // it.
  for (const AsrEndpoint& e : ranked(std::nullopt)) {
    const std::optional<QString> text = co_await httpBatchOn(e, path, ctx);
    if (!token) co_return std::nullopt;
    if (text) {
      log("info", "asr.batch", "transcribe_batch_done",
          {{"ep", e.label.toStdString()}, {"chars", text->trimmed().size()}});
      co_return text;
    }
  }
  // A second pass is worth making only if a capability refresh is still running after the first.
  if (!capabilityRefresh) co_return std::nullopt;
  (void)co_await waitFor(*capabilityRefresh, kRefreshWait);
  if (!token) co_return std::nullopt;
  log("info", "asr.batch", "transcribe_retry_after_refresh", {{"bytes", QFileInfo(path).size()}});
  // Ranked afresh, because the refresh may have changed the routes; the wait's result is ignored,
  // so this pass also runs after a timeout.
  for (const AsrEndpoint& e : ranked(std::nullopt)) {
    const std::optional<QString> text = co_await httpBatchOn(e, path, ctx);
    if (!token) co_return std::nullopt;
    if (text) {
      log("info", "asr.batch", "transcribe_batch_done",
          {{"ep", e.label.toStdString()}, {"chars", text->trimmed().size()}, {"after_refresh", true}});
      co_return text;
    }
  }
  co_return std::nullopt;
}

}  // namespace wendrake::asr
