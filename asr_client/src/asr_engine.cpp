/*
 * Sets up and tears down the dictation engine, gives its other operations their telemetry helpers,
 * and forwards the public service calls to it. The service holds no state beyond its engine
 * pointer, so what the holder reads comes straight from the engine's bookkeeping. Built-in
 * endpoints live in one process-wide list, which an engine copies while it is being constructed;
 * they must therefore be installed first. Teardown happens without waiting, except that a speech
 * socket is handed to a detached task that closes it.
 */
#include "asr_client/src/asr_engine.h"

#include <atomic>

#include <QFileInfo>
#include <QHash>

#include "asr_client/src/ports/platform_mic_recorder.h"
#include "asr_client/src/ports/websocket_asr_transport.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake::asr {
namespace {

std::atomic<std::uint64_t> gCaptureCounter{0};

std::vector<AsrEndpoint>& fallbackList() {
  static std::vector<AsrEndpoint> list;
  return list;
}

}  // namespace

// The counter keeps ids distinct even when two captures fall in the same microsecond. fetch_add
// returns the old value, so the first capture of the process gets 1: prefix "asr-" at 5000000 µs
// gives "asr-5000000-1".
QString makeCaptureId(const char* prefix) {
  const std::uint64_t n = gCaptureCounter.fetch_add(1) + 1;
  return QStringLiteral("%1%2-%3").arg(QLatin1String(prefix)).arg(Clock::current().wallMicros()).arg(n);
}

// Reports only the file name, so "/a/b/rec.wav" is logged as "rec.wav" and the folders stay out of
// telemetry.
Json lastPathComponent(const std::optional<QString>& path) {
  if (!path || path->isEmpty()) return Json();
  return QFileInfo(*path).fileName().toStdString();
}

bool AsrEndpoint::operator==(const AsrEndpoint& other) const {
  return id == other.id && healthUrlText() == other.healthUrlText() && wsUrl.toString() == other.wsUrl.toString() &&
         batchUrl.toString() == other.batchUrl.toString();
}

// Hashes the same four texts that operator== compares, so equal endpoints hash alike. A field
// added to one must be added to the other.
std::size_t AsrEndpointHash::operator()(const AsrEndpoint& e) const {
  return qHashMulti(0, e.id, e.healthUrlText(), e.wsUrl.toString(), e.batchUrl.toString());
}

AsrEngine::AsrEngine(AsrServiceOptions options)
    : recorder(std::move(options.recorder)),
      transportFactory(std::move(options.transportFactory)),
      connectivity(std::move(options.connectivity)),
      spoolParent(std::move(options.spoolParent)) {
  if (!recorder) recorder = std::make_unique<PlatformMicRecorder>();
  if (!transportFactory) transportFactory = defaultAsrTransportFactory;
  localEndpoints = fallbackList();
  setEndpoints(fallbackList());
  if (connectivity) {
    // The listener holds a bare `this`, which is why the destructor cancels this subscription.
    connectivitySub = connectivity->changes().listen([this](const NetworkClass&) { onNetworkChanged(); });
  }
}

// A destructor cannot await, so this does the release steps synchronously. Subscriptions go first,
// so that no chunk, message or network change reaches a half-released engine.
AsrEngine::~AsrEngine() {
  probeTimer.stop();
  // What a cleanup would release, at once: nothing may outlive the engine's files.
  connectivitySub.cancel();
  micSub.cancel();
  messageSub.cancel();
  if (spool) {
    // Must come before the spool is disposed, since the spool holds the audio to be saved.
    saveAudio();
    spool->dispose();
  }
  if (handshakeWaiter) {
    // Both waiters are completed, this one with an error, so that a coroutine suspended on them is
    // not left waiting forever.
    handshakeWaiter->completeError(std::make_exception_ptr(std::runtime_error("ASR protocol session reset")));
  }
  if (frontierWait) frontierWait->complete();
  if (transport) dropTransport();
  if (recorder) recorder->dispose();
}

void AsrEngine::log(const char* level, const char* source, const char* event, Json context) {
  if (!callbacks.onTelemetry) return;
  try {
    callbacks.onTelemetry(QString::fromLatin1(level), QString::fromLatin1(source), QString::fromLatin1(event), context);
  } catch (...) {
    // A failing sink must not disturb the dictation.
  }
}

void AsrEngine::console(const QString& line) { consoleLog(u"AsrService", line); }

Json AsrEngine::ep() const { return activeEndpoint ? Json(activeEndpoint->label.toStdString()) : Json(); }

// Monotonic, so differences between two readings are not disturbed when the wall clock is set; ids
// use wall time instead.
Millis AsrEngine::now() const { return Clock::current().monotonic(); }

// -1 means nothing is acknowledged yet, which keeps that state apart from sequence number 0.
Json AsrEngine::ackSeqJson() const { return ackSeq ? Json(std::int64_t(*ackSeq)) : Json(-1); }

// -1 covers both no dictation and a dictation whose last captured sequence number is not known
// yet.
Json AsrEngine::frontierJson() const {
  if (!session || !session->finalCapturedSeq()) return Json(-1);
  return Json(std::int64_t(*session->finalCapturedSeq()));
}

