#pragma once
// The voice-input engine. One AsrService runs at most one dictation at a time:
// either a streaming dictation (microphone -> spool -> the best-ranked recognition
// endpoint, with acknowledgements, failover and batch recovery) or a local capture
// (microphone -> spool -> WAV file, no endpoint). Everything runs on the event loop;
// every time-out goes through the runtime clock. Nothing here raises to the caller
// except where a contract says so (a failing permission query).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "runtime/json/json.h"

namespace wendrake::mesh_route {
class MeshRoutePicker;
}

namespace wendrake::asr {

class AsrEngine;
class AsrTransportChannel;
class ConnectivityPort;
class DictationSession;
class RecorderPort;

// One recognition endpoint. Two endpoints are equal when the id and the three URL
// texts are equal; label, route and priority take no part.
struct AsrEndpoint {
  QString id;
  QString label;  // every "ep" value in telemetry
  QString route;  // "regional_relay", "direct", ...
  int priority = 100;  // lower first among otherwise equal endpoints
  QUrl healthUrl;
  QUrl wsUrl;
  QUrl batchUrl;

  QString healthUrlText() const { return healthUrl.toString(); }
  bool operator==(const AsrEndpoint& other) const;
};

struct AsrEndpointHash {
  std::size_t operator()(const AsrEndpoint& endpoint) const;
};

// Opens a WebSocket to the URI and returns the channel at once; the outcome is
// learnt through the channel's ready().
using AsrTransportFactory = std::function<std::unique_ptr<AsrTransportChannel>(const QUrl&)>;

// What the holder installs. Each may be empty (then it is not called). The first
// three are installed once; the others before each dictation.
struct AsrCallbacks {
  // level "info", "warn" or "error"; a failure inside is ignored.
  std::function<void(const QString& level, const QString& source, const QString& event, const Json& context)>
      onTelemetry;
  // A relay endpoint rejected the client's capability: refetch the routes. At most
  // one runs at a time; its failure is ignored.
  std::function<QCoro::Task<void>()> onCapabilityRejected;
  // The size of one audio frame (header included) or of one batch upload body.
  std::function<void(qint64 bytes)> onBytesSent;
  // Once per capture, at its first PCM chunk.
  std::function<void()> onCaptureActive;
  std::function<void(qint64 chunkBytes, qint64 bufferedBytes, qint64 chunkCount, qint64 bufferedMs)> onAudioProgress;
  std::function<void(const std::optional<QString>& delta, const QString& text)> onPartial;
  // Once per dictation, with the accepted (trimmed) final, from streaming or batch.
  std::function<void(const QString& text)> onFinal;
  // Batch recovery ended without an acceptable final; the audio was saved first.
  std::function<void(const QString& reason)> onRecoveryBlocked;
  // The server ended a session with nothing left to recover, and the end of every
  // cleanup that notifies (cancel, dispose).
  std::function<void()> onDone;
};

struct AsrServiceOptions {
  // None: the platform microphone (PlatformMicRecorder).
  std::unique_ptr<RecorderPort> recorder;
  // None: defaultAsrTransportFactory.
  AsrTransportFactory transportFactory;
  // When given, every connectivity change calls onNetworkChanged().
  std::shared_ptr<ConnectivityPort> connectivity;
  // The folder that holds "asr_spool"; empty: the system temporary folder.
  QString spoolParent;
};

// The protocol counters of the current streaming dictation, for the holder's
// diagnostics and for tests.
struct AsrProtocolSnapshot {
  QString sessionId;  // empty between dictations
  QString stopId;
  std::uint64_t nextSeqToSend = 0;
  std::optional<std::uint64_t> ackSeq;  // none: the server holds nothing
  bool protocolReady = false;
  int failoverAttempts = 0;
};

class AsrService {
 public:
  explicit AsrService(AsrServiceOptions options = {});
  // Disposes when dispose() was not called; the spool file is deleted either way.
  ~AsrService();
  AsrService(const AsrService&) = delete;
  AsrService& operator=(const AsrService&) = delete;

  AsrCallbacks& callbacks();

  // The application-wide built-in endpoints, merged in front of every update;
  // installed once at start-up, before any service exists (empty in this build).
  static const std::vector<AsrEndpoint>& fallbackEndpoints();
  static void setFallbackEndpoints(std::vector<AsrEndpoint> endpoints);

  // --- streaming ---
  // True when capture started; capture runs (and is spooled) even when no endpoint
  // is ever reached.
  QCoro::Task<bool> startStreaming(std::optional<QString> context, std::optional<QString> savePath);
  // Ends capture, freezes the frontier and asks for the final. Every stopped
  // dictation then ends in onFinal, onRecoveryBlocked or onDone.
  QCoro::Task<void> stopStreaming();
  // Abandons the dictation after saving its audio at the save path.
  QCoro::Task<void> cancelStreaming();
  // Stops probing, starts a notifying cleanup and releases the recorder.
  void dispose();

  // --- endpoints ---
  const std::vector<AsrEndpoint>& endpoints() const;
  void setEndpoints(std::vector<AsrEndpoint> endpoints);
  // Merges the built-in endpoints in front, drops repeated ids and WebSocket URLs,
  // and applies the list only when it differs (by endpoint equality).
  void updateEndpointsIfChanged(const std::vector<AsrEndpoint>& endpoints);
  std::optional<AsrEndpoint> pickBest(const std::optional<AsrEndpoint>& exclude = std::nullopt);
  // Probes every endpoint now and every 30 s.
  void startProbing();
  void stopProbing();
  // Clears every quarantine and probes every endpoint.
  void onNetworkChanged();
  mesh_route::MeshRoutePicker& picker();

  // --- local capture and batch ---
  // Raises what the permission query raises.
  QCoro::Task<bool> canRecord();
  QCoro::Task<bool> startLocalCapture(std::optional<QString> savePath);
  // The capture's save path (none when none was set or nothing was recording).
  QCoro::Task<std::optional<QString>> stopLocalCapture();
  // The transcript of a saved 16 kHz mono WAV file, or none.
  QCoro::Task<std::optional<QString>> transcribeFile(QString path, std::optional<QString> context);

  // --- what the holder reads ---
  bool isRecording() const;
  // The current streaming dictation, or null.
  const DictationSession* session() const;
  std::optional<AsrEndpoint> activeEndpoint() const;
  // "streaming" or "batch"; these keep the finished dictation's values until the
  // next start.
  std::optional<QString> finalSource() const;
  std::optional<qint64> finalizeMs() const;
  std::optional<qint64> firstPartialMs() const;
  std::optional<qint64> chunkBytes() const;
  // None while either time is unknown (so none after cleanup).
  std::optional<qint64> speechOnsetMs() const;
  std::optional<qint64> transportReadyMs() const;
  AsrProtocolSnapshot protocolSnapshot() const;
  // Bytes and chunks in the current spool (0 without one).
  qint64 bufferedBytes() const;
  qint64 capturedChunkCount() const;

 private:
  std::unique_ptr<AsrEngine> engine_;
};

}  // namespace wendrake::asr
