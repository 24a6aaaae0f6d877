// Batch recovery: the whole spooled dictation uploaded as one WAV file to the
// ranked batch URLs, the answer offered as the final.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "asr_client/src/asr_engine.h"
#include "asr_client/src/batch_upload.h"
#include "runtime/async/spawn.h"

namespace wendrake::asr {

void AsrEngine::enterBatchRecovery(const QString& reason) {
  // The local pointer keeps the session alive and is handed to the task, which compares it with
  // the member to notice a change of dictation.
  const std::shared_ptr<DictationSession> s = session;
  if (!s) return;
  // Ownership is claimed before the timer or flags are touched, so a refused call leaves the
  // engine as it was.
  if (!s->takeRecoveryOwnership()) return;
  recoveryDeadline.stop();
  awaitingFinal = false;
  Json ctx = {{"reason", reason.toStdString()},
              {"session_id", s->sessionId().toStdString()},
              {"stop_id", s->stopId() ? Json(s->stopId()->toStdString()) : Json()},
              {"final_captured_seq", frontierJson()},
              {"bytes", bufferedBytes()},
              {"audio_ms", audioMillis(bufferedBytes())}};
  if (activeEndpoint) ctx["failed_ep"] = activeEndpoint->label.toStdString();
  log("warn", "asr.capture", "batch_recovery_owned", std::move(ctx));
  spawn(runBatchRecovery(s, activeEndpoint, reason), "speech batch recovery");
}

// The arguments are taken by value because the task goes on after its caller has returned;
// references could dangle across a co_await.
QCoro::Task<void> AsrEngine::runBatchRecovery(std::shared_ptr<DictationSession> s, std::optional<AsrEndpoint> failed,
                                              QString reason) {
  // The token is taken before the first wait, while the engine certainly exists.
  const AliveToken token = alive.token();
  s->setTransportState(TransportState::closed);
  cancelNoPartialFailoverWatchdog();
  co_await closeWebSocketQuietly();
  // The engine may be gone after a wait, so the token is tested before the member session is read.
  // A different session means this recovery no longer concerns the current dictation.
  if (!token || session != s) co_return;
  if (!s->frontierFrozen() && frontierWait) {
    // Still capturing: the upload waits for the user's stop so that it covers the
    // whole dictation (cleanup also ends the wait).
    Future<void> frozen = frontierWait->future();
    co_await frozen;
    if (!token || session != s) co_return;
  }
  // The clock starts after the wait for the stop, so the duration passed to offerFinal covers the
  // export and uploads, not the time spent speaking.
  const Millis began = now();
  std::optional<QString> transcript;
  try {
    transcript = co_await httpFallbackTranscribe(failed);
  } catch (const std::exception& e) {
    // A failure does not end the task: transcript stays empty and goes on to offerFinal. The token
    // guards the log, which belongs to the engine.
    if (token) {
      log("warn", "asr.batch", "recovery_failed",
          {{"session_id", s->sessionId().toStdString()}, {"error", std::string(e.what())}});
    }
  }
  if (!token || session != s) co_return;
  const std::optional<std::int64_t> frontier =
      s->finalCapturedSeq() ? std::optional<std::int64_t>(std::int64_t(*s->finalCapturedSeq())) : std::nullopt;
  // A missing transcript is offered as empty text, so failed uploads and empty answers pass
  // through the same arbitration as a real final.
  const FinalArbitration result = offerFinal(s, frontier, s->sessionId(), FinalizationOwner::batch, s->stopId(),
                                             transcript.value_or(QString()), (now() - began).count());
  // No rejection means the final was accepted and the work is done. Otherwise the session is
  // marked blocked and the audio saved before the callback hears of it.
  if (!result.rejection) co_return;
  s->markRecoveryBlocked();
  log("error", "asr.capture", "recovery_blocked",
      {{"session_id", s->sessionId().toStdString()},
       {"stop_id", s->stopId() ? Json(s->stopId()->toStdString()) : Json()},
       {"reason", reason.toStdString()},
       {"rejection", name(*result.rejection)},
       {"last_partial_chars", partialText.size()},
       {"audio_ms", audioMillis(bufferedBytes())}});
  saveAudio();
  if (callbacks.onRecoveryBlocked) callbacks.onRecoveryBlocked(reason);
}

QCoro::Task<std::optional<QString>> AsrEngine::httpFallbackTranscribe(std::optional<AsrEndpoint> failed) {
  const AliveToken token = alive.token();
  if (!spool || spool->spooledBytes() == 0) co_return std::nullopt;
  // The WAV lies beside the spool file with a name ending in ".pcm.wav". A copy left behind in the
  // "asr_spool" folder therefore falls under sweepOrphans once it is old enough.
  const QString wav = spool->filePath() + QStringLiteral(".wav");
  std::optional<QString> transcript;
  try {
    if (writeSpoolWav(*spool, wav, true)) {
      console(QStringLiteral("HTTP fallback: sending %1 bytes").arg(QFileInfo(wav).size()));
      std::vector<AsrEndpoint> order;
      // The endpoint that failed is held back and tried last: with A, B, C ranked and A failed,
      // the order becomes B, C, A. It is appended even if the ranking leaves it out.
      for (AsrEndpoint& e : ranked(std::nullopt)) {
        if (!failed || !(e == *failed)) order.push_back(std::move(e));
      }
      if (failed) order.push_back(*failed);
      // Copied once, so that all attempts send the same context even if the member changes during
      // an upload.
      const std::optional<QString> ctx = context;
      for (const AsrEndpoint& e : order) {
        // Uploads run one after another. No transcript leads to the next endpoint, while an empty
        // string is still an answer and ends the loop.
        transcript = co_await httpBatchOn(e, wav, ctx);
        // Leaving the loop instead of returning lets the WAV be removed below, which needs just
        // the local path and not the engine.
        if (!token) break;
        if (transcript) break;
      }
    }
  } catch (...) {
    // The file must go on the error path as well, before the exception reaches runBatchRecovery.
    QFile::remove(wav);
    throw;
  }
  QFile::remove(wav);
  co_return transcript;
}

QCoro::Task<std::optional<QString>> AsrEngine::httpBatchOn(AsrEndpoint e, QString wavPath,
                                                           std::optional<QString> ctx) {
  const AliveToken token = alive.token();
  // The same boundary must appear in the body parts and in the Content-Type header, or the server
  // cannot split the form.
  const QByteArray boundary = QByteArrayLiteral("wendrake-asr-") + QByteArray::number(Clock::current().wallMillis());
  const BatchUploadBody parts = batchUploadParts(boundary, ctx.value_or(QString()));
  const qint64 fileBytes = QFileInfo(wavPath).size();
  // The sum covers the form text around the file as well: 32000 bytes of audio make a 32044-byte
  // file, plus prefix and suffix. It is reported through onBytesSent before the upload begins, so
  // failed attempts count too.
  const qint64 contentLength = parts.prefix.size() + fileBytes + parts.suffix.size();
  HttpRequest request;
  request.method = "POST";
  request.url = e.batchUrl;
  request.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
  // The body names the file by path, so the WAV has to stay in place until send finishes;
  // httpFallbackTranscribe removes it after its loop.
  request.fileBody = HttpFileBody{.prefix = parts.prefix, .path = wavPath, .suffix = parts.suffix};
  request.connectionTimeout = kBatchConnectionTimeout;
  request.connectTimeout = Millis(0);
  request.answerTimeout = kBatchAnswerTimeout;
  request.responseTimeout = Millis(0);
  request.usageTag = QStringLiteral("asr_batch");
  if (callbacks.onBytesSent) callbacks.onBytesSent(contentLength);
  log("info", "asr.batch", "http_batch_begin",
      {{"ep", e.label.toStdString()}, {"bytes", fileBytes}, {"has_context", ctx && !ctx->isEmpty()}});
  auto result = co_await http.send(std::move(request));
  if (!token) co_return std::nullopt;
  QString error;
  if (result) {
    const std::optional<Json>& body = result.value().json();
    if (!body || !body->is_object()) {
      error = QStringLiteral("answer is not a JSON object");
    } else {
      const Json* text = json::member(*body, "text");
      // An absent or null "text" is not an error: the endpoint still counts as working. Another
      // type, such as a number, is treated as a failed answer.
      if (text && !text->is_null() && !text->is_string()) {
        error = QStringLiteral("\"text\" is not a string");
      } else {
        const std::optional<QString> transcript = json::readQString(*body, "text");
        // The endpoint that answered becomes the active one, replacing the one recovery started
        // with.
        activeEndpoint = e;
        recordEndpointSuccess(e);
        log("info", "asr.batch", "http_batch_ok",
            {{"ep", e.label.toStdString()}, {"chars", transcript ? transcript->trimmed().size() : 0}});
        co_return transcript;
      }
    }
  } else if (result.error().kind == HttpError::Kind::status) {
    const int status = result.error().status;
    log("warn", "asr.batch", "http_batch_status", {{"ep", e.label.toStdString()}, {"status", status}});
    const QString reason = QStringLiteral("http_batch_status:%1").arg(status);
    // A 401 or 403 from the regional relay is handled as a rejected capability, not as a path
    // failure. A 500 from there, or a 401 from another route, is recorded against the path.
    if ((status == 401 || status == 403) && e.route == u"regional_relay") {
      handleCapabilityRejected(e, reason);
    } else {
      recordAsrPathFailure(e, reason);
    }
    console(QStringLiteral("HTTP fallback on %1 returned %2").arg(e.label).arg(status));
    co_return std::nullopt;
  } else {
    error = result.error().describe();
  }
  // Unusable answers and failures without an HTTP status meet here; status errors have already
  // returned above.
  log("warn", "asr.batch", "http_batch_failed", {{"ep", e.label.toStdString()}, {"error", error.toStdString()}});
  recordAsrPathFailure(e, QStringLiteral("http_batch_failed:") + error);
  console(QStringLiteral("HTTP fallback on %1 failed: %2").arg(e.label, error));
  co_return std::nullopt;
}

}  // namespace wendrake::asr
