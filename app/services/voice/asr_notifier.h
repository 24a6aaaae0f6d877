#pragma once
// The application's one voice-input session. It drives the voice-input engine
// (asr::AsrService): starts and stops streaming dictation, falls back to recording
// locally when streaming cannot start, folds partials into one running transcript,
// and publishes the final once. Every dictation is a voice-capture operation of the
// journal, updated phase by phase; a commit made before the final is a voice submit
// that waits for it. Results of a dictation that was overtaken (a newer start, a
// cancel) are recognised by generation and capture id and never touch the current
// one. The endpoints come from the hub's speech route manifest.
//
// The member functions are spread over asr_notifier_*.cpp by operation group.

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/operations/user_operation.h"
#include "asr_client/src/dictation_session.h"
#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

namespace asr {
class AsrService;
class ConnectivityPort;
enum class NetworkClass;
}  // namespace asr

class OperationJournalNotifier;
class PreferenceStore;
class StreamingPartialAccumulator;
class Timer;

enum class AsrCaptureMode { idle, starting, streaming, localQueued, stopping };
const char* asrCaptureModeName(AsrCaptureMode mode);
using SubmissionState = asr::SubmissionState;

// Where a draft template takes the transcript: U+E000 "wendrake.transcript" U+E000.
QString asrTranscriptMarker();

