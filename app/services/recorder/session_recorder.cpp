#include "app/services/recorder/session_recorder.h"

#include <stdexcept>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/recorder/recorder_book.h"
#include "app/services/version_info.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace {

void recorderDevLog(const QString& text) { consoleLog(u"Recorder", text, LogLevel::debug); }

bool recorderSwitchOn() { return DiagnosticLoggingConfig::instance().enabled(); }

qint64 recorderNowMicros() { return Clock::current().wallMicros(); }

// UTC ISO-8601 with milliseconds, and microseconds when they are not zero.
std::string recorderIsoUtc(qint64 micros) {
  const qint64 ms = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
  const int subMicros = static_cast<int>(micros - ms * 1000);
  QString text = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  if (subMicros != 0) text += QStringLiteral("%1").arg(subMicros, 3, 10, QLatin1Char('0'));
  return (text + QLatin1Char('Z')).toStdString();
}

// Recordings may hold what was typed and said: only the owner may enter them.
bool makeOwnerOnlyPath(const QString& path) { return AppFolders::makeOwnerOnlyFolder(path); }

bool writeRecorderJsonFile(const QString& path, const Json& value, qint64* written) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = json::dumpBytes(value);
  if (file.write(bytes) != bytes.size()) return false;
  if (!file.commit()) return false;
  AppFolders::makeOwnerOnlyFile(path);
  if (written) *written = bytes.size();
  return true;
}

// A saved dictation's metadata as a form may carry it: its "recognized_text" is
// dictated text, so unless captured only its length and kind, as for typed text.
Json recorderAudioMetadata(const Json& metadata, TypedText mode) {
  Json out = Json::object();
  if (!metadata.is_object()) return out;
  for (auto it = metadata.begin(); it != metadata.end(); ++it) {
    if (it.key() == "recognized_text" && it.value().is_string() && mode == TypedText::redacted) {
      const QString text = QString::fromStdString(it.value().get<std::string>());
      out["recognized_text_length"] = static_cast<qint64>(text.toUcs4().size());
      out["recognized_text_kind"] = json::toStd(typedTextKind(text));
    } else {
      out[it.key()] = it.value();
    }
  }
  return out;
}

// The diagnostic sampling windows of the hot event types.
std::optional<qint64> recorderDiagnosticWindowMs(const QString& type) {
  if (type == QLatin1String("ui.scroll") || type == QLatin1String("input.asr.partial")) return 2000;
  if (type == QLatin1String("state.attention")) return 5000;
  return std::nullopt;
}

// Keeps `running` up while a piece of background work runs, for the tests' settle.
QCoro::Task<void> countedRecorderWork(RecorderBook& book, QCoro::Task<void> task) {
  ++book.running;
  try {
    co_await std::move(task);
  } catch (...) {
    --book.running;
    throw;
  }
  --book.running;
}

}  // namespace

QString recorderStateName(RecorderState state) {
  return state == RecorderState::recording ? QStringLiteral("recording") : QStringLiteral("idle");
}

SessionRecorder& SessionRecorder::instance() {
  static SessionRecorder* recorder = new SessionRecorder;  // lives for the process
  return *recorder;
}

SessionRecorder::SessionRecorder() : book_(std::make_unique<RecorderBook>()) {
  book_->toggle = DiagnosticLoggingConfig::instance().listen([this](bool on) { _handleLoggingToggle(on); });
  book_->flushSoon = [this] { spawn(countedRecorderWork(*book_, _flushSafe()), "recorder flush"); };
}

SessionRecorder::~SessionRecorder() = default;

QString SessionRecorder::recordingsRoot() { return AppFolders::applicationSupport() + QStringLiteral("/sessions/active"); }

QString SessionRecorder::_recordingDir() const {
  return recordingsRoot() + QLatin1Char('/') + book_->recordingId.value_or(QString());
}

