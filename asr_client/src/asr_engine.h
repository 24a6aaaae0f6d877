#pragma once
// The engine behind AsrService: one bookkeeping object shared by the files that
// implement its groups of operations (streaming start, chunk intake, inbound
// messages, stop and drain, cleanup; protocol session and pump; transport and
// failover; endpoint ranking; local capture, saving, batch recovery, file
// transcription). Everything runs on the event loop; a member coroutine checks its
// alive token after every wait, and a wait that can be overtaken also checks that
// its dictation (session) or generation is still the current one.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QString>

#include "asr_client/asr_client.h"
#include "asr_client/src/asr_wire_protocol.h"
#include "asr_client/src/audio_spool.h"
#include "asr_client/src/dictation_session.h"
#include "asr_client/src/ports/asr_transport_channel.h"
#include "asr_client/src/ports/connectivity_port.h"
#include "asr_client/src/ports/recorder_port.h"
#include "mesh_route/mesh_route_picker.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/clock/timer.h"
#include "runtime/net/http_client.h"

namespace wendrake::asr {

// Timings of the engine.
inline constexpr Millis kProbeInterval{30'000};
inline constexpr Millis kProbeTimeout{1'500};
inline constexpr Millis kQuarantine{300'000};
inline constexpr Millis kTransportReadyWait{3'000};
inline constexpr Millis kFailoverPause{500};
inline constexpr Millis kNoPartialTimeout{10'000};
inline constexpr qint64 kNoPartialMinBytes = 96'000;
inline constexpr Millis kMicEndWait{600};
inline constexpr Millis kDrainLimit{4'000};
inline constexpr Millis kDrainTurn{25};
inline constexpr Millis kBackpressureInterval{1'000};
inline constexpr Millis kDeadlineWithPartial{20'000};
inline constexpr Millis kDeadlineWithoutPartial{5'000};
inline constexpr Millis kDeadlineNotReadyExtra{3'000};
inline constexpr Millis kBatchConnectionTimeout{10'000};
inline constexpr Millis kBatchAnswerTimeout{60'000};
inline constexpr Millis kRefreshWait{6'000};
inline constexpr int kMaxHandshakeAttempts = 3;
inline constexpr int kMaxFailovers = 2;
inline constexpr qint64 kAckWindowBytes = 64'000;
inline constexpr std::uint64_t kDefaultAckWindow = 20;
inline constexpr std::uint64_t kMinAckWindow = 4;

// "asr-" or "local-" + wall microseconds + "-" + the process-wide counter.
QString makeCaptureId(const char* prefix);
// None when the future completed in time, else why not ("timed out" or its error).
QCoro::Task<std::optional<QString>> waitFor(Future<void> future, Millis limit);
// The last component of a path for telemetry, or null.
Json lastPathComponent(const std::optional<QString>& path);

class AsrEngine {
 public:
  explicit AsrEngine(AsrServiceOptions options);
  ~AsrEngine();
  AsrEngine(const AsrEngine&) = delete;
  AsrEngine& operator=(const AsrEngine&) = delete;

  // ---- telemetry (asr_engine.cpp) ----
  void log(const char* level, const char* source, const char* event, Json context = Json::object());
  void console(const QString& line);
  Json ep() const;  // the active endpoint's label, or null
  Millis now() const;
  Json ackSeqJson() const;
  Json frontierJson() const;

  // ---- streaming start (streaming_start.cpp) ----
  // Whether a capture may start: nothing recording and the microphone allowed. The
  // event names differ for streaming ("stream_...") and local capture ("local_...").
  QCoro::Task<bool> admitStart(const char* rejectedEvent, const char* permissionEvent);
  QCoro::Task<bool> startStreaming(std::optional<QString> context, std::optional<QString> savePath);
  void resetDictation();

  // ---- chunk intake (streaming_chunks.cpp) ----
  void onStreamingChunk(const QByteArray& chunk);
  void detectSpeechOnset(const QByteArray& chunk);
  void noteChunkSize(qint64 size);

  // ---- inbound (streaming_inbound.cpp) ----
  void onTransportEvent(const AsrTransportEvent& event);
  void onInbound(const QString& text);
  void onPartial(const AsrInboundMessage& message);
  void onFinalMessage(const AsrInboundMessage& message);
  void onDoneMessage(const AsrInboundMessage& message);
  void onStopExpired(const AsrInboundMessage& message);
  // Arbitration and its effects, for streaming and batch finals.
  FinalArbitration offerFinal(const std::shared_ptr<DictationSession>& s, std::optional<std::int64_t> through,
                              const QString& sessionId, FinalizationOwner owner, const std::optional<QString>& stopId,
                              const QString& text, std::optional<qint64> durationMs);

  // ---- stop and drain (streaming_stop.cpp) ----
  QCoro::Task<void> stopStreaming();
  void armRecoveryDeadline();
  void onRecoveryDeadline(std::uint64_t gen, std::shared_ptr<DictationSession> s, Millis waited);

  // ---- cleanup (streaming_cleanup.cpp) ----
  QCoro::Task<void> cleanup(bool notifyDone);
  QCoro::Task<void> cancelStreaming();
  void dispose();

  // ---- protocol session and pump (protocol_session.cpp) ----
  void startProtocolSession();
  void resetProtocolSession();
  QCoro::Task<bool> openProtocolSession(bool resume);
  Millis startAckTimeout();
  void onHandshake(const AsrInboundMessage& message);
  void onAck(const AsrInboundMessage& message);
  std::uint64_t ackWindow() const;
  void pumpPendingAudio();
  bool sendFrame(std::uint64_t seq, const QByteArray& pcm);
  void reportBackpressure(std::uint64_t sent);
  QCoro::Task<void> drainPendingAudioBeforeStop();
  void maybeSendStop(DictationSession& s);

  // ---- transport and failover (transport_failover.cpp) ----
  QCoro::Task<void> establishTransport(std::shared_ptr<DictationSession> s);
  QCoro::Task<bool> connectAndHandshakeWithFailover(AsrEndpoint first);
  // A new transport opened and awaited; none when not ready in time.
  QCoro::Task<std::unique_ptr<AsrTransportChannel>> openTransport(const AsrEndpoint& endpoint, QString* error);
  void subscribeTransport();
  QCoro::Task<void> handleWsDisconnect(QString reason, std::optional<QString> error);
  void scheduleNoPartialFailoverWatchdog(bool force);
  void cancelNoPartialFailoverWatchdog() { watchdog.stop(); }
  QCoro::Task<void> closeWebSocketQuietly();
  // Takes the transport away and closes it on its own (not awaited by the caller).
  void dropTransport();

  // ---- endpoint ranking and probing (endpoint_ranking.cpp) ----
  void setEndpoints(std::vector<AsrEndpoint> list);
  void updateEndpointsIfChanged(const std::vector<AsrEndpoint>& list);
  std::optional<AsrEndpoint> pickBest(const std::optional<AsrEndpoint>& exclude);
  std::vector<AsrEndpoint> ranked(const std::optional<AsrEndpoint>& exclude);
  void startProbing();
  void stopProbing() { probeTimer.stop(); }
  void onNetworkChanged();
  QCoro::Task<void> probeAll();
  QCoro::Task<void> probeOne(AsrEndpoint endpoint);
  void recordProbeFailure(const AsrEndpoint& endpoint, const QString& reason);
  void recordAsrPathFailure(const AsrEndpoint& endpoint, const QString& reason);
  void recordEndpointSuccess(const AsrEndpoint& endpoint);
  std::optional<Future<void>> handleCapabilityRejected(const AsrEndpoint& endpoint, const QString& reason);

  // ---- spool (audio_spool_service.cpp) ----
  void openSpool(const QString& id);
  void disposeSpool();
  std::optional<std::uint64_t> appendLocalAudioChunk(const QByteArray& chunk);
  bool spoolAtCeiling() const { return spool && spool->atCeiling(); }
  void finalizeAtCeiling(const std::function<void()>& stop);
  bool writeSpoolWav(AudioSpool& s, const QString& target, bool exclusive);
  qint64 bufferedBytes() const { return spool ? spool->spooledBytes() : 0; }
  std::uint64_t capturedChunkCount() const { return spool ? spool->chunkCount() : 0; }

  // ---- local capture (local_capture.cpp) ----
  QCoro::Task<bool> canRecord();
  QCoro::Task<bool> startLocalCapture(std::optional<QString> savePath);
  void onLocalChunk(const QByteArray& chunk);
  QCoro::Task<std::optional<QString>> stopLocalCapture();
  // A new microphone stream, or null with the reason in `failure`.
  QCoro::Task<std::shared_ptr<PcmStream>> startMicStream(QString* failure);
  // Ends the microphone stream: stop the recorder, wait for the end at most 600 ms,
  // drop the subscription.
  QCoro::Task<void> endMicStream();

  // ---- saving (capture_save.cpp) ----
  void saveAudio();

  // ---- batch recovery (batch_recovery.cpp) ----
  void enterBatchRecovery(const QString& reason);
  QCoro::Task<void> runBatchRecovery(std::shared_ptr<DictationSession> s, std::optional<AsrEndpoint> failed,
                                     QString reason);
  QCoro::Task<std::optional<QString>> httpFallbackTranscribe(std::optional<AsrEndpoint> failed);
  QCoro::Task<std::optional<QString>> httpBatchOn(AsrEndpoint endpoint, QString wavPath,
                                                  std::optional<QString> context);

  // ---- file transcription (file_transcription.cpp) ----
  QCoro::Task<std::optional<QString>> transcribeFile(QString path, std::optional<QString> context);
  QCoro::Task<std::optional<QString>> transcribeWavFile(QString path, std::optional<QString> context);

  // ================= bookkeeping =================
  AsrCallbacks callbacks;
  std::unique_ptr<RecorderPort> recorder;
  AsrTransportFactory transportFactory;
  std::shared_ptr<ConnectivityPort> connectivity;
  Subscription connectivitySub;
  QString spoolParent;
  HttpClient http;

  // endpoints
  std::vector<AsrEndpoint> endpoints;
  std::vector<AsrEndpoint> localEndpoints;
  mesh_route::MeshRoutePicker picker{0, kQuarantine};
  Timer probeTimer;
  std::optional<Future<void>> capabilityRefresh;

  // the dictation
  bool isRecording = false;
  std::shared_ptr<DictationSession> session;
  std::uint64_t generation = 0;
  QString partialText;
  bool gotFinal = false;
  bool awaitingFinal = false;
  bool latencyRecorded = false;
  std::optional<QString> context;
  std::optional<QString> savePath;
  Millis tapAt{0};
  std::optional<Millis> captureStartedAt;
  std::optional<Millis> stopRequestedAt;
  std::optional<Millis> transportReadyAt;
  std::optional<Millis> speechOnsetAt;
  std::optional<double> noiseFloor;
  int noiseCount = 0;
  std::optional<qint64> chunkBytes;
  std::optional<qint64> firstPartialMs;
  std::optional<qint64> finalizeMs;
  std::optional<QString> finalSource;
  std::optional<AsrEndpoint> activeEndpoint;
  Timer recoveryDeadline;
  // Completed when the current dictation's frontier froze or it was cleaned up.
  std::optional<Completer<void>> frontierWait;
  // A drop seen between the stop request and the freeze, handled once the drain ends.
  std::optional<QString> deferredDropReason;

  // the microphone
  std::shared_ptr<PcmStream> micStream;
  Subscription micSub;
  bool firstChunkSeen = false;

  // the protocol session
  QString sessionId;
  QString stopId;
  std::uint64_t nextSeqToSend = 0;
  std::optional<std::uint64_t> ackSeq;
  bool protocolReady = false;
  std::optional<Completer<std::uint64_t>> handshakeWaiter;
  std::uint64_t handshakeSerial = 0;  // which call's waiter is the current one
  std::optional<Millis> lastBackpressureAt;

  // the connection
  std::unique_ptr<AsrTransportChannel> transport;
  Subscription messageSub;
  int failoverAttempts = 0;
  Timer watchdog;

  // the spool
  std::unique_ptr<AudioSpool> spool;
  bool orphansSwept = false;
  bool ceilingReported = false;

  bool disposed = false;
  AliveFlag alive;
};

}  // namespace wendrake::asr