inline constexpr Millis kAsrJournalPatchDebounce{350};
inline constexpr Millis kAsrRouteRefreshThrottle{180'000};
inline constexpr const char* kAsrSpeechRoutesKey = "asr_speech_routes_manifest_v1";

// What a voice-input session shows: the state screens draw (AsrUiState) and the
// holder's own state (AsrState) both carry these.
struct AsrShownFields {
  bool recording = false;
  QString partialText;
  QString statusText;
  // Only in the state published when the final arrived; every later change drops it.
  std::optional<QString> finalText;
  AsrCaptureMode mode = AsrCaptureMode::idle;
  UserOperationSource source = UserOperationSource::asrDialog;
  std::optional<QString> inputIntentId;
  // Audio has begun to arrive from the microphone.
  bool captureActive = false;
  // The streaming session's transport is streaming.
  bool transportConnected = false;
  SubmissionState submission = SubmissionState::editing;
  // The engine's reason when recognition was given up with the audio kept.
  std::optional<QString> blockedReason;

  bool operator==(const AsrShownFields&) const = default;
};

struct AsrState : AsrShownFields {
  std::optional<QString> pendingSubmitOperationId;

  // A start is refused while this holds.
  bool micHeld() const { return recording || mode == AsrCaptureMode::starting; }
  bool operator==(const AsrState&) const = default;
};

class AsrNotifier;

// A stand-in recogniser for the composer's tests: it reports through the notifier
// (reportPartial, receiveFinalTranscript, ...) instead of the engine's callbacks.
// The program never installs one.
class AsrRecognizer {
 public:
  virtual ~AsrRecognizer() = default;
  virtual QCoro::Task<bool> start(AsrNotifier& notifier, std::optional<QString> context) = 0;
  virtual void stop(AsrNotifier& notifier) = 0;
  virtual QCoro::Task<std::optional<QString>> transcribe(QString audioPath, std::optional<QString> context) = 0;
};

// What the holder is built over; every getter is read at each use.
struct AsrNotifierDeps {
  // The account purge may rebuild the journal.
  std::function<OperationJournalNotifier&()> journal;
  // None or empty: signed out, no hub request.
  std::function<std::optional<QString>()> accessToken;
  std::function<QString()> hubUrl;
  std::function<PreferenceStore*()> prefs;
  // The application-support folder; "asr-outbox" is made inside it.
  std::function<QString()> appSupportDir;
  std::unique_ptr<asr::AsrService> service;
  // The second service, for local capture while the main one still finalizes.
  std::function<std::unique_ptr<asr::AsrService>()> makeLocalService;
  std::shared_ptr<asr::ConnectivityPort> connectivity;
  // The application's build number; none: not asked.
  std::function<QCoro::Task<int>()> buildNumber;
  // Each outcome event with the token and hub address, urgent for failures.
  std::function<void(const Json& event, const QString& token, const QString& hubUrl, bool urgent)> reportOutcome;
};

class AsrNotifier final : public Notifier<AsrState> {
 public:
  explicit AsrNotifier(AsrNotifierDeps deps);
  // The composer's tests: a journal only, no engine (dictation needs a recogniser).
  explicit AsrNotifier(std::function<OperationJournalNotifier&()> journal);
  ~AsrNotifier() override;

  // Installs the engine callbacks, restores the stored routes, starts probing and
  // a route refresh, follows connectivity. Once, right after construction.
  void build();

  // ---- dictation ----
  // True when a dictation runs (streaming or local). False at once while micHeld.
  QCoro::Task<bool> startRecording(QString connectionId, std::optional<QString> context,
                                   std::optional<QString> inputIntentId, std::optional<QString> paneId,
                                   std::optional<QString> paneKey, UserOperationSource source);
  // Nothing unless recording (and not while starting or stopping).
  QCoro::Task<void> stopRecording();
  void abandonInputIntent(const QString& inputIntentId);
  bool isAbandoned(const QString& inputIntentId) const { return abandoned_.count(inputIntentId) > 0; }
  void clearFinalText();
  std::optional<QString> activeCaptureOperationId() const { return activeCaptureId_; }
  // False when neither an engine nor a recogniser is there, or the engine found no
  // microphone (then microphoneMissing()).
  bool available() const;
  bool microphoneMissing() const { return microphoneMissing_; }

  // ---- voice submit and closing a capture ----
  // None when no dictation is running, starting or stopping and no final waits;
  // otherwise the journalled voice submit, queued "Waiting for voice recognition".
  std::optional<UserOperation> requestVoiceSubmit(const QString& connectionId,
                                                  const std::optional<QString>& draftTemplate,
                                                  const QString& draftText, const std::optional<QString>& inputIntentId,
                                                  const std::optional<QString>& paneId,
                                                  const std::optional<QString>& paneKey, bool pressEnter);
  void completeVoiceSubmit(const QString& operationId);
  void attachTranscriptOperation(const QString& text, const QString& transcriptOperationId);
  void completeActiveVoiceCapture(const QString& text);
  void emitSent(const QString& text, const QString& sendMethod, const QString& paneId,
                const std::optional<QString>& paneKey, const std::optional<QString>& connectionId);
  void emitCorrection(const QString& recognized, const QString& edited);

  // ---- saved captures ----
  // The trimmed transcript of a saved capture's WAV file, or none. Only a regular
  // ".wav" file inside the outbox or the recorder's audio folders is read.
  QCoro::Task<std::optional<QString>> transcribeQueuedCapture(QString captureOperationId);
  // `<appsupport>/asr-outbox/<fileName>`, the folder made (mode 0700).
  QString allocateAsrAudioOutboxPath(const QString& fileName) const;

  // ---- what a stand-in recogniser reports ----
  void setRecognizer(std::shared_ptr<AsrRecognizer> recognizer) { recognizer_ = std::move(recognizer); }
  void reportPartial(const QString& text);
  void reportMode(AsrCaptureMode mode);
  void reportTransport(bool connected);
  void beginCapture(UserOperationSource source, const std::optional<QString>& inputIntentId,
                    const std::optional<QString>& captureOperationId);
  void receiveFinalTranscript(const QString& text);

  // ---- for tests and diagnostics ----
  asr::AsrService* service() const { return service_.get(); }
  const QString& networkClass() const { return networkClass_; }
  // A route refresh as the holder makes them; never fails.
  QCoro::Task<void> refreshSpeechRoutes(QString reason, bool force = false);
  QCoro::Task<void> restorePersistedSpeechRoutes();
  static QString networkClassOf(asr::NetworkClass current);

 private:
  // start
  void _installStreamingHandlers(quint64 generation, const QString& captureId);
  bool _isCurrentCapture(quint64 generation, const std::optional<QString>& captureId) const;
  void _onCaptureActive(quint64 generation, const QString& captureId);
  void _onAudioProgress(quint64 generation, const QString& captureId, qint64 bufferedBytes, qint64 chunkCount,
                        qint64 bufferedMs);
  void _onPartial(quint64 generation, const std::optional<QString>& captureId, const QString& text);
  // finals
  void _onFinal(quint64 generation, const std::optional<QString>& captureId, const QString& text);
  void _onStaleFinal(quint64 generation, const QString& captureId, const QString& text);
  void _onRecoveryBlocked(quint64 generation, const QString& captureId, const QString& reason);
  void _onDone(quint64 generation, const QString& captureId);
  // intents and failures
  void _cancelActiveVoiceCapture();
  void _markVoiceCaptureFailed(const QString& detail);
  void _clearVoiceCaptureOperation();
  void _publishInitial();
  void _publishIdleKeepingSource();
  // recording true in `mode`, keeping the source, intent and what the handlers reported.
  void _publishDictating(AsrCaptureMode mode, const QString& statusText);
  // journal
  void _patchVoiceCapture(const Json& fields, bool immediate = false);
  void _flushVoiceJournalPatch();
  // Merges the transcript into the voice submit; false when the submit is gone.
  bool _resolveVoiceSubmit(const QString& submitId, const QString& transcript, bool withPartialAtFlush,
                           bool logReady);
  void _blockPendingVoiceSubmit();
  // local capture
  QCoro::Task<bool> _beginLocalFirstCapture(quint64 generation, QString captureId, std::optional<QString> context,
                                            QString reason, asr::AsrService* service);
  QCoro::Task<void> _stopLocalCapture();
  void _registerAudio(const std::optional<QString>& recognizedText);
  bool _operationIsCancelled(const QString& operationId) const;
  std::optional<QString> _activeServerEndpoint() const;
  bool _isTranscribablePath(const QString& path) const;
  // routes
  void _applyNetworkClass(asr::NetworkClass current);
  // outcomes
  void _reportOutcome(const QString& outcome, const QString& stage, const std::optional<QString>& error);
  // engine or stand-in
  QCoro::Task<bool> _startStreaming(std::optional<QString> context, std::optional<QString> savePath);
  QCoro::Task<void> _stopStreaming();
  void _cancelStreamingSoon();
  bool _engineCapturing() const;

  void _log(const char* level, const QString& event, Json context) const;
  qint64 _elapsedMs() const;
  OperationJournalNotifier& _journal() const { return deps_.journal(); }

  AsrNotifierDeps deps_;
  std::unique_ptr<asr::AsrService> service_;
  std::unique_ptr<asr::AsrService> localService_;  // made on first use
  asr::AsrService* localCaptureService_ = nullptr;
  std::shared_ptr<AsrRecognizer> recognizer_;

  quint64 generation_ = 0;
  std::optional<QString> activeCaptureId_;
  std::optional<QString> activeInputIntentId_;
  std::set<QString> abandoned_;
  std::set<QString> preservedStaleCaptures_;
  std::optional<QString> pendingSubmitId_;
  QString paneId_ = QStringLiteral("unknown");
  std::optional<QString> audioPath_;
  std::optional<qint64> startedAtMicros_;
  int partialCount_ = 0;

  Json pendingPatch_ = Json::object();
  std::unique_ptr<Timer> patchTimer_;
  std::unique_ptr<StreamingPartialAccumulator> accumulator_;

  QString networkClass_ = QStringLiteral("unknown");
  std::optional<int> appBuild_;
  std::optional<Millis> lastRouteAttempt_;
  bool routesApplied_ = false;
  std::optional<asr::NetworkClass> lastConnectivity_;
  Subscription connectivitySub_;
  bool built_ = false;
  bool microphoneMissing_ = false;
  bool capabilityRefreshRunning_ = false;
  std::shared_ptr<bool> alive_;
};

}  // namespace wendrake