RecorderState SessionRecorder::state() const { return book_->state; }
std::optional<QString> SessionRecorder::activeRecordingId() const { return book_->recordingId; }
void SessionRecorder::setUploadsEnabled(bool on) { book_->uploadsEnabled = on; }
bool SessionRecorder::uploadsEnabled() const { return book_->uploadsEnabled; }
void SessionRecorder::setHubUrlReader(std::function<QCoro::Task<std::optional<QString>>()> reader) {
  book_->hubUrlReader = std::move(reader);
}
void SessionRecorder::setAccessTokenReader(std::function<std::optional<QString>()> reader) {
  book_->accessTokenReader = std::move(reader);
}
void SessionRecorder::setCaptureInputText(bool on) { book_->captureInputText = on; }

void SessionRecorder::_setState(RecorderState state) { book_->state = state; }

QCoro::Task<void> SessionRecorder::startRecording(QString connectionId, std::optional<QString> paneId,
                                                  std::optional<QString> sessionName) {
  if (!recorderSwitchOn()) co_return;
  RecorderBook& b = *book_;
  if (b.state == RecorderState::recording) co_await stopRecording();

  const qint64 startMicros = recorderNowMicros();
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
  b.eventCounts.clear();
  b.uploadBatch.clear();

  Json meta = Json::object();
  meta["id"] = id.toStdString();
  meta["started_at"] = recorderIsoUtc(startMicros);
  meta["connection_id"] = connectionId.toStdString();
  meta["session_name"] = json::textOrNull(sessionName);
  meta["initial_pane_id"] = json::textOrNull(paneId);
  meta["app_version"] = VersionInfo::versionWithBuild().toStdString();
  meta["device_info"] = nullptr;

  const QString root = recordingsRoot();
  const QString dir = root + QLatin1Char('/') + id;
  if (!makeOwnerOnlyPath(root) || !makeOwnerOnlyPath(dir)) {
    throw std::runtime_error(("cannot create the recording folder " + dir).toStdString());
  }
  qint64 written = 0;
  if (!writeRecorderJsonFile(dir + QStringLiteral("/metadata.json"), meta, &written)) {
    throw std::runtime_error("cannot write the recording metadata");
  }
  b.recordingId = id;
  b.startMicros = startMicros;
  b.store.markStale();
  b.store.noteWritten(written);

  b.writer = std::make_unique<RecordingDiskWriter>(
      dir + QStringLiteral("/timeline.jsonl"), [this] { return book_->textMode(); },
      [this](qint64 bytes) { book_->store.noteWritten(bytes); });
  b.writer->start();

  if (b.uploadsEnabled) b.uploader.announce(meta);
  _setState(RecorderState::recording);
  emit(SessionStartEvent(recorderNowMicros(), connectionId, sessionName, paneId));
  b.flushTimer.startPeriodic(kFlushInterval, [this] { book_->flushSoon(); });
  recorderDevLog(QStringLiteral("Recording started: ") + id);
}

void SessionRecorder::emit(std::shared_ptr<const RecordingEvent> event) {
  RecorderBook& b = *book_;
  if (!event || b.state != RecorderState::recording || !recorderSwitchOn()) return;
  b.eventCounts.add(event->type());
  b.uploadBatch.push_back(event);
  if (b.writer) b.writer->write(event);
  if (auto ctx = _diagnosticContextFor(*event)) {
    PhoneDiagnosticLog::instance().add(QStringLiteral("recorder"), event->type(), *ctx);
  }
  if (b.uploadBatch.size() >= kBatchFlushEvents) b.flushSoon();
}

std::optional<Json> SessionRecorder::_diagnosticContextFor(const RecordingEvent& event) {
  // The phone log leaves the device on the hub's pull: it never carries typed text.
  const auto window = recorderDiagnosticWindowMs(event.type());
  if (!window) return event.toUploadJson(TypedText::redacted);
  const qint64 now = Clock::current().wallMillis();
  RecorderThrottle& t = book_->throttles[event.type()];
  if (t.lastMs != 0 && now - t.lastMs < *window) {
    ++t.suppressed;
    return std::nullopt;
  }
  Json ctx = event.toUploadJson(TypedText::redacted);
  if (t.suppressed > 0) {
    ctx["suppressed_count"] = t.suppressed;
    ctx["sample_window_ms"] = now - t.lastMs;
    t.suppressed = 0;
  }
  t.lastMs = now;
  return ctx;
}

