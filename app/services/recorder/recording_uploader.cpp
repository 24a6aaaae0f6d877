#include "app/services/recorder/recording_uploader.h"

#include <algorithm>

#include <QFileInfo>
#include <QUrl>

#include "app/services/hub/hub_url.h"
#include "app/services/recorder/recorder_book.h"
#include "app/services/usage/data_usage_service.h"
#include "runtime/async/spawn.h"
#include "runtime/core/gzip.h"
#include "runtime/core/log.h"
#include "runtime/net/http_client.h"

namespace wendrake {
namespace {

constexpr Millis kRecorderRetryDelays[] = {Millis(1000), Millis(2000), Millis(4000), Millis(8000), Millis(15000)};
constexpr int kRecorderMaxRetryStep = 4;

void recorderLog(const QString& text) { consoleLog(u"Recorder", text, LogLevel::debug); }

// "authorization" only when a token is known; nothing of it is ever logged.
void attachRecorderBearer(const RecorderBook& book, HttpRequest& request) {
  if (!book.accessTokenReader) return;
  std::optional<QString> token;
  try {
    token = book.accessTokenReader();
  } catch (...) {
    return;
  }
  if (token && !token->isEmpty()) request.headers.emplace_back(QByteArray("authorization"), QByteArray("Bearer " + token->toUtf8()));
}

void countRecorderBytes(UsageCategory category, qint64 sent) {
  DataUsageService::instance().recordBytes(category, 0, sent);
}

}  // namespace

Millis RecordingUploader::retryDelay(int step) {
  return kRecorderRetryDelays[std::clamp(step, 0, kRecorderMaxRetryStep)];
}

QCoro::Task<std::optional<QString>> RecordingUploader::resolveHubBaseUrl() {
  if (!book_.hubUrlReader) co_return std::nullopt;
  std::optional<QString> address;
  try {
    address = co_await book_.hubUrlReader();
  } catch (...) {
    co_return std::nullopt;
  }
  if (!address || address->trimmed().isEmpty()) co_return std::nullopt;
  const QString base = hubHttpBase(address->trimmed());
  if (base.isEmpty()) co_return std::nullopt;
  co_return base;
}

QCoro::Task<bool> RecordingUploader::postJson(QString url, Json body) {
  try {
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(url);
    attachRecorderBearer(book_, request);
    request.headers.emplace_back(QByteArray("content-type"), QByteArray("application/json; charset=utf-8"));
    request.headers.emplace_back(QByteArray("content-encoding"), QByteArray("gzip"));
    request.body = gzipCompress(json::dumpBytes(body), kGzipDefaultLevel);
    request.connectTimeout = kJsonTimeout;
    request.responseTimeout = kJsonTimeout;
    countRecorderBytes(UsageCategory::recordingEvents, request.body.size());
    HttpClient client;
    const auto result = co_await client.send(std::move(request));
    if (result) co_return true;
    if (result.error().kind != HttpError::Kind::status) {
      recorderLog(QStringLiteral("Recorder POST failed: ") + result.error().describe());
    }
    co_return false;
  } catch (const std::exception& e) {
    recorderLog(QStringLiteral("Recorder POST failed: ") + QString::fromUtf8(e.what()));
    co_return false;
  }
}

void RecordingUploader::announce(const Json& startMetadata) {
  spawn(
      [](RecordingUploader* self, Json body) -> QCoro::Task<void> {
        const auto base = co_await self->resolveHubBaseUrl();
        if (!base) co_return;
        spawn(self->postJson(*base + QStringLiteral("/recordings"), std::move(body)), "recording announce");
      }(this, startMetadata),
      "recording announce");
}

QCoro::Task<void> RecordingUploader::uploadBatch(std::vector<std::shared_ptr<const RecordingEvent>> batch) {
  if (batch.empty() || !book_.uploadsEnabled || !book_.recordingId) co_return;
  const QString id = *book_.recordingId;
  const auto base = co_await resolveHubBaseUrl();
  if (!base) co_return;
  Json events = Json::array();
  const TypedText mode = book_.textMode();
  for (const auto& event : batch) events.push_back(event->toUploadJson(mode));
  Json body = Json::object();
  body["events"] = std::move(events);
  const bool ok = co_await postJson(*base + QStringLiteral("/recordings/") + id + QStringLiteral("/events"), std::move(body));
  if (ok) {
    book_.retryStep = 0;
  } else {
    book_.uploadBatch.insert(book_.uploadBatch.begin(), batch.begin(), batch.end());
    while (book_.uploadBatch.size() > SessionRecorder::kMaxKeptEvents) book_.uploadBatch.pop_front();
    scheduleRetry();
  }
  spawn(drainPendingAudio(), "recording audio drain");
}

void RecordingUploader::scheduleRetry() {
  if (!book_.uploadsEnabled) return;
  retryTimer_.stop();
  const Millis wait = retryDelay(book_.retryStep);
  book_.retryStep = std::min(book_.retryStep + 1, kRecorderMaxRetryStep);
  retryTimer_.start(wait, [this] {
    if (book_.flushSoon) book_.flushSoon();
  });
}

void RecordingUploader::queueAudio(PendingAudio audio) {
  book_.pendingAudio.push_back(std::move(audio));
  spawn(drainPendingAudio(), "recording audio drain");
}

QCoro::Task<void> RecordingUploader::finish(QString recordingId, Json finishBody) {
  const auto base = co_await resolveHubBaseUrl();
  if (!base) co_return;
  (void)co_await postJson(*base + QStringLiteral("/recordings/") + recordingId + QStringLiteral("/finish"),
                          std::move(finishBody));
  co_await uploadPendingAudio(*base);
}

QCoro::Task<void> RecordingUploader::drainPendingAudio() {
  if (!book_.uploadsEnabled || book_.drainingAudio || book_.pendingAudio.empty()) co_return;
  const auto base = co_await resolveHubBaseUrl();
  if (!base || book_.drainingAudio) co_return;
  book_.drainingAudio = true;
  try {
    co_await uploadPendingAudio(*base);
  } catch (const std::exception& e) {
    recorderLog(QStringLiteral("Audio drain crashed: ") + QString::fromUtf8(e.what()));
  }
  book_.drainingAudio = false;
}

RecordingUploader::MultipartFrame RecordingUploader::multipartFrame(const QString& fileName, const Json& metadata,
                                                                    qint64 nowMs) {
  MultipartFrame frame;
  frame.boundary = QByteArray(kBoundaryPrefix) + QByteArray::number(nowMs);
  Json meta = Json::object();
  meta["file_name"] = fileName.toStdString();
  if (metadata.is_object()) {
    for (auto it = metadata.begin(); it != metadata.end(); ++it) meta[it.key()] = it.value();
  }
  const QByteArray crlf = "\r\n";
  frame.prefix = "--" + frame.boundary + crlf + "Content-Disposition: form-data; name=\"metadata\"" + crlf + crlf +
                 json::dumpBytes(meta) + crlf + "--" + frame.boundary + crlf +
                 "Content-Disposition: form-data; name=\"audio\"; filename=\"" + fileName.toUtf8() + "\"" + crlf +
                 "Content-Type: audio/wav" + crlf + crlf;
  frame.suffix = crlf + "--" + frame.boundary + "--" + crlf;
  return frame;
}

QCoro::Task<void> RecordingUploader::uploadPendingAudio(QString base) {
  if (book_.pendingAudio.empty()) co_return;
  std::vector<PendingAudio> taken = std::move(book_.pendingAudio);
  book_.pendingAudio.clear();
  std::vector<PendingAudio> kept;
  ++inFlight_;
  for (auto& entry : taken) {
    const QFileInfo info(entry.path);
    if (!info.exists() || !info.isFile()) continue;
    try {
      const QString fileName = entry.path.section(QLatin1Char('/'), -1);
      const MultipartFrame frame = multipartFrame(fileName, entry.metadata, Clock::current().wallMillis());
      HttpRequest request;
      request.method = "POST";
      request.url = QUrl(base + QStringLiteral("/recordings/") + entry.recordingId + QStringLiteral("/audio"));
      attachRecorderBearer(book_, request);
      request.headers.emplace_back(QByteArray("content-type"), QByteArray("multipart/form-data; boundary=" + frame.boundary));
      request.fileBody = HttpFileBody{frame.prefix, entry.path, frame.suffix};
      request.connectTimeout = kAudioTimeout;
      request.responseTimeout = kAudioTimeout;
      countRecorderBytes(UsageCategory::recordingAudio, frame.prefix.size() + info.size() + frame.suffix.size());
      HttpClient client;
      const auto result = co_await client.send(std::move(request));
      if (result) {
        QFile::remove(entry.path);
      } else if (result.error().kind == HttpError::Kind::status) {
        recorderLog(QStringLiteral("Audio upload failed: %1").arg(result.error().status));
        kept.push_back(std::move(entry));
      } else {
        recorderLog(QStringLiteral("Audio upload error: ") + result.error().describe());
        kept.push_back(std::move(entry));
      }
    } catch (const std::exception& e) {
      recorderLog(QStringLiteral("Audio upload error: ") + QString::fromUtf8(e.what()));
      kept.push_back(std::move(entry));
    }
  }
  --inFlight_;
  for (auto& entry : kept) book_.pendingAudio.push_back(std::move(entry));
}

}  // namespace wendrake