void AsrEngine::dropTransport() {
  // Cancelled before the close, so events from the dying channel no longer reach the engine.
  messageSub.cancel();
  if (!transport) return;
  // The lambda captures nothing and takes the channel as a parameter, which lives in the
  // coroutine's own frame. The close can therefore outlast both the lambda and the engine. The
  // move leaves `transport` null at once, so a second call returns early.
  spawn([](std::unique_ptr<AsrTransportChannel> t) -> QCoro::Task<void> { co_await t->close(); }(std::move(transport)),
        "speech socket close");
}

// ---------------- AsrService ----------------

AsrService::AsrService(AsrServiceOptions options) : engine_(std::make_unique<AsrEngine>(std::move(options))) {}

// Defined here because the public header only declares AsrEngine, and unique_ptr needs the
// complete type to delete it.
AsrService::~AsrService() = default;

AsrCallbacks& AsrService::callbacks() { return engine_->callbacks; }

const std::vector<AsrEndpoint>& AsrService::fallbackEndpoints() { return fallbackList(); }
void AsrService::setFallbackEndpoints(std::vector<AsrEndpoint> endpoints) { fallbackList() = std::move(endpoints); }

QCoro::Task<bool> AsrService::startStreaming(std::optional<QString> context, std::optional<QString> savePath) {
  // Not a coroutine itself: the engine's task is passed on as it is, with the arguments moved into
  // it.
  return engine_->startStreaming(std::move(context), std::move(savePath));
}
QCoro::Task<void> AsrService::stopStreaming() { return engine_->stopStreaming(); }
QCoro::Task<void> AsrService::cancelStreaming() { return engine_->cancelStreaming(); }
void AsrService::dispose() { engine_->dispose(); }

const std::vector<AsrEndpoint>& AsrService::endpoints() const { return engine_->endpoints; }
void AsrService::setEndpoints(std::vector<AsrEndpoint> endpoints) { engine_->setEndpoints(std::move(endpoints)); }
void AsrService::updateEndpointsIfChanged(const std::vector<AsrEndpoint>& endpoints) {
  engine_->updateEndpointsIfChanged(endpoints);
}
std::optional<AsrEndpoint> AsrService::pickBest(const std::optional<AsrEndpoint>& exclude) {
  return engine_->pickBest(exclude);
}
void AsrService::startProbing() { engine_->startProbing(); }
void AsrService::stopProbing() { engine_->stopProbing(); }
void AsrService::onNetworkChanged() { engine_->onNetworkChanged(); }
mesh_route::MeshRoutePicker& AsrService::picker() { return engine_->picker; }

QCoro::Task<bool> AsrService::canRecord() { return engine_->canRecord(); }
QCoro::Task<bool> AsrService::startLocalCapture(std::optional<QString> savePath) {
  return engine_->startLocalCapture(std::move(savePath));
}
QCoro::Task<std::optional<QString>> AsrService::stopLocalCapture() { return engine_->stopLocalCapture(); }
QCoro::Task<std::optional<QString>> AsrService::transcribeFile(QString path, std::optional<QString> context) {
  return engine_->transcribeFile(std::move(path), std::move(context));
}

bool AsrService::isRecording() const { return engine_->isRecording; }
// The pointer is borrowed; the engine's shared_ptr owns the dictation, so do not keep it across a
// cleanup or a new start.
const DictationSession* AsrService::session() const { return engine_->session.get(); }
std::optional<AsrEndpoint> AsrService::activeEndpoint() const { return engine_->activeEndpoint; }
std::optional<QString> AsrService::finalSource() const { return engine_->finalSource; }
std::optional<qint64> AsrService::finalizeMs() const { return engine_->finalizeMs; }
std::optional<qint64> AsrService::firstPartialMs() const { return engine_->firstPartialMs; }
std::optional<qint64> AsrService::chunkBytes() const { return engine_->chunkBytes; }

// Measured from the start of capture, not from the user's tap: capture at 1000 ms and onset at
// 1350 ms give 350.
std::optional<qint64> AsrService::speechOnsetMs() const {
  const AsrEngine& e = *engine_;
  if (!e.speechOnsetAt || !e.captureStartedAt) return std::nullopt;
  return (*e.speechOnsetAt - *e.captureStartedAt).count();
}

std::optional<qint64> AsrService::transportReadyMs() const {
  const AsrEngine& e = *engine_;
  if (!e.transportReadyAt || !e.captureStartedAt) return std::nullopt;
  return (*e.transportReadyAt - *e.captureStartedAt).count();
}

// Copies the counters, so a snapshot does not follow later acknowledgements or failovers; take a
// new one to see progress.
AsrProtocolSnapshot AsrService::protocolSnapshot() const {
  const AsrEngine& e = *engine_;
  return {.sessionId = e.sessionId,
          .stopId = e.stopId,
          .nextSeqToSend = e.nextSeqToSend,
          .ackSeq = e.ackSeq,
          .protocolReady = e.protocolReady,
          .failoverAttempts = e.failoverAttempts};
}

qint64 AsrService::bufferedBytes() const { return engine_->bufferedBytes(); }
qint64 AsrService::capturedChunkCount() const { return qint64(engine_->capturedChunkCount()); }

}  // namespace wendrake::asr