QCoro::Task<void> SessionRecorder::_flushSafe(bool force) {
  RecorderBook& b = *book_;
  if (b.flushing && !force) co_return;
  if (b.uploadBatch.empty() && !force) co_return;
  while (b.flushing) co_await delay(Millis(0));
  b.flushing = true;
  try {
    co_await _flushOnce();
  } catch (const std::exception& e) {
    recorderDevLog(QStringLiteral("Recorder flush crashed: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    recorderDevLog(QStringLiteral("Recorder flush crashed: unknown error"));
  }
  b.flushing = false;
}

QCoro::Task<void> SessionRecorder::_flushOnce() {
  RecorderBook& b = *book_;
  std::vector<std::shared_ptr<const RecordingEvent>> batch(b.uploadBatch.begin(), b.uploadBatch.end());
  b.uploadBatch.clear();
  if (b.writer) co_await b.writer->flush();
  b.store.enforceCap(recordingsRoot(), b.state == RecorderState::recording ? b.recordingId : std::nullopt);
  co_await b.uploader.uploadBatch(std::move(batch));
}

QCoro::Task<std::optional<QString>> SessionRecorder::allocateAudioPath(QString fileName) {
  if (!recorderSwitchOn() || !book_->recordingId || book_->state != RecorderState::recording) co_return std::nullopt;
  const QString audio = _recordingDir() + QStringLiteral("/audio");
  if (!makeOwnerOnlyPath(audio)) co_return std::nullopt;
  co_return audio + QLatin1Char('/') + fileName;
}

void SessionRecorder::registerAudioFile(const QString& path, const Json& metadata) {
  RecorderBook& b = *book_;
  if (!recorderSwitchOn() || !b.recordingId) return;
  AppFolders::makeOwnerOnlyFile(path);
  Json ctx = Json::object();
  ctx["recording_id"] = b.recordingId->toStdString();
  ctx["path"] = path.toStdString();
  // The phone log never carries typed text, dictated or not.
  const Json logged = recorderAudioMetadata(metadata, TypedText::redacted);
  for (auto it = logged.begin(); it != logged.end(); ++it) ctx[it.key()] = it.value();
  PhoneDiagnosticLog::instance().add(QStringLiteral("recorder"), QStringLiteral("audio_saved"), ctx);
  if (b.uploadsEnabled) {
    b.uploader.queueAudio(PendingAudio{*b.recordingId, path, recorderAudioMetadata(metadata, b.textMode())});
  }
  b.store.markStale();
  b.store.enforceCap(recordingsRoot(), b.recordingId);
}

QCoro::Task<void> SessionRecorder::stopRecording() {
  RecorderBook& b = *book_;
  if (b.state != RecorderState::recording) co_return;
  const QString id = b.recordingId.value_or(QString());
  const QString dir = _recordingDir();
  b.flushTimer.stop();
  b.uploader.cancelRetry();
  const qint64 now = recorderNowMicros();
  const qint64 durationMs = b.startMicros ? (now - *b.startMicros) / 1000 : 0;
  emit(SessionEndEvent(now, durationMs, b.eventCounts.toJson()));
  co_await _flushSafe(true);

  // Every step from here on runs whatever the one before it met, so the recorder
  // always ends idle with its writer gone.
  const std::string endedAt = recorderIsoUtc(recorderNowMicros());
  const Json counts = b.eventCounts.toJson();
  const QString metaPath = dir + QStringLiteral("/metadata.json");
  try {
    Json meta = Json::object();
    bool ok = true;
    QFile existing(metaPath);
    if (existing.exists()) {
      ok = existing.open(QIODevice::ReadOnly);
      if (ok) {
        const auto parsed = json::parse(existing.readAll());
        if (!parsed) {
          ok = false;
        } else if (parsed->is_object()) {
          meta = *parsed;
        }
      }
    }
    if (ok) {
      meta["ended_at"] = endedAt;
      meta["duration_ms"] = durationMs;
      meta["event_counts"] = counts;
      ok = writeRecorderJsonFile(metaPath, meta, nullptr);
    }
    if (!ok) {
      Json fallback = Json::object();
      fallback["id"] = id.toStdString();
      fallback["ended_at"] = endedAt;
      fallback["duration_ms"] = durationMs;
      fallback["event_counts"] = counts;
      if (!writeRecorderJsonFile(metaPath, fallback, nullptr)) {
        recorderDevLog(QStringLiteral("Recording metadata not written: ") + id);
      }
    }
  } catch (const std::exception& e) {
    recorderDevLog(QStringLiteral("Recording metadata not written: ") + QString::fromUtf8(e.what()));
  }

  Json stopped = Json::object();
  stopped["recording_id"] = id.toStdString();
  stopped["ended_at"] = endedAt;
  stopped["duration_ms"] = durationMs;
  stopped["event_counts"] = counts;
  PhoneDiagnosticLog::instance().add(QStringLiteral("recorder"), QStringLiteral("recording_stopped"), stopped);

  if (b.uploadsEnabled) {
    Json finish = Json::object();
    finish["ended_at"] = endedAt;
    finish["duration_ms"] = durationMs;
    finish["event_counts"] = counts;
    try {
      co_await b.uploader.finish(id, std::move(finish));
    } catch (...) {
      recorderDevLog(QStringLiteral("Recorder POST failed: finish"));
    }
  }
  if (b.writer) {
    std::unique_ptr<RecordingDiskWriter> writer = std::move(b.writer);
    co_await writer->dispose();
  }
  b.store.markStale();
  b.store.enforceCap(recordingsRoot(), std::nullopt);
  _setState(RecorderState::idle);
  recorderDevLog(QStringLiteral("Recording stopped: ") + id);
  b.recordingId.reset();
  b.startMicros.reset();
}

void SessionRecorder::_handleLoggingToggle(bool enabled) {
  if (enabled) return;
  RecorderBook& b = *book_;
  b.uploadBatch.clear();
  b.pendingAudio.clear();
  b.uploader.cancelRetry();
  b.throttles.clear();
  if (b.state == RecorderState::recording) spawn(countedRecorderWork(b, stopRecording()), "recorder stop");
}

QCoro::Task<Json> SessionRecorder::snapshot() {
  RecorderBook& b = *book_;
  Json out = Json::object();
  out["state"] = recorderStateName(b.state).toStdString();
  out["active_recording_id"] = json::textOrNull(b.recordingId);
  out["max_bytes"] = kMaxBytes;
  if (!recorderSwitchOn()) {
    out["bytes"] = 0;
    out["diagnostic_logging_enabled"] = false;
    out["recordings"] = Json::array();
    co_return out;
  }
  if (b.writer) co_await b.writer->flush();
  const QString root = recordingsRoot();
  if (!QDir(root).exists()) {
    out["bytes"] = 0;
    out["recordings"] = Json::array();
    co_return out;
  }
  Json listed = b.store.listRecordings(root, kSnapshotRecordings);
  out["bytes"] = listed["bytes"];
  out["recordings"] = std::move(listed["recordings"]);
  co_return out;
}

QCoro::Task<void> SessionRecorder::settleForTesting() {
  for (int i = 0; i < 10000; ++i) {
    const bool busy = book_->flushing || book_->running > 0 || book_->drainingAudio || book_->uploader.busy();
    if (!busy) break;
    co_await delay(Millis(0));
  }
}

void SessionRecorder::resetForTesting() {
  RecorderBook& b = *book_;
  b.flushTimer.stop();
  b.uploader.cancelRetry();
  b.writer.reset();
  b.state = RecorderState::idle;
  b.recordingId.reset();
  b.startMicros.reset();
  b.uploadBatch.clear();
  b.eventCounts.clear();
  b.flushing = false;
  b.throttles.clear();
  b.captureInputText = false;
  b.uploadsEnabled = false;
  b.hubUrlReader = {};
  b.accessTokenReader = {};
  b.retryStep = 0;
  b.drainingAudio = false;
  b.pendingAudio.clear();
  b.store = RecordingStore(kMaxBytes);
  b.running = 0;
}

}  // namespace wendrake
